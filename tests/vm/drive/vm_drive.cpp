#include "tests/vm/drive/vm_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/sim/command_log.h"
#include "platform/sim/drive_fault_spec.h"

namespace fwu::vm {

namespace {

// Operation codes whose data go from the host to a CD/DVD drive; every other command with data
// returns them.
constexpr std::array<uint8_t, 12> kDataOutOpcodes{0x0A, 0x15, 0x1D, 0x2A, 0x2E, 0x3B,
                                                  0x4C, 0x55, 0x5D, 0xA3, 0xAA, 0xBF};

void CopyOut(const RingCommand& command, std::vector<uint8_t>& buffer) {
  size_t at = 0;
  for (const DataPiece& piece : command.data) {
    std::memcpy(buffer.data() + at, piece.address, piece.length);
    at += piece.length;
  }
}

void CopyIn(const RingCommand& command, const std::vector<uint8_t>& buffer, size_t count) {
  size_t at = 0;
  for (const DataPiece& piece : command.data) {
    if (at >= count) break;
    const size_t part = std::min(piece.length, count - at);
    std::memcpy(piece.address, buffer.data() + at, part);
    at += part;
  }
}

}  // namespace

sim::DataDirection DirectionOf(uint8_t opcode, size_t length) {
  if (length == 0) return sim::DataDirection::kNone;
  return std::find(kDataOutOpcodes.begin(), kDataOutOpcodes.end(), opcode) != kDataOutOpcodes.end()
             ? sim::DataDirection::kOut
             : sim::DataDirection::kIn;
}

VmDrive::VmDrive(const boundary::PlaceholderConfig& config, std::string logPath)
    : drive_(config.identity),
      update_(sim::SimFirmwareUpdate::EmbeddedBanks()),
      logPath_(std::move(logPath)) {
  drive_.SetCommandTimes(config.times);
  drive_.PowerOn();
  update_.PowerOn();
  update_.RefuseDataPage(config.refusePage);
  update_.Install(drive_);
  for (const sim::DriveFaultSpec& spec : config.faults)
    if (auto fault = sim::MakeDriveFault(spec)) drive_.AddFault(*fault);
}

void VmDrive::Log(const std::string& line) const {
  const int fd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

void VmDrive::Take(TcmuRing& ring, const RingEntries& entries, uint64_t nowMs) {
  for (const RingCommand& command : entries.commands) {
    const size_t length = command.DataLength();
    const sim::DataDirection direction = DirectionOf(command.cdb[0], length);
    std::vector<uint8_t> buffer(length);
    if (direction == sim::DataDirection::kOut) CopyOut(command, buffer);
    Waiting waiting{command, {}, {}, 0, nowMs};
    waiting.result = drive_.Execute(command.cdb.data(), command.cdb.size(), buffer.data(),
                                    static_cast<uint32_t>(length), direction, nowMs);
    Log(sim::FormatCommandLine(drive_.Log().back()));
    if (!waiting.result.completed) {
      silent_.emplace(command.id, Silent{command, nowMs});
      continue;
    }
    if (direction == sim::DataDirection::kIn) waiting.dataIn = std::move(buffer);
    busyUntilMs_ = std::max(busyUntilMs_, nowMs) + waiting.result.durationMs;
    waiting.dueMs = busyUntilMs_;
    waiting_.push_back(std::move(waiting));
  }
  for (const RingAbort& abort : entries.aborts) {
    for (uint16_t id : abort.ids) {
      if (const auto silent = silent_.find(id); silent != silent_.end()) {
        ring.Complete(id, kScsiTaskAborted, nullptr, 0, nullptr);
        Log("# aborted by the host: the silent command " + std::to_string(id) + ", " +
            std::to_string(nowMs - silent->second.arrivedMs) + " ms after it arrived (at " +
            std::to_string(silent->second.arrivedMs) + " ms of the clock)");
        silent_.erase(silent);
        continue;
      }
      const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&](const Waiting& w) { return w.command.id == id; });
      if (it == waiting_.end()) continue;
      ring.Complete(id, kScsiTaskAborted, nullptr, 0, nullptr);
      Log("# aborted by the host: the command " + std::to_string(id) + " still under way, " +
          std::to_string(nowMs - it->arrivedMs) + " ms after it arrived");
      waiting_.erase(it);
    }
  }
}

void VmDrive::Answer(TcmuRing& ring, const Waiting& waiting) {
  const sim::CommandResult& result = waiting.result;
  size_t returned = 0;
  if (!waiting.dataIn.empty()) {
    returned = std::min<size_t>(result.dataInLength, waiting.dataIn.size());
    CopyIn(waiting.command, waiting.dataIn, returned);
  }
  const bool shortRead = !waiting.dataIn.empty() && returned < waiting.dataIn.size();
  ring.Complete(waiting.command.id, result.status,
                result.senseLength > 0 ? result.sense.data() : nullptr, result.senseLength,
                shortRead ? &returned : nullptr);
}

bool VmDrive::AnswerDue(TcmuRing& ring, uint64_t nowMs) {
  bool any = false;
  while (!waiting_.empty() && waiting_.front().dueMs <= nowMs) {
    Answer(ring, waiting_.front());
    waiting_.pop_front();
    any = true;
  }
  return any;
}

int VmDrive::MsUntilNext(uint64_t nowMs) const {
  if (waiting_.empty()) return -1;
  const uint64_t due = waiting_.front().dueMs;
  return due <= nowMs ? 0 : static_cast<int>(due - nowMs);
}

}  // namespace fwu::vm
