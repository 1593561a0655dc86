#include "app/update_dialog.h"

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
  // One start per dialog, from the choosing state: a second click (another program's, as the
  // button is disabled from here on) would write the firmware again, or into another drive.
  if (phase_ != Phase::kChoosing || closing_) return;
  const int selection = window.ListGetSelection(IDC_DRIVE_LIST);
  if (selection < 0) return;  // no entry to update
  phase_ = Phase::kStarting;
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
    case ConfirmOutcome::kReady:
      ShowNotice(*host_, Notice::kCaution, codePage);
      window.SetWaitCursor(true);
      window.ProgressSetPosition(IDC_PROGRESS, kProgressStart);
      progressTicks = 1;
      started = StartWorker(window);
      break;
  }
  if (started) {
    phase_ = Phase::kUpdating;
    updating = true;
    SetStatus(window, TextId::StatusNowUpdating);
    return;
  }
  updating = false;
  // The text of the failed command; in Japanese after the prefix "エラー:".
  if (commandError)
    ShowMessage(window, Say(TextId::MessageErrorPrefix) + driveAccess.GetErrorText());
  ShowUpdateFailed(window);
  phase_ = Phase::kFailed;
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
  workerExitCode = win::kStillActive;
  return window.SetTimer(kPollTimerId, kPollPeriodMs);
}

void UpdateDialog::ShowUpdateFailed(DialogWindow& window) {
  statusText = Say(TextId::StatusUpdateFailed);
  window.ProgressSetPosition(IDC_PROGRESS, 0);
  Refresh(window);
  ShowMessage(window, Say(TextId::MessageUpdateFailed));
  window.EnableItem(IDC_UPDATE_CANCEL, true);
  Refresh(window);
  window.SetWaitCursor(false);
}

void UpdateDialog::Poll(DialogWindow& window) {
  // Only a running update is polled: a timer message at any other time reports nothing again.
  if (phase_ != Phase::kUpdating && phase_ != Phase::kWatching) return;
  uint32_t code = 0;
  if (platform_.threads.GetExitCodeThread(workerHandle.Get(), code)) workerExitCode = code;

  if (phase_ == Phase::kWatching) {
    // The result comes too late to be reported; the dialog only waits for the worker's end.
    if (workerExitCode != win::kStillActive) {
      window.KillTimer(kPollTimerId);
      phase_ = Phase::kFailed;
    }
    return;
  }
  if (workerExitCode == win::kStillActive) {
    ++progressTicks;
    if (progressTicks < kProgressTickLimit) {
      window.ProgressSetPosition(IDC_PROGRESS, 2 * progressTicks);
      Refresh(window);
    }
    if (progressTicks > kGiveUpTicks) {
      // Give up waiting for the result, but keep the timer to see the worker end: until then
      // the dialog must not end.
      updating = false;
      phase_ = Phase::kWatching;
      ShowUpdateFailed(window);
    }
    return;
  }

  updating = false;
  window.KillTimer(kPollTimerId);
  if (workerExitCode != kUpdateSucceeded) {
    phase_ = Phase::kFailed;
    ShowUpdateFailed(window);
    return;
  }
  phase_ = Phase::kEnding;
  window.ProgressSetPosition(IDC_PROGRESS, kProgressComplete);
  statusText = Say(TextId::StatusUpdateComplete);
  Refresh(window);
  window.SetWaitCursor(false);
  ShowNotice(*host_, Notice::kUpdateComplete, codePage);
  if (changeCount == 0) exitCode = kExitLeaveSystem;
  ended = true;
  window.EndDialog(win::kIdOk);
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
  ShowMessage(window, Say(TextId::MessageUpdateStillWriting));
  return true;
}

void UpdateDialog::CloseLogic() {
  exitCode = kExitLeaveSystem;
  if (changeCount == 0) return;
  closing_ = true;
  exitCode = ShowNotice(*host_, Notice::kRestartOnCancel, codePage);
  closing_ = false;
}

bool UpdateDialog::EndingOrStarting() const {
  return phase_ == Phase::kStarting || phase_ == Phase::kEnding || closing_;
}

void UpdateDialog::OnClose(DialogWindow& window) {
  // A close request while a start or an ending is under way comes from another program.
  if (EndingOrStarting() || RefuseToEndWhileWriting(window)) return;
  // The default processing that follows does not end this dialog.
  CloseLogic();
}

void UpdateDialog::Cancel(DialogWindow& window) {
  if (EndingOrStarting() || RefuseToEndWhileWriting(window)) return;
  phase_ = Phase::kEnding;
  CloseLogic();
  ended = true;
  window.EndDialog(win::kIdOk);
}

void UpdateDialog::OnCommand(DialogWindow& window, int id, int notifyCode) {
  switch (id) {
    case IDM_ABOUT: {
      // Nothing opens over a start, a running worker or an ending dialog.
      if (EndingOrStarting() || WorkerRunning()) break;
      AboutDialog about;
      about.Run(*host_);
      break;
    }
    case IDC_DRIVE_LIST:
      // Qualifying sends commands to the selected drive: only while choosing, never while the
      // worker writes or after a start.
      if (notifyCode == kCbnSelChange && phase_ == Phase::kChoosing && !closing_) Qualify(window);
      break;
    case IDC_UPDATE_START:
      if (notifyCode == kBnClicked) Start(window);
      break;
    case IDC_UPDATE_CANCEL:
      if (notifyCode == kBnClicked) Cancel(window);
      break;
    default:
      break;
  }
}

void UpdateDialog::OnTimer(DialogWindow& window, uint32_t timerId) {
  if (timerId == kPollTimerId) Poll(window);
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
