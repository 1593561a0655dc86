// The firmware data pipeline: the stand-in generator and the packer's set format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "firmware/firmware_image.h"
#include "tools/firmware_set/command_line.h"
#include "tools/firmware_set/firmware_set.h"
#include "tools/firmware_set/standin_generator.h"

namespace fwu::tools {
namespace {

TEST(StandInGenerator, IsDeterministicFromItsSeed) {
  const FirmwareSet a = MakeStandInFirmware(7);
  const FirmwareSet b = MakeStandInFirmware(7);
  const FirmwareSet other = MakeStandInFirmware(8);
  EXPECT_EQ(a.bankImages, b.bankImages);
  EXPECT_EQ(a.blockPermutation, b.blockPermutation);
  EXPECT_EQ(a.columnSums, b.columnSums);
  EXPECT_NE(a.bankImages, other.bankImages);
  EXPECT_NE(a.blockPermutation, other.blockPermutation);
  // A fixed value, so that a change of the generator on some platform is seen.
  EXPECT_EQ(MakeSeededPermutation(1)[0], 245);
}

TEST(StandInGenerator, MakesFourDistinctTaggedBanksThatPassTheCheck) {
  const FirmwareSet set = MakeStandInFirmware(42);
  ASSERT_EQ(set.bankImages.size(), kBankImagesBytes);
  EXPECT_TRUE(IsPermutation(set.blockPermutation));
  EXPECT_NE(set.standInNote.find("stand-in"), std::string::npos);
  std::array<uint32_t, kBankCount * kColumnSumsPerBank> sums{};
  for (int b = 0; b < kBankCount; ++b)
    for (int c = 0; c < kColumnCount; ++c) sums[b * kColumnSumsPerBank + c] = set.columnSums[b][c];
  const FirmwareImage image{set.bankImages, sums, kBankChunkCounts};
  const auto plain = MakeStandInPlainBanks(42);
  for (int b = 0; b < kBankCount; ++b) {
    SCOPED_TRACE(b);
    const RebuiltBank rebuilt = RebuildBank(b, image, set.blockPermutation);
    ASSERT_TRUE(rebuilt.Ok());
    EXPECT_TRUE(std::equal(rebuilt.Bank().begin(), rebuilt.Bank().end(), plain[b].begin()));
    const std::string tag = StandInTag(b, 42);
    EXPECT_EQ(std::string(rebuilt.Bank().begin(), rebuilt.Bank().begin() + tag.size()), tag);
    if (b > 0) {
      EXPECT_NE(plain[b], plain[b - 1]);
    }
  }
}

TEST(PackBanks, RefusesBanksOfTheWrongSizeAndFalsePermutations) {
  auto banks = MakeStandInPlainBanks(3);
  const BlockPermutation permutation = MakeSeededPermutation(3);
  FirmwareSet set;
  std::string error;

  banks[2].pop_back();
  EXPECT_FALSE(PackBanks(banks, permutation, set, error));
  EXPECT_NE(error.find("bank 2"), std::string::npos) << error;
  banks[2].push_back(0);

  BlockPermutation twice = permutation;
  twice[10] = twice[11];
  EXPECT_FALSE(PackBanks(banks, twice, set, error));
  EXPECT_TRUE(PackBanks(banks, permutation, set, error)) << error;
}

std::string Numbers(int count, int first = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(first + i) + (i % 16 == 15 ? "\n" : " ");
  return text;
}

TEST(ParsePermutation, AcceptsOnlyEachValueOnce) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"identity with comments", "# header\n" + Numbers(256) + "# end\n", true},
      {"written by the formatter", FormatPermutation(MakeSeededPermutation(9)), true},
      {"255 entries", Numbers(255), false},
      {"257 entries", Numbers(256) + " 0", false},
      {"a value twice", "1 " + Numbers(255, 1), false},
      {"256 is out of range", Numbers(255) + " 256", false},
      {"hexadecimal", Numbers(255) + " 0xFF", false},
      {"negative", "-1 " + Numbers(255, 1), false},
      {"too long a number", Numbers(255) + " 99999999999999999999", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BlockPermutation permutation{};
    std::string error;
    EXPECT_EQ(ParsePermutation(test.text, permutation, error), test.ok) << error;
    if (!test.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(ParseSeed, DecimalAndHexadecimal) {
  uint64_t value = 0;
  EXPECT_TRUE(ParseSeed("12345", value));
  EXPECT_EQ(value, 12345u);
  EXPECT_TRUE(ParseSeed("0xC0ffee", value));
  EXPECT_EQ(value, 0xC0FFEEu);
  EXPECT_TRUE(ParseSeed("18446744073709551615", value));
  EXPECT_EQ(value, UINT64_MAX);
  for (const char* bad : {"", "0x", "12a", "-1", "18446744073709551616"})
    EXPECT_FALSE(ParseSeed(bad, value)) << bad;
}

class FirmwareSetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("fwu_set_" + std::to_string(::getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FirmwareSetFiles, WritesTheSetThatTheBuildReadsBack) {
  const FirmwareSet standIn = MakeStandInFirmware(5);
  std::string error;
  ASSERT_TRUE(WriteFirmwareSet(standIn, dir_, error)) << error;

  std::string images, permutationText, sumsText;
  ASSERT_TRUE(ReadWholeFile(dir_ / kBankImagesFile, images, error));
  EXPECT_EQ(images.size(), kBankImagesBytes);
  EXPECT_TRUE(std::equal(images.begin(), images.end(), standIn.bankImages.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  ASSERT_TRUE(ReadWholeFile(dir_ / kPermutationFile, permutationText, error));
  BlockPermutation permutation{};
  ASSERT_TRUE(ParsePermutation(permutationText, permutation, error)) << error;
  EXPECT_EQ(permutation, standIn.blockPermutation);

  ASSERT_TRUE(ReadWholeFile(dir_ / kColumnSumsFile, sumsText, error));
  std::vector<uint64_t> sums;
  ASSERT_TRUE(ParseNumbers(sumsText, kMaxColumnSum, sums, error)) << error;
  ASSERT_EQ(sums.size(), 4u * 13u);
  for (int b = 0; b < kBankCount; ++b)
    for (int c = 0; c < kColumnCount; ++c) EXPECT_EQ(sums[b * 13 + c], standIn.columnSums[b][c]);
  EXPECT_TRUE(std::filesystem::exists(dir_ / kStandInMarkerFile));
}

TEST_F(FirmwareSetFiles, APackedSetOverAStandInDropsTheMarker) {
  std::string error;
  ASSERT_TRUE(WriteFirmwareSet(MakeStandInFirmware(5), dir_, error)) << error;
  FirmwareSet packed;
  ASSERT_TRUE(PackBanks(MakeStandInPlainBanks(6), MakeSeededPermutation(6), packed, error));
  ASSERT_TRUE(WriteFirmwareSet(packed, dir_, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir_ / kStandInMarkerFile));
}

TEST_F(FirmwareSetFiles, BankFilesOfTheWrongSizeAreRefused) {
  std::filesystem::create_directories(dir_);
  std::string error;
  ASSERT_TRUE(WriteWholeFile(dir_ / "short.bin", std::string(131071, '\0'), error));
  std::vector<uint8_t> bank;
  EXPECT_FALSE(ReadBankFile(dir_ / "short.bin", bank, error));
  EXPECT_NE(error.find("131071"), std::string::npos) << error;
  EXPECT_FALSE(ReadBankFile(dir_ / "missing.bin", bank, error));
}

}  // namespace
}  // namespace fwu::tools
