// The bank kernels as the 32-bit program has them: each one this processor runs rebuilds and sums
// as the plain definitions do.
#include <numeric>
#include <vector>

#include "check.h"
#include "firmware/bank_kernels.h"

TEST(BankKernelsOfThe32BitProgramRebuildAsThePlainDefinition) {
  std::vector<uint8_t> stored(fwu::kBankBytes);
  uint32_t state = 12345;
  for (uint8_t& byte : stored) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  std::array<int32_t, fwu::kBlockBytes> table{};
  std::iota(table.begin(), table.end(), 0);
  for (uint32_t i = 0; i < fwu::kBlockBytes; ++i) std::swap(table[i], table[(i * 97 + 31) % 256]);
  std::vector<uint8_t> expected(fwu::kBankBytes);
  fwu::RebuildBlocks(stored.data(), table, expected.data());

  for (fwu::BankKernel kernel : {fwu::BankKernel::kPortable, fwu::BankKernel::kSse2}) {
    if (!fwu::BankKernelAvailable(kernel)) continue;
    std::vector<uint8_t> rebuilt(fwu::kBankBytes);
    fwu::RebuildBlocksWith(kernel, stored.data(), table, rebuilt.data());
    CHECK(rebuilt == expected);
    CHECK(fwu::SumColumnsWith(kernel, rebuilt.data()) == fwu::SumColumns(expected.data()));
    const std::vector<uint8_t> full(fwu::kBankBytes, 0xFF);
    CHECK(fwu::SumColumnsWith(kernel, full.data()) == fwu::SumColumns(full.data()));
  }
  // Every x86 processor that runs Wine today has SSE2.
  CHECK(fwu::FastestBankKernel() == fwu::BankKernel::kSse2);
}
