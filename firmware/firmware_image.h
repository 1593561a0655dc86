// The firmware built into the program and the rebuild of one bank from its stored form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "firmware/bank_layout.h"
#include "firmware_origin.h"  // kFirmwareIsStandIn, generated with the embedded data

namespace fwu {

// Constant firmware data, all indexed by bank 0 to 3.
struct FirmwareImage {
  // kBankCount banks of kBankBytes, contiguous; bank b begins at b << 17; the bytes of every
  // 256-byte block are stored permuted.
  std::span<const uint8_t> bankImages;
  // kBankCount rows of kColumnSumsPerBank; entries 0 to 12 of row b are the expected column sums
  // of rebuilt bank b, entries 13 to 15 are not used.
  std::span<const uint32_t> bankColumnSums;
  // The number of kChunkBytes chunks sent for each bank.
  std::span<const uint32_t> bankChunkCounts;
};

// Each bank is sent whole.
inline constexpr std::array<uint32_t, kBankCount> kBankChunkCounts = {4, 4, 4, 4};
static_assert(kBankChunkCounts[0] * kChunkBytes == kBankBytes);

// The embedded image and its block permutation.
const FirmwareImage& EmbeddedFirmwareImage();
extern const BlockPermutation blockPermutation;

enum class RebuildOutcome {
  kRebuilt,
  kBankOutOfRange,     // the bank number is not 0 to 3
  kImageIncomplete,    // a table of the image is shorter than its layout
  kNoMemory,           // the working buffer could not be allocated
  kColumnSumMismatch,  // a column sum differs from its expected value
};

struct RebuiltBank {
  RebuildOutcome outcome = RebuildOutcome::kBankOutOfRange;
  // The first column, in column order, whose sum differs (kColumnSumMismatch only).
  int mismatchColumn = -1;
  // The sums as computed (valid once the bank has been rebuilt, whatever the outcome).
  ColumnSums columnSums{};
  // kWorkingBufferBytes; the rebuilt bank in the first kBankBytes. Held only when kRebuilt.
  std::unique_ptr<uint8_t[]> workingBuffer;

  bool Ok() const { return outcome == RebuildOutcome::kRebuilt; }
  std::span<const uint8_t> Bank() const {
    return Ok() ? std::span<const uint8_t>(workingBuffer.get(), kBankBytes)
                : std::span<const uint8_t>();
  }
};

// Returns an uninitialised buffer of `bytes`, or null when memory is short.
using WorkingBufferAllocator = std::unique_ptr<uint8_t[]> (*)(size_t bytes);
std::unique_ptr<uint8_t[]> AllocateWorkingBuffer(size_t bytes);

// Rebuilds bank `bank` of the embedded image into a new working buffer and checks its 13 column
// sums. Sends no drive command.
RebuiltBank RebuildBank(int bank);
RebuiltBank RebuildBank(int bank, const FirmwareImage& image, const BlockPermutation& permutation,
                        WorkingBufferAllocator allocate = AllocateWorkingBuffer);

}  // namespace fwu
