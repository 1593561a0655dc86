// One line per command a drive received, the same whichever host ran the drive: the boundary
// drive's log under Wine and the simulated PC's SimDrive::Log() come out byte for byte alike
// when the drive saw the same commands. Nothing that differs between runs (time, process):
//
//   cdb=12000000002c00 dir=in len=44 out=- in=44:0123456789abcdef status=00 sense=-
//   cdb=1d10008008 dir=out len=32776 out=32776:<fnv1a64> in=- status=02 sense=4/44/00
//   cdb=... dir=none len=0 out=- in=- status=-- sense=- timeout      (a silent command)
//
// `dir` is the direction the host declared, none for a command that moves no bytes; `len` is the
// transfer length the host asked for; `out` and `in` the byte count and FNV-1a 64
// of the bytes sent and returned. Lines that are no command start with "# ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sim/sim_drive.h"

namespace fwu::sim {

uint64_t Fnv1a64(const uint8_t* data, size_t size);

std::string FormatCommandLine(const CommandRecord& record);

}  // namespace fwu::sim
