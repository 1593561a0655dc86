// The system services of a test build whose waits are shorter: every Sleep of the program (the
// update worker's settle and page waits) lasts the given fraction of its time, everything else
// is the real system's. Timers, ASPI time-outs and the calendar stay on real time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/system_services.h"

namespace fwu::stand_in {

class ScaledTimeSystemServices : public SystemServices {
 public:
  // Sleeps last 1/divisor of their time; a wait that is not 0 lasts at least 1 ms.
  ScaledTimeSystemServices(SystemServices& system, uint32_t divisor)
      : system_(system), divisor_(std::max<uint32_t>(divisor, 1)) {}

  void Sleep(uint32_t milliseconds) override {
    system_.Sleep(milliseconds == 0 ? 0 : std::max<uint32_t>(milliseconds / divisor_, 1));
  }

  bool GetVersionEx(OsVersionInfo& info) override { return system_.GetVersionEx(info); }
  bool GetSystemPowerStatus(PowerStatus& status) override {
    return system_.GetSystemPowerStatus(status);
  }
  Handle CreateMutex(bool initialOwner, const std::string& name) override {
    return system_.CreateMutex(initialOwner, name);
  }
  bool ReleaseMutex(Handle mutex) override { return system_.ReleaseMutex(mutex); }
  uint32_t GetLastError() override { return system_.GetLastError(); }
  bool GetScreenSaverActive(uint32_t& value) override {
    return system_.GetScreenSaverActive(value);
  }
  bool SetScreenSaverActive(bool active, uint32_t flags) override {
    return system_.SetScreenSaverActive(active, flags);
  }
  uint32_t GetModuleFileName(std::string& path, uint32_t capacity) override {
    return system_.GetModuleFileName(path, capacity);
  }
  int GetMultibyteCodePage() override { return system_.GetMultibyteCodePage(); }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override {
    return system_.MessageBox(text, caption, type);
  }
  bool MessageBeep(uint32_t type) override { return system_.MessageBeep(type); }
  int64_t Time() override { return system_.Time(); }
  // Real, as the dialog's timer is.
  uint32_t GetTickCount() override { return system_.GetTickCount(); }
  bool FormatMessage(uint32_t code, uint32_t capacity, std::string& text) override {
    return system_.FormatMessage(code, capacity, text);
  }

 private:
  SystemServices& system_;
  uint32_t divisor_;
};

}  // namespace fwu::stand_in
