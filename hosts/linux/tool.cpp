#include "hosts/linux/tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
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
#include "hosts/linux/generic_node.h"
#include "hosts/linux/inhibitor_lock.h"
#include "hosts/linux/list_report.h"
#include "hosts/linux/media_polling.h"
#include "hosts/linux/progress_view.h"
#include "hosts/linux/request_failure_text.h"
#include "hosts/linux/run_lock.h"
#include "hosts/linux/signal_guard.h"
#include "hosts/linux/state_book.h"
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

// The generic SCSI node of each device, where its commands go ("" when it has none).
std::vector<std::string> GenericNodes(const SystemFiles& files,
                                      const std::vector<std::string>& devices) {
  std::vector<std::string> nodes;
  for (const auto& device : devices) nodes.push_back(GenericNode(files, device).value_or(""));
  return nodes;
}

// Standard output carries the result alone (the table, the JSON document, the update's
// outcome); every notice, prompt and diagnostic goes to standard error. The worker thread's
// time-outs are told as they happen, so both streams are written under one lock.
std::mutex gOutputMutex;

// Everything one run talks to the drives through, in the order it must be built and torn down.
struct Session {
  Session(const SystemFiles& filesIn, uint32_t sleepDivisor)
      : files(filesIn),
        system(files.sysfs, sleepDivisor),
        text(system.GetMultibyteCodePage()),
        devices(FindDrives(files)),
        storage(devices, GenericNodes(files, devices)),
        access(system, storage, aspi),
        state(files.StateFile()) {
    storage.SetTimeoutDivisor(sleepDivisor);
    access.SetUsePassThrough(true);
    // A time-out is told when it happens, on the thread that waited for it, and only then.
    storage.OnTimeout([this](const RequestFailure& failure) {
      const std::lock_guard guard(gOutputMutex);
      std::cout << std::flush;
      std::cerr << DescribeFailure(text, failure) << std::endl;
    });
  }

  // A drive's lock is named after the node its commands go to (sg0).
  std::string DriveLockFile(char letter) const {
    return files.DriveLockFile(
        std::filesystem::path(storage.NodeOf(letter).value_or("")).filename().string());
  }
  char LetterAt(size_t index) const { return static_cast<char>('A' + index); }

  const SystemFiles& files;
  LinuxSystemServices system;
  ToolText text;
  std::vector<std::string> devices;
  LinuxStorageDevices storage;
  NoAspiLayer aspi;
  DriveAccess access;
  StateBook state;
  RunLock updateLock;
  std::map<char, RunLock> driveLocks;
};

// The first error of a write to standard output (a pipe closed, a terminal gone), 0 while none.
int gOutputError = 0;

void Say(const std::string& line) {
  const std::lock_guard guard(gOutputMutex);
  std::cout << line << std::endl;
  if (!std::cout && gOutputError == 0) gOutputError = errno != 0 ? errno : EIO;
}
void Complain(const std::string& line) {
  const std::lock_guard guard(gOutputMutex);
  std::cerr << line << std::endl;
}

// The media polling that a cut-off run left paused is put back; what cannot be put back stays in
// the state file. Runs under the update lock only. A damaged file is kept apart, and nothing in
// it is acted on; one that cannot be kept apart stops the update (exit 12), since the next write
// of the state file would replace it.
std::optional<ExitStatus> RestoreLeftPolling(Session& session) {
  const std::string statePath = session.files.StateFile();
  std::ifstream in(statePath);
  if (!in) return std::nullopt;
  std::stringstream content;
  content << in.rdbuf();
  in.close();
  const StateRead state = ParseState(content.str());
  if (state.damagedLine != 0) {
    std::string failure;
    const std::string kept = KeepDamaged(statePath, failure);
    if (kept.empty()) {
      Complain(session.text(TextId::LinuxStateDamagedStays,
                            {statePath, std::to_string(state.damagedLine), failure}));
      return ExitStatus::kSystemFailed;
    }
    Complain(session.text(TextId::LinuxStateDamaged,
                          {statePath, std::to_string(state.damagedLine), kept}));
    return std::nullopt;
  }
  session.state.Load(state.paused);
  for (const auto& entry : state.paused) {
    const std::string failure = WritePolling(session.files, entry.blockName, entry.value);
    if (!failure.empty()) {
      Complain(session.text(TextId::LinuxPollingRestoreFailed,
                            {entry.blockName, entry.value, failure, statePath}));
      continue;
    }
    Complain(session.text(TextId::LinuxPollingRestored, {entry.blockName, entry.value}));
    const std::string stateFailure = session.state.Remove(entry.blockName);
    if (!stateFailure.empty())
      Complain(session.text(TextId::LinuxStateUnwritable, {statePath, stateFailure}));
  }
  return std::nullopt;
}

// The update lock (one update on the machine at a time), then what a cut-off run left.
std::optional<ExitStatus> BeginUpdate(Session& session) {
  session.updateLock = RunLock::Exclusive(session.files.UpdateLockFile());
  switch (session.updateLock.GetState()) {
    case RunLock::State::kHeld:
      break;
    case RunLock::State::kBusy:
      Complain(session.text(TextId::LinuxAnotherInstance));
      return ExitStatus::kAnotherInstance;
    case RunLock::State::kAbsent:
    case RunLock::State::kFailed:
      Complain(session.text(TextId::LinuxLockFailed, {session.files.UpdateLockFile(),
                                                      std::strerror(session.updateLock.Error())}));
      // The machine's lock is root's: a user is told what to do, with the status of a refusal.
      if (::geteuid() != 0 &&
          (session.updateLock.Error() == EACCES || session.updateLock.Error() == EPERM)) {
        Complain(session.text(TextId::LinuxUpdateNeedsRoot));
        return ExitStatus::kPermissionNeeded;
      }
      return ExitStatus::kSystemFailed;
  }
  return RestoreLeftPolling(session);
}

// A list puts back what a cut-off run left only when no update runs and it may take the update
// lock; it never waits for it.
void BeginList(Session& session) {
  std::error_code error;
  if (!std::filesystem::exists(session.files.StateFile(), error)) return;
  RunLock lock = RunLock::Exclusive(session.files.UpdateLockFile());
  if (lock.GetState() != RunLock::State::kHeld) return;
  RestoreLeftPolling(session);
}

// Takes each drive's lock before any command reaches it: shared for a list, never waiting;
// exclusive for an update, waiting a moment for a list that is reading the drive. A drive whose
// lock another run holds (or that cannot be told) is left alone.
void LockDrives(Session& session, bool exclusive) {
  constexpr int kWaitForListMs = 3000;
  for (size_t i = 0; i < session.storage.Paths().size(); ++i) {
    const char letter = session.LetterAt(i);
    const std::string path = session.DriveLockFile(letter);
    RunLock lock = exclusive ? RunLock::Exclusive(path, kWaitForListMs) : RunLock::Shared(path);
    if (lock.GetState() == RunLock::State::kBusy || lock.GetState() == RunLock::State::kFailed) {
      session.storage.Exclude(letter);
      continue;
    }
    session.driveLocks[letter] = std::move(lock);
  }
}

bool HasSupportedVendorEntry(const std::string& entry) {
  return entry.size() >= kEntryVendorOffset + kDriveVendor.size() &&
         std::string_view(entry).substr(kEntryVendorOffset, kDriveVendor.size()) == kDriveVendor;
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
// dialog judges them; the drives another run holds; and the devices the scan could not reach
// for a refusal or a silence.
std::vector<DriveRow> ScanRows(Session& session) {
  std::vector<DriveRow> rows;
  const std::vector<std::string>& paths = session.storage.Paths();
  for (size_t i = 0; i < paths.size(); ++i) session.storage.ForgetFailure(session.LetterAt(i));
  const int count = session.access.ScanDevices();
  std::vector<int> entryOf(paths.size(), -1);
  for (int i = 0; i < count; ++i) {
    const std::string entry = session.access.GetDeviceEntry(i);
    if (!entry.empty() && entry[0] >= 'A' && static_cast<size_t>(entry[0] - 'A') < paths.size())
      entryOf[static_cast<size_t>(entry[0] - 'A')] = i;
  }
  for (size_t slot = 0; slot < paths.size(); ++slot) {
    const char letter = session.LetterAt(slot);
    const int i = entryOf[slot];
    DriveRow row;
    row.device = paths[slot];
    if (i < 0) {
      // Not listed by the scan: held by another run, refused, silent, or another kind of device.
      if (!session.driveLocks.contains(letter)) {
        row.status = DriveStatus::kInUse;
        rows.push_back(row);
        continue;
      }
      MarkUndecided(row, Undecided(session, letter));
      if (row.failure) rows.push_back(row);
      continue;
    }
    const std::string entry = session.access.GetDeviceEntry(i);
    row.index = i;
    const std::string fields =
        entry.size() > kEntryVendorOffset ? entry.substr(kEntryVendorOffset) : "";
    row.vendor = Trim(fields.substr(0, 8));
    row.model = fields.size() > 8 ? Trim(fields.substr(8, 16)) : "";
    row.revision = fields.size() > 24 ? Trim(fields.substr(24, 4)) : "";
    // The vendor is judged as the startup search judges it, from the device entry, before the
    // maker's identification exchange is sent: another maker's drive of the same name gets none.
    if (!HasSupportedVendorEntry(entry)) {
      rows.push_back(row);
      continue;
    }
    session.storage.ForgetFailure(letter);
    const QualifyResult result = QualifySelectedDrive(session.access, session.system, i);
    row.outcome = result.outcome;
    if (result.revision) row.revision = *result.revision;
    if (result.bankVersion) {
      row.bankVersion = *result.bankVersion;
      if (firmwareBank >= 0 && firmwareBank < kBankCount)
        row.hardwareCode = std::string(bankCodes[static_cast<size_t>(firmwareBank)]);
    }
    row.status = StatusOf(row.outcome);
    if (row.outcome == QualifyOutcome::kNotSupported)
      MarkUndecided(row, Undecided(session, letter));
    rows.push_back(row);
  }
  return rows;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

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
    const std::string stateFailure = session_.state.Remove(entry_.blockName);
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

// Only an explicit yes confirms: "y", "yes" (any case) or the language's own answer. Enter, any
// other answer and the end of the input refuse.
bool IsYes(const ToolText& text, std::string answer) {
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
    answer.pop_back();
  size_t start = 0;
  while (start < answer.size() && std::isspace(static_cast<unsigned char>(answer[start]))) ++start;
  answer = answer.substr(start);
  if (answer == text(TextId::LinuxConfirmAnswer)) return true;
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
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
  return IsYes(text, answer);
}

// Holds the block device (/dev/srN) of a drive whose commands go to its sg node exclusively, so
// that it cannot be mounted or claimed during the update. 0, or the errno of the open.
int ClaimBlockDevice(const std::string& device, linux_platform::UniqueFd& claim) {
  claim =
      linux_platform::UniqueFd(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC));
  return claim.Valid() ? 0 : errno;
}

// What the update's output could not show, said on stderr once the update has ended.
void ReportLostOutput(const ToolText& text, int error, const std::string& outcome) {
  std::cout.clear();
  std::clearerr(stdout);
  Complain(text(TextId::LinuxOutputLost, {std::strerror(error != 0 ? error : EPIPE)}));
  if (!outcome.empty()) Complain(outcome);
}

}  // namespace

ExitStatus RunList(const SystemFiles& files, const ListOptions& options, uint32_t sleepDivisor) {
  Session session(files, sleepDivisor);
  BeginList(session);
  LockDrives(session, false);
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
      if (row.failure && row.failure->Refused())
        Complain(DescribeFailure(session.text, *row.failure));
    }
  }
  return ExitStatus::kSuccess;
}

ExitStatus RunUpdate(const SystemFiles& files, const UpdateOptions& options,
                     uint32_t sleepDivisor) {
  // A pipe closed under the update (tee or head ended) makes a write fail, never the tool end.
  IgnoreBrokenPipe();
  Session session(files, sleepDivisor);
  const ToolText& text = session.text;
  if (const auto refused = BeginUpdate(session)) return *refused;

  PowerStatus power;
  session.system.GetSystemPowerStatus(power);
  if (power.acLineStatus == linux_platform::kAcLineUnknown) {
    const std::string supplies = files.sysfs + "/class/power_supply";
    std::error_code error;
    std::filesystem::directory_iterator probe(supplies, error);
    if (error) {
      Complain(text(TextId::LinuxPowerUnknown, {supplies + ": " + error.message()}));
      return ExitStatus::kNotOnMains;
    }
  }
  if (power.acLineStatus != 1) {
    Complain(text(TextId::LinuxNotOnMains));
    return ExitStatus::kNotOnMains;
  }

  std::optional<char> wantedLetter;
  if (options.device) {
    if (const auto slot = FindDrive(files, session.storage.Paths(), *options.device))
      wantedLetter = session.LetterAt(*slot);
    if (!wantedLetter) {
      Complain(text(
          TextId::LinuxDeviceUnknown,
          {*options.device,
           session.storage.Paths().empty() ? std::string("-") : Joined(session.storage.Paths())}));
      return ExitStatus::kNoTarget;
    }
  }

  // No command reaches a drive before its lock is held; a drive a list is reading is waited for
  // a moment, then left alone.
  LockDrives(session, true);
  const std::vector<DriveRow> rows = ScanRows(session);
  const DriveRow* target = nullptr;
  const DriveRow* undecided = nullptr;  // the first drive the kernel refused or that was silent
  bool current = false;
  for (const auto& row : rows) {
    if (wantedLetter && session.storage.LetterOf(row.device) != wantedLetter) continue;
    if (row.status == DriveStatus::kInUse) {
      if (!wantedLetter) continue;
      Complain(text(TextId::LinuxAnotherInstance));
      return ExitStatus::kAnotherInstance;
    }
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
  // The other drives are free again for other runs.
  for (auto it = session.driveLocks.begin(); it != session.driveLocks.end();) {
    it = it->first == letter ? std::next(it) : session.driveLocks.erase(it);
  }

  // The update is sent to the drive's sg node alone: the block device sends commands of its own.
  const std::string node = *session.storage.NodeOf(letter);
  struct stat nodeInfo {};
  const bool separateNode = node != row.device;
  if (!separateNode && (::stat(node.c_str(), &nodeInfo) != 0 || !S_ISCHR(nodeInfo.st_mode))) {
    Complain(text(TextId::LinuxNoGenericNode, {row.device}));
    return ExitStatus::kSystemFailed;
  }

  // The drive for this update alone: not mounted, not open in another program.
  const std::vector<std::string> mounts = MountPoints(files, row.device);
  if (!mounts.empty()) {
    Complain(text(TextId::LinuxDriveMounted, {row.device, Joined(mounts)}));
    return ExitStatus::kDriveBusy;
  }
  const auto refuseOpen = [&](const std::string& device, int error) {
    const std::vector<std::string> holders = OpenHolders(device);
    if (!holders.empty()) {
      Complain(text(TextId::LinuxDriveOpenBy, {device, Joined(holders)}));
    } else {
      Complain(text(TextId::LinuxDriveBusy, {device, std::strerror(error)}));
    }
    return ExitStatus::kDriveBusy;
  };
  // The sg node exclusively: the kernel refuses every other open of it meanwhile.
  const int holdError = session.storage.Hold(letter);
  if (holdError != 0) return refuseOpen(node, holdError);
  DeviceHold hold(session.storage, letter);
  // The block device exclusively too: it cannot be mounted or claimed meanwhile.
  linux_platform::UniqueFd claim;
  if (separateNode) {
    if (const int claimError = ClaimBlockDevice(row.device, claim); claimError != 0)
      return refuseOpen(row.device, claimError);
  }
  for (const std::string& device :
       separateNode ? std::vector<std::string>{node, row.device} : std::vector<std::string>{node}) {
    const std::vector<std::string> holders = OpenHolders(device);
    if (!holders.empty()) {
      Complain(text(TextId::LinuxDriveOpenBy, {device, Joined(holders)}));
      return ExitStatus::kDriveBusy;
    }
  }

  const std::optional<std::string> blockName = BlockName(files, row.device);
  if (blockName) {
    if (const auto mode = TransferMode(files, *blockName)) {
      Complain(text(TextId::LinuxTransferMode, {row.device, *mode}));
      if (IsDmaMode(*mode)) Complain(text(TextId::LinuxTransferModeDma, {*mode}));
    }
  }

  if (!options.yes) {
    if (isatty(STDIN_FILENO) == 0) {
      Complain(text(TextId::LinuxNoTerminal));
      return ExitStatus::kDeclined;
    }
    if (!Confirmed(text, row)) {
      Say(text(TextId::LinuxDeclined));
      return ExitStatus::kDeclined;
    }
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
        Complain(
            text(TextId::LinuxCommandFailed, {row.device, Trim(session.access.GetErrorText())}));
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

  // From here to the revision read back nothing ends the tool, and the machine stays up.
  SignalGuard signals;
  InhibitorLock inhibitor = InhibitorLock::Take();
  if (!inhibitor.Held()) Complain(text(TextId::LinuxInhibitFailed, {inhibitor.Failure()}));
  std::optional<PollingPause> pause;
  if (blockName) {
    // A value an earlier run could not put back is the one to put back, not today's 0.
    const std::optional<std::string> kept = session.state.ValueOf(*blockName);
    const std::optional<std::string> polling = kept ? kept : ReadPolling(files, *blockName);
    if (polling) {
      // Recorded before the change, so that a run cut off puts it back at the next start.
      const std::string stateFailure = session.state.Add(*blockName, *polling);
      if (!stateFailure.empty()) {
        Complain(text(TextId::LinuxStateUnwritable, {files.StateFile(), stateFailure}));
        Complain(text(TextId::LinuxDeclined));
        return ExitStatus::kSystemFailed;
      }
      const std::string failure = WritePolling(files, *blockName, "0");
      if (!failure.empty()) {
        if (!kept) session.state.Remove(*blockName);
        Complain(text(TextId::LinuxPollingFailed, {*blockName, failure}));
        Complain(text(TextId::LinuxDeclined));
        return ExitStatus::kSystemFailed;
      }
      pause.emplace(session, *blockName, *polling);
      Complain(text(TextId::LinuxPollingPaused, {*blockName, *polling}));
    }
  }

  Complain(text(TextId::LinuxUpdating));
  session.storage.ForgetFailure(letter);
  const uint32_t result = RunWorker(session, row, signals);
  const std::string failureText = session.access.GetErrorText();
  const std::optional<RequestFailure> failure = session.storage.LastFailure(letter);
  pause.reset();

  std::string outcome;
  ExitStatus status = ExitStatus::kSuccess;
  if (result != kUpdateSucceeded) {
    outcome = text(TextId::LinuxUpdateFailed);
    // The command that failed, unless it was a time-out, which was told when it happened.
    if (failure && !failure->TimedOut()) {
      outcome += "\n" + DescribeFailure(text, *failure);
    } else if (!failure && !failureText.empty()) {
      outcome += "\n" + text(TextId::LinuxUpdateFailedDetail, {Trim(failureText)});
    }
    outcome += "\n" + text(TextId::LinuxUpdateFailedAdvice, {row.device});
    status = ExitStatus::kUpdateFailed;
  } else if (const std::optional<std::string> revision = ReadRevision(session, row); !revision) {
    outcome = text(TextId::LinuxReadBackFailed, {Trim(session.access.GetErrorText())}) + "\n" +
              text(TextId::LinuxReadBackAdvice, {row.bankVersion});
    status = ExitStatus::kUpdateFailed;
  } else if (*revision != row.bankVersion) {
    outcome = text(TextId::LinuxReadBackMismatch, {*revision, row.bankVersion}) + "\n" +
              text(TextId::LinuxReadBackAdvice, {row.bankVersion});
    status = ExitStatus::kUpdateFailed;
  } else {
    outcome = text(TextId::LinuxUpdateSucceeded, {*revision});
  }
  inhibitor.Release();
  const bool outputLost = !std::cout.good() || std::ferror(stdout) != 0;
  if (status == ExitStatus::kSuccess) {
    Say(outcome);
  } else {
    Complain(outcome);
  }
  if (outputLost)
    ReportLostOutput(text, gOutputError, status == ExitStatus::kSuccess ? outcome : "");
  return status;
}

}  // namespace fwu::linux_tool
