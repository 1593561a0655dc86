// Linux has no ASPI layer: the pass-through transport carries every command, and the ASPI
// transport, which loads its layer only on the 9x family, never asks for one. Every call fails.
#pragma once

#include "platform/aspi_layer.h"

namespace fwu::linux_platform {

class NoAspiLayer : public AspiLayer {
 public:
  bool LoadLibrary() override { return false; }
  bool ResolveGetSupportInfo() override { return false; }
  bool ResolveSendCommand() override { return false; }
  void FreeLibrary() override {}
  uint32_t GetASPI32SupportInfo() override { return 0; }
  uint32_t SendASPI32Command(void* /*requestBlock*/) override { return 0; }
  Handle CreateEvent() override { return kNullHandle; }
  uint32_t WaitForSingleObject(Handle /*event*/, uint32_t /*milliseconds*/) override {
    return win::kWaitFailed;
  }
  bool ResetEvent(Handle /*event*/) override { return false; }
  bool CloseHandle(Handle /*event*/) override { return false; }
  void* GlobalAllocLocked(size_t /*size*/) override { return nullptr; }
  void GlobalUnlockFree(void* /*pointer*/) override {}
  bool PumpOneMessage() override { return false; }
  bool WaitForMessage(uint32_t /*milliseconds*/) override { return false; }
};

}  // namespace fwu::linux_platform
