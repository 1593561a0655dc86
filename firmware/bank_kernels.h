// The rebuild and the column sums of one bank (firmware/bank_layout.h) in the fastest form the
// processor offers: SSE2, which every x86-64 processor has and which a 32-bit program chooses at
// run time (the Pentium-class processors of the oldest systems lack it), else portable code.
// Every form gives the bytes and the sums of RebuildBlocks and SumColumns.
#pragma once

#include <array>
#include <cstdint>

#include "firmware/bank_layout.h"

namespace fwu {

enum class BankKernel {
  kPortable,  // plain C++, any processor
  kSse2,      // 16-byte transposes through a 4 KiB table, x86 with SSE2
};

// Whether this processor (and this build) can run the kernel.
bool BankKernelAvailable(BankKernel kernel);
// The fastest kernel available.
BankKernel FastestBankKernel();

// RebuildBlocks and SumColumns, by the given kernel; one that is not available falls back to
// the portable one.
void RebuildBlocksWith(BankKernel kernel, const uint8_t* stored,
                       const std::array<int32_t, kBlockBytes>& permutation, uint8_t* rebuilt);
ColumnSums SumColumnsWith(BankKernel kernel, const uint8_t* rebuilt);

}  // namespace fwu
