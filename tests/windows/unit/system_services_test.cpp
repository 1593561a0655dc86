// The Win32 system services against the system they run on.
#include <cstdlib>
#include <string>

#include "check.h"
#include "platform/win32/text_conversion.h"
#include "platform/win32/win_restart.h"
#include "platform/win32/win_system_services.h"
#include "platform/win32/win_thread_services.h"
#include "platform/win32/windows_api.h"

using fwu::win32::WinSystemServices;

TEST(VersionReportsAFamilyAndAMajorVersion) {
  WinSystemServices system;
  fwu::OsVersionInfo info;
  CHECK(system.GetVersionEx(info));
  CHECK(info.platformId == 1 || info.platformId == 2);
  CHECK(info.majorVersion >= 4);
  // The Wine case names the version its mode reports to a program with this program's manifest:
  // 10.0 in Windows 10 mode, where a program whose manifest does not name Windows 10 gets 6.2.
  const char* expected = std::getenv("FWU_EXPECTED_VERSION");
  if (expected != nullptr && *expected != 0)
    CHECK_EQ(std::to_string(info.majorVersion) + "." + std::to_string(info.minorVersion),
             std::string(expected));
}

TEST(PowerStatusIsReadable) {
  WinSystemServices system;
  fwu::PowerStatus status;
  CHECK(system.GetSystemPowerStatus(status));
  CHECK(status.acLineStatus == 0 || status.acLineStatus == 1 || status.acLineStatus == 255);
}

TEST(SecondMutexOfTheSameNameReportsAlreadyExists) {
  WinSystemServices system;
  const std::string name = "fwu-win32-test-" + std::to_string(::GetCurrentProcessId());
  fwu::Handle first = system.CreateMutex(true, name);
  CHECK(first != fwu::kNullHandle);
  CHECK_EQ(system.GetLastError(), 0u);
  fwu::Handle second = system.CreateMutex(true, name);
  CHECK(second != fwu::kNullHandle);
  CHECK_EQ(system.GetLastError(), fwu::win::kErrorAlreadyExists);
  CHECK(system.ReleaseMutex(first));
  ::CloseHandle(reinterpret_cast<HANDLE>(second));
  ::CloseHandle(reinterpret_cast<HANDLE>(first));
}

TEST(ScreenSaverSettingRoundTrips) {
  WinSystemServices system;
  uint32_t before = 0;
  CHECK(system.GetScreenSaverActive(before));
  CHECK(system.SetScreenSaverActive(false, fwu::win::kSpifSendWinIniChange));
  uint32_t now = 1;
  CHECK(system.GetScreenSaverActive(now));
  CHECK_EQ(now & 0xFF, 0u);
  CHECK(system.SetScreenSaverActive((before & 0xFF) == 1, fwu::win::kSpifSendWinIniChange));
  CHECK(system.GetScreenSaverActive(now));
  CHECK_EQ(now & 0xFF, before & 0xFF);
}

TEST(ModulePathNamesTheProgramFile) {
  WinSystemServices system;
  std::string path;
  const uint32_t length = system.GetModuleFileName(path, 1020);
  CHECK_EQ(length, static_cast<uint32_t>(path.size()));
  CHECK(path.size() > 15 && path.substr(path.size() - 15) == "win32_tests.exe");
  CHECK(path.find(':') == 1);
  // A buffer too small for the path gets a cut copy, never more than asked for.
  std::string cut;
  CHECK(system.GetModuleFileName(cut, 5) <= 5);
}

TEST(MultibyteCodePageFollowsTheLocale) {
  // The Wine case says which code page the locale it runs under has: 932 or 0.
  const char* expected = std::getenv("FWU_EXPECTED_MBCP");
  WinSystemServices system;
  if (expected != nullptr) CHECK_EQ(system.GetMultibyteCodePage(), std::atoi(expected));
  CHECK_EQ(system.GetMultibyteCodePage(), ::GetACP() == 932 ? 932 : 0);
}

TEST(SystemErrorTextsComeFromTheSystem) {
  // The wording is the system's own (Wine's texts are shorter than Windows'), so only its form
  // is checked: a line that ends with CR LF.
  WinSystemServices system;
  std::string text;
  CHECK(system.FormatMessage(2, 80, text));
  CHECK(text.size() > 2 && text.size() < 80);
  CHECK(text.substr(text.size() - 2) == "\r\n");
  // No text for the code: the call fails and says why.
  CHECK(!system.FormatMessage(0x2FFFFFFF, 80, text));
  CHECK_EQ(system.GetLastError(), fwu::win::kErrorMrMidNotFound);
}

TEST(SystemErrorTextLongerThanTheBufferFails) {
  // No text of Wine's fills 80 bytes, so a smaller buffer stands in for one that is too small.
  WinSystemServices system;
  std::string full;
  CHECK(system.FormatMessage(2, 80, full));
  // Room for the text in the ANSI code page, but not for its terminating zero.
  const auto tooSmall = static_cast<uint32_t>(fwu::win32::Utf8ToCodePage(full).size());
  std::string cut = "unchanged";
  CHECK(!system.FormatMessage(2, tooSmall, cut));
  CHECK_EQ(system.GetLastError(), fwu::win::kErrorInsufficientBuffer);
  CHECK_EQ(cut, std::string("unchanged"));
}

TEST(CalendarTimeIsSecondsSince1970) {
  WinSystemServices system;
  const int64_t now = system.Time();
  CHECK(now > 1'500'000'000);  // after 2017
  SYSTEMTIME utc{};
  ::GetSystemTime(&utc);
  // Days since 1970 agree (a rough check of the epoch and the unit).
  CHECK(now / 86400 >= static_cast<int64_t>(utc.wYear - 1970) * 365);
}

TEST(MessageTextsAreConvertedToTheCodePage) {
  const std::string japanese = "CD ドライブのファームウェアは書き換え不要です。";
  const std::string sjis = fwu::win32::Utf8ToCodePage(japanese, 932);
  CHECK(!sjis.empty());
  CHECK(sjis.size() < japanese.size());  // two bytes a character instead of three
  CHECK_EQ(fwu::win32::CodePageToUtf8(sjis, 932), japanese);
  CHECK_EQ(fwu::win32::Utf8ToCodePage("Firmware Update Utility"),
           std::string("Firmware Update Utility"));
  CHECK_EQ(fwu::win32::Utf8ToCodePage(""), std::string());
}

namespace {
uint32_t ReturnArgument(void* argument) {
  return *static_cast<uint32_t*>(argument);
}
}  // namespace

TEST(WorkerThreadIsObservedThroughItsDuplicatedHandle) {
  fwu::win32::WinThreadServices threads;
  uint32_t value = 7;
  fwu::Handle thread = threads.CreateThreadSuspended(ReturnArgument, &value);
  CHECK(thread != fwu::kNullHandle);
  fwu::Handle duplicate = threads.DuplicateHandle(thread, fwu::win::kThreadAllAccess, false, true);
  CHECK(duplicate != fwu::kNullHandle);
  uint32_t code = 0;
  CHECK(threads.GetExitCodeThread(duplicate, code));
  CHECK_EQ(code, fwu::win::kStillActive);
  CHECK(threads.CloseHandle(thread));
  CHECK_EQ(threads.ResumeThread(duplicate), 1u);
  CHECK_EQ(::WaitForSingleObject(reinterpret_cast<HANDLE>(duplicate), 10000), WAIT_OBJECT_0);
  CHECK(threads.GetExitCodeThread(duplicate, code));
  CHECK_EQ(code, 7u);
  CHECK(threads.CloseHandle(duplicate));
}

TEST(ShutdownPrivilegeCanBeEnabled) {
  fwu::win32::WinRestart restart;
  fwu::OsVersionInfo info;
  WinSystemServices().GetVersionEx(info);
  if (info.platformId == fwu::win::kVerPlatformWin32Nt) CHECK(restart.EnableShutdownPrivilege());
}
