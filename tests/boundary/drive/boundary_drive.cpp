#include "tests/boundary/drive/boundary_drive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "firmware/bank_layout.h"
#include "hosts/sim/sim_firmware_update.h"
#include "platform/sim/command_log.h"
#include "tests/boundary/drive/drive_state.h"

namespace fwu::boundary {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The flock of PLACEHOLDER.lock, held for one command.
class DriveLock {
 public:
  explicit DriveLock(const std::string& placeholder)
      : fd_(::open((placeholder + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (!fd_.Valid()) return;
    int result;
    do result = ::flock(fd_.Get(), LOCK_EX);
    while (result != 0 && errno == EINTR);
    locked_ = result == 0;
  }
  ~DriveLock() {
    if (locked_) ::flock(fd_.Get(), LOCK_UN);
  }
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  FileDescriptor fd_;
  bool locked_ = false;
};

std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The whole file; nullopt with `error` empty when it does not exist.
std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno != ENOENT) error = Why("cannot open " + path);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = Why("cannot read " + path);
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Writes `path` whole or not at all: a temporary file beside it, then a rename over it.
std::string WriteFileAtomically(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  {
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) return Why("cannot create " + temporary);
    if (!WriteAll(fd.Get(), content.data(), content.size()) || ::fsync(fd.Get()) != 0) {
      std::string error = Why("cannot write " + temporary);
      ::unlink(temporary.c_str());
      return error;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    std::string error = Why("cannot rename " + temporary);
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

void AppendUnlocked(const std::string& placeholder, const std::string& line) {
  FileDescriptor fd(
      ::open((placeholder + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.Valid()) return;
  const std::string text = line + "\n";
  WriteAll(fd.Get(), text.data(), text.size());
}

// The program's four banks, as the drive knows them; built once per process.
const std::vector<sim::KnownFirmware>& KnownBanks() {
  static const std::vector<sim::KnownFirmware> banks = sim::SimFirmwareUpdate::EmbeddedBanks();
  return banks;
}

}  // namespace

void AppendLogLine(const std::string& placeholder, const std::string& line) {
  DriveLock lock(placeholder);
  AppendUnlocked(placeholder, line);
}

DriveAnswer BoundaryDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                   uint32_t length, sim::DataDirection direction, uint64_t boot) {
  DriveAnswer answer;
  DriveLock lock(path_);
  if (!lock.Locked()) {
    answer.error = Why("cannot lock " + path_ + ".lock");
    return answer;
  }
  const std::string statePath = path_ + ".state";
  const std::string receivedPath = path_ + ".received";

  std::string error;
  const std::optional<std::string> stateText = ReadFile(statePath, error);
  if (!error.empty()) {
    answer.error = error;
    return answer;
  }
  DriveState state;
  bool powerOn = false;
  if (stateText) {
    DriveStateParse parsed = ParseDriveState(*stateText);
    if (!parsed.state) {
      answer.error = statePath + " " + parsed.error;
      return answer;
    }
    state = *parsed.state;
    powerOn = state.boot != boot;
  } else {
    state.revision = config_.identity.revision;  // a fresh drive, as it left the factory
    powerOn = true;
  }

  sim::DriveIdentity identity = config_.identity;
  identity.revision = state.revision;
  sim::SimDrive drive(identity);
  drive.SetCommandTimes(config_.times);
  drive.RestoreCondition(state.condition);
  sim::SimFirmwareUpdate update(KnownBanks());
  if (state.stage != sim::SimFirmwareUpdate::Stage::kIdle) {
    std::vector<uint8_t> received;
    if (state.stage == sim::SimFirmwareUpdate::Stage::kReceiving) {
      const std::optional<std::string> bytes = ReadFile(receivedPath, error);
      if (bytes) received.assign(bytes->begin(), bytes->end());
    } else {
      received.assign(kBankBytes, 0);
    }
    update.Restore(state.stage, state.chunks, received);
  }
  if (powerOn) {
    drive.PowerOn();
    update.PowerOn();
    state.boot = boot;
  }
  update.RefuseDataPage(config_.refusePage);
  update.Install(drive);
  for (const sim::DriveFaultSpec& spec : config_.faults) {
    const auto seen = state.counts.find(spec.opcode);
    if (auto fault = sim::MakeDriveFault(spec, seen == state.counts.end() ? 0 : seen->second))
      drive.AddFault(*fault);
  }

  answer.result = drive.Execute(cdb, cdbLength, data, length, direction, 0);
  if (cdbLength > 0) ++state.counts[cdb[0]];

  const uint32_t chunksBefore = state.chunks;
  // An update installed by this command: the revision the placeholder says it then reports.
  if (drive.Identity().revision != identity.revision && !config_.installedRevision.empty())
    drive.MutableIdentity().revision = config_.installedRevision;
  state.revision = drive.Identity().revision;
  state.condition = drive.SaveCondition();
  state.stage = update.CurrentStage();
  state.chunks = update.ChunksReceived();
  if (state.chunks > 0 && state.chunks != chunksBefore) {
    const std::vector<uint8_t>& bank = update.ReceivedBank();
    error = WriteFileAtomically(receivedPath, std::string(bank.begin(), bank.end()));
  }
  if (error.empty()) error = WriteFileAtomically(statePath, FormatDriveState(state));
  if (!drive.Log().empty()) AppendUnlocked(path_, sim::FormatCommandLine(drive.Log().back()));
  if (!error.empty()) AppendUnlocked(path_, "# state: " + error);
  return answer;
}

}  // namespace fwu::boundary
