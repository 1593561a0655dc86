// The Wine tests' stand-in for the ASPI layer library "wnaspi32.dll": the two entry points of the
// published interface over StandInAspiLayer. Its drives are read once, when the library is first
// asked for its support information; the firmware they install is kept beside the library.
#include <memory>
#include <string>

#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/stand_in_aspi_layer.h"
#include "tests/windows/stand_ins/stand_in_drives.h"

namespace {

HMODULE self = nullptr;
std::unique_ptr<fwu::stand_in::StandInAspiLayer> layer;

void Report(const std::string& text) {
  const std::string line = "stand-in wnaspi32: " + text + "\n";
  ::OutputDebugStringA(line.c_str());
  DWORD written = 0;
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE)
    ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

fwu::stand_in::StandInAspiLayer& Layer() {
  if (!layer) {
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameA(self, path, MAX_PATH);
    std::string directory(path, length);
    directory.erase(directory.find_last_of('\\') + 1);
    layer = std::make_unique<fwu::stand_in::StandInAspiLayer>(
        fwu::stand_in::LoadStandInDrives(directory), self,
        directory + fwu::stand_in::kStandInFirmwareFile);
    if (!layer->ConfigurationError().empty()) Report(layer->ConfigurationError());
    if (!layer->FirmwareError().empty()) Report(layer->FirmwareError());
  }
  return *layer;
}

}  // namespace

// Exported undecorated by wnaspi32.def, as the published interface names them.
extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

DWORD __cdecl GetASPI32SupportInfo() {
  return Layer().GetSupportInfo();
}

DWORD __cdecl SendASPI32Command(void* requestBlock) {
  return Layer().SendCommand(requestBlock);
}

}  // extern "C"
