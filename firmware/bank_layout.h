// The byte layout of a firmware bank and the two transformations on it: the block permutation
// between the stored and the rebuilt order, and the column sums of a rebuilt bank. Plain C++ with
// no dependencies, shared by the program, the simulated drive and the firmware tools.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "firmware/firmware_bank.h"

namespace fwu {

inline constexpr uint32_t kBankBytes = 0x20000;  // 131,072 bytes per bank
inline constexpr uint32_t kBlockBytes = 256;     // the permutation's unit
inline constexpr uint32_t kBlocksPerBank = kBankBytes / kBlockBytes;
inline constexpr int kColumnCount = 13;          // columns of the check
inline constexpr int kColumnSumsPerBank = 16;    // row width of bankColumnSums
inline constexpr uint32_t kChunkBytes = 0x8000;  // one data page's payload
inline constexpr uint32_t kChunksPerBank = kBankBytes / kChunkBytes;
inline constexpr uint32_t kWorkingBufferBytes = kBankBytes + 16;  // one bank plus 16 unused bytes
inline constexpr uint32_t kBankImagesBytes = kBankCount * kBankBytes;

// Largest possible column sum: the six long columns hold 10,083 bytes of at most 255.
inline constexpr uint32_t kMaxColumnSum = (kBankBytes / kColumnCount + 1) * 255;

// Entry i names the position in a stored block from which position i of the rebuilt block comes.
using BlockPermutation = std::array<uint8_t, kBlockBytes>;
using ColumnSums = std::array<uint32_t, kColumnCount>;

// True when every value 0..255 occurs exactly once.
constexpr bool IsPermutation(const BlockPermutation& permutation) {
  std::array<bool, kBlockBytes> seen{};
  for (const uint8_t value : permutation) {
    if (seen[value]) return false;
    seen[value] = true;
  }
  return true;
}

// rebuilt[s + i] = stored[s + permutation[i]] for every block start s of one bank. The two banks
// never overlap.
inline void RebuildBlocks(const uint8_t* __restrict stored,
                          const std::array<int32_t, kBlockBytes>& permutation,
                          uint8_t* __restrict rebuilt) {
  for (uint32_t s = 0; s < kBankBytes; s += kBlockBytes) {
    const uint8_t* __restrict from = stored + s;
    uint8_t* __restrict to = rebuilt + s;
    for (uint32_t i = 0; i < kBlockBytes; ++i) to[i] = from[permutation[i]];
  }
}

// The inverse of RebuildBlocks: stored[s + permutation[i]] = plain[s + i]. Exact only for a
// true permutation.
inline void StoreBlocks(const uint8_t* plain, const BlockPermutation& permutation,
                        uint8_t* stored) {
  for (uint32_t s = 0; s < kBankBytes; s += kBlockBytes)
    for (uint32_t i = 0; i < kBlockBytes; ++i) stored[s + permutation[i]] = plain[s + i];
}

template <size_t... C>
inline void AddRow(ColumnSums& sums, const uint8_t* row, std::index_sequence<C...>) {
  ((sums[C] += row[C]), ...);
}

// Column c sums the bytes at positions k with k mod 13 = c. The bank is walked in rows of 13 (each
// row written out, so that the 13 sums stay in registers); the last row starts at 131,066 and
// reaches columns 0 to 5 only.
inline ColumnSums SumColumns(const uint8_t* rebuilt) {
  ColumnSums sums{};
  uint32_t p = 0;
  for (; p + kColumnCount <= kBankBytes; p += kColumnCount)
    AddRow(sums, rebuilt + p, std::make_index_sequence<kColumnCount>{});
  for (int c = 0; p + c < kBankBytes; ++c) sums[c] += rebuilt[p + c];
  return sums;
}

}  // namespace fwu
