#include "platform/win32/win_aspi_layer.h"

#include "platform/win32/handle_cast.h"
#include "platform/win32/windows_api.h"

namespace fwu::win32 {

namespace {
constexpr char kLibraryName[] = "wnaspi32.dll";
// Every kind of message the queue can hold. Spelled out: the headers' QS_ALLINPUT also holds
// QS_RAWINPUT, which makes the wait fail before Windows XP.
constexpr DWORD kAnyMessage =
    QS_KEY | QS_MOUSE | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE;
}  // namespace

WinAspiLayer::~WinAspiLayer() {
  FreeLibrary();
}

std::string WinAspiLayer::LibraryPath() {
  char directory[MAX_PATH + 1] = {};
  UINT length = ::GetSystemDirectoryA(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::string path(directory, length);
  if (path.back() != '\\') path += '\\';
  return path + kLibraryName;
}

bool WinAspiLayer::LoadLibrary() {
  if (module_ != nullptr) return true;
  // Only the copy in the system directory is loaded. A bare name would go through the search
  // path, which starts with the program's folder and the current folder, where anyone could
  // place a library of that name.
  const std::string path = LibraryPath();
  if (path.empty()) return false;
  module_ = ::LoadLibraryA(path.c_str());
  return module_ != nullptr;
}

bool WinAspiLayer::ResolveGetSupportInfo() {
  if (module_ == nullptr) return false;
  getSupportInfo_ = reinterpret_cast<GetSupportInfoFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(module_), "GetASPI32SupportInfo")));
  return getSupportInfo_ != nullptr;
}

bool WinAspiLayer::ResolveSendCommand() {
  if (module_ == nullptr) return false;
  sendCommand_ = reinterpret_cast<SendCommandFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(module_), "SendASPI32Command")));
  return sendCommand_ != nullptr;
}

void WinAspiLayer::FreeLibrary() {
  getSupportInfo_ = nullptr;
  sendCommand_ = nullptr;
  if (module_ != nullptr) {
    ::FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
  }
}

uint32_t WinAspiLayer::GetASPI32SupportInfo() {
  if (getSupportInfo_ == nullptr) return static_cast<uint32_t>(0xE4) << 8;  // SS_FAILED_INIT
  return static_cast<uint32_t>(getSupportInfo_());
}

uint32_t WinAspiLayer::SendASPI32Command(void* requestBlock) {
  if (sendCommand_ == nullptr) return 0xE4;  // SS_FAILED_INIT
  return static_cast<uint32_t>(sendCommand_(requestBlock));
}

Handle WinAspiLayer::CreateEvent() {
  return FromHandle(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

uint32_t WinAspiLayer::WaitForSingleObject(Handle event, uint32_t milliseconds) {
  return ::WaitForSingleObject(ToHandle(event), milliseconds);
}

bool WinAspiLayer::ResetEvent(Handle event) {
  return ::ResetEvent(ToHandle(event)) != 0;
}

bool WinAspiLayer::CloseHandle(Handle event) {
  return ::CloseHandle(ToHandle(event)) != 0;
}

void* WinAspiLayer::GlobalAllocLocked(size_t size) {
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (memory == nullptr) return nullptr;
  void* pointer = ::GlobalLock(memory);
  if (pointer == nullptr) ::GlobalFree(memory);
  return pointer;
}

void WinAspiLayer::GlobalUnlockFree(void* pointer) {
  if (pointer == nullptr) return;
  HGLOBAL memory = ::GlobalHandle(pointer);
  if (memory == nullptr) return;
  ::GlobalUnlock(memory);
  ::GlobalFree(memory);
}

bool WinAspiLayer::PumpOneMessage() {
  MSG message{};
  if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  ::TranslateMessage(&message);
  ::DispatchMessageA(&message);
  return true;
}

bool WinAspiLayer::WaitForMessage(uint32_t milliseconds) {
  MSG message{};
  // The wait below returns only for messages that arrive after the queue was last looked at.
  if (::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return true;
  const DWORD woken = ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, kAnyMessage);
  if (woken == WAIT_OBJECT_0) return true;
  // A wait that could not be made still lets the time pass.
  if (woken == WAIT_FAILED && milliseconds != INFINITE) ::Sleep(milliseconds);
  return false;
}

}  // namespace fwu::win32
