// The application object: the startup sequence that checks the machine, looks for a drive whose
// firmware needs the update, and either says why nothing is to be done or hands over to the
// update roads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/types.h"

namespace fwu {

class ApplicationProfile;
class DeviceConfiguration;
class DriveAccess;

// Where one run of the startup sequence ended.
enum class StartupOutcome {
  kNotRun,
  kVersionUnavailable,  // the version query failed (silent)
  kUnknownPlatform,     // neither the 9x nor the NT family (silent)
  kPowerUnavailable,    // the power status query failed (silent)
  kNotOnMains,          // message box, then end
  kMutexUnavailable,    // the single-instance mutex could not be created (silent)
  kOtherInstance,       // another instance holds the mutex (silent)
  kFirmwareCurrent,     // message box, then end
  kNoTarget,            // message box, then end
  kHandedOverToRoads,   // a drive needs the update; the roads ran
};

// A short English name of an outcome, for logs of the simulated machine and test messages.
const char* StartupOutcomeName(StartupOutcome outcome);

// Single-instance mutex names: global on Windows 2000 and later, plain otherwise.
inline constexpr const char* kGlobalMutexName = "Global\\WINKOB";
inline constexpr const char* kLocalMutexName = "WINKOB";

class FirmwareUpdateApp {
 public:
  FirmwareUpdateApp(Platform& platform, DriveAccess& access);
  FirmwareUpdateApp(const FirmwareUpdateApp&) = delete;
  FirmwareUpdateApp& operator=(const FirmwareUpdateApp&) = delete;

  // The program's main road. Always returns false: the program ends when it returns.
  bool RunStartupSequence();
  // At program end, on every road: releases the single-instance mutex when one was created.
  void ReleaseInstance();
  // Switches the screen saver on again when it was on at start.
  void RestoreScreenSaver();

  // The preparation and update roads, run when a drive needs the update (app/update_roads.cpp).
  // Every way out of it has restored the screen saver.
  void RunUpdateRoads();
  // Run when no drive needs the update: an earlier road that was cut off after the update (its
  // journal or "Changed" still there) is finished: the restart notice, the restore, the
  // clean-up and the restart; leftover data with nothing to put back is only cleared away.
  void FinishInterruptedRoad();

  StartupOutcome Outcome() const { return outcome_; }

  // Multibyte ANSI code page (0 for a single-byte one); 932 selects the Japanese texts.
  int codePage = 0;
  bool isNtFamily = false;
  uint32_t osMajorVersion = 0;
  Handle instanceMutex = kNullHandle;
  // The screen saver's active setting as read at start; only its low byte is compared with 1.
  uint32_t screenSaverWasActive = 0;
  // Outstanding journal entries ("Changed"), as the roads last read or left them.
  int changeCount = 0;

 private:
  // Runs the checks and the search; returns where they ended.
  StartupOutcome RunChecksAndSearch();
  void ShowMessage(const std::string& text);
  // The end of the update road: the journal restored, changeCount := what it still holds.
  void RestoreJournalledChanges(DeviceConfiguration& configuration);
  // The program's own registry data deleted when changeCount is 0, else "Changed" rewritten.
  void CleanUpRoadData(ApplicationProfile& profile, bool vendorKeyPreexisted,
                       const std::string& applicationName);

  Platform& platform_;
  DriveAccess& access_;
  StartupOutcome outcome_ = StartupOutcome::kNotRun;
};

}  // namespace fwu
