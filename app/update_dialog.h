// The main window of the update road: lists the supported drives, checks the selected one, starts
// the update worker on a thread of its own, polls it with a timer, shows progress and the result,
// and ends with the exit code that tells the road whether to restore the configuration and
// restart. The dialog never ends while the worker may still be writing to the drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/owned_thread_handle.h"
#include "app/update_dialog_phase.h"
#include "firmware/firmware_update.h"
#include "platform/dialog_host.h"
#include "platform/platform.h"
#include "texts.h"

namespace fwu {

class DriveAccess;

// The worker's start argument: written by "Update Start" before the worker exists, then only read
// by it. Process-wide, so that it outlives any dialog.
extern UpdateWorkerParams updateWorkerParams;

// Exit codes the update road reads.
inline constexpr int kExitLeaveSystem = 2;  // leave the configuration as it is
inline constexpr int kExitRestore = 1;      // restore the configuration and restart

inline constexpr uint32_t kPollTimerId = 107;
inline constexpr uint32_t kPollPeriodMs = 3000;
// Progress moves 2 per period while the periods counted from the worker's start (from 1) are
// below kProgressTickLimit (to 94); the dialog gives up waiting for the worker's result once
// kGiveUpTicks periods have passed since the worker's start (the 100th tick). Both go by the
// system's clock: a tick, real or another program's, only looks at the clock and the worker.
inline constexpr int kProgressTickLimit = 48;
inline constexpr int kGiveUpTicks = 100;
// ResumeThread calls accepted before the resumption counts as failed.
inline constexpr int kResumeAttempts = 10;
// Characters of a device entry the list shows: location prefix, vendor and product.
inline constexpr size_t kListedEntryLength = 29;

class UpdateDialog : public DialogHandler {
 public:
  UpdateDialog(Platform& platform, DriveAccess& access, int changeCount);

  // Runs the dialog modally; its result is 1 on both ways out. Read ExitCode afterwards.
  int Run(DialogHost& host);

  int ExitCode() const { return exitCode; }
  bool Ended() const { return ended; }
  bool Updating() const { return updating; }
  // Where the dialog stands now: a notice of its own open over it, or its own phase.
  UpdatePhase Phase() const { return under_.value_or(phase_); }

  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(DialogWindow& window, int id, int notifyCode) override;
  void OnTimer(DialogWindow& window, uint32_t timerId) override;
  void OnClose(DialogWindow& window) override;
  // Esc does nothing.
  void OnCancel(DialogWindow& /*window*/) override {}
  bool OnPaint(DialogWindow& window) override;
  bool OnSetCursor(DialogWindow& window) override;
  bool PreFilterMessage(DialogWindow& window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        intptr_t& result) override;

 private:
  std::string Say(TextId id) const { return std::string(Text(id, codePage)); }
  void ShowMessage(DialogWindow& window, const std::string& text);
  // Copies the three strings into their controls; Refresh then repaints at once.
  void TransferTexts(DialogWindow& window);
  void Refresh(DialogWindow& window);
  void SetStatus(DialogWindow& window, TextId id);

  void Scan(DialogWindow& window);
  void Qualify(DialogWindow& window);
  void Start(DialogWindow& window);
  // Creates, duplicates and resumes the worker and starts the poll timer; false on a failure.
  bool StartWorker(DialogWindow& window);
  void ShowUpdateFailed(DialogWindow& window);
  void Poll(DialogWindow& window);
  // The give-up's wait is over and the worker has ended: only CANCEL is left.
  void EndWatching(DialogWindow& window);
  void CloseLogic();
  void Close(DialogWindow& window);
  void Cancel(DialogWindow& window);
  void About();
  // True while a worker that was started has not ended; tells the user so.
  bool RefuseToEndWhileWriting(DialogWindow& window);
  // True while a started worker has not ended.
  bool WorkerRunning();
  // Runs a command when the phase admits it.
  void Act(DialogWindow& window, UpdateCommand command);

  // Marks a notice or message box of the dialog's own as open over it for its lifetime.
  class Under {
   public:
    Under(UpdateDialog& dialog, UpdatePhase notice) : dialog_(dialog), outer_(dialog.under_) {
      dialog_.under_ = notice;
    }
    ~Under() { dialog_.under_ = outer_; }
    Under(const Under&) = delete;
    Under& operator=(const Under&) = delete;

   private:
    UpdateDialog& dialog_;
    std::optional<UpdatePhase> outer_;
  };

  Platform& platform_;
  DialogHost* host_ = nullptr;

  // The fields the program's definition names.
  int changeCount;
  int exitCode = kExitLeaveSystem;
  OwnedThreadHandle worker;
  OwnedThreadHandle workerHandle;
  uint32_t workerExitCode = 0;
  bool ended = false;
  bool updating = false;
  int codePage;
  DriveAccess& driveAccess;
  std::string notesText;
  std::string driveLabelText;
  std::string statusText;

  int progressTicks = 0;
  // The handlers go by the phase, not by which controls are enabled: another program's messages
  // reach a disabled control's handler all the same.
  UpdatePhase phase_ = UpdatePhase::kChoosing;
  std::optional<UpdatePhase> under_;
  // The worker was resumed: from then on its exit code tells whether it still writes.
  bool workerStarted_ = false;
  // GetTickCount at the worker's start.
  uint32_t workerStartTicks_ = 0;
};

}  // namespace fwu
