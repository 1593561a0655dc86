// The status and sense texts: the table lookups and compositions from any status, adapter,
// target and sense bytes, then both transports' error texts over a scripted ASPI layer and a
// scripted storage driver that answer every request as the input says.
//
// Input, from its front:
//   texts       request status, host adapter status, target status, pass-through SCSI status,
//               a 32-bit system error code, a command name (a length byte, at most 40, and the
//               characters), sense bytes (a length byte, at most 32, and the bytes), then up to
//               3 message records of 65 bytes each (a count byte first)
//   commands    until the input ends, at most 16: one byte, bit 0 the pass-through transport
//               instead of ASPI, bits 1-2 the command (TEST UNIT READY, START STOP UNIT,
//               PREVENT ALLOW MEDIUM REMOVAL, INQUIRY of 44 bytes); its requests' answers follow
//   ASPI answer a mode byte: low 3 bits 0, 6, 7 the request ends at once (6: the block's status
//               left unset, the call's result alone says it), 1 it ends at the first wait, 2 it
//               never ends, 3 no event, 4 and 5 no memory for the block or the staging area; bit
//               3: an abort ends it; then the status, adapter status, target status and the
//               sense bytes (a length byte, at most 14, and the bytes)
//   device      a byte: 0 modulo 8 the device cannot be opened, with the next byte as the error;
//   answer      then a byte: 0 modulo 8 the request is refused, with the next byte as the error;
//               then the SCSI status and the sense bytes (a length byte, at most 24, and the bytes)
//
// Checked: every text is printable; fallback texts name their code; the check-condition detail
// shows ASC, ASCQ and byte 19 of the sense bytes given (00 beyond them); an ASPI text begins with
// its command name and shows the warning box exactly when its status has no detail of its own; a
// transport's error text and sense codes are those of the last request the layer or driver
// answered, composed from what it delivered; no event or memory block is left with the layer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/aspi_transport.h"
#include "drive/drive_access.h"
#include "drive/message_table.h"
#include "drive/pass_through_transport.h"
#include "drive/request_block.h"
#include "drive/status_texts.h"
#include "fuzz_input.h"
#include "hosts/sim/sim_machine.h"
#include "platform/aspi_defs.h"
#include "platform/aspi_layer.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"
#include "platform/storage_devices.h"

namespace fwu::fuzz {
namespace {

constexpr int kMaxCommands = 16;
constexpr uint8_t kInquiryLength = 44;
constexpr sim::VirtualScheduler::Millis kPollQuantumMs = 1000;

void CheckPrintable(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK((byte >= 0x20 && byte < 0x7F) || c == '\r' || c == '\n',
               "a text holds a byte that is not printable");
  }
}

std::string Hex2(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

uint8_t SenseAt(std::span<const uint8_t> sense, size_t index) {
  return index < sense.size() ? sense[index] : 0;
}

// A table text, or the fallback that names the code.
void CheckLookup(const std::string& text, MessageTable table, uint8_t code, const char* fallback) {
  CheckPrintable(text);
  const MessageRecord* record = FindMessage(table, code);
  if (record != nullptr && record->code != 0) {
    FUZZ_CHECK(text == RecordText(*record), "a listed code does not get its table text");
  } else {
    FUZZ_CHECK(text == fallback + Hex2(code), "an unlisted code does not get its fallback text");
  }
}

void CheckTexts(FuzzInput& input, sim::SimSystemServices& system) {
  const uint8_t status = input.Byte();
  const uint8_t adapter = input.Byte();
  const uint8_t target = input.Byte();
  const uint8_t passThroughStatus = input.Byte();
  const uint32_t code = input.Dword();
  const std::string name = input.CountedText(40);
  const std::vector<uint8_t> sense = input.CountedBytes(32);

  CheckLookup(HostAdapterStatusText(adapter), kHostAdapterStatusTable, adapter,
              "Unknown Ha status:");
  CheckLookup(TargetStatusText(kAspiTargetStatusTable, target), kAspiTargetStatusTable, target,
              "Unknown Target status:");
  CheckLookup(TargetStatusText(kPassThroughTargetStatusTable, passThroughStatus),
              kPassThroughTargetStatusTable, passThroughStatus, "Unknown Target status:");
  const std::string requestText = RequestStatusText(status);
  CheckPrintable(requestText);
  FUZZ_CHECK(!requestText.empty(), "a request status without a text");

  const std::string detail = CheckConditionDetail(sense);
  FUZZ_CHECK(detail == " " + Hex2(SenseAt(sense, 12)) + "-" + Hex2(SenseAt(sense, 13)) + " (" +
                           Hex2(SenseAt(sense, 19)) + ")",
             "the check-condition detail does not show ASC, ASCQ and byte 19");

  const AspiRequestOutcome outcome{status, adapter, target, sense};
  const std::string aspiText = AspiErrorText(name, outcome);
  const std::string prefix = name + " Status : ";
  FUZZ_CHECK(aspiText.compare(0, prefix.size(), prefix) == 0 && aspiText.size() > prefix.size(),
             "an ASPI text does not begin with its command name and end with a detail");
  CheckPrintable(aspiText.substr(prefix.size()));
  const size_t boxes = system.MessageBoxes().size();
  FUZZ_CHECK(ComposeAspiErrorText(system, name, outcome) == aspiText,
             "the composed ASPI text is not the ASPI text");
  const bool boxed = system.MessageBoxes().size() == boxes + 1;
  FUZZ_CHECK(boxed == NeedsAspiWarningBox(status) && system.MessageBoxes().size() <= boxes + 1,
             "the warning box is not shown exactly for a status without a detail");
  if (boxed) {
    FUZZ_CHECK(system.MessageBoxes().back().text == "Aspi Error : " + requestText,
               "the warning box does not name the request status");
  }

  const std::string passThroughText = ComposePassThroughErrorText(passThroughStatus, sense);
  CheckPrintable(passThroughText);
  if (passThroughStatus == 0x02) {
    FUZZ_CHECK(passThroughText == detail, "a pass-through check condition is not its detail");
  } else {
    FUZZ_CHECK(!passThroughText.empty() && passThroughText[0] != ' ',
               "a pass-through status text is empty or begins like a detail");
  }

  const std::string decimal = std::to_string(static_cast<int32_t>(code));
  for (const std::string& text : {SystemErrorText(system, code), HandleErrorText(system, code),
                                  RequestRefusedText(system, code)}) {
    FUZZ_CHECK(!text.empty(), "a system error text is empty");
    CheckPrintable(text);
  }
  FUZZ_CHECK(HandleErrorText(system, code).find(decimal) != std::string::npos &&
                 RequestRefusedText(system, code).find(decimal) != std::string::npos,
             "a device error text does not name its code");

  // Records of any bytes, without a terminator: the walk stays inside the table and a text
  // never runs past its field.
  std::vector<MessageRecord> records(input.Byte() % 4);
  for (MessageRecord& record : records) {
    const std::vector<uint8_t> bytes = input.Bytes(sizeof(MessageRecord));
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(&record));
    const std::string text = RecordText(record);
    FUZZ_CHECK(text.size() < kMessageTextSize + 1 && text.find('\0') == std::string::npos &&
                   text.compare(0, text.size(), record.text, text.size()) == 0,
               "a record's text runs past its field or its first NUL");
  }
  const MessageRecord* found = FindMessage(records, status);
  if (found != nullptr) {
    FUZZ_CHECK(found >= records.data() && found < records.data() + records.size(),
               "a table walk left its table");
    FUZZ_CHECK(found->code == status || found->code == 0, "a table walk stopped at another code");
  }
}

// What one request's answer delivered, as the transport must have kept it.
struct Delivered {
  bool answered = false;  // the last request reached the layer or driver and came back
  bool refusedEarly = false;
  uint8_t expectedStatus = 0;
  uint8_t hostAdapterStatus = 0;
  uint8_t targetStatus = 0;
  std::array<uint8_t, 24> sense{};
  std::optional<std::string> expectedText;  // pass-through: the text the answer must give
};

// An ASPI layer whose every request ends as the input says.
class ScriptedAspiLayer : public AspiLayer {
 public:
  ScriptedAspiLayer(FuzzInput& input, const sim::SimSystemServices& system)
      : input_(input), system_(system) {}

  bool LoadLibrary() override { return true; }
  bool ResolveGetSupportInfo() override { return true; }
  bool ResolveSendCommand() override { return true; }
  void FreeLibrary() override {}
  uint32_t GetASPI32SupportInfo() override { return (uint32_t{aspi::kSsComp} << 8) | 1; }

  uint32_t SendASPI32Command(void* requestBlock) override {
    auto* header = static_cast<aspi::SrbHeader*>(requestBlock);
    if (header->SRB_Cmd == aspi::kScAbortSrb) {
      if (pending_ != nullptr && abortEnds_) {
        pending_->SRB_Status = aspi::kSsAborted;
        Signal();
        delivered_.answered = true;
      }
      return aspi::kSsComp;
    }
    if (header->SRB_Cmd != aspi::kScExecScsiCmd) return header->SRB_Status = aspi::kSsInvalidCmd;
    auto* srb = static_cast<aspi::SrbExecScsiCmd*>(requestBlock);
    event_ = reinterpret_cast<Handle>(srb->SRB_PostProc);
    status_ = input_.Byte();
    srb->SRB_HaStat = input_.Byte();
    srb->SRB_TargStat = input_.Byte();
    const std::vector<uint8_t> sense = input_.CountedBytes(aspi::kSenseLen);
    std::copy(sense.begin(), sense.end(), srb->SenseArea);
    delivered_ = {};
    delivered_.hostAdapterStatus = srb->SRB_HaStat;
    delivered_.targetStatus = srb->SRB_TargStat;
    std::copy_n(srb->SenseArea, aspi::kSenseLen, delivered_.sense.begin());
    switch (mode_) {
      case 1:
      case 2:
        pending_ = srb;
        return aspi::kSsPending;
      case 6:
        delivered_.answered = true;
        return status_;
      default:
        srb->SRB_Status = status_;
        delivered_.answered = status_ != aspi::kSsPending;
        Signal();
        return status_;
    }
  }

  Handle CreateEvent() override {
    const uint8_t plan = input_.Byte();
    mode_ = plan & 7;
    abortEnds_ = (plan & 8) != 0;
    pending_ = nullptr;
    delivered_ = {};
    delivered_.refusedEarly = mode_ >= 3 && mode_ <= 5;
    allocations_ = 0;
    boxesBefore_ = system_.MessageBoxes().size();
    if (mode_ == 3) return kNullHandle;
    const Handle event = nextEvent_++;
    events_[event] = false;
    return event;
  }
  uint32_t WaitForSingleObject(Handle event, uint32_t) override {
    if (mode_ == 1 && pending_ != nullptr && event == event_) {
      pending_->SRB_Status = status_;
      pending_ = nullptr;
      delivered_.answered = true;
      Signal();
    }
    const auto it = events_.find(event);
    if (it == events_.end() || !it->second) return win::kWaitTimeout;
    it->second = false;
    return win::kWaitObject0;
  }
  bool ResetEvent(Handle event) override { return events_.count(event) == 1; }
  bool CloseHandle(Handle event) override { return events_.erase(event) == 1; }

  void* GlobalAllocLocked(size_t size) override {
    ++allocations_;
    if ((mode_ == 4 && allocations_ == 1) || (mode_ == 5 && allocations_ == 2)) return nullptr;
    auto block = std::make_unique<uint8_t[]>(size);
    void* address = block.get();
    blocks_[address] = std::move(block);
    return address;
  }
  void GlobalUnlockFree(void* pointer) override {
    FUZZ_CHECK(blocks_.erase(pointer) == 1, "a block was released twice or never allocated");
    if (pending_ == pointer) pending_ = nullptr;
  }
  bool PumpOneMessage() override { return false; }
  bool WaitForMessage(uint32_t /*milliseconds*/) override { return false; }

  const Delivered& Last() const { return delivered_; }
  // Message boxes shown before the last request.
  size_t BoxesBefore() const { return boxesBefore_; }
  // Before each command: a command that never reaches the layer has no answer.
  void Forget() { delivered_ = {}; }
  size_t LiveEvents() const { return events_.size(); }
  size_t LiveBlocks() const { return blocks_.size(); }

 private:
  void Signal() {
    if (events_.count(event_) == 1) events_[event_] = true;
  }

  FuzzInput& input_;
  const sim::SimSystemServices& system_;
  size_t boxesBefore_ = 0;
  int mode_ = 0;
  bool abortEnds_ = false;
  int allocations_ = 0;
  uint8_t status_ = 0;
  Handle event_ = kNullHandle;
  aspi::SrbExecScsiCmd* pending_ = nullptr;
  Delivered delivered_;
  std::map<Handle, bool> events_;
  Handle nextEvent_ = 0x6000;
  std::map<void*, std::unique_ptr<uint8_t[]>> blocks_;
};

// A storage driver with one CD-ROM letter whose every request ends as the input says.
class ScriptedStorage : public StorageDevices {
 public:
  ScriptedStorage(FuzzInput& input, sim::SimSystemServices& system)
      : input_(input), system_(system) {}

  uint32_t GetDriveType(const char*) override { return win::kDriveCdrom; }
  Handle CreateFile(const char*, uint32_t, uint32_t, uint32_t, uint32_t) override {
    delivered_ = {};
    if (input_.Byte() % 8 == 0) {
      error_ = input_.Byte();
      delivered_.answered = true;
      delivered_.expectedStatus = status::kFailure;
      delivered_.expectedText = HandleErrorText(system_, error_);
      return kInvalidHandleValue;
    }
    ++openHandles_;
    return 0x4000;
  }
  bool DeviceIoControl(Handle, uint32_t controlCode, void* inBuffer, uint32_t, void* outBuffer,
                       uint32_t outSize, uint32_t& bytesReturned) override {
    bytesReturned = 0;
    if (controlCode != win::kIoctlScsiPassThroughDirect || outBuffer != inBuffer ||
        outSize < sizeof(ScsiPassThroughDirect)) {
      error_ = win::kErrorInvalidParameter;
      return false;
    }
    delivered_.answered = true;
    if (input_.Byte() % 8 == 0) {
      error_ = input_.Byte();
      delivered_.expectedStatus = status::kFailure;
      delivered_.expectedText = RequestRefusedText(system_, error_);
      return false;
    }
    auto* header = static_cast<ScsiPassThroughDirect*>(outBuffer);
    header->ScsiStatus = input_.Byte();
    const std::vector<uint8_t> sense =
        input_.CountedBytes(std::min<size_t>(header->SenseInfoLength, delivered_.sense.size()));
    if (header->SenseInfoOffset + sense.size() <= outSize) {
      std::copy(sense.begin(), sense.end(),
                static_cast<uint8_t*>(outBuffer) + header->SenseInfoOffset);
    }
    std::copy(sense.begin(), sense.end(), delivered_.sense.begin());
    if (header->ScsiStatus == 0) {
      delivered_.expectedStatus = status::kSuccess;
      delivered_.expectedText = "";
    } else {
      delivered_.expectedStatus = status::kFailure;
      delivered_.expectedText = ComposePassThroughErrorText(header->ScsiStatus, delivered_.sense);
    }
    bytesReturned = sizeof(ScsiPassThroughDirect);
    return true;
  }
  bool CloseHandle(Handle) override {
    --openHandles_;
    return true;
  }
  uint32_t GetLastError() override { return error_; }

  const Delivered& Last() const { return delivered_; }
  void Forget() { delivered_ = {}; }
  int OpenHandles() const { return openHandles_; }

 private:
  FuzzInput& input_;
  sim::SimSystemServices& system_;
  uint32_t error_ = 0;
  int openHandles_ = 0;
  Delivered delivered_;
};

uint8_t RunCommand(DriveTransport& transport, int command, FuzzInput& input) {
  std::array<uint8_t, kInquiryLength> buffer{};
  switch (command) {
    case 0:
      return transport.TestUnitReady();
    case 1: {
      const uint8_t bits = input.Byte();
      return transport.StartStopUnit(bits & 1, (bits >> 1) & 1, (bits >> 2) & 1);
    }
    case 2:
      return transport.PreventAllowMediumRemoval(input.Byte() & 1);
    default: {
      transport.SetDataBuffer(buffer.data(), kInquiryLength);
      const uint8_t result = transport.Inquiry(kInquiryLength);
      transport.SetDataBuffer(nullptr, 0);
      return result;
    }
  }
}

void CheckSenseCodes(const DriveTransport& transport, const std::array<uint8_t, 24>& sense) {
  uint8_t asc = 0;
  uint8_t ascq = 0;
  transport.GetSenseCodes(asc, ascq);
  FUZZ_CHECK(asc == sense[12] && ascq == sense[13],
             "the sense codes are not those of the last request");
}

void CheckAspiCommand(AspiTransport& transport, const ScriptedAspiLayer& layer,
                      const sim::SimSystemServices& system, uint8_t result,
                      size_t abandonedBefore) {
  const Delivered& last = layer.Last();
  if (last.refusedEarly) {
    FUZZ_CHECK(result == status::kDeviceBusy || result == status::kNoMemory,
               "a request without event or memory ended with another status");
    return;
  }
  if (result == status::kSuccess) return;
  // A request that the layer did not end in time delivered nothing.
  Delivered kept = last;
  if (transport.AbandonedRequests() > abandonedBefore) kept = {};
  const std::span<const uint8_t> sense(kept.sense.data(), AspiTransport::kSenseSize);
  const std::string expected = AspiErrorText(
      transport.CommandName(), {result, kept.hostAdapterStatus, kept.targetStatus, sense});
  FUZZ_CHECK(transport.GetErrorText() == expected,
             "an ASPI error text is not composed from the last request's answer");
  CheckPrintable(transport.GetErrorText().substr(transport.CommandName().size()));
  CheckSenseCodes(transport, kept.sense);
  FUZZ_CHECK((system.MessageBoxes().size() > layer.BoxesBefore()) == NeedsAspiWarningBox(result),
             "the warning box is not shown exactly for a status without a detail");
}

void CheckPassThroughCommand(PassThroughTransport& transport, const ScriptedStorage& storage,
                             uint8_t result) {
  const Delivered& last = storage.Last();
  FUZZ_CHECK(storage.OpenHandles() == 0, "a device handle stayed open");
  if (!last.answered || !last.expectedText) return;
  FUZZ_CHECK(result == last.expectedStatus, "a pass-through status is not the driver's answer");
  FUZZ_CHECK(transport.GetErrorText() == *last.expectedText,
             "a pass-through error text is not composed from the last request's answer");
  CheckSenseCodes(transport, last.sense);
}

void Run(FuzzInput& input) {
  sim::VirtualScheduler scheduler(kPollQuantumMs);
  sim::SystemState state;
  state.version = sim::VersionOf(sim::SimOs::kWindows98);
  sim::SimSystemServices system(scheduler, state);
  CheckTexts(input, system);

  ScriptedAspiLayer layer(input, system);
  ScriptedStorage storage(input, system);
  {
    DriveAccess access(system, storage, layer);
    for (int i = 0; i < kMaxCommands && !input.Empty(); ++i) {
      const uint8_t choice = input.Byte();
      const int command = (choice >> 1) & 3;
      layer.Forget();
      storage.Forget();
      if ((choice & 1) != 0) {
        const uint8_t result = RunCommand(access.PassThrough(), command, input);
        CheckPassThroughCommand(access.PassThrough(), storage, result);
      } else {
        const size_t abandoned = access.Aspi().AbandonedRequests();
        const uint8_t result = RunCommand(access.Aspi(), command, input);
        CheckAspiCommand(access.Aspi(), layer, system, result, abandoned);
      }
    }
  }
  FUZZ_CHECK(layer.LiveEvents() == 0, "an event stayed open");
  FUZZ_CHECK(layer.LiveBlocks() == 0, "a memory block stayed allocated");
}

}  // namespace
}  // namespace fwu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fwu::fuzz::FuzzInput input(data, size);
  fwu::fuzz::Run(input);
  return 0;
}
