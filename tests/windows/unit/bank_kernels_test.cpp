// The bank kernels as the 32-bit program has them, on a thread of its own as the update worker
// runs them (its stack is aligned to 4 bytes only): each kernel this processor runs rebuilds and
// sums as the plain definitions do.
#include <numeric>
#include <vector>

#include "check.h"
#include "firmware/bank_kernels.h"
#include "platform/win32/windows_api.h"

namespace {

struct KernelRun {
  fwu::BankKernel kernel;
  const std::vector<uint8_t>* stored;
  const std::array<int32_t, fwu::kBlockBytes>* table;
  std::vector<uint8_t> rebuilt = std::vector<uint8_t>(fwu::kBankBytes);
  fwu::ColumnSums sums{};
  fwu::ColumnSums fullSums{};
};

DWORD WINAPI RunKernel(void* parameter) {
  auto& run = *static_cast<KernelRun*>(parameter);
  fwu::RebuildBlocksWith(run.kernel, run.stored->data(), *run.table, run.rebuilt.data());
  run.sums = fwu::SumColumnsWith(run.kernel, run.rebuilt.data());
  const std::vector<uint8_t> full(fwu::kBankBytes, 0xFF);
  run.fullSums = fwu::SumColumnsWith(run.kernel, full.data());
  return 0;
}

}  // namespace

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
  const std::vector<uint8_t> full(fwu::kBankBytes, 0xFF);

  for (fwu::BankKernel kernel : {fwu::BankKernel::kPortable, fwu::BankKernel::kSse2}) {
    if (!fwu::BankKernelAvailable(kernel)) continue;
    KernelRun run{kernel, &stored, &table};
    HANDLE thread = ::CreateThread(nullptr, 0, RunKernel, &run, 0, nullptr);
    CHECK(thread != nullptr);
    if (thread == nullptr) continue;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    CHECK(run.rebuilt == expected);
    CHECK(run.sums == fwu::SumColumns(expected.data()));
    CHECK(run.fullSums == fwu::SumColumns(full.data()));
  }
  // Every x86 processor that runs Wine today has SSE2.
  CHECK(fwu::FastestBankKernel() == fwu::BankKernel::kSse2);
}
