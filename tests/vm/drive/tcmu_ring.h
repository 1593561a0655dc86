// The command ring of one device of the kernel's SCSI target served from user space
// (target_core_user): its UIO device, mapped whole, with the mailbox, the command ring and the
// data area the kernel describes in its documentation. The kernel queues commands and task
// management requests between the mailbox's tail and head; the handler answers each command by
// writing a completion into the slot at the tail (out of order, with the command's id, as the
// mailbox's out-of-order capability allows) and moving the tail on, then tells the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fwu::vm {

// One piece of a command's data in the mapped data area.
struct DataPiece {
  uint8_t* address = nullptr;
  size_t length = 0;
};

struct RingCommand {
  uint16_t id = 0;
  std::vector<uint8_t> cdb;  // as many bytes as the operation code's group has
  std::vector<DataPiece> data;
  size_t DataLength() const;
};

struct RingAbort {
  uint8_t type = 0;  // TCMU_TMR_*
  std::vector<uint16_t> ids;
};

struct RingEntries {
  std::vector<RingCommand> commands;
  std::vector<RingAbort> aborts;
};

class TcmuRing {
 public:
  TcmuRing() = default;
  ~TcmuRing();
  TcmuRing(const TcmuRing&) = delete;
  TcmuRing& operator=(const TcmuRing&) = delete;

  // Opens /dev/NAME (a uio device of target_core_user) and maps it; the error says why not.
  std::string Open(const std::string& uioName);
  // Serves a map that is already there (Open's, or a test's); the error says why not.
  std::string Attach(uint8_t* map);

  // Waits up to `timeoutMs` (-1: for ever) for the kernel to queue something; false on time-out.
  bool Wait(int timeoutMs);
  // What the kernel queued since the last call.
  RingEntries Take();
  // Answers command `id`; `sense` (up to 96 bytes) only with CHECK CONDITION. `readLength`:
  // the bytes returned to the host when fewer than it asked for.
  void Complete(uint16_t id, uint8_t status, const uint8_t* sense, size_t senseLength,
                const size_t* readLength);
  // Tells the kernel that completions wait in the ring.
  void Notify();

 private:
  int fd_ = -1;
  uint8_t* map_ = nullptr;
  size_t mapSize_ = 0;  // what Open mapped (0: the map is not this object's)
  uint16_t flags_ = 0;
  uint8_t* ring_ = nullptr;
  uint32_t ringSize_ = 0;
  uint32_t processed_ = 0;  // ring offset of the first entry not yet taken
};

}  // namespace fwu::vm
