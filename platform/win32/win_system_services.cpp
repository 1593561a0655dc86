#include "platform/win32/win_system_services.h"

#include <vector>

#include "platform/win32/handle_cast.h"
#include "platform/win32/text_conversion.h"
#include "platform/win32/windows_api.h"

namespace fwu::win32 {

static_assert(sizeof(OSVERSIONINFOA) == 148, "GetVersionExA is called with a 148-byte structure");

bool WinSystemServices::GetVersionEx(OsVersionInfo& info) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!::GetVersionExA(&version)) return false;
  info.majorVersion = version.dwMajorVersion;
  info.minorVersion = version.dwMinorVersion;
  info.buildNumber = version.dwBuildNumber;
  info.platformId = version.dwPlatformId;
  return true;
}

bool WinSystemServices::GetSystemPowerStatus(PowerStatus& status) {
  SYSTEM_POWER_STATUS power{};
  if (!::GetSystemPowerStatus(&power)) return false;
  status.acLineStatus = power.ACLineStatus;
  status.batteryFlag = power.BatteryFlag;
  status.batteryLifePercent = power.BatteryLifePercent;
  return true;
}

Handle WinSystemServices::CreateMutex(bool initialOwner, const std::string& name) {
  HANDLE mutex = ::CreateMutexA(nullptr, initialOwner ? TRUE : FALSE, name.c_str());
  // The caller reads ERROR_ALREADY_EXISTS next; nothing here may change the last error.
  return FromHandle(mutex);
}

bool WinSystemServices::ReleaseMutex(Handle mutex) {
  return ::ReleaseMutex(ToHandle(mutex)) != 0;
}

uint32_t WinSystemServices::GetLastError() {
  return ::GetLastError();
}

bool WinSystemServices::GetScreenSaverActive(uint32_t& value) {
  BOOL active = FALSE;
  if (!::SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0)) return false;
  value = static_cast<uint32_t>(active);
  return true;
}

bool WinSystemServices::SetScreenSaverActive(bool active, uint32_t flags) {
  return ::SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active ? TRUE : FALSE, nullptr, flags) !=
         0;
}

uint32_t WinSystemServices::GetModuleFileName(std::string& path, uint32_t capacity) {
  if (capacity == 0) return 0;
  // The path stays in the ANSI code page: it goes into registry values and key names, which the
  // program handles as multibyte strings.
  std::vector<char> buffer(capacity + 1, '\0');
  DWORD stored = ::GetModuleFileNameA(nullptr, buffer.data(), capacity);
  if (stored == 0) return 0;
  if (stored > capacity) stored = capacity;
  path.assign(buffer.data(), stored);
  return stored;
}

int WinSystemServices::GetMultibyteCodePage() {
  // The multibyte code page of the process is the ANSI code page when that is a multibyte one
  // (932, 936, 949, 950), and 0 for a single-byte code page.
  UINT codePage = ::GetACP();
  CPINFO info{};
  if (!::GetCPInfo(codePage, &info) || info.MaxCharSize < 2) return 0;
  return static_cast<int>(codePage);
}

int WinSystemServices::MessageBox(const std::string& text, const std::string& caption,
                                  uint32_t type) {
  const std::string ansiText = Utf8ToCodePage(text);
  const std::string ansiCaption = Utf8ToCodePage(caption);
  return ::MessageBoxA(nullptr, ansiText.c_str(), ansiCaption.c_str(), type);
}

bool WinSystemServices::MessageBeep(uint32_t type) {
  return ::MessageBeep(type) != 0;
}

void WinSystemServices::Sleep(uint32_t milliseconds) {
  ::Sleep(milliseconds);
}

int64_t WinSystemServices::Time() {
  // Seconds since 1970-01-01 UTC, as the C run-time's time() counts them.
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  constexpr uint64_t kTicksPerSecond = 10'000'000;
  constexpr uint64_t kEpochDifference = 116'444'736'000'000'000;  // 1601 to 1970 in 100 ns
  return static_cast<int64_t>((ticks.QuadPart - kEpochDifference) / kTicksPerSecond);
}

uint32_t WinSystemServices::GetTickCount() {
  return ::GetTickCount();
}

bool WinSystemServices::FormatMessage(uint32_t code, uint32_t capacity, std::string& text) {
  if (capacity == 0) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::vector<char> buffer(capacity, '\0');
  // Inserts are left as they stand: the program passes no arguments for them.
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer.data(), capacity, nullptr);
  if (length == 0) return false;
  text = CodePageToUtf8(std::string(buffer.data(), length));
  return true;
}

}  // namespace fwu::win32
