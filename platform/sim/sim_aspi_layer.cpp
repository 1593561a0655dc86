#include "platform/sim/sim_aspi_layer.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace fwu::sim {

namespace {
constexpr uint32_t kInfinite = 0xFFFFFFFF;

bool Overlaps(const void* address, size_t size, const uint8_t* block, size_t blockSize) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  const auto b = reinterpret_cast<uintptr_t>(block);
  return a < b + blockSize && b < a + std::max<size_t>(size, 1);
}

// The adapter count the layer reports: as configured, else the adapters it has.
uint8_t ReportedCount(const AspiLayerConfig& config, size_t adapters) {
  return config.reportedAdapterCount.value_or(
      static_cast<uint8_t>(std::min<size_t>(adapters, 255)));
}
}  // namespace

// One SC_EXEC_SCSI_CMD that the layer accepted and has not finished.
struct SimAspiLayer::Pending {
  aspi::SrbExecScsiCmd* srb = nullptr;
  uint8_t flags = 0;
  void* postProc = nullptr;  // event handle or posting routine, as at submission
  AspiExecResult result;
  std::optional<VirtualScheduler::EventId> completion;  // none: the drive stays silent
};

SimAspiLayer::SimAspiLayer(VirtualScheduler& scheduler, SimSystemServices& system)
    : scheduler_(scheduler), system_(system) {}

SimAspiLayer::~SimAspiLayer() {
  for (const auto& request : pending_)
    if (request->completion) scheduler_.Cancel(*request->completion);
}

bool SimAspiLayer::LoadLibrary() {
  if (!config_.libraryPresent) {
    system_.SetLastError(126);  // ERROR_MOD_NOT_FOUND
    return false;
  }
  loaded_ = true;
  return true;
}

bool SimAspiLayer::ResolveGetSupportInfo() {
  if (loaded_ && config_.supportInfoExported) return true;
  system_.SetLastError(127);  // ERROR_PROC_NOT_FOUND
  return false;
}

bool SimAspiLayer::ResolveSendCommand() {
  if (loaded_ && config_.sendCommandExported) return true;
  system_.SetLastError(127);
  return false;
}

void SimAspiLayer::FreeLibrary() {
  loaded_ = false;
}

uint32_t SimAspiLayer::GetASPI32SupportInfo() {
  return (uint32_t{config_.supportStatus} << 8) | ReportedCount(config_, adapters_.size());
}

uint32_t SimAspiLayer::SendASPI32Command(void* requestBlock) {
  if (requestBlock == nullptr) return aspi::kSsInvalidSrb;
  auto* header = static_cast<aspi::SrbHeader*>(requestBlock);
  switch (header->SRB_Cmd) {
    case aspi::kScHaInquiry: {
      auto& srb = *static_cast<aspi::SrbHaInquiry*>(requestBlock);
      haInquiries_.push_back(srb);
      return bus_.AnswerHostAdapterInquiry(srb, ReportedCount(config_, adapters_.size()));
    }
    case aspi::kScExecScsiCmd:
      return ExecScsiCommand(*static_cast<aspi::SrbExecScsiCmd*>(requestBlock));
    case aspi::kScAbortSrb:
      return AbortRequest(*static_cast<aspi::SrbAbort*>(requestBlock));
    default:
      return header->SRB_Status = aspi::kSsInvalidCmd;
  }
}

uint32_t SimAspiLayer::ExecScsiCommand(aspi::SrbExecScsiCmd& srb) {
  requests_.push_back({srb, reinterpret_cast<uintptr_t>(srb.SRB_BufPointer), scheduler_.Now()});
  if (uint8_t status = bus_.Validate(srb); status != aspi::kSsPending)
    return srb.SRB_Status = status;

  srb.SRB_Status = aspi::kSsPending;
  auto request = std::make_shared<Pending>();
  request->srb = &srb;
  request->flags = srb.SRB_Flags;
  request->postProc = srb.SRB_PostProc;
  request->result = bus_.Run(srb, scheduler_.Now());
  if (request->result.completed) {
    request->completion = scheduler_.Schedule(scheduler_.Now() + request->result.durationMs,
                                              [this, request] { Complete(request); });
  }
  pending_.push_back(request);
  return aspi::kSsPending;
}

uint32_t SimAspiLayer::AbortRequest(aspi::SrbAbort& srb) {
  ++aborts_;
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const auto& request) { return request->srb == srb.SRB_ToAbort; });
  if (it == pending_.end() || config_.abortIgnored) return srb.SRB_Status = aspi::kSsAbortFail;
  std::shared_ptr<Pending> request = *it;
  if (request->completion) scheduler_.Cancel(*request->completion);
  if (IsReleased(request->srb, sizeof(aspi::SrbExecScsiCmd)))
    wroteReleased_ = true;
  else
    request->srb->SRB_Status = aspi::kSsAborted;
  if ((request->flags & aspi::kSrbEventNotify) != 0)
    Signal(reinterpret_cast<Handle>(request->postProc));
  Forget(request);
  return srb.SRB_Status = aspi::kSsComp;
}

void SimAspiLayer::Complete(const std::shared_ptr<Pending>& request) {
  request->completion.reset();
  const AspiExecResult& result = request->result;
  // Data first, then the block (its status last), then the notification.
  if (result.dataInLength > 0 && result.buffer != nullptr) {
    if (IsReleased(result.buffer, result.dataInLength))
      wroteReleased_ = true;
    else
      AspiTargetBus::ApplyToBuffer(result);
  }
  bool blockAlive = true;
  if (IsReleased(request->srb, sizeof(aspi::SrbExecScsiCmd))) {
    wroteReleased_ = true;
    blockAlive = false;
  } else {
    AspiTargetBus::ApplyToBlock(result, *request->srb);
  }
  if ((request->flags & aspi::kSrbEventNotify) != 0) {
    Signal(reinterpret_cast<Handle>(request->postProc));
  } else if ((request->flags & aspi::kSrbPosting) != 0 && request->postProc != nullptr &&
             blockAlive) {
    reinterpret_cast<void (*)(void*)>(request->postProc)(request->srb);
  }
  Forget(request);
}

void SimAspiLayer::Signal(Handle event) {
  auto it = events_.find(event);
  if (it == events_.end()) {
    wroteReleased_ = true;  // the owner closed it already
    return;
  }
  it->second = true;
}

void SimAspiLayer::Forget(const std::shared_ptr<Pending>& request) {
  pending_.erase(std::remove(pending_.begin(), pending_.end(), request), pending_.end());
}

size_t SimAspiLayer::PendingRequests() const {
  return pending_.size();
}

bool SimAspiLayer::IsReleased(const void* address, size_t size) const {
  return std::any_of(graveyard_.begin(), graveyard_.end(), [&](const auto& block) {
    return Overlaps(address, size, block.first.get(), block.second);
  });
}

Handle SimAspiLayer::CreateEvent() {
  if (config_.eventCreationFails) {
    system_.SetLastError(win::kErrorNotEnoughMemory);
    return kNullHandle;
  }
  const Handle event = nextEvent_;
  nextEvent_ += 4;
  events_[event] = false;
  return event;
}

uint32_t SimAspiLayer::WaitForSingleObject(Handle event, uint32_t milliseconds) {
  if (milliseconds == 0) ++eventTests_;
  auto it = events_.find(event);
  if (it == events_.end()) {
    system_.SetLastError(win::kErrorInvalidHandle);
    return win::kWaitFailed;
  }
  // Auto-reset: a successful wait takes the signal.
  auto take = [this, event] {
    auto found = events_.find(event);
    if (found == events_.end() || !found->second) return false;
    found->second = false;
    return true;
  };
  if (take()) return win::kWaitObject0;
  if (milliseconds == 0) {
    // A test that finds nothing lets the clock move on, so polling loops reach their end.
    scheduler_.PollPoint();
    return win::kWaitTimeout;
  }
  auto signalled = [this, event] {
    auto found = events_.find(event);
    return found == events_.end() || found->second;
  };
  if (milliseconds == kInfinite) {
    scheduler_.WaitUntil(signalled);
  } else {
    const VirtualScheduler::Millis deadline = scheduler_.Now() + milliseconds;
    scheduler_.WaitUntil(signalled, &deadline);
  }
  if (events_.count(event) == 0) {
    system_.SetLastError(win::kErrorInvalidHandle);
    return win::kWaitFailed;
  }
  return take() ? win::kWaitObject0 : win::kWaitTimeout;
}

bool SimAspiLayer::ResetEvent(Handle event) {
  auto it = events_.find(event);
  if (it == events_.end()) {
    system_.SetLastError(win::kErrorInvalidHandle);
    return false;
  }
  it->second = false;
  return true;
}

bool SimAspiLayer::CloseHandle(Handle event) {
  if (events_.erase(event) == 0) {
    system_.SetLastError(win::kErrorInvalidHandle);
    return false;
  }
  return true;
}

void* SimAspiLayer::GlobalAllocLocked(size_t size) {
  if (config_.globalAllocFails) {
    system_.SetLastError(win::kErrorNotEnoughMemory);
    return nullptr;
  }
  const size_t bytes = std::max<size_t>(size, 1);
  auto block = std::make_unique<uint8_t[]>(bytes);  // zero-filled
  void* pointer = block.get();
  globalBlocks_[pointer] = std::move(block);
  globalSizes_[pointer] = bytes;
  return pointer;
}

void SimAspiLayer::GlobalUnlockFree(void* pointer) {
  auto it = globalBlocks_.find(pointer);
  if (it == globalBlocks_.end()) {
    system_.SetLastError(win::kErrorInvalidHandle);
    return;
  }
  graveyard_.emplace_back(std::move(it->second), globalSizes_[pointer]);
  globalBlocks_.erase(it);
  globalSizes_.erase(pointer);
}

bool SimAspiLayer::PumpOneMessage() {
  scheduler_.PollPoint();
  return messagePump_ ? messagePump_() : false;
}

bool SimAspiLayer::WaitForMessage(uint32_t milliseconds) {
  ++messageWaits_;
  const auto waiting = [this] { return messageWaiting_ && messageWaiting_(); };
  if (milliseconds == kInfinite) return scheduler_.WaitUntil(waiting);
  const VirtualScheduler::Millis deadline = scheduler_.Now() + milliseconds;
  return scheduler_.WaitUntil(waiting, &deadline);
}

}  // namespace fwu::sim
