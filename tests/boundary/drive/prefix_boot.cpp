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

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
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
    if (c == '\n') break;
    if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 1) return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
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
  bool wineboot = false, bootsToo = true;
  for (const std::string& argument : arguments) {
    const std::string lower = Lower(argument);
    if (EndsWith(lower, "wineboot.exe") || EndsWith(lower, "wineboot")) wineboot = true;
    if (lower == "-s" || lower == "--shutdown" || lower == "-r" || lower == "--restart")
      bootsToo = false;
  }
  return wineboot && bootsToo;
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
  const std::string next = std::to_string(ParseCount(ReadAll(fd)) + 1) + "\n";
  // A failed write leaves the count: the drives then power on at the next counted boot.
  if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
    const ssize_t written = ::pwrite(fd, next.data(), next.size(), 0);
  if (locked == 0) ::flock(fd, LOCK_UN);
  ::close(fd);
}

}  // namespace fwu::boundary
