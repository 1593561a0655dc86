// The ASPI layer of the 9x family on the simulated PC: host adapters with drives at target ids,
// requests that complete in virtual time and signal their event.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/aspi_defs.h"
#include "platform/aspi_layer.h"
#include "platform/sim/aspi_target_bus.h"
#include "platform/sim/sim_drive.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu::sim {

// How the layer itself behaves.
struct AspiLayerConfig {
  bool libraryPresent = true;
  bool supportInfoExported = true;
  bool sendCommandExported = true;
  uint8_t supportStatus = aspi::kSsComp;
  std::optional<uint8_t> reportedAdapterCount;  // defaults to the number of adapters
  bool eventCreationFails = false;
  bool globalAllocFails = false;
  // Requests that the layer has not completed when aborted: false = abort succeeds at once.
  bool abortIgnored = false;
};

// An SC_EXEC_SCSI_CMD as the layer received it (copied at submission).
struct AspiRequestRecord {
  aspi::SrbExecScsiCmd srb{};
  uintptr_t bufferAddress = 0;
  uint64_t timeMs = 0;
};

class SimAspiLayer : public AspiLayer {
 public:
  SimAspiLayer(VirtualScheduler& scheduler, SimSystemServices& system);
  ~SimAspiLayer() override;
  SimAspiLayer(const SimAspiLayer&) = delete;
  SimAspiLayer& operator=(const SimAspiLayer&) = delete;

  std::vector<HostAdapter>& Adapters() { return adapters_; }
  AspiLayerConfig& Config() { return config_; }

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

  // What tests look at.
  const std::vector<AspiRequestRecord>& Requests() const { return requests_; }
  const std::vector<aspi::SrbHaInquiry>& HostAdapterInquiries() const { return haInquiries_; }
  int AbortRequests() const { return aborts_; }
  bool Loaded() const { return loaded_; }
  size_t LiveEvents() const { return events_.size(); }
  size_t LiveGlobalBlocks() const { return globalBlocks_.size(); }
  size_t PendingRequests() const;
  // True if the layer ever wrote into a request block or buffer that its owner had released.
  // (Signalling an event that its owner had closed counts too.)
  bool WroteIntoReleasedMemory() const { return wroteReleased_; }
  // What PumpOneMessage dispatches: returns true when it handled a message.
  void SetMessagePump(std::function<bool()> pump) { messagePump_ = std::move(pump); }
  // Whether a message waits for the pump; WaitForMessage wakes when it does. Without it no
  // message ever waits.
  void SetMessageWaiting(std::function<bool()> waiting) { messageWaiting_ = std::move(waiting); }
  // WaitForMessage calls, and WaitForSingleObject calls with time-out 0, so far: tests see that a
  // wait slept rather than polled.
  int MessageWaits() const { return messageWaits_; }
  int EventTests() const { return eventTests_; }

 private:
  // Defined by the implementation.
  struct Pending;
  uint32_t ExecScsiCommand(aspi::SrbExecScsiCmd& srb);
  uint32_t AbortRequest(aspi::SrbAbort& srb);
  void Complete(const std::shared_ptr<Pending>& request);
  void Signal(Handle event);
  // True when [address, address + size) touches a released global block.
  bool IsReleased(const void* address, size_t size) const;
  void Forget(const std::shared_ptr<Pending>& request);

  VirtualScheduler& scheduler_;
  SimSystemServices& system_;
  AspiLayerConfig config_;
  std::vector<HostAdapter> adapters_;
  bool loaded_ = false;
  std::map<Handle, bool> events_;  // handle -> signalled
  Handle nextEvent_ = 0x6000;
  std::map<void*, std::unique_ptr<uint8_t[]>> globalBlocks_;
  std::map<void*, size_t> globalSizes_;
  std::vector<std::shared_ptr<Pending>> pending_;
  std::vector<AspiRequestRecord> requests_;
  std::vector<aspi::SrbHaInquiry> haInquiries_;
  int aborts_ = 0;
  bool wroteReleased_ = false;
  AspiTargetBus bus_{adapters_};
  // Released global blocks stay allocated, so that their addresses are never handed out again.
  std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> graveyard_;
  std::function<bool()> messagePump_;
  std::function<bool()> messageWaiting_;
  int messageWaits_ = 0;
  int eventTests_ = 0;
};

}  // namespace fwu::sim
