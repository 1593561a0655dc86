// Stand-in firmware: four banks of pseudo-random bytes behind a plain-text tag, a block
// permutation and their column sums, all from one seed. The same seed gives the same set on
// every machine, so tests and the simulated drive can rely on it; it is no drive's firmware.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/firmware_set/firmware_set.h"

namespace fwu::tools {

// SplitMix64: small, fast, and defined bit for bit, unlike the standard distributions.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in 0..bound-1 (bound > 0), without modulo bias.
  uint64_t Below(uint64_t bound) {
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t value = Next();
    while (value >= limit) value = Next();
    return value % bound;
  }

 private:
  uint64_t state_;
};

// Independent streams for the permutation and each bank.
inline uint64_t StreamSeed(uint64_t seed, uint64_t stream) {
  SplitMix64 mixer(seed ^ (stream * 0xD1B54A32D192ED03ull));
  return mixer.Next();
}

inline BlockPermutation MakeSeededPermutation(uint64_t seed) {
  BlockPermutation permutation{};
  for (uint32_t i = 0; i < kBlockBytes; ++i) permutation[i] = static_cast<uint8_t>(i);
  SplitMix64 random(StreamSeed(seed, 0x100));
  for (uint32_t i = kBlockBytes - 1; i > 0; --i) {  // Fisher-Yates
    const auto j = static_cast<uint32_t>(random.Below(i + 1));
    std::swap(permutation[i], permutation[j]);
  }
  return permutation;
}

inline std::string StandInTag(int bank, uint64_t seed) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "FWU STAND-IN FIRMWARE BANK %d SEED %llu", bank,
                static_cast<unsigned long long>(seed));
  return tag;
}

// One plain bank (rebuilt order): the tag, zero-padded to 64 bytes, then pseudo-random bytes.
inline std::vector<uint8_t> MakeStandInBank(int bank, uint64_t seed) {
  std::vector<uint8_t> plain(kBankBytes, 0);
  const std::string tag = StandInTag(bank, seed);
  std::copy(tag.begin(), tag.end(), plain.begin());
  SplitMix64 random(StreamSeed(seed, static_cast<uint64_t>(bank)));
  for (uint32_t k = 64; k < kBankBytes; k += 8) {
    uint64_t word = random.Next();
    for (uint32_t j = 0; j < 8; ++j, word >>= 8) plain[k + j] = static_cast<uint8_t>(word);
  }
  return plain;
}

inline std::array<std::vector<uint8_t>, kBankCount> MakeStandInPlainBanks(uint64_t seed) {
  std::array<std::vector<uint8_t>, kBankCount> banks;
  for (int b = 0; b < kBankCount; ++b) banks[b] = MakeStandInBank(b, seed);
  return banks;
}

inline FirmwareSet MakeStandInFirmware(uint64_t seed) {
  FirmwareSet set;
  std::string error;
  PackBanks(MakeStandInPlainBanks(seed), MakeSeededPermutation(seed), set, error);
  set.standInNote = "stand-in firmware generated from seed " + std::to_string(seed) +
                    "; not firmware of any drive, not for release";
  return set;
}

}  // namespace fwu::tools
