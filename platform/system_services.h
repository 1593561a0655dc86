// Kernel32 and user32 services used by the program, in the platform's words.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace fwu {

// What GetVersionExA reports (OSVERSIONINFOA with size 148).
struct OsVersionInfo {
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;  // 1 = 9x family, 2 = NT family
};

// What GetSystemPowerStatus reports.
struct PowerStatus {
  uint8_t acLineStatus = 255;  // 0 off line, 1 on mains, 255 unknown
  uint8_t batteryFlag = 255;
  uint8_t batteryLifePercent = 255;
};

namespace win {
inline constexpr uint32_t kVerPlatformWin32Windows = 1;
inline constexpr uint32_t kVerPlatformWin32Nt = 2;

inline constexpr uint32_t kSpiGetScreenSaveActive = 16;
inline constexpr uint32_t kSpiSetScreenSaveActive = 17;
inline constexpr uint32_t kSpifUpdateIniFile = 1;
inline constexpr uint32_t kSpifSendWinIniChange = 2;

inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMessageBeepSimple = 0xFFFFFFFF;  // MessageBeep(-1)
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
}  // namespace win

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // GetVersionExA; false when the query fails.
  virtual bool GetVersionEx(OsVersionInfo& info) = 0;
  // GetSystemPowerStatus; false when the query fails.
  virtual bool GetSystemPowerStatus(PowerStatus& status) = 0;

  // CreateMutexA(no security, initialOwner, name). Returns kNullHandle on failure; GetLastError
  // then tells why, and after a success it is kErrorAlreadyExists when the name existed.
  virtual Handle CreateMutex(bool initialOwner, const std::string& name) = 0;
  virtual bool ReleaseMutex(Handle mutex) = 0;
  // The calling thread's last error code, as the latest platform call left it.
  virtual uint32_t GetLastError() = 0;

  // SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &value, 0).
  virtual bool GetScreenSaverActive(uint32_t& value) = 0;
  // SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active, nullptr, flags).
  virtual bool SetScreenSaverActive(bool active, uint32_t flags) = 0;

  // GetModuleFileNameA of the program itself into a buffer of `capacity` characters.
  // Returns the number of characters stored, 0 on failure.
  virtual uint32_t GetModuleFileName(std::string& path, uint32_t capacity) = 0;
  // The process's multibyte code page (_getmbcp): 932 for Japanese, 0 for a single-byte one.
  virtual int GetMultibyteCodePage() = 0;

  // MessageBoxA with no owner window. Texts are UTF-8; the platform converts them to the ANSI
  // code page. Returns the button pressed (IDOK ...), 0 on failure.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t type) = 0;
  virtual bool MessageBeep(uint32_t type) = 0;

  // Sleep(milliseconds); 0 gives up the rest of the time slice.
  virtual void Sleep(uint32_t milliseconds) = 0;
  // The C run-time's calendar time in whole seconds (time(nullptr)).
  virtual int64_t Time() = 0;
  // GetTickCount: milliseconds since the system started, wrapping after 2^32 (49.7 days);
  // differences taken as uint32_t stay right across the wrap.
  virtual uint32_t GetTickCount() = 0;

  // FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, language neutral) into a buffer of `capacity`
  // bytes; the text is returned as UTF-8. False when the system has no text for the code or it
  // does not fit; GetLastError then holds the reason.
  virtual bool FormatMessage(uint32_t code, uint32_t capacity, std::string& text) = 0;
};

}  // namespace fwu
