#include "tests/boundary/drive/prefix_boot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace fwu::boundary {

namespace {

constexpr char kBootFile[] = "/.fwu-boundary-boot";

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

uint64_t ParseCount(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c == '\n' || c == ' ') break;
    if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 1) return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// The last part of a Unix or Windows path.
std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsWineProcess() {
  char target[4096];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string exe(target, static_cast<size_t>(length));
  const size_t slash = exe.rfind('/');
  return exe.compare(slash == std::string::npos ? 0 : slash + 1, 4, "wine") == 0;
}

}  // namespace

std::string WinePrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0')
    return prefix;
  if (!IsWineProcess()) return {};
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::string(home) + "/.wine" : std::string();
}

uint64_t CurrentBoot() {
  const std::string prefix = WinePrefix();
  if (prefix.empty()) return 0;
  const int fd = ::open((prefix + kBootFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const uint64_t count = ParseCount(ReadAll(fd));
  ::close(fd);
  return count;
}

bool IsBootingWineboot(const std::vector<std::string>& arguments) {
  // The program is the first argument past Wine's own loaders; what follows are its options
  // (another program that merely names wineboot, such as the UI driver waiting for it, is none).
  size_t program = 0;
  while (program < arguments.size()) {
    const std::string name = BaseName(Lower(arguments[program]));
    if (name != "wine" && name != "wine64" && name != "wine-preloader" &&
        name != "wine64-preloader")
      break;
    ++program;
  }
  if (program == arguments.size()) return false;
  const std::string name = BaseName(Lower(arguments[program]));
  if (name != "wineboot.exe" && name != "wineboot") return false;
  for (size_t i = program + 1; i < arguments.size(); ++i) {
    const std::string option = Lower(arguments[i]);
    if (option == "-s" || option == "--shutdown" || option == "-r" || option == "--restart")
      return false;
  }
  return true;
}

void CountBootIfWineboot() {
  const int cmdline = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (cmdline < 0) return;
  const std::string text = ReadAll(cmdline);
  ::close(cmdline);
  std::vector<std::string> arguments;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    arguments.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!IsBootingWineboot(arguments)) return;
  const std::string prefix = WinePrefix();
  if (prefix.empty()) return;
  const int fd = ::open((prefix + kBootFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  int locked;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  // "COUNT PID": a process that Wine's loaders exec into one image after another loads the
  // library in each; the boot is counted by its first image only.
  const std::string boots = ReadAll(fd);
  const std::string self = std::to_string(::getpid());
  const size_t blank = boots.find(' ');
  if (blank != std::string::npos && boots.substr(blank + 1, boots.find('\n') - blank - 1) == self) {
    if (locked == 0) ::flock(fd, LOCK_UN);
    ::close(fd);
    return;
  }
  const std::string next = std::to_string(ParseCount(boots) + 1) + " " + self + "\n";
  // A failed write leaves the count: the drives then power on at the next counted boot.
  if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
    const ssize_t written = ::pwrite(fd, next.data(), next.size(), 0);
  if (locked == 0) ::flock(fd, LOCK_UN);
  ::close(fd);
}

}  // namespace fwu::boundary
