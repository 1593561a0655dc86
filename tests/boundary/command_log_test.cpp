// The command log's one line per command, shared by the boundary drive and the simulated PC.
#include <gtest/gtest.h>

#include "platform/sim/command_log.h"

namespace fwu::sim {
namespace {

TEST(CommandLog, Fnv1a64OfKnownInputs) {
  EXPECT_EQ(Fnv1a64(nullptr, 0), 0xcbf29ce484222325ull);
  const uint8_t a[] = {'a'};
  EXPECT_EQ(Fnv1a64(a, 1), 0xaf63dc4c8601ec8cull);
  const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(Fnv1a64(foobar, 6), 0x85944171f73967e8ull);
}

TEST(CommandLog, FormatsWhatTheDriveSaw) {
  SimDrive drive;
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 44, 0};
  uint8_t data[44];
  drive.Execute(inquiry, 6, data, 44, DataDirection::kIn, 0);
  EXPECT_EQ(
      FormatCommandLine(drive.Log().back()), "cdb=120000002c00 dir=in len=44 out=- in=44:" + [&] {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(Fnv1a64(data, 44)));
        return std::string(hex);
      }() + " status=00 sense=-");

  // A data-out command refused with sense; the bytes sent are counted and hashed.
  DriveFault fault;
  fault.opcode = 0x1D;
  fault.senseKey = kSenseHardwareError;
  fault.asc = 0x44;
  drive.AddFault(fault);
  std::vector<uint8_t> page(32776, 0x5A);
  const uint8_t send[6] = {0x1D, 0x10, 0, 0x80, 0x08, 0};
  drive.Execute(send, 6, page.data(), 32776, DataDirection::kOut, 0);
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "cdb=1d1000800800 dir=out len=32776 out=32776:%016llx in=- status=02 sense=4/44/00",
                static_cast<unsigned long long>(Fnv1a64(page.data(), page.size())));
  EXPECT_EQ(FormatCommandLine(drive.Log().back()), expected);
}

TEST(CommandLog, MarksBusyAndSilentCommands) {
  CommandRecord busy;
  busy.cdb = {0x00, 0, 0, 0, 0, 0};
  busy.status = kScsiBusy;
  EXPECT_EQ(FormatCommandLine(busy),
            "cdb=000000000000 dir=none len=0 out=- in=- status=08 sense=-");

  CommandRecord silent;
  silent.cdb = {0x1B, 0, 0, 0, 0x02, 0};
  silent.direction = DataDirection::kUnspecified;
  silent.transferLength = 8;
  silent.completed = false;
  EXPECT_EQ(FormatCommandLine(silent),
            "cdb=1b0000000200 dir=unspecified len=8 out=- in=- status=-- sense=- timeout");
}

}  // namespace
}  // namespace fwu::sim
