#include "hosts/sim/sim_firmware_update.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "firmware/bank_tables.h"
#include "firmware/firmware_image.h"

namespace fwu::sim {

namespace {

constexpr uint8_t kPageCode = 0x88;
constexpr uint8_t kFunctionPrepare = 0xF0;
constexpr uint8_t kFunctionTransfer = 0xC0;
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kDataPageBytes = kHeaderBytes + kChunkBytes;

// Additional sense codes of a refused page.
constexpr uint8_t kInvalidFieldInParameterList = 0x26;
constexpr uint8_t kParameterValueInvalid = 0x02;  // ASCQ under 26h
constexpr uint8_t kCommandSequenceError = 0x2C;

constexpr uint32_t kCommandMs = 2;

CommandResult Accepted(uint32_t length) {
  CommandResult result;
  result.durationMs = kCommandMs + length / 1024;
  return result;
}

}  // namespace

SimFirmwareUpdate::SimFirmwareUpdate(std::vector<KnownFirmware> known)
    : known_(std::move(known)), received_(kBankBytes, 0) {}

std::vector<KnownFirmware> SimFirmwareUpdate::EmbeddedBanks() {
  std::vector<KnownFirmware> banks;
  for (int b = 0; b < kBankCount; ++b) {
    const RebuiltBank rebuilt = RebuildBank(b);
    if (!rebuilt.Ok()) continue;  // a damaged bank is one the drive does not know
    banks.push_back({std::vector<uint8_t>(rebuilt.Bank().begin(), rebuilt.Bank().end()),
                     std::string(bankVersions[b])});
  }
  return banks;
}

void SimFirmwareUpdate::Install(SimDrive& drive) {
  drive.SetUpdatePageHandler([this](SimDrive& target, const uint8_t* page, uint32_t length) {
    return HandlePage(target, page, length);
  });
}

void SimFirmwareUpdate::PowerOn() {
  stage_ = Stage::kIdle;
  chunks_ = 0;
  std::fill(received_.begin(), received_.end(), uint8_t{0});
}

void SimFirmwareUpdate::Restore(Stage stage, uint32_t chunks,
                                const std::vector<uint8_t>& received) {
  const bool fits = received.size() == kBankBytes && chunks <= kChunksPerBank &&
                    ((stage == Stage::kReceiving) == (chunks > 0));
  if (!fits) {
    PowerOn();
    return;
  }
  stage_ = stage;
  chunks_ = chunks;
  received_ = received;
}

CommandResult SimFirmwareUpdate::Reject(uint8_t asc, uint8_t ascq, std::string why) {
  stage_ = Stage::kIdle;
  chunks_ = 0;
  rejection_ = std::move(why);
  CommandResult result;
  result.status = kScsiCheckCondition;
  result.sense[0] = 0x70;  // current error, fixed format
  result.sense[2] = kSenseIllegalRequest;
  result.sense[7] = static_cast<uint8_t>(kSenseBytes - 8);
  result.sense[12] = asc;
  result.sense[13] = ascq;
  result.senseLength = static_cast<uint32_t>(kSenseBytes);
  result.durationMs = kCommandMs;
  return result;
}

CommandResult SimFirmwareUpdate::HandlePage(SimDrive& drive, const uint8_t* page, uint32_t length) {
  if (refusedChunk_ != 0 && length == kDataPageBytes && page[5] == kFunctionTransfer &&
      page[6] == refusedChunk_) {
    CommandResult result;
    result.status = kScsiCheckCondition;
    result.sense[0] = 0x70;  // current error, fixed format
    result.sense[2] = kSenseHardwareError;
    result.sense[7] = static_cast<uint8_t>(kSenseBytes - 8);
    result.sense[12] = kRefusedPageAsc;
    result.senseLength = static_cast<uint32_t>(kSenseBytes);
    result.durationMs = kCommandMs;
    return result;
  }
  if (length < kHeaderBytes || page[0] != kPageCode || page[1] != 0 || page[4] != 0 ||
      page[7] != 0 || ((uint32_t{page[2]} << 8) | page[3]) + 4 != length)
    return Reject(kInvalidFieldInParameterList, 0, "page header");
  const uint8_t function = page[5];
  const uint8_t argument = page[6];

  if (function == kFunctionPrepare) {
    if (length != kHeaderBytes) return Reject(kInvalidFieldInParameterList, 0, "prepare length");
    if (argument == 0x00) {  // begins a transfer, whatever came before
      stage_ = Stage::kPrepared;
      chunks_ = 0;
      std::fill(received_.begin(), received_.end(), uint8_t{0});
      return Accepted(length);
    }
    if (argument == 0xFF) {
      if (stage_ != Stage::kPrepared)
        return Reject(kCommandSequenceError, 0, "second prepare page out of order");
      stage_ = Stage::kReady;
      return Accepted(length);
    }
    return Reject(kInvalidFieldInParameterList, 0, "prepare argument");
  }
  if (function != kFunctionTransfer) return Reject(kInvalidFieldInParameterList, 0, "function");

  if (length == kDataPageBytes) {
    if (stage_ != Stage::kReady && stage_ != Stage::kReceiving)
      return Reject(kCommandSequenceError, 0, "data page before the prepare pages");
    if (argument != chunks_ + 1 || chunks_ >= kChunksPerBank)
      return Reject(kCommandSequenceError, 0,
                    "chunk " + std::to_string(argument) + " where " + std::to_string(chunks_ + 1) +
                        " was due");
    std::memcpy(received_.data() + chunks_ * kChunkBytes, page + kHeaderBytes, kChunkBytes);
    ++chunks_;
    stage_ = Stage::kReceiving;
    return Accepted(length);
  }
  if (length != kHeaderBytes) return Reject(kInvalidFieldInParameterList, 0, "transfer length");
  if (argument != 0x00) return Reject(kInvalidFieldInParameterList, 0, "closing argument");
  if (stage_ != Stage::kReceiving || chunks_ != kChunksPerBank)
    return Reject(kCommandSequenceError, 0,
                  "closing page after " + std::to_string(chunks_) + " of 4 chunks");

  const auto match = std::find_if(known_.begin(), known_.end(),
                                  [this](const KnownFirmware& k) { return k.bank == received_; });
  if (match == known_.end())
    return Reject(kInvalidFieldInParameterList, kParameterValueInvalid, "unknown firmware image");
  installedBank_ = received_;
  ++installed_;
  stage_ = Stage::kIdle;
  chunks_ = 0;
  drive.MutableIdentity().revision = match->revision;
  return Accepted(length);
}

}  // namespace fwu::sim
