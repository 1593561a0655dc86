// The Wine tests' ASPI layer library "wnaspi32.dll" (Wine's own answers every request with E0h):
// the two entry points of the published interface over PassThroughAspiAdapter, which carries
// each request to the system's pass-through. The drives are looked for once, when the library is
// first asked for anything.
#include <string>

#include "platform/win32/win_storage_devices.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/critical_section.h"
#include "tests/windows/stand_ins/pass_through_aspi_adapter.h"

namespace {

HMODULE self = nullptr;
// Made at DLL_PROCESS_ATTACH, gone at DLL_PROCESS_DETACH; plain pointers, so that nothing is
// destroyed behind the loader's back.
fwu::stand_in::CriticalSection* startLock = nullptr;
fwu::win32::WinStorageDevices* storage = nullptr;
fwu::stand_in::PassThroughAspiAdapter* adapter = nullptr;

void Report(const std::string& text) {
  const std::string line = "stand-in wnaspi32: " + text + "\n";
  ::OutputDebugStringA(line.c_str());
  DWORD written = 0;
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE)
    ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

fwu::stand_in::PassThroughAspiAdapter& Adapter() {
  fwu::stand_in::CriticalSectionGuard guard(*startLock);
  if (adapter == nullptr) {
    storage = new fwu::win32::WinStorageDevices();
    adapter = new fwu::stand_in::PassThroughAspiAdapter(*storage, self);
    for (const std::string& note : adapter->Notes()) Report(note);
  }
  return *adapter;
}

}  // namespace

// Exported undecorated by wnaspi32.def, as the published interface names them.
extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    ::DisableThreadLibraryCalls(instance);
    startLock = new fwu::stand_in::CriticalSection();
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary: every request thread held the library, so none runs any more.
    // At process exit (reserved set) the threads were ended without finishing; the system takes
    // back what is left.
    delete adapter;
    delete storage;
    delete startLock;
    adapter = nullptr;
    storage = nullptr;
    startLock = nullptr;
  }
  return TRUE;
}

DWORD __cdecl GetASPI32SupportInfo() {
  return Adapter().GetSupportInfo();
}

DWORD __cdecl SendASPI32Command(void* requestBlock) {
  return Adapter().SendCommand(requestBlock);
}

}  // extern "C"
