// The placeholder file that stands for a drive at the system's boundary: a regular file with the
// sticky bit set (mode 1644) whose first line is "# fwu boundary drive", then "key=value" lines
// (blank lines and lines from '#' are skipped):
//
//   revision=1016          required: the firmware revision before any update
//   hwcode=iq              required: the hardware code of the identification answer
//   vendor=, product=      the INQUIRY names (default the supported model)
//   devicetype=5           INQUIRY byte 0
//   times=fast             fast (the drive's few milliseconds, default), real (a real drive's:
//                          eject 1.5 s, prepare page 3 s, transfer page 4 s) or a list such as
//                          prepare=3000,transfer=4000,1b=1500,all=5
//   fault=COMMAND:N:KIND   repeatable; as drive_fault_spec.h reads it, counted over every process
//   refuse-page=N          1 to 4: the Nth data page of every transfer is refused (4/44h/00h)
//   max-transfer=65536     what IOCTL_SCSI_GET_CAPABILITIES reports in a Wine process
//   timeout=errno          errno (ETIMEDOUT) or host (DID_TIME_OUT, as a Linux kernel reports it)
//   needs-rawio=SEND_DIAGNOSTIC[,COMMAND...]
//                          these commands are refused with EPERM to a process without
//                          CAP_SYS_RAWIO, as the kernel's command filter refuses them on /dev/srN;
//                          the drive never receives them
//   installs=1017          the revision the drive reports once it has installed an update (default:
//                          the installed bank's version): a drive that reads back wrong
//   node=sg                the file stands for a generic SCSI node (/dev/sgN): an exclusive open
//                          (O_EXCL) is refused (EBUSY) while any other open file of it holds an
//                          flock, as the sg driver refuses it while the node is open elsewhere;
//                          an exclusive open holds an exclusive flock itself. block (default):
//                          no such rule
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/drive_fault_spec.h"
#include "platform/sim/sim_drive.h"

namespace fwu::boundary {

inline constexpr char kPlaceholderHeader[] = "# fwu boundary drive";

// Reported by real port drivers of the program's systems: ATAPI on 2000 and XP reports 128 KiB,
// USB bridges 64 KiB; the default is the smaller, which still takes a whole data page.
inline constexpr uint32_t kDefaultMaxTransfer = 65536;

enum class TimeoutReport {
  kErrno,  // ioctl fails with ETIMEDOUT (Wine: error 31)
  kHost,   // ioctl succeeds, host_status DID_TIME_OUT (Wine: success)
};

struct PlaceholderConfig {
  sim::DriveIdentity identity;
  sim::CommandTimes times;
  std::vector<sim::DriveFaultSpec> faults;
  int refusePage = 0;  // 0: none
  uint32_t maxTransfer = kDefaultMaxTransfer;
  TimeoutReport timeout = TimeoutReport::kErrno;
  std::vector<uint8_t> needsRawio;  // operation codes
  bool genericNode = false;
  std::string installedRevision;  // empty: the installed bank's version
  bool operator==(const PlaceholderConfig&) const = default;
};

struct PlaceholderParse {
  std::optional<PlaceholderConfig> config;
  std::string error;  // "line N: ..." when the text is no valid placeholder
};

// `text` is the whole file.
PlaceholderParse ParsePlaceholder(std::string_view text);

// The durations of `times=`: fast, real or a list; empty error when understood.
std::string ParseCommandTimes(std::string_view text, sim::CommandTimes& times);

}  // namespace fwu::boundary
