// The drive behind one LUN of the guest's SCSI target: the simulated PC's SimDrive with the
// program's banks (SimFirmwareUpdate), configured as a boundary drive's placeholder file
// configures it (identity, times, faults, a refused page), and alive as long as the guest: it
// powers on once, at the start, and the kernel's scan takes its UNIT ATTENTION.
//
// It takes one command at a time in the order they arrive: each runs when it arrives, and its
// answer goes back once the drive's time for it (and for those before it) has passed. A silent
// command is never answered; when the host aborts it (or a command still waiting its turn) it
// ends with TASK ABORTED. Every command's line goes to the log as the boundary drive writes it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "hosts/sim/sim_firmware_update.h"
#include "platform/sim/sim_drive.h"
#include "tests/boundary/drive/placeholder_config.h"
#include "tests/vm/drive/tcmu_ring.h"

namespace fwu::vm {

inline constexpr uint8_t kScsiTaskAborted = 0x40;

// The direction of a command's data, as the drive knows it from the operation code (the kernel's
// target tells the handler none).
sim::DataDirection DirectionOf(uint8_t opcode, size_t length);

class VmDrive {
 public:
  VmDrive(const boundary::PlaceholderConfig& config, std::string logPath);

  // Takes what the kernel queued: runs the commands and ends the aborted ones.
  void Take(TcmuRing& ring, const RingEntries& entries, uint64_t nowMs);
  // Answers the commands whose time has come; true when it answered any.
  bool AnswerDue(TcmuRing& ring, uint64_t nowMs);
  // Milliseconds until the next answer is due (-1: none waits).
  int MsUntilNext(uint64_t nowMs) const;

 private:
  struct Waiting {
    RingCommand command;
    sim::CommandResult result;
    std::vector<uint8_t> dataIn;
    uint64_t dueMs = 0;
    uint64_t arrivedMs = 0;
  };

  void Log(const std::string& line) const;
  void Answer(TcmuRing& ring, const Waiting& waiting);

  sim::SimDrive drive_;
  sim::SimFirmwareUpdate update_;
  std::string logPath_;
  std::deque<Waiting> waiting_;
  struct Silent {
    RingCommand command;
    uint64_t arrivedMs = 0;
  };
  std::map<uint16_t, Silent> silent_;
  uint64_t busyUntilMs_ = 0;
};

}  // namespace fwu::vm
