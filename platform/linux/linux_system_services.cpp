#include "platform/linux/linux_system_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/message_language.h"

namespace fwu::linux_platform {

namespace {

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

uint8_t ReadAcLineStatus(const std::string& powerSupplyDir) {
  bool adapterListed = false;
  bool adapterOnline = false;
  bool batteryListed = false;
  bool batteryDischarging = false;
  bool batteryCharging = false;
  std::error_code error;
  std::filesystem::directory_iterator entries(powerSupplyDir, error);
  // No class to read (a container or chroot without sysfs): nothing is known.
  if (error) return kAcLineUnknown;
  for (const auto& entry : entries) {
    const std::string type = ReadLine(entry.path() / "type");
    if (type == "Mains" || type == "USB") {
      adapterListed = true;
      // 1 online, 2 a programmable supply online (USB PD); 0 offline.
      const std::string online = ReadLine(entry.path() / "online");
      if (!online.empty() && online != "0") adapterOnline = true;
    } else if (type == "Battery") {
      // Peripherals' batteries (a mouse's) say nothing about the machine's power.
      if (ReadLine(entry.path() / "scope") == "Device") continue;
      batteryListed = true;
      const std::string state = ReadLine(entry.path() / "status");
      if (state == "Discharging") batteryDischarging = true;
      if (state == "Charging" || state == "Full" || state == "Not charging") batteryCharging = true;
    }
  }
  if (adapterOnline) return 1;
  if (adapterListed) return 0;
  if (!batteryListed) return 1;
  if (batteryDischarging) return 0;
  if (batteryCharging) return 1;
  return kAcLineUnknown;
}

LinuxSystemServices::LinuxSystemServices(std::string sysfsRoot, uint32_t sleepDivisor)
    : sysfsRoot_(std::move(sysfsRoot)), sleepDivisor_(sleepDivisor == 0 ? 1 : sleepDivisor) {}

bool LinuxSystemServices::GetVersionEx(OsVersionInfo& info) {
  utsname name{};
  if (::uname(&name) != 0) return false;
  info = OsVersionInfo{};
  info.platformId = win::kVerPlatformWin32Nt;
  info.majorVersion = static_cast<uint32_t>(std::strtoul(name.release, nullptr, 10));
  return true;
}

bool LinuxSystemServices::GetSystemPowerStatus(PowerStatus& status) {
  status = PowerStatus{};
  status.acLineStatus = ReadAcLineStatus(sysfsRoot_ + "/class/power_supply");
  return true;
}

Handle LinuxSystemServices::CreateMutex(bool /*initialOwner*/, const std::string& name) {
  UniqueFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.Valid()) {
    lastError_ = static_cast<uint32_t>(errno);
    return kNullHandle;
  }
  lastError_ = 0;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      lastError_ = static_cast<uint32_t>(errno);
      return kNullHandle;
    }
    lastError_ = win::kErrorAlreadyExists;
  }
  const Handle handle = nextLock_++;
  locks_[handle] = std::move(fd);
  return handle;
}

bool LinuxSystemServices::ReleaseMutex(Handle mutex) {
  return locks_.erase(mutex) != 0;
}

bool LinuxSystemServices::GetScreenSaverActive(uint32_t& value) {
  value = 0;
  return true;
}

bool LinuxSystemServices::SetScreenSaverActive(bool /*active*/, uint32_t /*flags*/) {
  return true;
}

uint32_t LinuxSystemServices::GetModuleFileName(std::string& path, uint32_t capacity) {
  std::error_code error;
  path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || path.size() >= capacity) {
    path.clear();
    return 0;
  }
  return static_cast<uint32_t>(path.size());
}

int LinuxSystemServices::GetMultibyteCodePage() {
  return MessageCodePage([](const char* name) { return std::getenv(name); });
}

int LinuxSystemServices::MessageBox(const std::string& text, const std::string& /*caption*/,
                                    uint32_t /*type*/) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return win::kIdOk;
}

bool LinuxSystemServices::MessageBeep(uint32_t /*type*/) {
  return true;
}

void LinuxSystemServices::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds / sleepDivisor_));
}

int64_t LinuxSystemServices::Time() {
  return static_cast<int64_t>(std::time(nullptr));
}

bool LinuxSystemServices::FormatMessage(uint32_t code, uint32_t capacity, std::string& text) {
  char buffer[256];
  const char* message = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  text = message;
  if (text.size() + 1 > capacity) {
    text.clear();
    lastError_ = win::kErrorInsufficientBuffer;
    return false;
  }
  return true;
}

}  // namespace fwu::linux_platform
