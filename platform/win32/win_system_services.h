// SystemServices over kernel32 and user32, with the A functions.
#pragma once

#include "platform/system_services.h"

namespace fwu::win32 {

class WinSystemServices : public SystemServices {
 public:
  bool GetVersionEx(OsVersionInfo& info) override;
  bool GetSystemPowerStatus(PowerStatus& status) override;
  Handle CreateMutex(bool initialOwner, const std::string& name) override;
  bool ReleaseMutex(Handle mutex) override;
  uint32_t GetLastError() override;
  bool GetScreenSaverActive(uint32_t& value) override;
  bool SetScreenSaverActive(bool active, uint32_t flags) override;
  uint32_t GetModuleFileName(std::string& path, uint32_t capacity) override;
  int GetMultibyteCodePage() override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override;
  bool MessageBeep(uint32_t type) override;
  void Sleep(uint32_t milliseconds) override;
  int64_t Time() override;
  uint32_t GetTickCount() override;
  bool FormatMessage(uint32_t code, uint32_t capacity, std::string& text) override;
};

}  // namespace fwu::win32
