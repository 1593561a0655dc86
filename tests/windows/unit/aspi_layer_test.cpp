// The Win32 ASPI layer's message wait against the system it runs on.
#include "check.h"
#include "platform/win32/win_aspi_layer.h"
#include "platform/win32/windows_api.h"

namespace {

DWORD WINAPI PostLater(void* parameter) {
  ::Sleep(100);
  ::PostThreadMessageA(static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)), WM_APP, 0, 0);
  return 0;
}

}  // namespace

TEST(MessageWaitWakesForAMessageAndDispatchesNothing) {
  fwu::win32::WinAspiLayer layer;
  MSG message{};
  ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
  while (layer.PumpOneMessage()) {
  }
  CHECK(!layer.WaitForMessage(20));

  // A message already waiting ends the wait at once and stays for the pump.
  CHECK(::PostThreadMessageA(::GetCurrentThreadId(), WM_APP, 0, 0));
  CHECK(layer.WaitForMessage(10000));
  CHECK(layer.WaitForMessage(10000));
  CHECK(layer.PumpOneMessage());
  CHECK(!layer.WaitForMessage(0));

  // One that another thread posts while the wait sleeps wakes it.
  const auto self = static_cast<uintptr_t>(::GetCurrentThreadId());
  HANDLE poster = ::CreateThread(nullptr, 0, PostLater, reinterpret_cast<void*>(self), 0, nullptr);
  CHECK(poster != nullptr);
  CHECK(layer.WaitForMessage(10000));
  if (poster != nullptr) {
    ::WaitForSingleObject(poster, INFINITE);
    ::CloseHandle(poster);
  }
  CHECK(layer.PumpOneMessage());
}
