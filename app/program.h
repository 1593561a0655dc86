// The program from start to end, over whatever platform it is given.
#pragma once

#include "app/firmware_update_app.h"
#include "platform/platform.h"

namespace fwu {

// The program's exit status: it ends normally on every road.
inline constexpr int kExitNormal = 0;

// How one run of the program ended.
struct ProgramRun {
  int exitStatus = kExitNormal;
  StartupOutcome outcome = StartupOutcome::kNotRun;
};

// Creates the process-wide DriveAccess (which opens both transports), then the application
// object; runs the startup sequence and the exit handler. Returns the exit status.
int RunProgram(Platform& platform);
// The same run, also telling where the startup sequence ended.
ProgramRun RunProgramReporting(Platform& platform);

}  // namespace fwu
