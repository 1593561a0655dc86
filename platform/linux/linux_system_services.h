// The system services on Linux: the clock and sleep, the mains check from the kernel's power
// supply class, the single-instance lock as an flock on a file, the language of the locale and
// the system's error texts (errno values, as every Linux service here reports them).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/linux/unique_fd.h"
#include "platform/system_services.h"

namespace fwu::linux_platform {

// What /sys/class/power_supply tells about mains power, as GetSystemPowerStatus's AC line
// status: 1 when an adapter (type Mains or USB) is online, or when the machine has neither an
// adapter nor a battery (a desktop); 0 when adapters exist and none is online, or when a
// battery discharges and no adapter is listed; 255 (unknown) when a battery is listed whose
// state tells nothing, or when the class cannot be read at all. An adapter's `online` other than
// 0 is online (2: a programmable supply, USB PD).
inline constexpr uint8_t kAcLineUnknown = 255;
uint8_t ReadAcLineStatus(const std::string& powerSupplyDir);

class LinuxSystemServices : public SystemServices {
 public:
  // `sysfsRoot` is where the kernel's sysfs is mounted (/sys); `sleepDivisor` shortens every
  // wait (1 in the product; the test build's waits are shorter).
  LinuxSystemServices(std::string sysfsRoot, uint32_t sleepDivisor);

  // Platform 2, the kernel's major version.
  bool GetVersionEx(OsVersionInfo& info) override;
  bool GetSystemPowerStatus(PowerStatus& status) override;

  // `name` is the path of a lock file: created when missing, then locked with flock (not
  // waiting). A lock held by another process gives a handle all the same, with the last error
  // kErrorAlreadyExists, as a named mutex that existed does.
  Handle CreateMutex(bool initialOwner, const std::string& name) override;
  bool ReleaseMutex(Handle mutex) override;
  uint32_t GetLastError() override { return lastError_; }

  // No screen saver is touched on Linux.
  bool GetScreenSaverActive(uint32_t& value) override;
  bool SetScreenSaverActive(bool active, uint32_t flags) override;
  uint32_t GetModuleFileName(std::string& path, uint32_t capacity) override;
  // 932 when the messages are Japanese (LANGUAGE, LC_ALL, LC_MESSAGES, LANG: MessageCodePage).
  int GetMultibyteCodePage() override;
  // Written to standard error; answers OK.
  int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override;
  bool MessageBeep(uint32_t type) override;
  void Sleep(uint32_t milliseconds) override;
  int64_t Time() override;
  uint32_t SleepDivisor() const { return sleepDivisor_; }
  // strerror of an errno value.
  bool FormatMessage(uint32_t code, uint32_t capacity, std::string& text) override;

 private:
  std::string sysfsRoot_;
  uint32_t sleepDivisor_;
  uint32_t lastError_ = 0;
  std::map<Handle, UniqueFd> locks_;
  Handle nextLock_ = 0x10;
};

}  // namespace fwu::linux_platform
