#include "tests/boundary/drive/sg_io_answer.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/boundary/drive/boundary_drive.h"
#include "tests/boundary/drive/capability_patch.h"
#include "tests/boundary/drive/placeholder_config.h"
#include "tests/boundary/drive/prefix_boot.h"

namespace fwu::boundary {

namespace {

constexpr unsigned long kSgIo = SG_IO;
constexpr int kSgDxferUnknown = -5;     // the kernel's SG_DXFER_UNKNOWN, not in glibc's header
constexpr uint8_t kDidTimeOut = 0x03;   // host_status: the command timed out
constexpr uint8_t kDriverSense = 0x08;  // driver_status: sense data came back
constexpr uint32_t kDefaultTimeoutMs = 60'000;  // the sg driver's for a time-out of 0
constexpr size_t kLargestPlaceholder = 65536;
constexpr size_t kLargestCdb = 16;

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t mtimeSeconds = 0;
  uint32_t mtimeNanoseconds = 0;
};

struct Placeholder {
  FileIdentity identity;
  std::string path;
  std::optional<BoundaryDrive> drive;
  std::string error;  // why the file is no valid placeholder
  bool errorLogged = false;
};

// Everything the process knows of its placeholders; Wine calls from many threads.
std::mutex gMutex;
std::vector<std::unique_ptr<Placeholder>> gPlaceholders;
std::atomic<bool> gPatchSettled{false};

// A regular file with the sticky bit: maybe a placeholder (its first line tells).
std::optional<FileIdentity> CandidateIdentity(int fd) {
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME, &status) !=
      0)
    return std::nullopt;
  if (!S_ISREG(status.stx_mode) || (status.stx_mode & S_ISVTX) == 0) return std::nullopt;
  FileIdentity identity;
  identity.device = (uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor;
  identity.inode = status.stx_ino;
  identity.mtimeSeconds = status.stx_mtime.tv_sec;
  identity.mtimeNanoseconds = status.stx_mtime.tv_nsec;
  return identity;
}

std::string ResolvedPath(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::optional<std::string> ReadPlaceholderText(int fd) {
  std::string text(kLargestPlaceholder, '\0');
  size_t have = 0;
  while (have < text.size()) {
    const ssize_t got =
        ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  text.resize(have);
  return text;
}

// The placeholder behind `fd`, read again when its file changed; nullptr for any other file.
// Called with gMutex held.
Placeholder* FindPlaceholder(int fd) {
  const std::optional<FileIdentity> identity = CandidateIdentity(fd);
  if (!identity) return nullptr;
  auto it = std::find_if(gPlaceholders.begin(), gPlaceholders.end(), [&](const auto& entry) {
    return entry->identity.device == identity->device && entry->identity.inode == identity->inode;
  });
  if (it != gPlaceholders.end() && (*it)->identity.mtimeSeconds == identity->mtimeSeconds &&
      (*it)->identity.mtimeNanoseconds == identity->mtimeNanoseconds)
    return it->get();

  // Read through the descriptor Wine holds (opened for reading) or, failing that, by its path.
  const std::string path = ResolvedPath(fd);
  std::optional<std::string> text = ReadPlaceholderText(fd);
  if (!text && !path.empty()) {
    const int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own >= 0) {
      text = ReadPlaceholderText(own);
      ::close(own);
    }
  }
  if (!text || !text->starts_with(kPlaceholderHeader)) return nullptr;

  auto entry = std::make_unique<Placeholder>();
  entry->identity = *identity;
  entry->path = path;
  PlaceholderParse parsed = ParsePlaceholder(*text);
  if (parsed.config)
    entry->drive.emplace(path, *parsed.config);
  else
    entry->error = parsed.error;
  if (it != gPlaceholders.end()) {
    *it = std::move(entry);
    return it->get();
  }
  gPlaceholders.push_back(std::move(entry));
  return gPlaceholders.back().get();
}

// Once per process, at the first placeholder seen after Wine's ntdll.so is loaded.
void SettlePatch(const Placeholder& placeholder) {
  if (gPatchSettled.load() || !placeholder.drive) return;
  const CapabilityPatch patch = PatchWineCapabilities(placeholder.drive->Config().maxTransfer);
  if (!patch.ntdllLoaded) return;
  gPatchSettled.store(true);
  if (!patch.note.empty()) AppendLogLine(placeholder.path, patch.note);
}

// Sleeps `ms` of real time, signals or not.
void SleepMs(uint32_t ms) {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

int Fail(int error) {
  errno = error;
  return -1;
}

// Whether the process may send any command: CAP_SYS_RAWIO in its effective set.
bool HasRawio() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_RAWIO / 32].effective & (1u << (CAP_SYS_RAWIO % 32))) != 0;
}

std::optional<sim::DataDirection> Direction(int sgDirection) {
  switch (sgDirection) {
    case SG_DXFER_NONE:
      return sim::DataDirection::kNone;
    case SG_DXFER_TO_DEV:
      return sim::DataDirection::kOut;
    case SG_DXFER_FROM_DEV:
      return sim::DataDirection::kIn;
    case SG_DXFER_TO_FROM_DEV:
    case kSgDxferUnknown:
      return sim::DataDirection::kUnspecified;
    default:
      return std::nullopt;
  }
}

int AnswerSgIo(Placeholder& placeholder, sg_io_hdr_t& header, std::unique_lock<std::mutex>& lock) {
  if (!placeholder.drive) {
    if (!placeholder.errorLogged) {
      AppendLogLine(placeholder.path,
                    "# configuration: " + placeholder.path + " " + placeholder.error);
      placeholder.errorLogged = true;
    }
    return Fail(EINVAL);
  }
  BoundaryDrive& drive = *placeholder.drive;
  if (header.interface_id != 'S') return Fail(ENOSYS);
  const std::optional<sim::DataDirection> direction = Direction(header.dxfer_direction);
  if (!direction || header.iovec_count != 0 || header.cmd_len == 0 ||
      header.cmd_len > kLargestCdb || header.cmdp == nullptr)
    return Fail(EINVAL);
  const bool moves = *direction != sim::DataDirection::kNone && header.dxfer_len > 0;
  if (moves && header.dxferp == nullptr) return Fail(EFAULT);
  // The device takes no more per command than its driver reports.
  if (moves && header.dxfer_len > drive.Config().maxTransfer) return Fail(EINVAL);

  uint8_t cdb[kLargestCdb];
  std::memcpy(cdb, header.cmdp, header.cmd_len);
  const std::vector<uint8_t>& filtered = drive.Config().needsRawio;
  if (std::find(filtered.begin(), filtered.end(), cdb[0]) != filtered.end() && !HasRawio()) {
    const std::string path = placeholder.path;
    lock.unlock();
    AppendLogLine(path,
                  "# refused with EPERM (no CAP_SYS_RAWIO): " + sim::DriveCommandName(cdb[0]));
    return Fail(EPERM);
  }
  auto* data = moves ? static_cast<uint8_t*>(header.dxferp) : nullptr;
  const DriveAnswer answer =
      drive.Execute(cdb, header.cmd_len, data, header.dxfer_len, *direction, CurrentBoot());
  const TimeoutReport timeoutReport = drive.Config().timeout;
  lock.unlock();  // the drive takes its time without holding up the process's other calls
  if (!answer.error.empty()) {
    AppendLogLine(placeholder.path, "# state: " + answer.error);
    return Fail(EIO);
  }

  const sim::CommandResult& result = answer.result;
  const uint32_t timeoutMs = header.timeout == 0 ? kDefaultTimeoutMs : header.timeout;
  header.msg_status = 0;
  header.sb_len_wr = 0;
  if (!result.completed) {
    SleepMs(timeoutMs);
    if (timeoutReport == TimeoutReport::kErrno) return Fail(ETIMEDOUT);
    header.status = 0;
    header.masked_status = 0;
    header.host_status = kDidTimeOut;
    header.driver_status = 0;
    header.resid = static_cast<int>(header.dxfer_len);
    header.duration = timeoutMs;
    header.info = SG_INFO_CHECK;
    return 0;
  }
  SleepMs(result.durationMs);
  header.status = result.status;
  header.masked_status = static_cast<unsigned char>((result.status >> 1) & 0x7F);
  if (result.senseLength > 0 && header.sbp != nullptr && header.mx_sb_len > 0) {
    const auto count = static_cast<unsigned char>(std::min<uint32_t>(
        header.mx_sb_len, std::min<uint32_t>(result.senseLength, sim::kSenseBytes)));
    std::memcpy(header.sbp, result.sense.data(), count);
    header.sb_len_wr = count;
  }
  header.host_status = 0;
  header.driver_status = header.sb_len_wr > 0 ? kDriverSense : 0;
  const bool receives =
      *direction == sim::DataDirection::kIn || *direction == sim::DataDirection::kUnspecified;
  header.resid =
      receives && moves
          ? static_cast<int>(header.dxfer_len - std::min(result.dataInLength, header.dxfer_len))
          : 0;
  header.duration = result.durationMs;
  header.info = result.status != sim::kScsiGood ? SG_INFO_CHECK : SG_INFO_OK;
  return 0;
}

}  // namespace

int AfterOpen(int fd, int flags) {
  if (fd < 0 || (flags & O_EXCL) == 0 || (flags & O_CREAT) != 0) return fd;
  try {
    const int saved = errno;
    std::unique_lock lock(gMutex);
    Placeholder* placeholder = FindPlaceholder(fd);
    const bool genericNode =
        placeholder != nullptr && placeholder->drive && placeholder->drive->Config().genericNode;
    lock.unlock();
    if (!genericNode) {
      errno = saved;
      return fd;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return Fail(EBUSY);
    }
    errno = saved;
    return fd;
  } catch (...) {
    return fd;
  }
}

int AnswerIoctl(int fd, unsigned long request, void* argument, RealIoctl real) {
  try {
    std::unique_lock lock(gMutex);
    Placeholder* placeholder = FindPlaceholder(fd);
    if (placeholder == nullptr) {
      lock.unlock();
      return real(fd, request, argument);
    }
    SettlePatch(*placeholder);
    if (request != kSgIo) {
      lock.unlock();
      return real(fd, request, argument);
    }
    if (argument == nullptr) return Fail(EFAULT);
    return AnswerSgIo(*placeholder, *static_cast<sg_io_hdr_t*>(argument), lock);
  } catch (...) {
    return Fail(EIO);
  }
}

void SawFstat(int fd) {
  if (gPatchSettled.load()) return;
  const int saved = errno;
  try {
    if (CandidateIdentity(fd)) {
      std::lock_guard lock(gMutex);
      if (Placeholder* placeholder = FindPlaceholder(fd)) SettlePatch(*placeholder);
    }
  } catch (...) {
  }
  errno = saved;
}

void OnLoad() {
  try {
    CountBootIfWineboot();
  } catch (...) {
  }
}

}  // namespace fwu::boundary
