#include "firmware/firmware_image.h"

#include <new>

#include "firmware/bank_kernels.h"

namespace fwu {

std::unique_ptr<uint8_t[]> AllocateWorkingBuffer(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

RebuiltBank RebuildBank(int bank) {
  return RebuildBank(bank, EmbeddedFirmwareImage(), blockPermutation);
}

RebuiltBank RebuildBank(int bank, const FirmwareImage& image, const BlockPermutation& permutation,
                        WorkingBufferAllocator allocate) {
  RebuiltBank result;
  if (bank < 0 || bank >= kBankCount) {
    result.outcome = RebuildOutcome::kBankOutOfRange;
    return result;
  }
  if (image.bankImages.size() < kBankImagesBytes ||
      image.bankColumnSums.size() < size_t{kBankCount} * kColumnSumsPerBank) {
    result.outcome = RebuildOutcome::kImageIncomplete;
    return result;
  }

  std::unique_ptr<uint8_t[]> working = allocate(kWorkingBufferBytes);
  if (!working) {
    result.outcome = RebuildOutcome::kNoMemory;
    return result;
  }

  // The permutation as the worker holds it: 256 signed 32-bit entries, filled for every run.
  std::array<int32_t, kBlockBytes> table{};
  for (uint32_t i = 0; i < kBlockBytes; ++i) table[i] = permutation[i];

  const auto base = static_cast<size_t>(bank) << 17;
  const BankKernel kernel = FastestBankKernel();
  RebuildBlocksWith(kernel, image.bankImages.data() + base, table, working.get());
  result.columnSums = SumColumnsWith(kernel, working.get());

  const uint32_t* expected = image.bankColumnSums.data() + bank * kColumnSumsPerBank;
  for (int c = 0; c < kColumnCount; ++c) {
    if (result.columnSums[c] != expected[c]) {
      result.outcome = RebuildOutcome::kColumnSumMismatch;
      result.mismatchColumn = c;
      return result;
    }
  }
  result.outcome = RebuildOutcome::kRebuilt;
  result.workingBuffer = std::move(working);
  return result;
}

}  // namespace fwu
