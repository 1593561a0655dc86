// AspiLayer over the ASPI layer library, loaded at run time from the system directory, and the
// kernel32/user32 services its requests use.
#pragma once

#include <string>

#include "platform/aspi_layer.h"

namespace fwu::win32 {

class WinAspiLayer : public AspiLayer {
 public:
  WinAspiLayer() = default;
  ~WinAspiLayer() override;
  WinAspiLayer(const WinAspiLayer&) = delete;
  WinAspiLayer& operator=(const WinAspiLayer&) = delete;

  bool LoadLibrary() override;
  bool ResolveGetSupportInfo() override;
  bool ResolveSendCommand() override;
  void FreeLibrary() override;
  uint32_t GetASPI32SupportInfo() override;
  uint32_t SendASPI32Command(void* requestBlock) override;
  Handle CreateEvent() override;
  uint32_t WaitForSingleObject(Handle event, uint32_t milliseconds) override;
  bool ResetEvent(Handle event) override;
  bool CloseHandle(Handle event) override;
  void* GlobalAllocLocked(size_t size) override;
  void GlobalUnlockFree(void* pointer) override;
  bool PumpOneMessage() override;
  bool WaitForMessage(uint32_t milliseconds) override;

  // The full path the library is loaded from: the system directory and "wnaspi32.dll". Empty
  // when the system directory cannot be had.
  static std::string LibraryPath();

 private:
  using GetSupportInfoFunction = unsigned long(__cdecl*)();
  using SendCommandFunction = unsigned long(__cdecl*)(void*);

  void* module_ = nullptr;
  GetSupportInfoFunction getSupportInfo_ = nullptr;
  SendCommandFunction sendCommand_ = nullptr;
};

}  // namespace fwu::win32
