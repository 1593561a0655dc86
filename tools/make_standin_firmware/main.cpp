// fwu_make_standin_firmware --out DIR [--seed N]
// Writes a stand-in firmware set (see tools/firmware_set/firmware_set.h) generated from N.
#include <cstdio>
#include <string>

#include "tools/firmware_set/command_line.h"
#include "tools/firmware_set/standin_generator.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: fwu_make_standin_firmware --out DIR [--seed N]\n"
               "  writes four stand-in banks, their block permutation and column sums to DIR;\n"
               "  N is decimal or 0x-hexadecimal (default 1)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      if (!fwu::tools::ParseSeed(argv[++i], seed)) {
        std::fprintf(stderr, "fwu_make_standin_firmware: bad seed \"%s\"\n", argv[i]);
        return 2;
      }
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();

  std::string error;
  if (!fwu::tools::WriteFirmwareSet(fwu::tools::MakeStandInFirmware(seed), out, error)) {
    std::fprintf(stderr, "fwu_make_standin_firmware: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
