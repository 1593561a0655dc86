#include "tests/windows/stand_ins/stand_in_aspi_layer.h"

#include <algorithm>

#include "platform/aspi_defs.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/critical_section.h"

namespace fwu::stand_in {

struct StandInAspiLayer::Lock : CriticalSection {};

// One SC_EXEC_SCSI_CMD between its submission and its end.
struct StandInAspiLayer::Pending {
  StandInAspiLayer* layer = nullptr;
  aspi::SrbExecScsiCmd* srb = nullptr;
  sim::AspiExecResult result;
  bool ended = false;
};

namespace {

// What a completion thread is handed.
struct CompletionStart {
  std::shared_ptr<void> pending;
  void* module;
};

void SignalIfAsked(uint8_t flags, void* event) {
  if ((flags & aspi::kSrbEventNotify) != 0 && event != nullptr)
    ::SetEvent(static_cast<HANDLE>(event));
}

}  // namespace

StandInAspiLayer::StandInAspiLayer(const StandInDriveList& drives, void* module,
                                   const std::string& firmwareFile)
    : firmware_(firmwareFile),
      bus_(adapters_),
      error_(drives.error),
      module_(module),
      lock_(std::make_unique<Lock>()) {
  sim::HostAdapter adapter;
  adapter.identifier = "STAND-IN ATAPI";
  if (error_.empty()) {
    uint8_t target = 0;
    for (const StandInDrive& drive : drives.drives) {
      if (target == adapter.scsiId) ++target;
      if (target > 6) {
        error_ = "at most 7 drives fit on the stand-in's host adapter";
        break;
      }
      drives_.push_back(std::make_unique<sim::SimDrive>(drive.identity));
      firmware_.Attach(*drives_.back(), StandInDriveKey(drive, drives_.size() - 1),
                       drive.failingPage);
      drives_.back()->SetCommandTimes(drives.times);
      adapter.targets[target++] = drives_.back().get();
    }
  }
  if (!error_.empty()) {
    drives_.clear();
    adapter.targets.clear();
  }
  adapters_.push_back(adapter);
}

StandInAspiLayer::~StandInAspiLayer() = default;

uint32_t StandInAspiLayer::GetSupportInfo() const {
  if (!error_.empty()) return uint32_t{aspi::kSsFailedInit} << 8;
  return (uint32_t{aspi::kSsComp} << 8) | static_cast<uint32_t>(adapters_.size());
}

sim::SimDrive* StandInAspiLayer::DriveAt(uint8_t target) {
  return bus_.DriveAt(0, target, 0);
}

size_t StandInAspiLayer::PendingRequests() {
  CriticalSectionGuard guard(*lock_);
  return pending_.size();
}

uint32_t StandInAspiLayer::SendCommand(void* requestBlock) {
  if (requestBlock == nullptr) return aspi::kSsInvalidSrb;
  auto* header = static_cast<aspi::SrbHeader*>(requestBlock);
  switch (header->SRB_Cmd) {
    case aspi::kScHaInquiry: {
      auto& srb = *static_cast<aspi::SrbHaInquiry*>(requestBlock);
      if (!error_.empty()) return srb.SRB_Status = aspi::kSsInvalidHa;
      return bus_.AnswerHostAdapterInquiry(srb, static_cast<uint8_t>(adapters_.size()));
    }
    case aspi::kScExecScsiCmd:
      return ExecuteScsiCommand(*static_cast<aspi::SrbExecScsiCmd*>(requestBlock));
    case aspi::kScAbortSrb:
      return Abort(*static_cast<aspi::SrbAbort*>(requestBlock));
    default:
      return header->SRB_Status = aspi::kSsInvalidCmd;
  }
}

uint32_t StandInAspiLayer::ExecuteScsiCommand(aspi::SrbExecScsiCmd& srb) {
  const uint8_t status = bus_.Validate(srb);
  if (status != aspi::kSsPending) return srb.SRB_Status = status;

  auto pending = std::make_shared<Pending>();
  pending->layer = this;
  pending->srb = &srb;
  {
    CriticalSectionGuard guard(*lock_);
    srb.SRB_Status = aspi::kSsPending;
    pending->result = bus_.Run(srb, ::GetTickCount());
    pending_.push_back(pending);
  }
  // A drive that never answers leaves the request pending until it is aborted.
  if (!pending->result.completed) return aspi::kSsPending;
  if (!StartCompletion(pending)) {
    // No thread to wait on: the request ends before the call returns.
    ::Sleep(pending->result.durationMs);
    Complete(*pending);
    return srb.SRB_Status;
  }
  return aspi::kSsPending;
}

bool StandInAspiLayer::StartCompletion(const std::shared_ptr<Pending>& pending) {
  // The completion thread holds a reference to the DLL, so that it cannot be unloaded under it.
  HMODULE extra = nullptr;
  if (module_ != nullptr) {
    char path[MAX_PATH + 1] = {};
    if (::GetModuleFileNameA(static_cast<HMODULE>(module_), path, MAX_PATH) == 0) return false;
    extra = ::LoadLibraryA(path);
    if (extra == nullptr) return false;
  }
  auto* start = new CompletionStart{pending, extra};
  DWORD threadId = 0;
  HANDLE thread = ::CreateThread(nullptr, 0, CompletionThread, start, 0, &threadId);
  if (thread == nullptr) {
    delete start;
    if (extra != nullptr) ::FreeLibrary(extra);
    return false;
  }
  ::CloseHandle(thread);
  return true;
}

unsigned long __stdcall StandInAspiLayer::CompletionThread(void* parameter) {
  auto* start = static_cast<CompletionStart*>(parameter);
  auto* pending = static_cast<Pending*>(start->pending.get());
  ::Sleep(pending->result.durationMs);
  pending->layer->Complete(*pending);
  auto* module = static_cast<HMODULE>(start->module);
  delete start;
  if (module != nullptr) ::FreeLibraryAndExitThread(module, 0);
  return 0;
}

void StandInAspiLayer::Complete(Pending& pending) {
  uint8_t flags = 0;
  void* event = nullptr;
  {
    CriticalSectionGuard guard(*lock_);
    if (pending.ended) return;
    pending.ended = true;
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const auto& p) { return p.get() == &pending; }),
                   pending_.end());
    // Read before the status is written: from then on the block belongs to its owner again.
    flags = pending.srb->SRB_Flags;
    event = pending.srb->SRB_PostProc;
    sim::AspiTargetBus::ApplyToBuffer(pending.result);
    sim::AspiTargetBus::ApplyToBlock(pending.result, *pending.srb);
  }
  SignalIfAsked(flags, event);
}

uint32_t StandInAspiLayer::Abort(aspi::SrbAbort& srb) {
  uint8_t flags = 0;
  void* event = nullptr;
  {
    CriticalSectionGuard guard(*lock_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) {
      return static_cast<void*>(p->srb) == srb.SRB_ToAbort;
    });
    if (it == pending_.end()) return srb.SRB_Status = aspi::kSsAbortFail;
    std::shared_ptr<Pending> pending = *it;
    pending_.erase(it);
    pending->ended = true;
    flags = pending->srb->SRB_Flags;
    event = pending->srb->SRB_PostProc;
    pending->srb->SRB_Status = aspi::kSsAborted;
  }
  SignalIfAsked(flags, event);
  return srb.SRB_Status = aspi::kSsComp;
}

}  // namespace fwu::stand_in
