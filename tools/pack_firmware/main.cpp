// fwu_pack_firmware --out DIR (--permutation FILE | --permutation-seed N) BANK0 BANK1 BANK2 BANK3
// Packs four plain bank files of 131,072 bytes each (rebuilt order, bank 0 first) into the
// firmware set the build embeds: the stored form, the permutation and the column sums.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/firmware_set/command_line.h"
#include "tools/firmware_set/firmware_set.h"
#include "tools/firmware_set/standin_generator.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: fwu_pack_firmware --out DIR (--permutation FILE | --permutation-seed N)\n"
               "                         BANK0 BANK1 BANK2 BANK3\n"
               "  BANKn: plain bank n (131,072 bytes, in the order the drive receives it)\n"
               "  FILE:  256 decimal numbers 0..255, each once; entry i is the stored position\n"
               "         of rebuilt position i within every 256-byte block\n"
               "  N:     make the permutation from this seed instead\n");
  return 2;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "fwu_pack_firmware: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::string permutationFile;
  bool haveSeed = false;
  uint64_t seed = 0;
  std::vector<std::string> bankFiles;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--permutation" && i + 1 < argc) {
      permutationFile = argv[++i];
    } else if (arg == "--permutation-seed" && i + 1 < argc) {
      if (!fwu::tools::ParseSeed(argv[++i], seed))
        return Fail(std::string("bad seed \"") + argv[i] + "\"");
      haveSeed = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      bankFiles.push_back(arg);
    }
  }
  if (out.empty() || bankFiles.size() != fwu::kBankCount || permutationFile.empty() == !haveSeed)
    return Usage();

  std::string error;
  fwu::BlockPermutation permutation{};
  if (haveSeed) {
    permutation = fwu::tools::MakeSeededPermutation(seed);
  } else {
    std::string text;
    if (!fwu::tools::ReadWholeFile(permutationFile, text, error)) return Fail(error);
    if (!fwu::tools::ParsePermutation(text, permutation, error))
      return Fail(permutationFile + ": " + error);
  }

  std::array<std::vector<uint8_t>, fwu::kBankCount> banks;
  for (int b = 0; b < fwu::kBankCount; ++b)
    if (!fwu::tools::ReadBankFile(bankFiles[b], banks[b], error)) return Fail(error);

  fwu::tools::FirmwareSet set;
  if (!fwu::tools::PackBanks(banks, permutation, set, error)) return Fail(error);
  if (!fwu::tools::WriteFirmwareSet(set, out, error)) return Fail(error);
  return 0;
}
