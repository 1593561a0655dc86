#include "firmware/bank_kernels.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#define FWU_HAVE_SSE2_KERNEL 1
#include <emmintrin.h>
#endif

namespace fwu {

namespace {

// Four blocks at a time, so that each permutation entry is read once for four bytes.
void RebuildPortable(const uint8_t* __restrict stored,
                     const std::array<int32_t, kBlockBytes>& permutation,
                     uint8_t* __restrict rebuilt) {
  constexpr uint32_t kStep = 4 * kBlockBytes;
  static_assert(kBankBytes % kStep == 0);
  for (uint32_t s = 0; s < kBankBytes; s += kStep) {
    const uint8_t* __restrict from = stored + s;
    uint8_t* __restrict to = rebuilt + s;
    for (uint32_t i = 0; i < kBlockBytes; ++i) {
      const auto j = static_cast<uint32_t>(permutation[i]) & (kBlockBytes - 1);
      to[i] = from[j];
      to[kBlockBytes + i] = from[kBlockBytes + j];
      to[2 * kBlockBytes + i] = from[2 * kBlockBytes + j];
      to[3 * kBlockBytes + i] = from[3 * kBlockBytes + j];
    }
  }
}

#if FWU_HAVE_SSE2_KERNEL

#if defined(__SSE2__)
#define FWU_SSE2
#else
#define FWU_SSE2 __attribute__((target("sse2")))
#endif
// The 32-bit Windows stack is aligned to 4 bytes only, where the vectors kept on it need 16.
#if defined(__i386__)
#define FWU_SSE2_ENTRY FWU_SSE2 __attribute__((force_align_arg_pointer))
#else
#define FWU_SSE2_ENTRY FWU_SSE2
#endif

// The rebuild works on strips of 16 blocks. A strip is first turned into a table of 256 rows of
// 16 bytes, row j holding byte j of each block; the rebuilt strip is then made of the rows in the
// permutation's order, turned back. Both turns are byte transposes of 8 x 16 tiles.
constexpr uint32_t kStripBlocks = 16;
constexpr uint32_t kStripBytes = kStripBlocks * kBlockBytes;
static_assert(kBankBytes % kStripBytes == 0);

FWU_SSE2 inline __m128i Low8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

FWU_SSE2 inline __m128i Row16(const uint8_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

FWU_SSE2 inline void StoreLow8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

FWU_SSE2 inline void StoreHigh8(uint8_t* p, __m128i v) {
  _mm_storeh_pd(reinterpret_cast<double*>(p), _mm_castsi128_pd(v));
}

// 8 bytes of each of 16 rows (row r at src + r * stride) become 8 rows of 16 bytes: row k of
// the result (at dst + 16 * k) holds byte k of every source row.
FWU_SSE2 inline void TransposeRowsInto(const uint8_t* src, uint32_t stride, uint8_t* dst) {
  const __m128i a0 = _mm_unpacklo_epi8(Low8(src), Low8(src + stride));
  const __m128i a1 = _mm_unpacklo_epi8(Low8(src + 2 * stride), Low8(src + 3 * stride));
  const __m128i a2 = _mm_unpacklo_epi8(Low8(src + 4 * stride), Low8(src + 5 * stride));
  const __m128i a3 = _mm_unpacklo_epi8(Low8(src + 6 * stride), Low8(src + 7 * stride));
  const __m128i a4 = _mm_unpacklo_epi8(Low8(src + 8 * stride), Low8(src + 9 * stride));
  const __m128i a5 = _mm_unpacklo_epi8(Low8(src + 10 * stride), Low8(src + 11 * stride));
  const __m128i a6 = _mm_unpacklo_epi8(Low8(src + 12 * stride), Low8(src + 13 * stride));
  const __m128i a7 = _mm_unpacklo_epi8(Low8(src + 14 * stride), Low8(src + 15 * stride));
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
  const __m128i b4 = _mm_unpacklo_epi16(a4, a5), b5 = _mm_unpackhi_epi16(a4, a5);
  const __m128i b6 = _mm_unpacklo_epi16(a6, a7), b7 = _mm_unpackhi_epi16(a6, a7);
  // c0 holds byte 0 of rows 0-7, then byte 1 of rows 0-7; c4 the same of rows 8-15.
  const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
  const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
  const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
  StoreLow8(dst, c0);
  StoreLow8(dst + 8, c4);
  StoreHigh8(dst + 16, c0);
  StoreHigh8(dst + 24, c4);
  StoreLow8(dst + 32, c1);
  StoreLow8(dst + 40, c5);
  StoreHigh8(dst + 48, c1);
  StoreHigh8(dst + 56, c5);
  StoreLow8(dst + 64, c2);
  StoreLow8(dst + 72, c6);
  StoreHigh8(dst + 80, c2);
  StoreHigh8(dst + 88, c6);
  StoreLow8(dst + 96, c3);
  StoreLow8(dst + 104, c7);
  StoreHigh8(dst + 112, c3);
  StoreHigh8(dst + 120, c7);
}

// 8 rows of 16 bytes (row k at table + offsets[k]) become 16 rows of 8 bytes: row r of the
// result (at dst + r * stride) holds byte r of every source row.
FWU_SSE2 inline void TransposeRowsOut(const uint8_t* table, const uint32_t* offsets, uint8_t* dst,
                                      uint32_t stride) {
  const __m128i r0 = Row16(table + offsets[0]), r1 = Row16(table + offsets[1]);
  const __m128i r2 = Row16(table + offsets[2]), r3 = Row16(table + offsets[3]);
  const __m128i r4 = Row16(table + offsets[4]), r5 = Row16(table + offsets[5]);
  const __m128i r6 = Row16(table + offsets[6]), r7 = Row16(table + offsets[7]);
  const __m128i a0 = _mm_unpacklo_epi8(r0, r1), a1 = _mm_unpackhi_epi8(r0, r1);
  const __m128i a2 = _mm_unpacklo_epi8(r2, r3), a3 = _mm_unpackhi_epi8(r2, r3);
  const __m128i a4 = _mm_unpacklo_epi8(r4, r5), a5 = _mm_unpackhi_epi8(r4, r5);
  const __m128i a6 = _mm_unpacklo_epi8(r6, r7), a7 = _mm_unpackhi_epi8(r6, r7);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a2), b1 = _mm_unpackhi_epi16(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi16(a1, a3), b3 = _mm_unpackhi_epi16(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi16(a4, a6), b5 = _mm_unpackhi_epi16(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi16(a5, a7), b7 = _mm_unpackhi_epi16(a5, a7);
  // c0 holds byte 0 of the eight rows, then byte 1; c1 bytes 2 and 3, and so on.
  const __m128i c0 = _mm_unpacklo_epi32(b0, b4), c1 = _mm_unpackhi_epi32(b0, b4);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b5), c3 = _mm_unpackhi_epi32(b1, b5);
  const __m128i c4 = _mm_unpacklo_epi32(b2, b6), c5 = _mm_unpackhi_epi32(b2, b6);
  const __m128i c6 = _mm_unpacklo_epi32(b3, b7), c7 = _mm_unpackhi_epi32(b3, b7);
  StoreLow8(dst, c0);
  StoreHigh8(dst + stride, c0);
  StoreLow8(dst + 2 * stride, c1);
  StoreHigh8(dst + 3 * stride, c1);
  StoreLow8(dst + 4 * stride, c2);
  StoreHigh8(dst + 5 * stride, c2);
  StoreLow8(dst + 6 * stride, c3);
  StoreHigh8(dst + 7 * stride, c3);
  StoreLow8(dst + 8 * stride, c4);
  StoreHigh8(dst + 9 * stride, c4);
  StoreLow8(dst + 10 * stride, c5);
  StoreHigh8(dst + 11 * stride, c5);
  StoreLow8(dst + 12 * stride, c6);
  StoreHigh8(dst + 13 * stride, c6);
  StoreLow8(dst + 14 * stride, c7);
  StoreHigh8(dst + 15 * stride, c7);
}

FWU_SSE2_ENTRY void RebuildSse2(const uint8_t* __restrict stored,
                                const std::array<int32_t, kBlockBytes>& permutation,
                                uint8_t* __restrict rebuilt) {
  alignas(16) uint8_t table[kBlockBytes * kStripBlocks];
  uint32_t offsets[kBlockBytes];
  for (uint32_t i = 0; i < kBlockBytes; ++i)
    offsets[i] = (static_cast<uint32_t>(permutation[i]) & (kBlockBytes - 1)) * kStripBlocks;
  for (uint32_t s = 0; s < kBankBytes; s += kStripBytes) {
    for (uint32_t j = 0; j < kBlockBytes; j += 8)
      TransposeRowsInto(stored + s + j, kBlockBytes, table + j * kStripBlocks);
    for (uint32_t i = 0; i < kBlockBytes; i += 8)
      TransposeRowsOut(table, offsets + i, rebuilt + s + i, kBlockBytes);
  }
}

// The sums run over groups of 208 bytes (13 vectors of 16): position p of every group falls in
// column p mod 13. Each vector position keeps two counters of 8 16-bit lanes: the lanes taken as
// 16-bit words (the odd byte 256 times over, modulo 2^16) and the odd bytes alone; over at most
// 256 groups both fit, and the even bytes come out as their difference.
constexpr uint32_t kGroupBytes = kColumnCount * 16;
constexpr uint32_t kGroups = kBankBytes / kGroupBytes;
constexpr uint32_t kGroupsPerRound = 256;

FWU_SSE2_ENTRY ColumnSums SumSse2(const uint8_t* rebuilt) {
  uint32_t positionSums[kGroupBytes] = {};
  for (uint32_t first = 0; first < kGroups; first += kGroupsPerRound) {
    const uint32_t count = std::min(kGroups - first, kGroupsPerRound);
    const uint8_t* round = rebuilt + first * kGroupBytes;
    for (uint32_t v = 0; v < kColumnCount; ++v) {
      __m128i words0 = _mm_setzero_si128(), odd0 = words0, words1 = words0, odd1 = words0;
      const uint8_t* p = round + 16 * v;
      uint32_t g = 0;
      for (; g + 2 <= count; g += 2, p += 2 * kGroupBytes) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kGroupBytes));
        words0 = _mm_add_epi16(words0, x);
        odd0 = _mm_add_epi16(odd0, _mm_srli_epi16(x, 8));
        words1 = _mm_add_epi16(words1, y);
        odd1 = _mm_add_epi16(odd1, _mm_srli_epi16(y, 8));
      }
      if (g < count) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        words0 = _mm_add_epi16(words0, x);
        odd0 = _mm_add_epi16(odd0, _mm_srli_epi16(x, 8));
      }
      const __m128i odd = _mm_add_epi16(odd0, odd1);
      const __m128i even = _mm_sub_epi16(_mm_add_epi16(words0, words1), _mm_slli_epi16(odd, 8));
      alignas(16) uint16_t evenLanes[8];
      alignas(16) uint16_t oddLanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(evenLanes), even);
      _mm_store_si128(reinterpret_cast<__m128i*>(oddLanes), odd);
      for (uint32_t lane = 0; lane < 8; ++lane) {
        positionSums[16 * v + 2 * lane] += evenLanes[lane];
        positionSums[16 * v + 2 * lane + 1] += oddLanes[lane];
      }
    }
  }
  ColumnSums sums{};
  for (uint32_t p = 0; p < kGroupBytes; ++p) sums[p % kColumnCount] += positionSums[p];
  for (uint32_t k = kGroups * kGroupBytes; k < kBankBytes; ++k)
    sums[k % kColumnCount] += rebuilt[k];
  return sums;
}

bool HasSse2() {
#if defined(__SSE2__)
  return true;
#else
  static const bool present = __builtin_cpu_supports("sse2");
  return present;
#endif
}

#endif  // FWU_HAVE_SSE2_KERNEL

}  // namespace

bool BankKernelAvailable(BankKernel kernel) {
  switch (kernel) {
    case BankKernel::kPortable:
      return true;
    case BankKernel::kSse2:
#if FWU_HAVE_SSE2_KERNEL
      return HasSse2();
#else
      return false;
#endif
  }
  return false;
}

BankKernel FastestBankKernel() {
  return BankKernelAvailable(BankKernel::kSse2) ? BankKernel::kSse2 : BankKernel::kPortable;
}

void RebuildBlocksWith(BankKernel kernel, const uint8_t* stored,
                       const std::array<int32_t, kBlockBytes>& permutation, uint8_t* rebuilt) {
#if FWU_HAVE_SSE2_KERNEL
  if (kernel == BankKernel::kSse2 && HasSse2()) return RebuildSse2(stored, permutation, rebuilt);
#endif
  static_cast<void>(kernel);
  RebuildPortable(stored, permutation, rebuilt);
}

ColumnSums SumColumnsWith(BankKernel kernel, const uint8_t* rebuilt) {
#if FWU_HAVE_SSE2_KERNEL
  if (kernel == BankKernel::kSse2 && HasSse2()) return SumSse2(rebuilt);
#endif
  static_cast<void>(kernel);
  return SumColumns(rebuilt);
}

}  // namespace fwu
