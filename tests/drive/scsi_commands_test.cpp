#include "drive/scsi_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drive/drive_transport.h"

namespace fwu {
namespace {

// Keeps what the named commands hand to their transport.
class RecordingTransport : public DriveTransport {
 public:
  RecordingTransport() : DriveTransport(kMaxSenseSize, 0) {}
  void Open() override {}
  void Close() override {}
  uint8_t ScanDevices() override { return 0; }
  void SelectDevice(uint8_t) override {}
  uint32_t DefaultTimeoutSeconds() const override { return 1234; }

  std::string name;
  std::vector<uint8_t> cdb;
  uint32_t timeout = 0;
  bool named = false;

 protected:
  void NoteCommandName(const std::string& commandName) override {
    named = true;
    name = commandName;
  }
  uint8_t ExecuteRequest(const uint8_t* bytes, int length, uint32_t timeoutSeconds) override {
    cdb.assign(bytes, bytes + length);
    timeout = timeoutSeconds;
    return status::kSuccess;
  }
};

TEST(ScsiCommands, NamedCommandsBuildTheirCdbs) {
  struct Case {
    const char* name;
    std::function<void(DriveTransport&)> run;
    std::vector<uint8_t> cdb;
  };
  const Case cases[] = {
      {"Test Unit Ready", [](DriveTransport& t) { t.TestUnitReady(); }, {0x00, 0, 0, 0, 0, 0}},
      {"Inquiry", [](DriveTransport& t) { t.Inquiry(44); }, {0x12, 0, 0, 0, 44, 0}},
      {"Stat/StopUnit(0)(1)",
       [](DriveTransport& t) { t.StartStopUnit(0, 1, 1); },
       {0x1B, 0x01, 0, 0, 0x02, 0}},
      // Only bit 0 of each flag is taken; the name shows the arguments as given.
      {"Stat/StopUnit(FF)(FE)",
       [](DriveTransport& t) { t.StartStopUnit(0xFF, 0xFE, 0xFE); },
       {0x1B, 0x00, 0, 0, 0x01, 0}},
      {"Receive Diagnostic Results",
       [](DriveTransport& t) { t.ReceiveDiagnosticResults(0x1234); },
       {0x1C, 0, 0, 0x12, 0x34, 0}},
      {"Send Diagnostic",
       [](DriveTransport& t) { t.SendDiagnostic(0, 32776); },
       {0x1D, 0x00, 0, 0x80, 0x08, 0}},
      // selfTest shifted left 2; the logical-unit step later keeps bits 2 to 4 of it.
      {"Send Diagnostic",
       [](DriveTransport& t) { t.SendDiagnostic(0x41, 8); },
       {0x1D, 0x04, 0, 0x00, 0x08, 0}},
      {"Prevent/Allow Medium Removal",
       [](DriveTransport& t) { t.PreventAllowMediumRemoval(3); },
       {0x1E, 0, 0, 0, 0x01, 0}},
      {"Read(Group1)(10)(1)",
       [](DriveTransport& t) { t.Read10(16, 1, 0, 0); },
       {0x28, 0x00, 0, 0, 0, 0x10, 0, 0x00, 0x01, 0}},
      {"Read(Group1)(A1B2C3D4)(ABCD)",
       [](DriveTransport& t) { t.Read10(0xA1B2C3D4, 0xABCD, 3, 3); },
       {0x28, 0x09, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0xAB, 0xCD, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport transport;
    c.run(transport);
    EXPECT_TRUE(transport.named);
    EXPECT_EQ(transport.name, c.name);
    EXPECT_EQ(transport.cdb, c.cdb);
    EXPECT_EQ(transport.timeout, 1234u);
  }
}

TEST(ScsiCommands, RawCdbsUseTheCallersTimeoutOrTheDefault) {
  RecordingTransport transport;
  uint8_t cdb[12] = {0x5A};
  transport.ExecuteCdb6(cdb, 0);
  EXPECT_EQ(transport.timeout, 1234u);
  EXPECT_EQ(transport.cdb.size(), 6u);
  EXPECT_FALSE(transport.named);
  transport.ExecuteCdb10(cdb, 9);
  EXPECT_EQ(transport.timeout, 9u);
  EXPECT_EQ(transport.cdb.size(), 10u);
  transport.ExecuteCdb12(cdb, 0);
  EXPECT_EQ(transport.cdb.size(), 12u);
}

TEST(ScsiCommands, DirectionFollowsTheOperationCode) {
  for (int code = 0; code < 256; ++code) {
    const auto op = static_cast<uint8_t>(code);
    TransferDirection expected = TransferDirection::kUnspecified;
    if (op == 0x1D) expected = TransferDirection::kToDrive;
    if (op == 0x12 || op == 0x1C || op == 0x28) expected = TransferDirection::kFromDrive;
    EXPECT_EQ(DirectionOf(op), expected) << code;
  }
}

TEST(ScsiCommands, LogicalUnitGoesIntoTheTopBitsOfByteOne) {
  uint8_t cdb[6] = {0, 0xFF};
  ApplyLogicalUnit(cdb, 0);
  EXPECT_EQ(cdb[1], 0x1F);
  ApplyLogicalUnit(cdb, 5);
  EXPECT_EQ(cdb[1], 0xBF);
}

}  // namespace
}  // namespace fwu
