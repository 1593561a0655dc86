// The ASPI layer library of the 9x family, loaded at run time, and the kernel services that
// its requests need: completion events, locked global memory and one-message pumping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace fwu {

class AspiLayer {
 public:
  virtual ~AspiLayer() = default;

  // LoadLibraryA of the ASPI layer; false when it cannot be loaded.
  virtual bool LoadLibrary() = 0;
  // GetProcAddress of the two entry points; false when the export is missing.
  virtual bool ResolveGetSupportInfo() = 0;
  virtual bool ResolveSendCommand() = 0;
  // FreeLibrary when loaded; forgets the entry points.
  virtual void FreeLibrary() = 0;

  // GetASPI32SupportInfo: bits 8-15 status, bits 0-7 host adapter count.
  virtual uint32_t GetASPI32SupportInfo() = 0;
  // SendASPI32Command with a request block (SRB_HAInquiry, SRB_ExecSCSICmd, SRB_Abort).
  virtual uint32_t SendASPI32Command(void* requestBlock) = 0;

  // CreateEventA(no security, auto-reset, not signalled, unnamed); kNullHandle on failure.
  virtual Handle CreateEvent() = 0;
  // WaitForSingleObject; win::kWaitObject0 when signalled.
  virtual uint32_t WaitForSingleObject(Handle event, uint32_t milliseconds) = 0;
  virtual bool ResetEvent(Handle event) = 0;
  virtual bool CloseHandle(Handle event) = 0;

  // GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT) followed by GlobalLock; null on failure.
  virtual void* GlobalAllocLocked(size_t size) = 0;
  // GlobalUnlock and GlobalFree of the block that GlobalHandle names for the pointer.
  virtual void GlobalUnlockFree(void* pointer) = 0;

  // PeekMessageA(PM_REMOVE) of at most one message of the calling thread, then
  // TranslateMessage and DispatchMessageA. True when a message was dispatched.
  virtual bool PumpOneMessage() = 0;
  // Sleeps until a message for the calling thread waits in its queue or `milliseconds` have
  // passed (MsgWaitForMultipleObjects with no object); dispatches nothing. True when a message
  // waits.
  virtual bool WaitForMessage(uint32_t milliseconds) = 0;
};

}  // namespace fwu
