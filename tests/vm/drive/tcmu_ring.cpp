#include "tests/vm/drive/tcmu_ring.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/vm/drive/tcmu_abi.h"

namespace fwu::vm {

namespace {

// The mailbox's head (written by the kernel) and tail (written here), each aligned in the map.
uint32_t LoadShared(const uint8_t* map, size_t at) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(map + at), __ATOMIC_ACQUIRE);
}

void StoreShared(uint8_t* map, size_t at, uint32_t value) {
  __atomic_store_n(reinterpret_cast<uint32_t*>(map + at), value, __ATOMIC_RELEASE);
}

uint32_t EntryLength(const uint8_t* entry) {
  return tcmu::Read<uint32_t>(entry + tcmu::kLengthAndOpAt) & ~tcmu::kOpMask;
}

uint32_t EntryOp(const uint8_t* entry) {
  return tcmu::Read<uint32_t>(entry + tcmu::kLengthAndOpAt) & tcmu::kOpMask;
}

}  // namespace

size_t RingCommand::DataLength() const {
  size_t total = 0;
  for (const DataPiece& piece : data) total += piece.length;
  return total;
}

TcmuRing::~TcmuRing() {
  if (mapSize_ > 0) ::munmap(map_, mapSize_);
  if (fd_ >= 0) ::close(fd_);
}

std::string TcmuRing::Open(const std::string& uioName) {
  std::ifstream sizeFile("/sys/class/uio/" + uioName + "/maps/map0/size");
  std::string sizeText;
  if (!(sizeFile >> sizeText)) return "cannot read the size of " + uioName + "'s map";
  mapSize_ = std::stoull(sizeText, nullptr, 0);
  const std::string path = "/dev/" + uioName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return "cannot open " + path + ": " + std::strerror(errno);
  void* map = ::mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    mapSize_ = 0;
    return "cannot map " + path + ": " + std::strerror(errno);
  }
  return Attach(static_cast<uint8_t*>(map));
}

std::string TcmuRing::Attach(uint8_t* map) {
  map_ = map;
  const auto version = tcmu::Read<uint16_t>(map_ + tcmu::kMailboxVersionAt);
  if (version != tcmu::kMailboxVersion)
    return "mailbox version " + std::to_string(version) + ", not " +
           std::to_string(tcmu::kMailboxVersion);
  flags_ = tcmu::Read<uint16_t>(map_ + tcmu::kMailboxFlagsAt);
  if ((flags_ & tcmu::kCapOutOfOrder) == 0) return "the kernel takes no out-of-order completions";
  ring_ = map_ + tcmu::Read<uint32_t>(map_ + tcmu::kRingOffsetAt);
  ringSize_ = tcmu::Read<uint32_t>(map_ + tcmu::kRingSizeAt);
  processed_ = LoadShared(map_, tcmu::kTailAt);
  return {};
}

bool TcmuRing::Wait(int timeoutMs) {
  pollfd entry{fd_, POLLIN, 0};
  int ready;
  do ready = ::poll(&entry, 1, timeoutMs);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  uint32_t count;
  return ::read(fd_, &count, sizeof count) == sizeof count;
}

RingEntries TcmuRing::Take() {
  RingEntries entries;
  const uint32_t head = LoadShared(map_, tcmu::kHeadAt);
  while (processed_ != head) {
    const uint8_t* entry = ring_ + processed_;
    if (EntryOp(entry) == tcmu::kOpCommand) {
      RingCommand command;
      command.id = tcmu::Read<uint16_t>(entry + tcmu::kCommandIdAt);
      const uint8_t* cdb = map_ + tcmu::Read<uint64_t>(entry + tcmu::kCdbOffsetAt);
      // The group of the operation code gives the CDB's length, as the kernel copied it.
      static constexpr size_t kGroupLength[8] = {6, 10, 10, 16, 16, 12, 16, 16};
      command.cdb.assign(cdb, cdb + kGroupLength[cdb[0] >> 5]);
      const auto count = tcmu::Read<uint32_t>(entry + tcmu::kVectorCountAt);
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* vector = entry + tcmu::kVectorsAt + i * tcmu::kVectorSize;
        command.data.push_back({map_ + tcmu::Read<uint64_t>(vector),
                                static_cast<size_t>(tcmu::Read<uint64_t>(vector + 8))});
      }
      entries.commands.push_back(std::move(command));
    } else if (EntryOp(entry) == tcmu::kOpTaskManagement) {
      RingAbort abort;
      abort.type = entry[tcmu::kTaskTypeAt];
      const auto count = tcmu::Read<uint32_t>(entry + tcmu::kTaskCountAt);
      for (uint32_t i = 0; i < count; ++i)
        abort.ids.push_back(tcmu::Read<uint16_t>(entry + tcmu::kTaskIdsAt + i * 2));
      entries.aborts.push_back(std::move(abort));
    }
    processed_ = (processed_ + EntryLength(entry)) % ringSize_;
  }
  return entries;
}

void TcmuRing::Complete(uint16_t id, uint8_t status, const uint8_t* sense, size_t senseLength,
                        const size_t* readLength) {
  uint32_t tail = LoadShared(map_, tcmu::kTailAt);
  // Padding and task management entries at the tail take no completion.
  while (EntryOp(ring_ + tail) != tcmu::kOpCommand)
    tail = (tail + EntryLength(ring_ + tail)) % ringSize_;
  uint8_t* entry = ring_ + tail;
  tcmu::Write<uint16_t>(entry + tcmu::kCommandIdAt, id);
  entry[tcmu::kUserFlagsAt] = 0;
  entry[tcmu::kScsiStatusAt] = status;
  std::memset(entry + tcmu::kSenseAt, 0, tcmu::kSenseBufferSize);
  if (sense != nullptr)
    std::memcpy(entry + tcmu::kSenseAt, sense, std::min(senseLength, tcmu::kSenseBufferSize));
  if (readLength != nullptr && (flags_ & tcmu::kCapReadLength) != 0) {
    entry[tcmu::kUserFlagsAt] = tcmu::kUserFlagReadLength;
    tcmu::Write<uint32_t>(entry + tcmu::kReadLengthAt, static_cast<uint32_t>(*readLength));
  }
  StoreShared(map_, tcmu::kTailAt, (tail + EntryLength(entry)) % ringSize_);
}

void TcmuRing::Notify() {
  const uint32_t value = 0;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &value, sizeof value);
}

}  // namespace fwu::vm
