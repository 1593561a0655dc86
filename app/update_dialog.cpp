#include "app/update_dialog.h"

#include <algorithm>

#include "app/about_dialog.h"
#include "app/notice_dialog.h"
#include "app/shutdown_guard.h"
#include "app/text_format.h"
#include "drive/drive_access.h"
#include "drive/drive_identity.h"
#include "firmware/identification.h"
#include "resources/resource.h"

namespace fwu {

UpdateWorkerParams updateWorkerParams;

namespace {
constexpr int kMenuCommand = 0;
constexpr int kBnClicked = 0;
constexpr int kCbnSelChange = 1;
constexpr int kProgressStart = 2;
constexpr int kProgressComplete = 100;
constexpr uint32_t kResumeFailed = 0xFFFFFFFF;
}  // namespace

UpdateDialog::UpdateDialog(Platform& platform, DriveAccess& access, int outstandingChanges)
    : platform_(platform),
      changeCount(outstandingChanges),
      worker(platform.threads),
      workerHandle(platform.threads),
      codePage(platform.system.GetMultibyteCodePage()),
      driveAccess(access),
      driveLabelText(Say(TextId::DialogDriveLabel)) {}

int UpdateDialog::Run(DialogHost& host) {
  host_ = &host;
  return host.RunModal(IDD_UPDATE, *this);
}

void UpdateDialog::ShowMessage(DialogWindow& window, const std::string& text) {
  window.MessageBox(text, std::string(EnglishText(TextId::AppTitle)), win::kMbOk);
}

void UpdateDialog::TransferTexts(DialogWindow& window) {
  window.SetItemText(IDC_NOTES, notesText);
  window.SetItemText(IDC_DRIVE_LABEL, driveLabelText);
  window.SetItemText(IDC_STATUS, statusText);
}

void UpdateDialog::Refresh(DialogWindow& window) {
  TransferTexts(window);
  window.Repaint();
}

void UpdateDialog::SetStatus(DialogWindow& window, TextId id) {
  statusText = Say(id);
  Refresh(window);
}

void UpdateDialog::OnInitDialog(DialogWindow& window) {
  TransferTexts(window);
  window.SetProgramIcon();
  window.SetMenuItemText(IDM_ABOUT, Say(TextId::DialogAboutMenu));
  window.ProgressSetRange(IDC_PROGRESS, 0, kProgressComplete);
  window.ProgressSetPosition(IDC_PROGRESS, 0);
  window.SetItemText(IDC_UPDATE_VERSION, "");
  Scan(window);
  // Captions stay English in both languages.
  window.SetWindowText(FormatEach(EnglishText(TextId::DialogCaption), std::string(kDriveModel)));
}

void UpdateDialog::Scan(DialogWindow& window) {
  window.SetWaitCursor(true);
  const int previous = window.ListGetSelection(IDC_DRIVE_LIST);
  window.ListReset(IDC_DRIVE_LIST);
  const int count = driveAccess.ScanDevices();
  // List index and entry index are the same.
  for (int index = 0; index < count; ++index)
    window.ListAddString(IDC_DRIVE_LIST,
                         driveAccess.GetDeviceEntry(index).substr(0, kListedEntryLength));
  if (count != 0) window.ListSetSelection(IDC_DRIVE_LIST, previous == -1 ? 0 : previous);
  SetStatus(window, TextId::StatusScanComplete);
  Qualify(window);
  window.SetWaitCursor(false);
}

void UpdateDialog::Qualify(DialogWindow& window) {
  const int selection = window.ListGetSelection(IDC_DRIVE_LIST);
  if (selection < 0) {
    // No drive listed (or none selected): nothing to ask a drive, nothing to start.
    window.EnableItem(IDC_UPDATE_START, false);
    window.SetItemText(IDC_CURRENT_VERSION, "");
    window.SetItemText(IDC_UPDATE_VERSION, "");
    SetStatus(window, TextId::StatusNoDriveFound);
    return;
  }
  const QualifyResult result = QualifySelectedDrive(driveAccess, platform_.system, selection);
  if (result.revision) window.SetItemText(IDC_CURRENT_VERSION, *result.revision);
  SetStatus(window, TextId::StatusNotSupport);
  window.EnableItem(IDC_UPDATE_START, false);
  window.SetItemText(IDC_UPDATE_VERSION, "");
  if (result.bankVersion) window.SetItemText(IDC_UPDATE_VERSION, *result.bankVersion);

  switch (result.outcome) {
    case QualifyOutcome::kNotSupported:
      break;
    case QualifyOutcome::kFirmwareNotSupported:
      SetStatus(window, TextId::StatusFirmwareNotSupported);
      break;
    case QualifyOutcome::kUpdateNotNeeded:
      SetStatus(window, TextId::StatusUpdateNotNeeded);
      break;
    case QualifyOutcome::kUpdateAllowed:
      window.EnableItem(IDC_UPDATE_START, true);
      SetStatus(window, TextId::StatusUpdateAllowed);
      break;
  }
}

void UpdateDialog::Start(DialogWindow& window) {
  // One start per dialog, from the choosing phase.
  const int selection = window.ListGetSelection(IDC_DRIVE_LIST);
  if (selection < 0) return;  // no entry to update
  phase_ = UpdatePhase::kStarting;
  window.EnableItem(IDC_UPDATE_START, false);
  window.EnableItem(IDC_UPDATE_CANCEL, false);
  window.EnableItem(IDC_DRIVE_LIST, false);
  exitCode = kExitRestore;

  updateWorkerParams.deviceIndex = static_cast<uint8_t>(selection);
  updateWorkerParams.access = &driveAccess;
  updateWorkerParams.system = &platform_.system;

  bool started = false;
  bool commandError = false;
  switch (ConfirmUpdateBank(driveAccess, selection)) {
    case ConfirmOutcome::kCommandFailed:
      commandError = true;
      break;
    case ConfirmOutcome::kVersionNotSupported:
      ShowMessage(window, Say(TextId::MessageVersionNotSupported));
      break;
    case ConfirmOutcome::kDriveNotSupported:
      ShowMessage(window, Say(TextId::MessageDriveNotSupported));
      break;
    case ConfirmOutcome::kReady: {
      {
        const Under caution(*this, UpdatePhase::kUnderCaution);
        ShowNotice(*host_, Notice::kCaution, codePage);
      }
      window.SetWaitCursor(true);
      window.ProgressSetPosition(IDC_PROGRESS, kProgressStart);
      progressTicks = 1;
      started = StartWorker(window);
      break;
    }
  }
  if (started) {
    phase_ = UpdatePhase::kUpdating;
    updating = true;
    SetStatus(window, TextId::StatusNowUpdating);
    return;
  }
  updating = false;
  const Under failure(*this, UpdatePhase::kUnderFailure);
  // The text of the failed command; in Japanese after the prefix "エラー:".
  if (commandError)
    ShowMessage(window, Say(TextId::MessageErrorPrefix) + driveAccess.GetErrorText());
  phase_ = UpdatePhase::kFailed;
  ShowUpdateFailed(window);
}

bool UpdateDialog::StartWorker(DialogWindow& window) {
  ThreadServices& threads = platform_.threads;
  worker.Reset(threads.CreateThreadSuspended(RunFirmwareUpdate, &updateWorkerParams));
  if (!worker.Valid()) return false;
  // The dialog polls its own duplicate; a worker created but not resumed never runs.
  workerHandle.Reset(threads.DuplicateHandle(worker.Get(), win::kThreadAllAccess, true, true));
  if (!workerHandle.Valid()) return false;
  bool resumed = false;
  for (int call = 0; call < kResumeAttempts && !resumed; ++call) {
    const uint32_t previousCount = threads.ResumeThread(worker.Get());
    if (previousCount == kResumeFailed) return false;
    resumed = previousCount <= 1;
  }
  if (!resumed) return false;
  workerStarted_ = true;
  workerStartTicks_ = platform_.system.GetTickCount();
  workerExitCode = win::kStillActive;
  return window.SetTimer(kPollTimerId, kPollPeriodMs);
}

void UpdateDialog::ShowUpdateFailed(DialogWindow& window) {
  const Under failure(*this, UpdatePhase::kUnderFailure);
  statusText = Say(TextId::StatusUpdateFailed);
  window.ProgressSetPosition(IDC_PROGRESS, 0);
  Refresh(window);
  ShowMessage(window, Say(TextId::MessageUpdateFailed));
  window.EnableItem(IDC_UPDATE_CANCEL, true);
  Refresh(window);
  window.SetWaitCursor(false);
}

void UpdateDialog::Poll(DialogWindow& window) {
  uint32_t code = 0;
  if (platform_.threads.GetExitCodeThread(workerHandle.Get(), code)) workerExitCode = code;

  if (phase_ == UpdatePhase::kWatching) {
    // The result comes too late to be reported; the dialog only waits for the worker's end.
    if (workerExitCode != win::kStillActive) EndWatching(window);
    return;
  }
  if (workerExitCode == win::kStillActive) {
    // The periods since the worker's start, by the clock; a tick that comes early or twice
    // counts nothing and repaints nothing.
    const uint32_t elapsed = platform_.system.GetTickCount() - workerStartTicks_;
    const int periods = static_cast<int>(elapsed / kPollPeriodMs);
    const int before = progressTicks;
    progressTicks = std::max(progressTicks, 1 + periods);
    if (progressTicks != before && progressTicks < kProgressTickLimit) {
      window.ProgressSetPosition(IDC_PROGRESS, 2 * progressTicks);
      Refresh(window);
    }
    if (periods >= kGiveUpTicks) {
      // Give up waiting for the result, but keep the timer to see the worker end: until then
      // the dialog must not end.
      updating = false;
      phase_ = UpdatePhase::kWatching;
      ShowUpdateFailed(window);
    }
    return;
  }

  updating = false;
  window.KillTimer(kPollTimerId);
  if (workerExitCode != kUpdateSucceeded) {
    phase_ = UpdatePhase::kFailed;
    ShowUpdateFailed(window);
    return;
  }
  phase_ = UpdatePhase::kEnding;
  window.ProgressSetPosition(IDC_PROGRESS, kProgressComplete);
  statusText = Say(TextId::StatusUpdateComplete);
  Refresh(window);
  window.SetWaitCursor(false);
  {
    const Under completion(*this, UpdatePhase::kUnderCompletion);
    ShowNotice(*host_, Notice::kUpdateComplete, codePage);
  }
  if (changeCount == 0) exitCode = kExitLeaveSystem;
  ended = true;
  window.EndDialog(win::kIdOk);
}

void UpdateDialog::EndWatching(DialogWindow& window) {
  window.KillTimer(kPollTimerId);
  phase_ = UpdatePhase::kFailed;
}

bool UpdateDialog::WorkerRunning() {
  if (!workerStarted_) return false;
  uint32_t code = 0;
  if (!platform_.threads.GetExitCodeThread(workerHandle.Get(), code)) return false;
  workerExitCode = code;
  return code == win::kStillActive;
}

bool UpdateDialog::RefuseToEndWhileWriting(DialogWindow& window) {
  if (!WorkerRunning()) return false;
  const Under stillWriting(*this, UpdatePhase::kUnderStillWriting);
  ShowMessage(window, Say(TextId::MessageUpdateStillWriting));
  return true;
}

void UpdateDialog::CloseLogic() {
  exitCode = kExitLeaveSystem;
  if (changeCount == 0) return;
  const Under close(*this, UpdatePhase::kUnderClose);
  exitCode = ShowNotice(*host_, Notice::kRestartOnCancel, codePage);
}

void UpdateDialog::Close(DialogWindow& window) {
  if (phase_ == UpdatePhase::kUpdating) {
    // The worker's end, if it has come, is the next tick's to report.
    RefuseToEndWhileWriting(window);
    return;
  }
  // A worker whose timer could not be made, or one the give-up no longer waits for, may still
  // write.
  if (RefuseToEndWhileWriting(window)) return;
  if (phase_ == UpdatePhase::kWatching) EndWatching(window);
  // The default processing that follows does not end this dialog.
  CloseLogic();
}

void UpdateDialog::Cancel(DialogWindow& window) {
  // A worker whose timer could not be made, or one the give-up no longer waits for, may still
  // write.
  if (RefuseToEndWhileWriting(window)) return;
  if (phase_ == UpdatePhase::kWatching) EndWatching(window);
  phase_ = UpdatePhase::kEnding;
  CloseLogic();
  ended = true;
  window.EndDialog(win::kIdOk);
}

void UpdateDialog::About() {
  const Under about(*this, UpdatePhase::kUnderAbout);
  AboutDialog dialog;
  dialog.Run(*host_);
}

void UpdateDialog::Act(DialogWindow& window, UpdateCommand command) {
  if (!Admits(Phase(), command)) return;
  switch (command) {
    case UpdateCommand::kSelectDrive:
      Qualify(window);
      break;
    case UpdateCommand::kStart:
      Start(window);
      break;
    case UpdateCommand::kCancel:
      Cancel(window);
      break;
    case UpdateCommand::kAbout:
      About();
      break;
    case UpdateCommand::kClose:
      Close(window);
      break;
    case UpdateCommand::kPoll:
      Poll(window);
      break;
  }
}

void UpdateDialog::OnClose(DialogWindow& window) {
  Act(window, UpdateCommand::kClose);
}

void UpdateDialog::OnCommand(DialogWindow& window, int id, int notifyCode) {
  if (id == IDM_ABOUT && notifyCode == kMenuCommand) Act(window, UpdateCommand::kAbout);
  if (id == IDC_DRIVE_LIST && notifyCode == kCbnSelChange) Act(window, UpdateCommand::kSelectDrive);
  if (id == IDC_UPDATE_START && notifyCode == kBnClicked) Act(window, UpdateCommand::kStart);
  if (id == IDC_UPDATE_CANCEL && notifyCode == kBnClicked) Act(window, UpdateCommand::kCancel);
}

void UpdateDialog::OnTimer(DialogWindow& window, uint32_t timerId) {
  if (timerId == kPollTimerId) Act(window, UpdateCommand::kPoll);
}
bool UpdateDialog::OnPaint(DialogWindow& window) {
  if (codePage == kJapaneseCodePage) {
    window.SetItemText(IDC_UPDATE_START, Say(TextId::DialogUpdateStart));
    window.SetItemText(IDC_UPDATE_CANCEL, Say(TextId::DialogCancel));
  }
  if (!window.IsMinimized()) return false;
  window.DrawIconCentred();
  return true;
}

bool UpdateDialog::OnSetCursor(DialogWindow& window) {
  if (!updating) return false;
  window.SetWaitCursor(true);
  return true;
}

bool UpdateDialog::PreFilterMessage(DialogWindow& /*window*/, uint32_t message, uintptr_t wParam,
                                    intptr_t /*lParam*/, intptr_t& result) {
  return !ended && RefuseShutdown(message, wParam, result);
}

}  // namespace fwu
