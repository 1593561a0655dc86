#include "hosts/linux/tool.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "drive/drive_access.h"
#include "drive/drive_identity.h"
#include "firmware/bank_tables.h"
#include "firmware/firmware_update.h"
#include "firmware/identification.h"
#include "hosts/linux/drive_paths.h"
#include "hosts/linux/drive_row.h"
#include "hosts/linux/list_report.h"
#include "hosts/linux/media_polling.h"
#include "hosts/linux/progress_view.h"
#include "hosts/linux/request_failure_text.h"
#include "hosts/linux/tool_text.h"
#include "platform/linux/linux_storage_devices.h"
#include "platform/linux/linux_system_services.h"
#include "platform/linux/linux_thread_services.h"
#include "platform/linux/no_aspi_layer.h"

namespace fwu::linux_tool {

namespace {

using linux_platform::LinuxStorageDevices;
using linux_platform::LinuxSystemServices;
using linux_platform::LinuxThreadServices;
using linux_platform::NoAspiLayer;
using linux_platform::RequestFailure;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0' || text.back() == '\n'))
    text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

// Standard output carries the result alone (the table, the JSON document, the update's
// outcome); every notice, prompt and diagnostic goes to standard error.
std::mutex gOutputMutex;
void Say(const std::string& line) {
  const std::lock_guard guard(gOutputMutex);
  std::cout << line << std::endl;
}
void Complain(const std::string& line) {
  const std::lock_guard guard(gOutputMutex);
  std::cerr << line << std::endl;
}

// Everything one run talks to the drives through, in the order it must be built and torn down.
struct Session {
  Session(const SystemFiles& filesIn, uint32_t sleepDivisor)
      : files(filesIn),
        system(files.sysfs, sleepDivisor),
        text(system.GetMultibyteCodePage()),
        storage(FindDrives(files)),
        access(system, storage, aspi) {
    storage.SetTimeoutDivisor(sleepDivisor);
    access.SetUsePassThrough(true);
    // A time-out is told when it happens, on the thread that waited for it, and only then.
    storage.OnTimeout([this](const RequestFailure& failure) {
      const std::lock_guard guard(gOutputMutex);
      std::cout << std::flush;
      std::cerr << DescribeFailure(text, failure) << std::endl;
    });
  }

  const SystemFiles& files;
  LinuxSystemServices system;
  ToolText text;
  LinuxStorageDevices storage;
  NoAspiLayer aspi;
  DriveAccess access;
  Handle lock = kNullHandle;
};

// The single-instance lock, then the media polling a cut-off run left paused.
std::optional<ExitStatus> Begin(Session& session) {
  std::error_code error;
  std::filesystem::create_directories(session.files.stateDir, error);
  session.lock = session.system.CreateMutex(true, session.files.LockFile());
  if (session.lock == kNullHandle) {
    std::string reason;
    session.system.FormatMessage(session.system.GetLastError(), 256, reason);
    Complain(session.text(TextId::LinuxLockFailed, {session.files.LockFile(), reason}));
    return ExitStatus::kSystemFailed;
  }
  if (session.system.GetLastError() == win::kErrorAlreadyExists) {
    Complain(session.text(TextId::LinuxAnotherInstance));
    return ExitStatus::kAnotherInstance;
  }

  const std::string statePath = session.files.StateFile();
  std::ifstream in(statePath);
  if (!in) return std::nullopt;
  std::stringstream content;
  content << in.rdbuf();
  in.close();
  const StateRead state = ParseState(content.str());
  if (state.damagedLine != 0) {
    // Kept whole for the user to read; nothing in it is acted on.
    const std::string kept = statePath + ".damaged";
    std::filesystem::rename(statePath, kept, error);
    Complain(session.text(TextId::LinuxStateDamaged,
                          {statePath, std::to_string(state.damagedLine), kept}));
    return std::nullopt;
  }
  std::vector<PausedPolling> left;
  for (const auto& entry : state.paused) {
    const std::string failure = WritePolling(session.files, entry.blockName, entry.value);
    if (failure.empty()) {
      Complain(session.text(TextId::LinuxPollingRestored, {entry.blockName, entry.value}));
    } else {
      Complain(session.text(TextId::LinuxPollingRestoreFailed,
                            {entry.blockName, entry.value, failure, statePath}));
      left.push_back(entry);
    }
  }
  const std::string failure = WriteState(statePath, left);
  if (!failure.empty()) Complain(session.text(TextId::LinuxStateUnwritable, {statePath, failure}));
  return std::nullopt;
}

// The kernel's refusal or the drive's silence, when that is why the drive could not be judged.
std::optional<RequestFailure> Undecided(const Session& session, char letter) {
  std::optional<RequestFailure> failure = session.storage.LastFailure(letter);
  if (failure && (failure->Refused() || failure->TimedOut())) return failure;
  return std::nullopt;
}

void MarkUndecided(DriveRow& row, std::optional<RequestFailure> failure) {
  if (!failure) return;
  row.status = failure->Refused() ? DriveStatus::kPermissionNeeded : DriveStatus::kNoAnswer;
  row.failure = std::move(failure);
}

// Every device in the order of its letter: the drives the scan found, judged as the update
// dialog judges them, and the devices the scan could not reach for a refusal or a silence.
std::vector<DriveRow> ScanRows(Session& session) {
  std::vector<DriveRow> rows;
  const std::vector<std::string>& paths = session.storage.Paths();
  for (size_t i = 0; i < paths.size(); ++i) session.storage.ForgetFailure(static_cast<char>('A' + i));
  const int count = session.access.ScanDevices();
  std::vector<int> entryOf(paths.size(), -1);
  for (int i = 0; i < count; ++i) {
    const std::string entry = session.access.GetDeviceEntry(i);
    if (!entry.empty() && entry[0] >= 'A' && static_cast<size_t>(entry[0] - 'A') < paths.size())
      entryOf[static_cast<size_t>(entry[0] - 'A')] = i;
  }
  for (size_t slot = 0; slot < paths.size(); ++slot) {
    const char letter = static_cast<char>('A' + slot);
    const int i = entryOf[slot];
    if (i < 0) {
      // Not listed by the scan: another kind of device, unless it could not be asked.
      DriveRow row;
      row.device = paths[slot];
      MarkUndecided(row, Undecided(session, letter));
      if (row.failure) rows.push_back(row);
      continue;
    }
    const std::string entry = session.access.GetDeviceEntry(i);
    DriveRow row;
    row.index = i;
    row.device = paths[slot];
    const std::string fields =
        entry.size() > kEntryVendorOffset ? entry.substr(kEntryVendorOffset) : "";
    row.vendor = Trim(fields.substr(0, 8));
    row.model = fields.size() > 8 ? Trim(fields.substr(8, 16)) : "";
    session.storage.ForgetFailure(letter);
    const QualifyResult result = QualifySelectedDrive(session.access, session.system, i);
    row.outcome = result.outcome;
    row.revision = result.revision.value_or(fields.size() > 24 ? Trim(fields.substr(24, 4)) : "");
    if (result.bankVersion) {
      row.bankVersion = *result.bankVersion;
      if (firmwareBank >= 0 && firmwareBank < kBankCount)
        row.hardwareCode = std::string(bankCodes[static_cast<size_t>(firmwareBank)]);
    }
    // The vendor is judged as the startup search judges it: from the device entry.
    if (entry.substr(kEntryVendorOffset, kDriveVendor.size()) != kDriveVendor &&
        row.outcome != QualifyOutcome::kNotSupported) {
      row.outcome = QualifyOutcome::kNotSupported;
    }
    row.status = StatusOf(row.outcome);
    if (row.outcome == QualifyOutcome::kNotSupported) MarkUndecided(row, Undecided(session, letter));
    rows.push_back(row);
  }
  return rows;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Blocks the signals that would end the tool while the firmware is written; a second Ctrl-C
// gets the same answer. The mask is put back when the guard goes.
class SignalGuard {
 public:
  SignalGuard() {
    sigemptyset(&blocked_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
      sigaddset(&blocked_, signal);
    pthread_sigmask(SIG_BLOCK, &blocked_, &previous_);
  }
  ~SignalGuard() {
    // Signals that came meanwhile are dropped: the update has ended by now.
    timespec none{};
    while (sigtimedwait(&blocked_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  // True when an interrupt came since the last call.
  bool Interrupted() {
    timespec none{};
    bool any = false;
    while (sigtimedwait(&blocked_, nullptr, &none) > 0) any = true;
    return any;
  }

 private:
  sigset_t blocked_{};
  sigset_t previous_{};
};

// The device held for the update alone; released when it goes.
class DeviceHold {
 public:
  DeviceHold(LinuxStorageDevices& storage, char letter) : storage_(storage), letter_(letter) {}
  ~DeviceHold() { storage_.Release(letter_); }
  DeviceHold(const DeviceHold&) = delete;
  DeviceHold& operator=(const DeviceHold&) = delete;

 private:
  LinuxStorageDevices& storage_;
  char letter_;
};

// The media polling paused for the update; put back when the guard goes, and the state file
// then forgets it. A value that cannot be put back stays in the state file for the next start.
class PollingPause {
 public:
  PollingPause(Session& session, std::string blockName, std::string value)
      : session_(session), entry_{std::move(blockName), std::move(value)} {}
  ~PollingPause() {
    const std::string failure = WritePolling(session_.files, entry_.blockName, entry_.value);
    if (!failure.empty()) {
      Complain(
          session_.text(TextId::LinuxPollingRestoreFailed,
                        {entry_.blockName, entry_.value, failure, session_.files.StateFile()}));
      return;
    }
    Complain(session_.text(TextId::LinuxPollingRestored, {entry_.blockName, entry_.value}));
    const std::string stateFailure = WriteState(session_.files.StateFile(), {});
    if (!stateFailure.empty()) {
      Complain(
          session_.text(TextId::LinuxStateUnwritable, {session_.files.StateFile(), stateFailure}));
    }
  }
  PollingPause(const PollingPause&) = delete;
  PollingPause& operator=(const PollingPause&) = delete;

 private:
  Session& session_;
  PausedPolling entry_;
};

// The worker's waits and the drive's pages: about 128 s at the product's timings.
constexpr double kExpectedUpdateMs = 127500.0 + 5000.0;

uint32_t RunWorker(Session& session, const DriveRow& row, SignalGuard& signals) {
  LinuxThreadServices threads;
  UpdateWorkerParams params;
  params.deviceIndex = static_cast<uint8_t>(row.index);
  params.access = &session.access;
  params.system = &session.system;
  const Handle thread = threads.CreateThreadSuspended(&RunFirmwareUpdate, &params);
  if (thread == kNullHandle) return kUpdateFailed;
  ProgressView progress(isatty(STDOUT_FILENO) != 0);
  const auto start = std::chrono::steady_clock::now();
  const double expected = kExpectedUpdateMs / session.system.SleepDivisor();
  threads.ResumeThread(thread);
  uint32_t exitCode = win::kStillActive;
  while (threads.GetExitCodeThread(thread, exitCode) && exitCode == win::kStillActive) {
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // As the Windows dialog does: the bar stops short of the end until the worker has ended.
    progress.Show(std::min(94, 2 + static_cast<int>(92.0 * elapsed / expected)));
    if (signals.Interrupted()) {
      progress.Break();
      Complain(session.text(TextId::LinuxInterruptIgnored));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  threads.Join(thread);
  if (exitCode == kUpdateSucceeded) progress.Show(100);
  progress.End();
  return exitCode;
}

// The revision the drive reports now.
std::optional<std::string> ReadRevision(Session& session, const DriveRow& row) {
  std::array<uint8_t, 256> buffer{};
  session.access.SelectDevice(static_cast<uint8_t>(row.index));
  ScopedDataBuffer scope(session.access, buffer.data(), kInquiryLength);
  if (session.access.Inquiry(kInquiryLength) != status::kSuccess) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data() + 32), 4);
}

// The update's refusal of a drive it could not judge: the kernel refused the device or a
// command (told here with what to do), or the drive did not answer (its time-out was told when
// it happened).
ExitStatus Undecided(const ToolText& text, const RequestFailure& failure) {
  if (failure.Refused()) {
    Complain(DescribeFailure(text, failure));
    return ExitStatus::kPermissionNeeded;
  }
  Complain(text(TextId::LinuxNoAnswerAdvice, {failure.device}));
  return ExitStatus::kNoAnswer;
}

bool Confirmed(const ToolText& text, const DriveRow& row) {
  std::cerr << text(TextId::LinuxConfirm, {row.device, row.model, row.revision, row.bankVersion})
            << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::cerr << std::endl;
    return false;
  }
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

}  // namespace

ExitStatus RunList(const SystemFiles& files, const ListOptions& options, uint32_t sleepDivisor) {
  Session session(files, sleepDivisor);
  if (const auto refused = Begin(session)) return *refused;
  const std::vector<DriveRow> rows = ScanRows(session);
  if (options.json) {
    Say(JsonDocument(rows));
    return ExitStatus::kSuccess;
  }
  if (session.storage.Paths().empty()) {
    Complain(session.text(TextId::LinuxNoDevices));
  } else if (rows.empty()) {
    Complain(session.text(TextId::LinuxTargetNotFound, {kDriveModel}));
  } else {
    for (const std::string& line : TableLines(session.text, rows)) Say(line);
    for (const DriveRow& row : rows) {
      // A time-out was told when it happened; a refusal is told here, with what to do.
      if (row.failure && row.failure->Refused()) Complain(DescribeFailure(session.text, *row.failure));
    }
  }
  return ExitStatus::kSuccess;
}

ExitStatus RunUpdate(const SystemFiles& files, const UpdateOptions& options,
                     uint32_t sleepDivisor) {
  Session session(files, sleepDivisor);
  const ToolText& text = session.text;
  if (const auto refused = Begin(session)) return *refused;

  PowerStatus power;
  if (!session.system.GetSystemPowerStatus(power) || power.acLineStatus != 1) {
    Complain(text(TextId::LinuxNotOnMains));
    return ExitStatus::kNotOnMains;
  }

  std::optional<char> wantedLetter;
  if (options.device) {
    if (const auto slot = FindDrive(files, session.storage.Paths(), *options.device))
      wantedLetter = static_cast<char>('A' + *slot);
    if (!wantedLetter) {
      Complain(text(
          TextId::LinuxDeviceUnknown,
          {*options.device,
           session.storage.Paths().empty() ? std::string("-") : Joined(session.storage.Paths())}));
      return ExitStatus::kNoTarget;
    }
  }

  const std::vector<DriveRow> rows = ScanRows(session);
  const DriveRow* target = nullptr;
  const DriveRow* undecided = nullptr;  // the first drive the kernel refused or that was silent
  bool current = false;
  for (const auto& row : rows) {
    if (wantedLetter && session.storage.LetterOf(row.device) != wantedLetter) continue;
    if (row.status == DriveStatus::kUpdateNeeded) {
      target = &row;
      break;
    }
    if (row.failure && !undecided) undecided = &row;
    if (row.outcome == QualifyOutcome::kUpdateNotNeeded) current = true;
    if (wantedLetter) {
      if (row.failure) return Undecided(text, *row.failure);
      if (row.outcome == QualifyOutcome::kUpdateNotNeeded) {
        Say(text(TextId::LinuxDriveCurrent, {row.device}));
        return ExitStatus::kFirmwareCurrent;
      }
      Complain(text(row.outcome == QualifyOutcome::kFirmwareNotSupported
                        ? TextId::LinuxDriveFirmwareNotSupported
                        : TextId::LinuxDriveNotSupported,
                    {row.device}));
      return ExitStatus::kNotSupported;
    }
  }
  if (target == nullptr) {
    if (wantedLetter) {
      // The scan lists only the supported model: the device named is another drive.
      Complain(text(TextId::LinuxDriveNotSupported, {*options.device}));
      return ExitStatus::kNotSupported;
    }
    if (current) {
      Say(text(TextId::StartupFirmwareCurrent));
      return ExitStatus::kFirmwareCurrent;
    }
    if (undecided) return Undecided(text, *undecided->failure);
    Complain(text(TextId::LinuxTargetNotFound, {kDriveModel}));
    return ExitStatus::kNoTarget;
  }
  const DriveRow row = *target;
  const char letter = *session.storage.LetterOf(row.device);

  // The drive for this update alone: not mounted, not open in another program.
  const std::vector<std::string> mounts = MountPoints(files, row.device);
  if (!mounts.empty()) {
    Complain(text(TextId::LinuxDriveMounted, {row.device, Joined(mounts)}));
    return ExitStatus::kDriveBusy;
  }
  const int holdError = session.storage.Hold(letter);
  if (holdError != 0) {
    const std::vector<std::string> holders = OpenHolders(row.device);
    if (!holders.empty()) {
      Complain(text(TextId::LinuxDriveOpenBy, {row.device, Joined(holders)}));
    } else {
      Complain(text(TextId::LinuxDriveBusy, {row.device, std::strerror(holdError)}));
    }
    return ExitStatus::kDriveBusy;
  }
  DeviceHold hold(session.storage, letter);
  const std::vector<std::string> holders = OpenHolders(row.device);
  if (!holders.empty()) {
    Complain(text(TextId::LinuxDriveOpenBy, {row.device, Joined(holders)}));
    return ExitStatus::kDriveBusy;
  }

  const std::optional<std::string> blockName = BlockName(files, row.device);
  if (blockName) {
    if (const auto mode = TransferMode(files, *blockName)) {
      Complain(text(TextId::LinuxTransferMode, {row.device, *mode}));
      if (IsDmaMode(*mode)) Complain(text(TextId::LinuxTransferModeDma, {*mode}));
    }
  }

  if (!options.yes && !Confirmed(text, row)) {
    Say(text(TextId::LinuxDeclined));
    return ExitStatus::kDeclined;
  }

  session.storage.ForgetFailure(letter);
  switch (ConfirmUpdateBank(session.access, row.index)) {
    case ConfirmOutcome::kReady:
      break;
    case ConfirmOutcome::kCommandFailed:
      if (const auto failure = session.storage.LastFailure(letter)) {
        if (failure->Refused() || failure->TimedOut()) return Undecided(text, *failure);
        Complain(DescribeFailure(text, *failure));
      } else {
        Complain(text(TextId::LinuxCommandFailed, {row.device, Trim(session.access.GetErrorText())}));
      }
      Complain(text(TextId::LinuxCheckFailedAdvice));
      return ExitStatus::kCommandFailed;
    case ConfirmOutcome::kVersionNotSupported:
      Complain(text(TextId::LinuxDriveFirmwareNotSupported, {row.device}));
      return ExitStatus::kNotSupported;
    case ConfirmOutcome::kDriveNotSupported:
      Complain(text(TextId::LinuxDriveNotSupported, {row.device}));
      return ExitStatus::kNotSupported;
  }

  SignalGuard signals;
  std::optional<PollingPause> pause;
  const std::optional<std::string> polling =
      blockName ? ReadPolling(files, *blockName) : std::nullopt;
  if (polling) {
    // Recorded before the change, so that a run cut off puts it back at the next start.
    const std::string stateFailure = WriteState(files.StateFile(), {{*blockName, *polling}});
    if (!stateFailure.empty()) {
      Complain(text(TextId::LinuxStateUnwritable, {files.StateFile(), stateFailure}));
      return ExitStatus::kSystemFailed;
    }
    const std::string failure = WritePolling(files, *blockName, "0");
    if (!failure.empty()) {
      WriteState(files.StateFile(), {});
      Complain(text(TextId::LinuxPollingFailed, {*blockName, failure}));
      return ExitStatus::kSystemFailed;
    }
    pause.emplace(session, *blockName, *polling);
    Complain(text(TextId::LinuxPollingPaused, {*blockName, *polling}));
  }

  Complain(text(TextId::LinuxUpdating));
  session.storage.ForgetFailure(letter);
  const uint32_t result = RunWorker(session, row, signals);
  const std::string failureText = session.access.GetErrorText();
  const std::optional<RequestFailure> failure = session.storage.LastFailure(letter);
  pause.reset();

  if (result != kUpdateSucceeded) {
    Complain(text(TextId::LinuxUpdateFailed));
    // The command that failed, unless it was a time-out, which was told when it happened.
    if (failure && !failure->TimedOut()) {
      Complain(DescribeFailure(text, *failure));
    } else if (!failure && !failureText.empty()) {
      Complain(text(TextId::LinuxUpdateFailedDetail, {Trim(failureText)}));
    }
    Complain(text(TextId::LinuxUpdateFailedAdvice, {row.device}));
    return ExitStatus::kUpdateFailed;
  }
  const std::optional<std::string> revision = ReadRevision(session, row);
  if (!revision) {
    Complain(text(TextId::LinuxReadBackFailed, {Trim(session.access.GetErrorText())}));
    return ExitStatus::kUpdateFailed;
  }
  if (*revision != row.bankVersion) {
    Complain(text(TextId::LinuxReadBackMismatch, {*revision, row.bankVersion}));
    return ExitStatus::kUpdateFailed;
  }
  Say(text(TextId::LinuxUpdateSucceeded, {*revision}));
  return ExitStatus::kSuccess;
}

}  // namespace fwu::linux_tool
