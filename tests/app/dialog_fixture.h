// The program's dialogs on a simulated PC: its dialog host, a DriveAccess as the program makes
// it, and a scripted user who answers every notice with OK unless a test scripts it otherwise.
#pragma once

#include <string>
#include <vector>

#include "drive/drive_access.h"
#include "hosts/sim/sim_machine.h"
#include "platform/sim/scripted_user.h"

namespace fwu {

// What a drive received, one line a command, as its command log writes it (no times): CDB,
// direction, lengths, digests of the data each way, status and sense.
std::vector<std::string> CommandStream(const std::vector<sim::CommandRecord>& log);

class DialogFixture {
 public:
  static constexpr sim::Millis kDrainMs = 3600'000;

  explicit DialogFixture(const sim::SimMachineOptions& options = {});
  // A worker that still runs when a test ends (only when the dialog ended too early) finishes
  // before the DriveAccess it uses goes.
  ~DialogFixture() { machine.Scheduler().RunFor(kDrainMs); }
  DialogFixture(const DialogFixture&) = delete;
  DialogFixture& operator=(const DialogFixture&) = delete;

  sim::SimDialogHost& Host() { return machine.Dialogs(); }
  Platform& GetPlatform() { return machine.GetPlatform(); }
  sim::VirtualScheduler& Scheduler() { return machine.Scheduler(); }
  int CodePage() { return machine.System().GetMultibyteCodePage(); }

  // Texts of the message boxes the dialogs showed, in order.
  std::vector<std::string> OwnedBoxes();
  // Templates opened, in order.
  std::vector<int> Opened() { return machine.Dialogs().Opened(); }
  // Makes the worker's first page take `extraMs` longer than the drive needs for it.
  void DelayWorkerBy(sim::Millis extraMs);

  sim::SimMachine machine;
  DriveAccess access;
  sim::ScriptedUser user;
};

// The options of a machine with the given drives (revision, hardware code), on Windows XP unless
// told otherwise.
sim::SimMachineOptions MachineWith(std::vector<sim::SimDriveConfig> drives, int codePage = 0,
                                   sim::SimOs os = sim::SimOs::kWindowsXp);

}  // namespace fwu
