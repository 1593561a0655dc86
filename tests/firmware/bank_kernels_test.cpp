#include "firmware/bank_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace fwu {
namespace {

using Table = std::array<int32_t, kBlockBytes>;

Table Identity() {
  Table table{};
  std::iota(table.begin(), table.end(), 0);
  return table;
}

Table Reversed() {
  Table table = Identity();
  std::reverse(table.begin(), table.end());
  return table;
}

Table Shuffled(uint32_t seed) {
  Table table = Identity();
  std::mt19937 random(seed);
  std::shuffle(table.begin(), table.end(), random);
  return table;
}

std::vector<uint8_t> RandomBank(uint32_t seed) {
  std::vector<uint8_t> bank(kBankBytes);
  std::mt19937 random(seed);
  for (uint8_t& byte : bank) byte = static_cast<uint8_t>(random());
  return bank;
}

std::vector<BankKernel> Kernels() {
  std::vector<BankKernel> kernels;
  for (BankKernel kernel : {BankKernel::kPortable, BankKernel::kSse2})
    if (BankKernelAvailable(kernel)) kernels.push_back(kernel);
  return kernels;
}

// Every kernel rebuilds and sums exactly as the plain definitions do.
TEST(BankKernels, RebuildAsThePlainDefinition) {
  const std::vector<uint8_t> stored = RandomBank(7);
  const Table tables[] = {Identity(), Reversed(), Shuffled(1), Shuffled(2), Shuffled(3)};
  for (BankKernel kernel : Kernels()) {
    SCOPED_TRACE(static_cast<int>(kernel));
    for (const Table& table : tables) {
      std::vector<uint8_t> expected(kBankBytes);
      RebuildBlocks(stored.data(), table, expected.data());
      // The 16 bytes past the bank are never written.
      std::vector<uint8_t> rebuilt(kWorkingBufferBytes, 0xA5);
      RebuildBlocksWith(kernel, stored.data(), table, rebuilt.data());
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), rebuilt.begin()));
      EXPECT_TRUE(std::all_of(rebuilt.begin() + kBankBytes, rebuilt.end(),
                              [](uint8_t b) { return b == 0xA5; }));
      EXPECT_EQ(SumColumnsWith(kernel, rebuilt.data()), SumColumns(expected.data()));
    }
  }
}

// Sums at their largest (every byte 255) and a single byte at the edges of the kernels' groups
// and of the bank.
TEST(BankKernels, SumAsThePlainDefinitionAtTheExtremes) {
  std::vector<std::vector<uint8_t>> banks;
  banks.emplace_back(kBankBytes, 0xFF);
  banks.emplace_back(kBankBytes, 0x00);
  for (uint32_t k : {0u, 1u, 207u, 208u, 53247u, 53248u, 131039u, 131040u, 131071u}) {
    banks.emplace_back(kBankBytes, 0x00);
    banks.back()[k] = 0xFF;
  }
  for (BankKernel kernel : Kernels()) {
    SCOPED_TRACE(static_cast<int>(kernel));
    for (const auto& bank : banks)
      EXPECT_EQ(SumColumnsWith(kernel, bank.data()), SumColumns(bank.data()));
  }
  const ColumnSums full = SumColumns(banks[0].data());
  EXPECT_EQ(full[0], kMaxColumnSum);
  EXPECT_EQ(full[12], (kBankBytes / kColumnCount) * 255);
}

}  // namespace
}  // namespace fwu
