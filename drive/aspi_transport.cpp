#include "drive/aspi_transport.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "drive/application_name.h"
#include "drive/device_entry.h"
#include "drive/drive_identity.h"
#include "drive/request_staging.h"
#include "drive/status_texts.h"
#include "platform/aspi_layer.h"
#include "platform/system_services.h"
#include "texts.h"

namespace fwu {

#if defined(_WIN32) && !defined(_WIN64)
// The request blocks as the 32-bit ASPI layer reads them.
static_assert(sizeof(aspi::SrbHaInquiry) == 60);
static_assert(offsetof(aspi::SrbHaInquiry, HA_SCSI_ID) == 9);
static_assert(offsetof(aspi::SrbHaInquiry, HA_Unique) == 42);
static_assert(sizeof(aspi::SrbExecScsiCmd) == 80);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_Target) == 8);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_Lun) == 9);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_BufLen) == 12);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_BufPointer) == 16);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_SenseLen) == 20);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_CDBLen) == 21);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_HaStat) == 22);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_TargStat) == 23);
static_assert(offsetof(aspi::SrbExecScsiCmd, SRB_PostProc) == 24);
static_assert(offsetof(aspi::SrbExecScsiCmd, CDBByte) == 48);
static_assert(offsetof(aspi::SrbExecScsiCmd, SenseArea) == 64);
static_assert(sizeof(aspi::SrbAbort) == 12);
static_assert(offsetof(aspi::SrbAbort, SRB_ToAbort) == 8);
#endif

namespace {

// The layer writes the status of a request from its own context; read it afresh every time.
uint8_t StatusOf(const uint8_t& field) {
  return static_cast<const volatile uint8_t&>(field);
}

// SRB_Flags for each direction; completion is always signalled through the event.
constexpr DirectionValues kRequestFlags{aspi::kSrbDirOut | aspi::kSrbEventNotify,
                                        aspi::kSrbDirIn | aspi::kSrbEventNotify,
                                        aspi::kSrbEventNotify};

}  // namespace

AspiTransport::AspiTransport(SystemServices& system, AspiLayer& aspi)
    : DriveTransport(kSenseSize, kEntryCount),
      system_(system),
      aspi_(aspi),
      hostAdapterInquiry_(std::make_unique<aspi::SrbHaInquiry>()) {}

AspiTransport::~AspiTransport() {
  Close();
}

void AspiTransport::ShowOpenMessage(TextId text) {
  // The application's message box: the application's name is its caption.
  system_.MessageBox(std::string(Text(text, system_.GetMultibyteCodePage())),
                     ApplicationName(system_), win::kMbOk);
}

void AspiTransport::Open() {
  errorText.clear();
  commandName.clear();
  hostAdapterCount = 0;

  OsVersionInfo version;
  if (!system_.GetVersionEx(version)) {
    ShowOpenMessage(TextId::AspiCannotGetOsInfo);
    return;
  }
  if (version.platformId != win::kVerPlatformWin32Windows) return;

  if (!aspi_.LoadLibrary()) {
    ShowOpenMessage(TextId::AspiInitializeFail);
  } else {
    libraryLoaded_ = true;
    if (!aspi_.ResolveGetSupportInfo()) {
      ShowOpenMessage(TextId::AspiInitializeFail);
    } else {
      getSupportInfoFound_ = true;
      const uint32_t support = aspi_.GetASPI32SupportInfo();
      if (((support >> 8) & 0xFF) != aspi::kSsComp) {
        ShowOpenMessage(TextId::AspiInitializeFail);
      } else {
        hostAdapterCount = static_cast<int>(support & 0xFF);
        if (!aspi_.ResolveSendCommand()) {
          ShowOpenMessage(TextId::AspiInitializeFail);
        } else {
          sendCommandFound_ = true;
        }
      }
    }
  }

  hostAdapter = 0;
  targetId = 0;
  lun = 0;
  SetDataBuffer(nullptr, 0);
  currentRequest = nullptr;
}

void AspiTransport::Close() {
  if (!libraryLoaded_) return;
  aspi_.FreeLibrary();
  libraryLoaded_ = false;
  getSupportInfoFound_ = false;
  sendCommandFound_ = false;
  // Without the library nothing writes into the memory of unfinished requests any more.
  ReapAbandoned(true);
  unfinishedInquiries_.clear();
}

uint8_t AspiTransport::ScanDevices() {
  if (!Loaded()) return 0;
  int count = 0;
  const int adapters = std::min(hostAdapterCount, kMaxHostAdapters);
  for (int a = 0; a < adapters; ++a) {
    uint8_t ownId = 0;
    if (QueryHostAdapter(static_cast<uint8_t>(a), ownId) != aspi::kSsComp) break;
    for (int t = 0; t < kMaxTargets; ++t) {
      if (t == ownId) continue;
      hostAdapter = static_cast<uint8_t>(a);
      targetId = static_cast<uint8_t>(t);
      lun = 0;
      const ProbeResult probe = ProbeTarget();
      if (probe.status == status::kSuccess && probe.text.size() >= 24 &&
          probe.text.compare(8, 16, kDriveModel) == 0) {
        deviceEntries[count] = AspiDeviceEntry(a, t, probe.text);
        ++count;
      }
    }
  }
  return static_cast<uint8_t>(count);
}

uint8_t AspiTransport::QueryHostAdapter(uint8_t adapter, uint8_t& ownId) {
  aspi::SrbHaInquiry& inquiry = *hostAdapterInquiry_;
  inquiry = aspi::SrbHaInquiry{};
  inquiry.SRB_Cmd = aspi::kScHaInquiry;
  inquiry.SRB_HaId = adapter;
  if (!Loaded()) return status::kFailedInit;

  aspi_.SendASPI32Command(&inquiry);
  const int64_t start = system_.Time();
  for (;;) {
    aspi_.PumpOneMessage();
    const int64_t now = system_.Time();
    if (StatusOf(inquiry.SRB_Status) != aspi::kSsPending) break;
    if (now - start >= kHostAdapterInquiryTimeout) break;
    // The inquiry signals no event: sleep until a message comes or the slice has passed.
    aspi_.WaitForMessage(kWaitSliceMs);
  }
  const uint8_t result = StatusOf(inquiry.SRB_Status);
  if (result == aspi::kSsComp) {
    ownId = inquiry.HA_SCSI_ID;
  } else if (result == aspi::kSsPending) {
    // Still the layer's: keep it and use a fresh block for the next inquiry.
    unfinishedInquiries_.push_back(std::move(hostAdapterInquiry_));
    hostAdapterInquiry_ = std::make_unique<aspi::SrbHaInquiry>();
  }
  return result;
}

AspiTransport::ProbeResult AspiTransport::ProbeTarget() {
  // TEST UNIT READY moves no data; the probe's INQUIRY has a buffer of its own. Both wait no
  // longer than the probe's time-out.
  SetDataBuffer(nullptr, 0);
  ProbeTestUnitReady(kProbeTimeout);

  ProbeBuffer buffer{};
  ProbeResult result;
  result.status = ProbeInquiry(buffer, kProbeTimeout);

  const std::span<const uint8_t> inquiry(buffer.data(), kProbeInquiryLength);
  if (result.status == status::kSuccess && IsListedDeviceType(inquiry)) {
    result.text = IdentificationText(inquiry);
  } else {
    result.text = std::string(kIdentificationMinimumWidth, ' ');
  }
  return result;
}

void AspiTransport::SelectDevice(uint8_t index) {
  hostAdapter = kNoTarget;
  targetId = kNoTarget;
  lun = 0;
  if (index >= kEntryCount) return;
  const std::string& entry = deviceEntries[index];
  // "a:t: ...": single digits, as the scan writes them.
  if (entry.size() < 4 || entry[1] != ':' || entry[3] != ':') return;
  const int adapter = entry[0] - '0';
  const int target = entry[2] - '0';
  if (adapter < 0 || adapter >= kMaxHostAdapters || target < 0 || target >= kMaxTargets) return;
  hostAdapter = static_cast<uint8_t>(adapter);
  targetId = static_cast<uint8_t>(target);
}

bool AspiTransport::Busy(uint8_t adapter, uint8_t target) const {
  return adapter < kMaxHostAdapters && target < kMaxTargets && busy[adapter][target] != 0;
}

uint8_t AspiTransport::RefuseRequest(uint8_t result) {
  errorText = ComposeAspiErrorText(system_, commandName, {result, 0, 0, SenseData()});
  return result;
}

void AspiTransport::ReleaseRequest(Request& request) {
  if (request.srb != nullptr) aspi_.GlobalUnlockFree(request.srb);
  if (request.staging != nullptr) aspi_.GlobalUnlockFree(request.staging);
  if (request.event != kNullHandle) aspi_.CloseHandle(request.event);
  request = Request{};
}

void AspiTransport::ReapAbandoned(bool all) {
  std::erase_if(abandoned_, [&](Request& request) {
    // The layer sets the status, then signals the event; only then is it done with the memory.
    const bool finished = all || (StatusOf(request.srb->SRB_Status) != aspi::kSsPending &&
                                  aspi_.WaitForSingleObject(request.event, 0) == win::kWaitObject0);
    if (finished) ReleaseRequest(request);
    return finished;
  });
}

bool AspiTransport::WithdrawRequest(aspi::SrbExecScsiCmd* srb, Handle event) {
  aspi::SrbAbort abort{};
  abort.SRB_Cmd = aspi::kScAbortSrb;
  abort.SRB_HaId = srb->SRB_HaId;
  abort.SRB_ToAbort = srb;
  aspi_.SendASPI32Command(&abort);
  // The layer sets the status first and signals the event last; only after both is it done
  // with the request's memory.
  const int64_t start = system_.Time();
  bool signalled = false;
  for (;;) {
    if (StatusOf(srb->SRB_Status) != aspi::kSsPending && (signalled || WaitForEvent(event, 0)))
      return true;
    const int64_t left = kAbortWaitSeconds - (system_.Time() - start);
    if (left <= 0) return false;
    if (!signalled) {
      signalled = WaitForEvent(event, left);
    } else {
      // Signalled before its status was set: the status is looked at again after a slice.
      system_.Sleep(kWaitSliceMs);
    }
  }
}

bool AspiTransport::WaitForEvent(Handle event, int64_t secondsLeft) {
  // The calendar second may turn at any moment: a wait of the whole seconds left but one never
  // outlasts the time-out.
  uint32_t milliseconds = 0;
  if (secondsLeft > 1) {
    milliseconds = static_cast<uint32_t>(std::min<int64_t>(secondsLeft - 1, 24 * 3600) * 1000);
  } else if (secondsLeft == 1) {
    milliseconds = kWaitSliceMs;
  }
  const uint32_t woken = aspi_.WaitForSingleObject(event, milliseconds);
  if (woken == win::kWaitObject0) return true;
  // A wait that could not be made still lets the time pass.
  if (woken != win::kWaitTimeout && milliseconds > 0) system_.Sleep(kWaitSliceMs);
  return false;
}

uint8_t AspiTransport::ExecuteRequest(const uint8_t* cdb, int cdbLength, uint32_t timeoutSeconds) {
  // Nothing of an earlier request survives into this one's results, however it ends: a caller
  // that reads the sense codes after a refusal (the unit-attention loop does) must not act on
  // an old 28h/29h, nor show an old failure's text.
  hostAdapterStatus = 0;
  targetStatus = 0;
  ClearSense();
  errorText.clear();
  if (!Loaded()) return status::kFailedInit;
  ReapAbandoned(false);
  // A selection that names no target (an entry not written by a scan) reaches no device.
  if (hostAdapter >= kMaxHostAdapters || targetId >= kMaxTargets) {
    return RefuseRequest(aspi::kSsNoDevice);
  }
  int& mark = busy[hostAdapter][targetId];
  if (mark != 0) return status::kDeviceBusy;
  const BusyMark inUse(mark);

  // Longer transfers than the staging area holds never reach the layer.
  if (dataLength > kStagingCapacity) return RefuseRequest(aspi::kSsBufferTooBig);

  Request request;
  request.event = aspi_.CreateEvent();
  if (request.event == kNullHandle) return status::kDeviceBusy;
  void* srbMemory = aspi_.GlobalAllocLocked(sizeof(aspi::SrbExecScsiCmd));
  if (srbMemory == nullptr) {
    ReleaseRequest(request);
    return status::kNoMemory;
  }
  request.srb = new (srbMemory) aspi::SrbExecScsiCmd{};
  request.staging = static_cast<uint8_t*>(aspi_.GlobalAllocLocked(kStagingSize));
  if (request.staging == nullptr) {
    ReleaseRequest(request);
    return status::kNoMemory;
  }
  aspi::SrbExecScsiCmd& srb = *request.srb;
  currentRequest = request.srb;
  uint8_t* const staging = AlignedPast(request.staging);

  const CallerData caller = RecordedData();
  caller.CopyTo(staging);

  srb.SRB_Cmd = aspi::kScExecScsiCmd;
  srb.SRB_HaId = hostAdapter;
  srb.SRB_Flags = ForDirection(cdb[0], kRequestFlags);
  srb.SRB_Target = targetId;
  srb.SRB_Lun = lun;
  srb.SRB_BufLen = dataLength;
  srb.SRB_BufPointer = staging;
  srb.SRB_SenseLen = aspi::kSenseLen;
  srb.SRB_CDBLen = CopyCdb(srb.CDBByte, cdb, cdbLength);
  srb.SRB_PostProc = reinterpret_cast<void*>(request.event);

  const auto sent = static_cast<uint8_t>(aspi_.SendASPI32Command(&srb) & 0xFF);
  uint8_t result = 0;
  if (sent != aspi::kSsPending) {
    // Ended at once; a layer that left the block's status unset is taken at its word.
    result = StatusOf(srb.SRB_Status);
    if (result == aspi::kSsPending) result = sent;
  } else {
    const int64_t start = system_.Time();
    bool signalled = false;
    for (;;) {
      const int64_t left = static_cast<int64_t>(timeoutSeconds) - (system_.Time() - start);
      if (WaitForEvent(request.event, left)) {
        signalled = true;
        break;
      }
      if (left <= 0) break;
    }
    if (signalled) aspi_.ResetEvent(request.event);
    result = StatusOf(srb.SRB_Status);
  }

  bool layerDone = true;
  if (result == aspi::kSsPending) layerDone = WithdrawRequest(&srb, request.event);

  if (layerDone) {
    hostAdapterStatus = srb.SRB_HaStat;
    targetStatus = srb.SRB_TargStat;
    RecordSense(srb.SenseArea);
    caller.CopyBackFrom(staging);
  }
  // Otherwise the layer may still write into the request: it delivered nothing (the results
  // stay cleared), and its memory stays.

  if (result != status::kSuccess) {
    errorText = ComposeAspiErrorText(system_, commandName,
                                     {result, hostAdapterStatus, targetStatus, SenseData()});
  }

  currentRequest = nullptr;
  if (layerDone) {
    ReleaseRequest(request);
  } else {
    abandoned_.push_back(request);
  }
  return result;
}

}  // namespace fwu
