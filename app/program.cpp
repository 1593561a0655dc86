#include "app/program.h"

#include "drive/drive_access.h"

namespace fwu {

ProgramRun RunProgramReporting(Platform& platform) {
  DriveAccess access(platform.system, platform.storage, platform.aspi);
  FirmwareUpdateApp app(platform, access);
  app.RunStartupSequence();
  app.ReleaseInstance();
  return {kExitNormal, app.Outcome()};
}

int RunProgram(Platform& platform) {
  return RunProgramReporting(platform).exitStatus;
}

}  // namespace fwu
