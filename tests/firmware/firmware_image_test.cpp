#include "firmware/firmware_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "tools/firmware_set/firmware_set.h"
#include "tools/firmware_set/standin_generator.h"

namespace fwu {
namespace {

// A firmware set of our own whose plain banks are known, held as an image the rebuild can read.
class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = tools::MakeStandInPlainBanks(0xC0FFEE);
    std::string error;
    ASSERT_TRUE(tools::PackBanks(plain_, tools::MakeSeededPermutation(0xC0FFEE), set_, error))
        << error;
    stored_ = set_.bankImages;
    for (int b = 0; b < kBankCount; ++b)
      for (int c = 0; c < kColumnCount; ++c)
        sums_[b * kColumnSumsPerBank + c] = set_.columnSums[b][c];
  }

  FirmwareImage Image() const { return {stored_, sums_, kBankChunkCounts}; }
  RebuiltBank Rebuild(int bank) const { return RebuildBank(bank, Image(), set_.blockPermutation); }

  // The stored position (offset into bankImages) of rebuilt position `k` of `bank`.
  size_t StoredOffset(int bank, uint32_t k) const {
    return bank * kBankBytes + (k & ~0xFFu) + set_.blockPermutation[k & 0xFF];
  }

  std::array<std::vector<uint8_t>, kBankCount> plain_;
  tools::FirmwareSet set_;
  std::vector<uint8_t> stored_;
  std::array<uint32_t, kBankCount * kColumnSumsPerBank> sums_{};
};

TEST_F(RebuildTest, EveryBankRebuildsToItsPlainBytesAndPasses) {
  for (int bank = 0; bank < kBankCount; ++bank) {
    SCOPED_TRACE(bank);
    const RebuiltBank rebuilt = Rebuild(bank);
    ASSERT_TRUE(rebuilt.Ok());
    EXPECT_EQ(rebuilt.mismatchColumn, -1);
    ASSERT_EQ(rebuilt.Bank().size(), kBankBytes);
    EXPECT_TRUE(std::equal(rebuilt.Bank().begin(), rebuilt.Bank().end(), plain_[bank].begin()));
  }
}

TEST_F(RebuildTest, EntryNamesTheStoredPositionOfEachRebuiltPosition) {
  // Direction of the table: rebuilt[s + i] = stored[s + permutation[i]], block by block.
  const RebuiltBank rebuilt = Rebuild(2);
  ASSERT_TRUE(rebuilt.Ok());
  for (const uint32_t k : {0u, 1u, 255u, 256u, 4097u, kBankBytes - 1}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rebuilt.Bank()[k],
              stored_[2 * kBankBytes + (k & ~0xFFu) + set_.blockPermutation[k & 0xFF]]);
  }
}

TEST_F(RebuildTest, LastBankComesFromTheLastBytesAndTheLastRow) {
  // Only bank 3's part of the image and row 3 of the sums are left intact.
  std::fill(stored_.begin(), stored_.begin() + 3 * kBankBytes, uint8_t{0x5A});
  std::fill(sums_.begin(), sums_.begin() + 3 * kColumnSumsPerBank, 0u);
  const RebuiltBank rebuilt = Rebuild(3);
  ASSERT_TRUE(rebuilt.Ok());
  EXPECT_TRUE(std::equal(rebuilt.Bank().begin(), rebuilt.Bank().end(), plain_[3].begin()));
}

TEST_F(RebuildTest, OneChangedByteFailsInTheColumnOfItsRebuiltPosition) {
  struct Case {
    int bank;
    uint32_t rebuiltPosition;
  };
  // First and last byte, both sides of a block boundary, the short last row, a long column.
  const Case cases[] = {{0, 0},
                        {1, 255},
                        {1, 256},
                        {2, 65536 + 77},
                        {3, 131065},
                        {3, 131066},
                        {0, kBankBytes - 1},
                        {2, 13 * 5000 + 12}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.rebuiltPosition);
    const size_t offset = StoredOffset(test.bank, test.rebuiltPosition);
    stored_[offset] ^= 0x01;
    const RebuiltBank rebuilt = Rebuild(test.bank);
    stored_[offset] ^= 0x01;

    EXPECT_EQ(rebuilt.outcome, RebuildOutcome::kColumnSumMismatch);
    EXPECT_EQ(rebuilt.mismatchColumn, static_cast<int>(test.rebuiltPosition % 13));
    EXPECT_EQ(rebuilt.workingBuffer, nullptr);
    int differing = 0;
    for (int c = 0; c < kColumnCount; ++c)
      differing += rebuilt.columnSums[c] != set_.columnSums[test.bank][c];
    EXPECT_EQ(differing, 1);
  }
}

TEST_F(RebuildTest, ReportsTheFirstDifferingColumnInColumnOrder) {
  // Bank order meets column 9 first (position 9), column order meets column 4 first.
  stored_[StoredOffset(1, 9)] ^= 0x80;
  stored_[StoredOffset(1, 13 * 100 + 4)] ^= 0x80;
  const RebuiltBank rebuilt = Rebuild(1);
  EXPECT_EQ(rebuilt.outcome, RebuildOutcome::kColumnSumMismatch);
  EXPECT_EQ(rebuilt.mismatchColumn, 4);
}

TEST_F(RebuildTest, ChangesThatKeepEveryColumnSumPassUnnoticed) {
  // The check sees the byte values per column, not their order: these damaged banks pass.
  auto findDifferent = [&](int bank, uint32_t first) {
    uint32_t second = first + 13;
    while (plain_[bank][second] == plain_[bank][first]) second += 13;
    return second;
  };
  {
    SCOPED_TRACE("exchange within one block, same column");
    const uint32_t a = 13 * 3 + 2, b = findDifferent(0, a);
    ASSERT_EQ(a / 256, b / 256);
    std::swap(stored_[StoredOffset(0, a)], stored_[StoredOffset(0, b)]);
  }
  {
    SCOPED_TRACE("exchange across blocks, same column");
    const uint32_t a = 300, b = findDifferent(2, a + 13 * 40);
    std::swap(stored_[StoredOffset(2, a)], stored_[StoredOffset(2, b)]);
  }
  {
    SCOPED_TRACE("two changes that cancel");
    uint32_t a = 1000 * 13 + 7, b = 2000 * 13 + 7;
    while (plain_[3][a] == 0xFF) a += 13;
    while (plain_[3][b] == 0x00) b += 13;
    ++stored_[StoredOffset(3, a)];
    --stored_[StoredOffset(3, b)];
  }
  for (const int bank : {0, 2, 3}) {
    SCOPED_TRACE(bank);
    const RebuiltBank rebuilt = Rebuild(bank);
    ASSERT_TRUE(rebuilt.Ok());
    EXPECT_FALSE(std::equal(rebuilt.Bank().begin(), rebuilt.Bank().end(), plain_[bank].begin()));
  }
}

TEST_F(RebuildTest, UnusedEntriesOfTheSumRowTakeNoPart) {
  for (int b = 0; b < kBankCount; ++b)
    for (int e = kColumnCount; e < kColumnSumsPerBank; ++e)
      sums_[b * kColumnSumsPerBank + e] = 0xFFFFFFFFu;
  for (int bank = 0; bank < kBankCount; ++bank) EXPECT_TRUE(Rebuild(bank).Ok()) << bank;
}

TEST_F(RebuildTest, ExpectedSumThatDiffersFails) {
  sums_[2 * kColumnSumsPerBank + 12] += 1;
  const RebuiltBank rebuilt = Rebuild(2);
  EXPECT_EQ(rebuilt.outcome, RebuildOutcome::kColumnSumMismatch);
  EXPECT_EQ(rebuilt.mismatchColumn, 12);
  EXPECT_TRUE(Rebuild(1).Ok());
}

// Allocators for the rebuild, watched by the tests.
size_t allocations = 0;
size_t lastRequest = 0;
std::unique_ptr<uint8_t[]> CountingAllocator(size_t bytes) {
  ++allocations;
  lastRequest = bytes;
  return AllocateWorkingBuffer(bytes);
}
std::unique_ptr<uint8_t[]> FailingAllocator(size_t bytes) {
  ++allocations;
  lastRequest = bytes;
  return nullptr;
}

TEST_F(RebuildTest, WorkingBufferHoldsOneBankAndSixteenBytes) {
  allocations = 0;
  EXPECT_TRUE(RebuildBank(0, Image(), set_.blockPermutation, CountingAllocator).Ok());
  EXPECT_EQ(allocations, 1u);
  EXPECT_EQ(lastRequest, 131088u);
}

TEST_F(RebuildTest, FailedAllocationIsAFailure) {
  allocations = 0;
  const RebuiltBank rebuilt = RebuildBank(1, Image(), set_.blockPermutation, FailingAllocator);
  EXPECT_EQ(rebuilt.outcome, RebuildOutcome::kNoMemory);
  EXPECT_FALSE(rebuilt.Ok());
  EXPECT_TRUE(rebuilt.Bank().empty());
}

TEST_F(RebuildTest, BankOutsideZeroToThreeNeverReachesTheRebuild) {
  for (const int bank : {-1, 4, 5, 1 << 16}) {
    SCOPED_TRACE(bank);
    allocations = 0;
    const RebuiltBank rebuilt =
        RebuildBank(bank, Image(), set_.blockPermutation, CountingAllocator);
    EXPECT_EQ(rebuilt.outcome, RebuildOutcome::kBankOutOfRange);
    EXPECT_EQ(allocations, 0u);
  }
}

TEST_F(RebuildTest, ShortImageTablesAreRefused) {
  const std::span<const uint8_t> shortImages(stored_.data(), kBankImagesBytes - 1);
  const std::span<const uint32_t> shortSums(sums_.data(), sums_.size() - 1);
  EXPECT_EQ(RebuildBank(0, {shortImages, sums_, kBankChunkCounts}, set_.blockPermutation).outcome,
            RebuildOutcome::kImageIncomplete);
  EXPECT_EQ(RebuildBank(0, {stored_, shortSums, kBankChunkCounts}, set_.blockPermutation).outcome,
            RebuildOutcome::kImageIncomplete);
}

// The data the build embedded, whether stand-ins or a packed set.
TEST(EmbeddedFirmware, HasTheShapesOfTheImageAndPassesItsOwnCheck) {
  const FirmwareImage& image = EmbeddedFirmwareImage();
  EXPECT_EQ(image.bankImages.size(), 4u * 131072u);
  EXPECT_EQ(image.bankColumnSums.size(), 4u * 16u);
  ASSERT_EQ(image.bankChunkCounts.size(), 4u);
  for (const uint32_t count : image.bankChunkCounts) EXPECT_EQ(count, 4u);
  EXPECT_TRUE(IsPermutation(blockPermutation));
  for (int bank = 0; bank < kBankCount; ++bank) {
    SCOPED_TRACE(bank);
    const RebuiltBank rebuilt = RebuildBank(bank);
    ASSERT_TRUE(rebuilt.Ok());
    for (int c = 0; c < kColumnCount; ++c)
      EXPECT_EQ(rebuilt.columnSums[c], image.bankColumnSums[bank * 16 + c]);
  }
}

TEST(EmbeddedFirmware, StandInBuildSaysSo) {
  // A stand-in set carries its tag at the start of every plain bank; a packed set never claims
  // to be a stand-in.
  const RebuiltBank rebuilt = RebuildBank(0);
  ASSERT_TRUE(rebuilt.Ok());
  const std::string_view start(reinterpret_cast<const char*>(rebuilt.Bank().data()), 21);
  EXPECT_EQ(kFirmwareIsStandIn, start == "FWU STAND-IN FIRMWARE");
  if (kFirmwareIsStandIn) {
    EXPECT_NE(std::string_view(kFirmwareOrigin).find("stand-in"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace fwu
