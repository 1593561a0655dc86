#include "app/firmware_update_app.h"

#include "drive/drive_access.h"
#include "drive/drive_identity.h"
#include "firmware/identification.h"
#include "texts.h"

namespace fwu {

namespace {

constexpr uint32_t kLowByte = 0xFF;
constexpr uint8_t kAcOnline = 1;

// The text with its first "%s" replaced by `argument`.
std::string FormatWith(std::string_view text, std::string_view argument) {
  std::string result(text);
  const size_t at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, argument);
  return result;
}

}  // namespace

const char* StartupOutcomeName(StartupOutcome outcome) {
  switch (outcome) {
    case StartupOutcome::kNotRun:
      return "not run";
    case StartupOutcome::kVersionUnavailable:
      return "version query failed";
    case StartupOutcome::kUnknownPlatform:
      return "unknown platform";
    case StartupOutcome::kPowerUnavailable:
      return "power status query failed";
    case StartupOutcome::kNotOnMains:
      return "not on mains";
    case StartupOutcome::kMutexUnavailable:
      return "instance mutex unavailable";
    case StartupOutcome::kOtherInstance:
      return "another instance is running";
    case StartupOutcome::kFirmwareCurrent:
      return "firmware current";
    case StartupOutcome::kNoTarget:
      return "no target drive";
    case StartupOutcome::kHandedOverToRoads:
      return "handed over to the update roads";
  }
  return "unknown";
}

FirmwareUpdateApp::FirmwareUpdateApp(Platform& platform, DriveAccess& access)
    : platform_(platform), access_(access) {}

bool FirmwareUpdateApp::RunStartupSequence() {
  outcome_ = RunChecksAndSearch();
  return false;
}

StartupOutcome FirmwareUpdateApp::RunChecksAndSearch() {
  SystemServices& system = platform_.system;

  // Control hosting and the three-dimensional look belong to the dialog toolkit; the language
  // is chosen once, here, for every text of the run.
  codePage = system.GetMultibyteCodePage();

  OsVersionInfo version;
  if (!system.GetVersionEx(version)) return StartupOutcome::kVersionUnavailable;
  if (version.platformId == win::kVerPlatformWin32Windows) {
    isNtFamily = false;
  } else if (version.platformId == win::kVerPlatformWin32Nt) {
    isNtFamily = true;
  } else {
    return StartupOutcome::kUnknownPlatform;
  }
  osMajorVersion = version.majorVersion;
  const bool windows2000OrLater = isNtFamily && osMajorVersion >= 5;

  // Every later drive command goes to the transport of the family.
  access_.SetUsePassThrough(isNtFamily);

  // NT 4 has no power status worth asking.
  if (!isNtFamily || windows2000OrLater) {
    PowerStatus power;
    if (!system.GetSystemPowerStatus(power)) return StartupOutcome::kPowerUnavailable;
    if (power.acLineStatus != kAcOnline) {
      ShowMessage(std::string(Text(TextId::StartupNotOnMains, codePage)));
      return StartupOutcome::kNotOnMains;
    }
  }

  instanceMutex = system.CreateMutex(true, windows2000OrLater ? kGlobalMutexName : kLocalMutexName);
  if (instanceMutex == kNullHandle) return StartupOutcome::kMutexUnavailable;
  if (system.GetLastError() == win::kErrorAlreadyExists) return StartupOutcome::kOtherInstance;

  // A failed read leaves the setting alone: nothing is switched off, nothing restored.
  screenSaverWasActive = 0;
  if (system.GetScreenSaverActive(screenSaverWasActive) && (screenSaverWasActive & kLowByte) == 1)
    system.SetScreenSaverActive(false, win::kSpifSendWinIniChange);

  switch (FindUpdateTarget(access_)) {
    case UpdateTargetOutcome::kUpdateNeeded:
      RunUpdateRoads();
      return StartupOutcome::kHandedOverToRoads;
    case UpdateTargetOutcome::kFirmwareCurrent:
      ShowMessage(std::string(Text(TextId::StartupFirmwareCurrent, codePage)));
      FinishInterruptedRoad();
      RestoreScreenSaver();
      return StartupOutcome::kFirmwareCurrent;
    case UpdateTargetOutcome::kNoTarget:
      break;
  }
  ShowMessage(FormatWith(Text(TextId::StartupTargetNotFound, codePage), kDriveModel));
  FinishInterruptedRoad();
  RestoreScreenSaver();
  return StartupOutcome::kNoTarget;
}

void FirmwareUpdateApp::ReleaseInstance() {
  // The handle itself stays open until the process ends.
  if (instanceMutex != kNullHandle) platform_.system.ReleaseMutex(instanceMutex);
}

void FirmwareUpdateApp::RestoreScreenSaver() {
  if ((screenSaverWasActive & kLowByte) == 1)
    platform_.system.SetScreenSaverActive(true, win::kSpifSendWinIniChange);
}

void FirmwareUpdateApp::ShowMessage(const std::string& text) {
  // Captions stay English in both languages.
  platform_.system.MessageBox(text, std::string(EnglishText(TextId::AppTitle)), win::kMbOk);
}

}  // namespace fwu
