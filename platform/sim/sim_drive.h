// A stand-in for the optical drive: answers CDBs as the drive does, keeps a log of every command
// it received, and can be told to fail. Plain C++ with no OS calls, so that it also builds into
// the Windows stand-in ASPI layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fwu::sim {

// Direction as the host declared it for the command.
enum class DataDirection { kNone, kIn, kOut, kUnspecified };

// SCSI status bytes.
inline constexpr uint8_t kScsiGood = 0x00;
inline constexpr uint8_t kScsiCheckCondition = 0x02;
inline constexpr uint8_t kScsiBusy = 0x08;

// Sense keys.
inline constexpr uint8_t kSenseNoSense = 0x0;
inline constexpr uint8_t kSenseNotReady = 0x2;
inline constexpr uint8_t kSenseMediumError = 0x3;
inline constexpr uint8_t kSenseHardwareError = 0x4;
inline constexpr uint8_t kSenseIllegalRequest = 0x5;
inline constexpr uint8_t kSenseUnitAttention = 0x6;
inline constexpr uint8_t kSenseAbortedCommand = 0xB;

inline constexpr size_t kSenseBytes = 24;  // fixed-format sense data the drive returns
using SenseData = std::array<uint8_t, kSenseBytes>;

struct DriveIdentity {
  uint8_t deviceType = 5;  // INQUIRY byte 0 bits 0-4: CD/DVD
  std::string vendor = "KORVATA ";
  std::string product = "DVD-ROM QK-M4806";
  std::string revision = "1016";
  std::string hardwareCode = "iq";          // bytes 6-7 of the identification answer
  std::string vendorSpecific = "20031024";  // INQUIRY bytes 36-55, space-padded
};

// A programmed failure: commands with this operation code (any when opcode is empty) are let
// through `skip` times, then fail `times` times (-1: for ever).
struct DriveFault {
  enum class Kind {
    kCheckCondition,  // status 02h with the sense below
    kStatus,          // any other SCSI status (for example 08h BUSY), no sense data
    kSilent,          // the command never completes (the host's time-out must end it)
  };
  std::optional<uint8_t> opcode;
  Kind kind = Kind::kCheckCondition;
  uint8_t scsiStatus = kScsiCheckCondition;
  uint8_t senseKey = kSenseHardwareError;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint8_t senseByte19 = 0;
  int skip = 0;
  int times = 1;
};

// One command as the drive received it.
struct CommandRecord {
  std::vector<uint8_t> cdb;
  DataDirection direction = DataDirection::kNone;
  uint32_t transferLength = 0;
  std::vector<uint8_t> dataOut;  // what the host sent (for data-out and unspecified directions)
  std::vector<uint8_t> dataIn;   // what the drive returned
  uint8_t status = kScsiGood;
  SenseData sense{};
  bool completed = true;  // false for a silent command
  uint64_t timeMs = 0;    // virtual time at which it arrived
};

// What one command produced.
struct CommandResult {
  uint8_t status = kScsiGood;
  SenseData sense{};          // all zero unless status is CHECK CONDITION
  uint32_t senseLength = 0;   // valid sense bytes (0 without sense data)
  uint32_t dataInLength = 0;  // bytes the drive put into the buffer
  bool completed = true;      // false: the drive stays silent
  uint32_t durationMs = 1;    // time the drive takes for it
};

// How long the drive takes for its commands where not its own few milliseconds (the time of a
// real drive, for example a firmware page that takes seconds). The first that applies counts:
// the firmware update's pages, then the command's operation code, then every command.
struct CommandTimes {
  std::optional<uint32_t> preparePageMs;   // SEND DIAGNOSTIC page 88h, function F0h
  std::optional<uint32_t> transferPageMs;  // SEND DIAGNOSTIC page 88h, function C0h
  std::map<uint8_t, uint32_t> opcodeMs;
  std::optional<uint32_t> everyMs;
  bool operator==(const CommandTimes&) const = default;
};

class SimDrive {
 public:
  explicit SimDrive(DriveIdentity identity = {});

  // Runs one CDB. `data` holds `transferLength` bytes: sent by the host for data-out commands,
  // filled (up to transferLength) by the drive for data-in commands. `nowMs` is logged.
  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                        uint32_t transferLength, DataDirection direction, uint64_t nowMs);

  // Power-on or reset: UNIT ATTENTION 29h/00h is pending until reported.
  void PowerOn();
  // Medium inserted or removed: UNIT ATTENTION 28h/00h pending until reported.
  void ChangeMedium(bool present);
  bool HasMedium() const { return hasMedium_; }
  // A UNIT ATTENTION waits to be reported.
  bool UnitAttentionPending() const { return pendingUnitAttention_.has_value(); }
  bool MediumRemovalPrevented() const { return preventRemoval_; }

  // What the drive keeps between commands besides its identity and faults: a host that runs the
  // drive in one process after another saves it after each command and restores it before the
  // next.
  struct Condition {
    bool hasMedium = true;
    bool preventRemoval = false;
    std::optional<std::pair<uint8_t, uint8_t>> pendingUnitAttention;  // ASC, ASCQ
    std::vector<uint8_t> diagnosticResult;  // what RECEIVE DIAGNOSTIC RESULTS returns next
    bool operator==(const Condition&) const = default;
  };
  Condition SaveCondition() const {
    return {hasMedium_, preventRemoval_, pendingUnitAttention_, diagnosticResult_};
  }
  void RestoreCondition(Condition condition) {
    hasMedium_ = condition.hasMedium;
    preventRemoval_ = condition.preventRemoval;
    pendingUnitAttention_ = condition.pendingUnitAttention;
    diagnosticResult_ = std::move(condition.diagnosticResult);
  }

  void AddFault(const DriveFault& fault) {
    faults_.push_back(fault);
    faultSeen_.push_back(0);
  }
  void ClearFaults() {
    faults_.clear();
    faultSeen_.clear();
  }
  // Commands that matched fault `index` so far (let through or failed).
  int FaultMatches(size_t index) const { return index < faultSeen_.size() ? faultSeen_[index] : 0; }
  // Replaces the INQUIRY answer with raw bytes (short or malformed data), as many as given.
  void SetInquiryData(std::vector<uint8_t> data) { inquiryOverride_ = std::move(data); }
  // Replaces the RECEIVE DIAGNOSTIC RESULTS answer of the identification exchange.
  void SetIdentificationAnswer(std::vector<uint8_t> data) {
    identificationOverride_ = std::move(data);
  }

  const DriveIdentity& Identity() const { return identity_; }
  DriveIdentity& MutableIdentity() { return identity_; }
  const std::vector<CommandRecord>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

  // Receives the pages of SEND DIAGNOSTIC page 88h whose function is not the identification (40h):
  // the prepare (F0h) and transfer (C0h) pages of a firmware update. Without a handler such pages
  // are accepted with GOOD. The handler may change the identity (the new revision).
  using UpdatePageHandler =
      std::function<CommandResult(SimDrive& drive, const uint8_t* page, uint32_t length)>;
  void SetUpdatePageHandler(UpdatePageHandler handler) { updateHandler_ = std::move(handler); }

  // Durations in place of the drive's own; silent commands stay silent.
  void SetCommandTimes(CommandTimes times) { times_ = std::move(times); }
  const CommandTimes& Times() const { return times_; }

  // Called with each command before the drive answers it (tests use it to act mid-command).
  void SetCommandHook(std::function<void(const uint8_t* cdb, size_t length)> hook) {
    hook_ = std::move(hook);
  }

  // The pattern READ(10) returns: byte `offset` of logical block `lba`.
  static uint8_t BlockByte(uint32_t lba, uint32_t offset);

  static constexpr uint32_t kBlockSize = 2048;
  static constexpr uint32_t kMediumBlocks = 2'295'104;  // a single-layer disc
  static constexpr size_t kInquiryDataSize = 96;
  static constexpr size_t kIdentificationAnswerSize = 16;

 private:
  CommandResult Run(const uint8_t* cdb, size_t cdbLength, uint8_t* data, uint32_t transferLength,
                    DataDirection direction);
  CommandResult CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t byte19 = 0) const;
  const DriveFault* TakeFault(uint8_t opcode);
  CommandResult Inquiry(const uint8_t* cdb, size_t cdbLength, uint8_t* data, uint32_t available);
  CommandResult Read10(const uint8_t* cdb, size_t cdbLength, uint8_t* data, uint32_t available);
  CommandResult StartStopUnit(const uint8_t* cdb, size_t cdbLength);
  CommandResult SendDiagnostic(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                               uint32_t available);
  CommandResult ReceiveDiagnosticResults(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                         uint32_t available);
  std::vector<uint8_t> StandardInquiryData() const;

  DriveIdentity identity_;
  bool hasMedium_ = true;
  bool preventRemoval_ = false;
  std::optional<std::pair<uint8_t, uint8_t>> pendingUnitAttention_;
  std::vector<DriveFault> faults_;
  std::vector<int> faultSeen_;
  std::optional<std::vector<uint8_t>> inquiryOverride_;
  std::optional<std::vector<uint8_t>> identificationOverride_;
  std::vector<uint8_t> diagnosticResult_;  // what RECEIVE DIAGNOSTIC RESULTS returns next
  std::vector<CommandRecord> log_;
  std::function<void(const uint8_t*, size_t)> hook_;
  UpdatePageHandler updateHandler_;
  CommandTimes times_;
};

}  // namespace fwu::sim
