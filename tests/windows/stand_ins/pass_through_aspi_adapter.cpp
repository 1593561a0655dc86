#include "tests/windows/stand_ins/pass_through_aspi_adapter.h"

#include <algorithm>
#include <cstddef>

#include "platform/win32/handle_cast.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/critical_section.h"

namespace fwu::stand_in {

#if !defined(_WIN64)
// The request blocks as the 32-bit callers lay them out.
static_assert(sizeof(aspi::SrbGetDevType) == 12);
static_assert(offsetof(aspi::SrbGetDevType, SRB_DeviceType) == 10);
static_assert(sizeof(aspi::SrbExecScsiCmd) == 80);
static_assert(offsetof(PassThroughBlock, sense) == 48);
#endif

namespace {

// SC_GET_DEV_TYPE answers at once, so the INQUIRY behind it waits no longer than this.
constexpr uint32_t kDeviceTypeTimeoutSeconds = 10;
constexpr uint32_t kDeviceTypeInquiryLength = 36;
// The adapter's copies of the callers' buffers start at this boundary, which satisfies any
// storage driver's alignment mask up to a page.
constexpr size_t kBufferAlignment = 4096;

using PostRoutine = void(__cdecl*)(void*);

// Tells the owner of a request that it has ended, as its flags ask. The values were read before
// the request's status was written: from then on the block is its owner's again.
void Notify(uint8_t flags, void* postProc, void* requestBlock) {
  if (postProc == nullptr) return;
  if ((flags & aspi::kSrbEventNotify) != 0) {
    ::SetEvent(static_cast<HANDLE>(postProc));
  } else if ((flags & aspi::kSrbPosting) != 0) {
    reinterpret_cast<PostRoutine>(postProc)(requestBlock);
  }
}

}  // namespace

// What the adapter and the threads of its requests share.
struct PassThroughAspiAdapter::Shared {
  CriticalSection lock;
  std::vector<std::shared_ptr<Pending>> pending;
  size_t running = 0;
  // Signalled while no request thread runs.
  win32::OwnedHandle idle{::CreateEventA(nullptr, TRUE, TRUE, nullptr)};
};

// One SC_EXEC_SCSI_CMD from its submission until its thread is done with it.
struct PassThroughAspiAdapter::Pending {
  PassThroughAspiAdapter* adapter = nullptr;
  aspi::SrbExecScsiCmd* srb = nullptr;
  Handle device = kInvalidHandleValue;
  PassThroughBlock block{};
  std::vector<uint8_t> buffer;  // the adapter's copy of the caller's data
  uint8_t* data = nullptr;      // its aligned start
  bool ended = false;           // written into the block, or aborted
};

namespace {

// What a request thread is handed.
struct ThreadStart {
  std::shared_ptr<void> pending;
  HMODULE module;
};

}  // namespace

PassThroughAspiAdapter::PassThroughAspiAdapter(StorageDevices& storage, void* module,
                                               uint32_t timeoutSeconds)
    : storage_(storage),
      module_(module),
      timeoutSeconds_(timeoutSeconds),
      shared_(std::make_unique<Shared>()) {
  std::vector<char> letters;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[4] = {letter, ':', '\\', '\0'};
    if (storage_.GetDriveType(root) == win::kDriveCdrom) letters.push_back(letter);
  }
  std::vector<Drive> opened;
  for (char letter : letters) {
    const char path[7] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
    Drive drive;
    drive.letter = letter;
    drive.device =
        storage_.CreateFile(path, win::kGenericRead | win::kGenericWrite,
                            win::kFileShareRead | win::kFileShareWrite, win::kOpenExisting, 0);
    if (drive.device == kInvalidHandleValue) {
      notes_.push_back(std::string(path) + " cannot be opened (error " +
                       std::to_string(storage_.GetLastError()) + "); left off the adapter");
      continue;
    }
    IoScsiCapabilities capabilities{};
    uint32_t returned = 0;
    constexpr uint32_t kNeeded = offsetof(IoScsiCapabilities, MaximumTransferLength) +
                                 sizeof capabilities.MaximumTransferLength;
    if (storage_.DeviceIoControl(drive.device, win::kIoctlScsiGetCapabilities, nullptr, 0,
                                 &capabilities, sizeof capabilities, returned) &&
        returned >= kNeeded && capabilities.MaximumTransferLength > 0) {
      drive.maxTransfer = capabilities.MaximumTransferLength;
    } else {
      notes_.push_back(std::string(1, letter) + ": no capabilities; taken as " +
                       std::to_string(kFallbackMaxTransfer) + " bytes a transfer");
    }
    opened.push_back(drive);
  }
  const std::vector<uint8_t> ids = AssignTargetIds(opened.size());
  for (size_t i = 0; i < opened.size(); ++i) {
    if (i < ids.size()) {
      opened[i].target = ids[i];
      drives_.push_back(opened[i]);
    } else {
      notes_.push_back(std::string(1, opened[i].letter) + ": no target id left on the adapter");
      storage_.CloseHandle(opened[i].device);
    }
  }
}

PassThroughAspiAdapter::~PassThroughAspiAdapter() {
  while (shared_->idle.Get() != nullptr &&
         ::WaitForSingleObject(shared_->idle.Get(), INFINITE) == WAIT_OBJECT_0) {
    CriticalSectionGuard guard(shared_->lock);
    if (shared_->running == 0) break;
    ::ResetEvent(shared_->idle.Get());
  }
  for (const Drive& drive : drives_) storage_.CloseHandle(drive.device);
}

uint32_t PassThroughAspiAdapter::GetSupportInfo() const {
  return (uint32_t{aspi::kSsComp} << 8) | 1;
}

size_t PassThroughAspiAdapter::PendingRequests() {
  CriticalSectionGuard guard(shared_->lock);
  return shared_->pending.size();
}

size_t PassThroughAspiAdapter::RunningThreads() {
  CriticalSectionGuard guard(shared_->lock);
  return shared_->running;
}

const PassThroughAspiAdapter::Drive* PassThroughAspiAdapter::DriveAt(uint8_t adapter,
                                                                     uint8_t target,
                                                                     uint8_t lun) const {
  if (adapter != 0 || lun != 0) return nullptr;
  auto it = std::find_if(drives_.begin(), drives_.end(),
                         [&](const Drive& drive) { return drive.target == target; });
  return it == drives_.end() ? nullptr : &*it;
}

uint32_t PassThroughAspiAdapter::SmallestMaxTransfer() const {
  if (drives_.empty()) return kFallbackMaxTransfer;
  return std::min_element(
             drives_.begin(), drives_.end(),
             [](const Drive& a, const Drive& b) { return a.maxTransfer < b.maxTransfer; })
      ->maxTransfer;
}

uint32_t PassThroughAspiAdapter::SendCommand(void* requestBlock) {
  if (requestBlock == nullptr) return aspi::kSsInvalidSrb;
  auto* header = static_cast<aspi::SrbHeader*>(requestBlock);
  switch (header->SRB_Cmd) {
    case aspi::kScHaInquiry: {
      auto& srb = *static_cast<aspi::SrbHaInquiry*>(requestBlock);
      srb.HA_Count = 1;
      if (srb.SRB_HaId != 0) return srb.SRB_Status = aspi::kSsInvalidHa;
      // Every request to any target must fit: the smallest of the drives' limits.
      FillHostAdapterInquiry(srb, SmallestMaxTransfer());
      return srb.SRB_Status;
    }
    case aspi::kScGetDevType:
      return GetDeviceType(*static_cast<aspi::SrbGetDevType*>(requestBlock));
    case aspi::kScExecScsiCmd:
      return ExecuteScsiCommand(*static_cast<aspi::SrbExecScsiCmd*>(requestBlock));
    case aspi::kScAbortSrb:
      return Abort(*static_cast<aspi::SrbAbort*>(requestBlock));
    default:
      return header->SRB_Status = aspi::kSsInvalidCmd;
  }
}

uint32_t PassThroughAspiAdapter::GetDeviceType(aspi::SrbGetDevType& srb) {
  if (srb.SRB_HaId != 0) return srb.SRB_Status = aspi::kSsInvalidHa;
  const Drive* drive = DriveAt(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  if (drive == nullptr) return srb.SRB_Status = aspi::kSsNoDevice;
  // The device answers for its own type: an INQUIRY through the pass-through.
  aspi::SrbExecScsiCmd inquiry{};
  inquiry.SRB_Flags = aspi::kSrbDirIn;
  inquiry.SRB_BufLen = kDeviceTypeInquiryLength;
  inquiry.SRB_CDBLen = 6;
  inquiry.CDBByte[0] = 0x12;
  inquiry.CDBByte[4] = kDeviceTypeInquiryLength;
  std::vector<uint8_t> data(kDeviceTypeInquiryLength, 0);
  PassThroughBlock block;
  BuildPassThrough(inquiry, data.data(), kDeviceTypeTimeoutSeconds, block);
  uint32_t returned = 0;
  const bool ok = storage_.DeviceIoControl(drive->device, win::kIoctlScsiPassThroughDirect, &block,
                                           sizeof block, &block, sizeof block, returned);
  std::optional<uint8_t> type;
  if (ok && block.header.ScsiStatus == 0) {
    const uint32_t length = std::min(block.header.DataTransferLength, kDeviceTypeInquiryLength);
    type = DeviceTypeFromInquiry(std::span<const uint8_t>(data.data(), length));
  }
  if (!type) return srb.SRB_Status = aspi::kSsNoDevice;
  srb.SRB_DeviceType = *type;
  return srb.SRB_Status = aspi::kSsComp;
}

uint32_t PassThroughAspiAdapter::ExecuteScsiCommand(aspi::SrbExecScsiCmd& srb) {
  if (srb.SRB_HaId != 0) return srb.SRB_Status = aspi::kSsInvalidHa;
  const Drive* drive = DriveAt(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  if (drive == nullptr) return srb.SRB_Status = aspi::kSsNoDevice;
  const uint8_t checked = CheckExecRequest(srb, drive->maxTransfer);
  if (checked != aspi::kSsPending) return srb.SRB_Status = checked;

  auto pending = std::make_shared<Pending>();
  pending->adapter = this;
  pending->srb = &srb;
  pending->device = drive->device;
  // The drive works on the adapter's copy: an aborted request may still be in the driver when its
  // owner has taken its buffer back.
  pending->buffer.assign(srb.SRB_BufLen + kBufferAlignment, 0);
  const auto address = reinterpret_cast<uintptr_t>(pending->buffer.data());
  pending->data =
      pending->buffer.data() + ((kBufferAlignment - address % kBufferAlignment) % kBufferAlignment);
  if (srb.SRB_BufLen > 0) std::copy_n(srb.SRB_BufPointer, srb.SRB_BufLen, pending->data);
  BuildPassThrough(srb, pending->data, timeoutSeconds_, pending->block);
  {
    CriticalSectionGuard guard(shared_->lock);
    srb.SRB_Status = aspi::kSsPending;
    shared_->pending.push_back(pending);
    ++shared_->running;
    ::ResetEvent(shared_->idle.Get());
  }
  if (!StartThread(pending)) {
    // No thread to run it on: the request ends before the call returns.
    Run(*pending);
    return srb.SRB_Status;
  }
  return aspi::kSsPending;
}

bool PassThroughAspiAdapter::StartThread(const std::shared_ptr<Pending>& pending) {
  // The thread holds a reference to the DLL, so that it cannot be unloaded under it.
  HMODULE extra = nullptr;
  if (module_ != nullptr) {
    char path[MAX_PATH + 1] = {};
    if (::GetModuleFileNameA(static_cast<HMODULE>(module_), path, MAX_PATH) == 0) return false;
    extra = ::LoadLibraryA(path);
    if (extra == nullptr) return false;
  }
  auto* start = new ThreadStart{pending, extra};
  DWORD threadId = 0;
  HANDLE thread = ::CreateThread(nullptr, 0, RequestThread, start, 0, &threadId);
  if (thread == nullptr) {
    delete start;
    if (extra != nullptr) ::FreeLibrary(extra);
    return false;
  }
  ::CloseHandle(thread);
  return true;
}

unsigned long __stdcall PassThroughAspiAdapter::RequestThread(void* parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  auto* pending = static_cast<Pending*>(start->pending.get());
  pending->adapter->Run(*pending);
  HMODULE module = start->module;
  delete start;
  if (module != nullptr) ::FreeLibraryAndExitThread(module, 0);
  return 0;
}

void PassThroughAspiAdapter::Run(Pending& pending) {
  const DWORD started = ::GetTickCount();
  uint32_t returned = 0;
  const bool ok = storage_.DeviceIoControl(pending.device, win::kIoctlScsiPassThroughDirect,
                                           &pending.block, sizeof pending.block, &pending.block,
                                           sizeof pending.block, returned);
  const uint32_t error = ok ? 0 : storage_.GetLastError();
  const DWORD elapsed = ::GetTickCount() - started;

  uint8_t flags = 0;
  void* postProc = nullptr;
  bool tell = false;
  {
    CriticalSectionGuard guard(shared_->lock);
    if (!pending.ended) {
      // An aborted request was given back to its owner: nothing of it is written any more.
      pending.ended = true;
      std::erase_if(shared_->pending, [&](const auto& p) { return p.get() == &pending; });
      flags = pending.srb->SRB_Flags;
      postProc = pending.srb->SRB_PostProc;
      const ExecOutcome outcome =
          MapPassThroughResult(*pending.srb, pending.block, ok, error, elapsed);
      ApplyOutcome(outcome, pending.block, pending.data, *pending.srb);
      tell = true;
    }
  }
  if (tell) Notify(flags, postProc, pending.srb);
  bool last = false;
  {
    CriticalSectionGuard guard(shared_->lock);
    last = --shared_->running == 0;
  }
  // The last thing this thread does with the adapter: its destructor may go on from here.
  if (last) ::SetEvent(shared_->idle.Get());
}

uint32_t PassThroughAspiAdapter::Abort(aspi::SrbAbort& srb) {
  uint8_t flags = 0;
  void* postProc = nullptr;
  aspi::SrbExecScsiCmd* aborted = nullptr;
  {
    CriticalSectionGuard guard(shared_->lock);
    auto it = std::find_if(shared_->pending.begin(), shared_->pending.end(), [&](const auto& p) {
      return static_cast<void*>(p->srb) == srb.SRB_ToAbort;
    });
    if (it == shared_->pending.end()) return srb.SRB_Status = aspi::kSsAbortFail;
    // The driver cannot be stopped: its thread finishes on the adapter's copy and then drops it.
    std::shared_ptr<Pending> pending = *it;
    shared_->pending.erase(it);
    pending->ended = true;
    aborted = pending->srb;
    flags = aborted->SRB_Flags;
    postProc = aborted->SRB_PostProc;
    static_cast<volatile uint8_t&>(aborted->SRB_Status) = aspi::kSsAborted;
  }
  Notify(flags, postProc, aborted);
  return srb.SRB_Status = aspi::kSsComp;
}

}  // namespace fwu::stand_in
