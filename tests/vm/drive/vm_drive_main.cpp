// fwu_vm_drive UIO CONFIG LOG: serves the target_core_user device behind /dev/UIO (uio0, ...)
// as the drive that CONFIG describes (a boundary drive's placeholder file), appending each
// command's line to LOG. Runs until the guest powers off; exit status 2 when it cannot start.
#include <time.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/boundary/drive/placeholder_config.h"
#include "tests/vm/drive/tcmu_ring.h"
#include "tests/vm/drive/vm_drive.h"

namespace {

uint64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: fwu_vm_drive UIO CONFIG LOG\n";
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file) {
    std::cerr << "fwu_vm_drive: cannot read " << argv[2] << "\n";
    return 2;
  }
  const fwu::boundary::PlaceholderParse parsed = fwu::boundary::ParsePlaceholder(text.str());
  if (!parsed.config) {
    std::cerr << "fwu_vm_drive: " << argv[2] << " " << parsed.error << "\n";
    return 2;
  }
  fwu::vm::TcmuRing ring;
  if (const std::string error = ring.Open(argv[1]); !error.empty()) {
    std::cerr << "fwu_vm_drive: " << error << "\n";
    return 2;
  }
  fwu::vm::VmDrive drive(*parsed.config, argv[3]);
  // What the kernel queued before the device was opened woke no one: the ring is read first.
  while (true) {
    const fwu::vm::RingEntries entries = ring.Take();
    drive.Take(ring, entries, NowMs());
    const bool answered = drive.AnswerDue(ring, NowMs());
    if (answered || !entries.aborts.empty()) ring.Notify();
    ring.Wait(drive.MsUntilNext(NowMs()));
  }
}
