#include "drive/pass_through_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/request_block.h"
#include "platform/sim/sim_drive.h"
#include "platform/sim/sim_storage_devices.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu {
namespace {

using sim::DriveFault;
using sim::SimDrive;

class PassThroughTest : public ::testing::Test {
 protected:
  PassThroughTest() { transport.Open(); }

  sim::DriveLetter& AddDrive(char letter, SimDrive& target) {
    sim::DriveLetter& config = storage.Letter(letter);
    config.driveType = win::kDriveCdrom;
    config.drive = &target;
    return config;
  }

  // A supported drive at D:, scanned and selected.
  void ScanOneDrive(uint32_t adapterMaximum = 65536) {
    AddDrive('D', drive).maximumTransferLength = adapterMaximum;
    ASSERT_EQ(transport.ScanDevices(), 1);
    transport.SelectDevice(0);
    drive.ClearLog();
  }

  const sim::PassThroughRecord& LastRequest() { return storage.Requests().back(); }

  sim::VirtualScheduler scheduler;
  sim::SystemState state;
  sim::SimSystemServices system{scheduler, state};
  sim::SimStorageDevices storage{scheduler, system};
  SimDrive drive;
  PassThroughTransport transport{system, storage};
};

TEST_F(PassThroughTest, ScanListsSupportedDrivesInLetterOrder) {
  storage.Letter('C').driveType = win::kDriveFixed;
  SimDrive other(sim::DriveIdentity{5, "KORVATA ", "DVD-ROM QK-M4807", "1016", "iq"});
  SimDrive disk(sim::DriveIdentity{0, "KORVATA ", "DVD-ROM QK-M4806", "1016", "iq"});
  SimDrive writer(sim::DriveIdentity{4, "KORVATA ", "DVD-ROM QK-M4806", "1700", "ir"});
  AddDrive('D', drive);
  AddDrive('E', other);
  AddDrive('F', disk);
  AddDrive('G', writer);
  uint8_t stale[4] = {};
  transport.SetDataBuffer(stale, sizeof stale);

  ASSERT_EQ(transport.ScanDevices(), 2);
  EXPECT_EQ(transport.DeviceCount(), 2);
  EXPECT_EQ(transport.GetDeviceEntry(0), "D:   KORVATA DVD-ROM QK-M48061016");
  EXPECT_EQ(transport.GetDeviceEntry(1), "G:   KORVATA DVD-ROM QK-M48061700");
  // The list shows the prefix, vendor and product: the first 29 characters.
  EXPECT_EQ(transport.GetDeviceEntry(1).substr(0, 29), "G:   KORVATA DVD-ROM QK-M4806");
  EXPECT_EQ(storage.DriveTypeQueries(), 26u);
  EXPECT_EQ(transport.CurrentDevice(), PassThroughTransport::kProbeSlot);
  // The scan's probe buffer is not left recorded.
  EXPECT_EQ(transport.DataBuffer(), nullptr);
  EXPECT_EQ(transport.DataLength(), 0u);
  EXPECT_EQ(storage.OpenHandles(), 0u);
}

TEST_F(PassThroughTest, ScanWithoutOpticalDrivesFindsNothing) {
  storage.Letter('C').driveType = win::kDriveFixed;
  EXPECT_EQ(transport.ScanDevices(), 0);
  EXPECT_EQ(transport.DeviceCount(), 0);
  EXPECT_TRUE(storage.Requests().empty());
}

// INQUIRY answers of any content: a defined entry or none, never a read beyond the data.
TEST_F(PassThroughTest, MalformedInquiryDataGivesDefinedEntries) {
  auto standard = [] {
    std::vector<uint8_t> data(36, 0);
    data[0] = 5;
    const std::string id = "KORVATA DVD-ROM QK-M48061016";
    std::copy(id.begin(), id.end(), data.begin() + 8);
    return data;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int count;
    std::string entry;
  };
  std::vector<Case> cases;
  cases.push_back({"exact 36 bytes", standard(), 1, "D:   KORVATA DVD-ROM QK-M48061016"});
  {
    auto data = standard();
    data[12] = 0;  // NUL inside the vendor field
    cases.push_back({"NUL in vendor", data, 1, "D:               KORV"});
  }
  {
    auto data = standard();
    data.resize(34);  // revision cut short
    cases.push_back({"short revision", data, 1, "D:   KORVATA DVD-ROM QK-M480610"});
  }
  cases.push_back({"five bytes", std::vector<uint8_t>{5, 0x80, 0, 2, 0}, 0, ""});
  cases.push_back({"empty", {}, 0, ""});
  cases.push_back({"all FFh", std::vector<uint8_t>(96, 0xFF), 0, ""});
  {
    auto data = standard();
    data[20] = 0;  // NUL inside the product
    cases.push_back({"NUL in product", data, 0, ""});
  }
  AddDrive('D', drive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive.SetInquiryData(c.data);
    ASSERT_EQ(transport.ScanDevices(), c.count);
    if (c.count == 1) {
      EXPECT_EQ(transport.GetDeviceEntry(0), c.entry);
    }
  }
}

TEST_F(PassThroughTest, InquiryIsRepeatedOnlyAfterUnitAttention) {
  struct Case {
    uint8_t senseKey;
    int failures;
    int expectedCount;
    size_t expectedInquiries;
  };
  const Case cases[] = {
      {sim::kSenseUnitAttention, 6, 1, 7},
      {sim::kSenseUnitAttention, 7, 0, 7},
      {sim::kSenseUnitAttention, 1, 1, 2},
      {sim::kSenseIllegalRequest, 1, 0, 1},
  };
  AddDrive('D', drive);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int{c.senseKey} << " x" << c.failures);
    drive.ClearFaults();
    drive.ClearLog();
    DriveFault fault;
    fault.opcode = 0x12;
    fault.senseKey = c.senseKey;
    fault.asc = 0x29;
    fault.times = c.failures;
    drive.AddFault(fault);
    EXPECT_EQ(transport.ScanDevices(), c.expectedCount);
    EXPECT_EQ(drive.Log().size(), c.expectedInquiries);
  }
}

TEST_F(PassThroughTest, MaxTransferComesFromTheAdapter) {
  struct Case {
    uint32_t reported;
    bool fails;
    uint32_t expected;
  };
  const Case cases[] = {
      {1048576, false, 131072},
      {32768, false, 32768},
      {131072, false, 131072},
      {4096, true, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    auto& letter = AddDrive('D', drive);
    letter.maximumTransferLength = c.reported;
    letter.capabilitiesError.reset();
    if (c.fails) letter.capabilitiesError = win::kErrorInvalidParameter;
    ASSERT_EQ(transport.ScanDevices(), 1);
    EXPECT_EQ(transport.MaxTransfer(0), c.expected);
  }
}

TEST_F(PassThroughTest, DriveThatCannotBeOpenedAfterItsInquiryStaysListedWithoutTransfers) {
  AddDrive('D', drive);
  drive.SetCommandHook(
      [&](const uint8_t*, size_t) { storage.Letter('D').openError = win::kErrorAccessDenied; });
  ASSERT_EQ(transport.ScanDevices(), 1);
  drive.SetCommandHook(nullptr);
  EXPECT_EQ(transport.MaxTransfer(0), 0u);
  EXPECT_EQ(transport.GetErrorText(), "Get Handle Error: 5\nAccess is denied.\r\n");

  transport.SelectDevice(0);
  uint8_t buffer[8] = {};
  transport.SetDataBuffer(buffer, sizeof buffer);
  const size_t sent = storage.Requests().size();
  EXPECT_EQ(transport.Inquiry(8), status::kBufferTooBig);
  EXPECT_EQ(transport.GetErrorText(), "Buffer Too Big");
  EXPECT_EQ(storage.Requests().size(), sent);

  transport.SetDataBuffer(nullptr, 0);
  EXPECT_EQ(transport.TestUnitReady(), status::kFailure);
  EXPECT_EQ(transport.GetErrorText(), "Get Handle Error: 5\nAccess is denied.\r\n");
  uint8_t asc = 1, ascq = 1;
  transport.GetSenseCodes(asc, ascq);
  EXPECT_EQ(asc, 0);
  EXPECT_EQ(ascq, 0);

  state.codePage = 932;
  EXPECT_EQ(transport.TestUnitReady(), status::kFailure);
  EXPECT_EQ(transport.GetErrorText(), "ハンドル取得に失敗しました: 5\nAccess is denied.\r\n");
}

TEST_F(PassThroughTest, RequestBlockAsTheDriverReceivedIt) {
  ScanOneDrive();
  struct Case {
    const char* name;
    std::function<uint8_t()> run;
    uint8_t cdbLength;
    uint8_t dataIn;
    uint32_t transfer;
  };
  uint8_t buffer[64] = {0x88, 0, 0, 4, 0, 0x40, 0, 0};
  auto& t = transport;
  const Case cases[] = {
      {"test unit ready", [&] { return t.TestUnitReady(); }, 6, 2, 0},
      {"inquiry", [&] { return t.Inquiry(44); }, 6, 1, 44},
      {"send diagnostic", [&] { return t.SendDiagnostic(0, 8); }, 6, 0, 8},
      {"receive diagnostic", [&] { return t.ReceiveDiagnosticResults(16); }, 6, 1, 16},
      {"read10", [&] { return t.Read10(16, 1, 0, 0); }, 10, 1, 2048},
      {"prevent allow", [&] { return t.PreventAllowMediumRemoval(0); }, 6, 2, 0},
      {"start stop", [&] { return t.StartStopUnit(0, 0, 0); }, 6, 2, 0},
  };
  std::vector<uint8_t> read(2048);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport.SetDataBuffer(c.transfer == 2048 ? read.data() : buffer, c.transfer);
    c.run();
    const auto& request = LastRequest();
    EXPECT_EQ(request.letter, 'D');
    EXPECT_EQ(request.header.Length, sizeof(ScsiPassThroughDirect));
    EXPECT_EQ(request.header.PathId, 0);
    EXPECT_EQ(request.header.TargetId, 1);
    EXPECT_EQ(request.header.Lun, 0);
    EXPECT_EQ(request.header.CdbLength, c.cdbLength);
    EXPECT_EQ(request.header.SenseInfoLength, 24);
    EXPECT_EQ(request.header.DataIn, c.dataIn);
    EXPECT_EQ(request.header.DataTransferLength, c.transfer);
    EXPECT_EQ(request.header.TimeOutValue, 200u);
    EXPECT_EQ(request.header.SenseInfoOffset, kSenseInfoOffset);
    EXPECT_EQ(request.inSize, kRequestBlockSize);
    EXPECT_EQ(request.outSize, kRequestBlockSize);
    // The data lie inside the block, 16-aligned, with the full data capacity behind them.
    ASSERT_GE(request.dataOffset, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(request.header.DataBuffer) % 16, 0u);
    EXPECT_GT(request.dataOffset, static_cast<int64_t>(offsetof(RequestBlock, dataArea)));
    EXPECT_LE(request.dataOffset + kRequestBlockDataCapacity, kRequestBlockSize);
    EXPECT_EQ(storage.OpenHandles(), 0u);
  }
}

TEST_F(PassThroughTest, EveryRequestCarriesTheDeviceTimeout) {
  ScanOneDrive();
  transport.SetDataBuffer(nullptr, 0);
  for (uint32_t timeout : {0u, 5u, 7200u, 100000u}) {
    uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    transport.ExecuteCdb6(cdb, timeout);
    EXPECT_EQ(LastRequest().header.TimeOutValue, 200u);
  }
  EXPECT_EQ(transport.DefaultTimeoutSeconds(), 7200u);
}

TEST_F(PassThroughTest, SilentDriveEndsAfterTheDeviceTimeout) {
  ScanOneDrive();
  DriveFault fault;
  fault.kind = DriveFault::Kind::kSilent;
  drive.AddFault(fault);
  transport.SetDataBuffer(nullptr, 0);
  const auto before = scheduler.Now();
  EXPECT_EQ(transport.TestUnitReady(), status::kFailure);
  EXPECT_GE(scheduler.Now() - before, 200'000u);
  EXPECT_EQ(transport.GetErrorText(),
            "Error opening . Error: 121\nThe semaphore timeout period has expired.\r\n");
  EXPECT_FALSE(transport.Busy(0));
}

TEST_F(PassThroughTest, LogicalUnitStepClearsBitsOfTheCallersCdb) {
  ScanOneDrive();
  transport.SetDataBuffer(nullptr, 0);
  uint8_t cdb6[6] = {0x00, 0xFF, 0, 0, 0, 0};
  transport.ExecuteCdb6(cdb6, 0);
  EXPECT_EQ(cdb6[1], 0x1F);
  EXPECT_EQ(LastRequest().header.Cdb[1], 0x1F);
  uint8_t cdb12[12] = {0x00, 0xE5};
  transport.ExecuteCdb12(cdb12, 0);
  EXPECT_EQ(cdb12[1], 0x05);
  EXPECT_EQ(LastRequest().header.CdbLength, 12);
  // SendDiagnostic keeps only selfTest bits 0 to 2, as bits 2 to 4.
  transport.SendDiagnostic(0xFF, 0);
  EXPECT_EQ(LastRequest().header.Cdb[1], 0x1C);
}

TEST_F(PassThroughTest, LongTransfersAreRefusedBeforeAnythingIsSent) {
  ScanOneDrive(1048576);
  ASSERT_EQ(transport.MaxTransfer(0), 131072u);
  std::vector<uint8_t> buffer(40000);
  struct Case {
    uint32_t length;
    uint8_t expected;
  };
  // The adapter allows 131,072; the request block holds 36,848 data bytes.
  const Case cases[] = {{36849, status::kBufferTooBig}, {36848, status::kSuccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    transport.SetDataBuffer(buffer.data(), c.length);
    const size_t sent = storage.Requests().size();
    EXPECT_EQ(transport.Inquiry(44), c.expected);
    EXPECT_EQ(storage.Requests().size(), sent + (c.expected == status::kSuccess ? 1 : 0));
    EXPECT_EQ(transport.GetErrorText(), c.expected == status::kSuccess ? "" : "Buffer Too Big");
    EXPECT_FALSE(transport.Busy(0));
  }
}

TEST_F(PassThroughTest, TransferAboveTheSlotsMaximumLeavesTheSlotFree) {
  ScanOneDrive(32768);
  std::vector<uint8_t> buffer(32776);
  transport.SetDataBuffer(buffer.data(), 32769);
  EXPECT_EQ(transport.SendDiagnostic(0, 32769), status::kBufferTooBig);
  EXPECT_EQ(transport.GetErrorText(), "Buffer Too Big");
  EXPECT_TRUE(drive.Log().empty());
  transport.SetDataBuffer(buffer.data(), 44);
  EXPECT_EQ(transport.Inquiry(44), status::kSuccess);
}

TEST_F(PassThroughTest, FirmwarePageGoesOutAsOneRequest) {
  ScanOneDrive(65536);
  std::vector<uint8_t> page(32776);
  page[0] = 0x88;
  page[2] = static_cast<uint8_t>((page.size() - 4) >> 8);
  page[3] = static_cast<uint8_t>((page.size() - 4) & 0xFF);
  page[5] = 0xC0;
  page[6] = 1;
  for (size_t i = 8; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
  transport.SetDataBuffer(page.data(), static_cast<uint32_t>(page.size()));
  EXPECT_EQ(transport.SendDiagnostic(0, static_cast<uint16_t>(page.size())), status::kSuccess);
  ASSERT_EQ(drive.Log().size(), 1u);
  EXPECT_EQ(drive.Log()[0].transferLength, 32776u);
  EXPECT_EQ(drive.Log()[0].dataOut, page);
}

TEST_F(PassThroughTest, DataComeBackIntoTheCallersBuffer) {
  ScanOneDrive();
  uint8_t buffer[44];
  std::fill(std::begin(buffer), std::end(buffer), uint8_t{0xAA});
  transport.SetDataBuffer(buffer, sizeof buffer);
  ASSERT_EQ(transport.Inquiry(44), status::kSuccess);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 16, 16), "DVD-ROM QK-M4806");
}

TEST_F(PassThroughTest, FailureTextsAndSenseCodes) {
  ScanOneDrive();
  transport.SetDataBuffer(nullptr, 0);
  struct Case {
    const char* name;
    DriveFault fault;
    std::string text;
    uint8_t asc;
    uint8_t ascq;
  };
  DriveFault checkCondition;
  checkCondition.senseKey = sim::kSenseIllegalRequest;
  checkCondition.asc = 0x24;
  checkCondition.ascq = 0x01;
  checkCondition.senseByte19 = 0x5A;
  DriveFault busy;
  busy.kind = DriveFault::Kind::kStatus;
  busy.scsiStatus = sim::kScsiBusy;
  DriveFault odd = busy;
  odd.scsiStatus = 0x40;
  DriveFault conflict = busy;
  conflict.scsiStatus = 0x18;
  const Case cases[] = {
      {"check condition", checkCondition, " 24-01 (5A)", 0x24, 0x01},
      {"busy", busy, "Target Busy.", 0, 0},
      {"reservation conflict", conflict, "Reservation Conflict.", 0, 0},
      {"unknown status", odd, "Unknown Target status:40", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive.ClearFaults();
    drive.AddFault(c.fault);
    EXPECT_EQ(transport.TestUnitReady(), status::kFailure);
    EXPECT_EQ(transport.GetErrorText(), c.text);
    uint8_t asc = 0xEE, ascq = 0xEE;
    transport.GetSenseCodes(asc, ascq);
    EXPECT_EQ(asc, c.asc);
    EXPECT_EQ(ascq, c.ascq);
  }
  // The next request empties the text and the sense data.
  drive.ClearFaults();
  EXPECT_EQ(transport.TestUnitReady(), status::kSuccess);
  EXPECT_EQ(transport.GetErrorText(), "");
  uint8_t asc = 0xEE, ascq = 0xEE;
  transport.GetSenseCodes(asc, ascq);
  EXPECT_EQ(asc, 0);
  EXPECT_EQ(ascq, 0);
}

TEST_F(PassThroughTest, RefusedRequestTexts) {
  auto& letter = AddDrive('D', drive);
  ASSERT_EQ(transport.ScanDevices(), 1);
  transport.SelectDevice(0);
  transport.SetDataBuffer(nullptr, 0);
  struct Case {
    uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {31, "Error opening . Error: 31\nA device attached to the system is not functioning.\r\n"},
      // No system text, and a text too long for the buffer: the failure of FormatMessage.
      {4242, "Error opening . Error: 4242\nFormat message failed.  Error: 317\n"},
      {1784, "Error opening . Error: 1784\nFormat message failed.  Error: 122\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    letter.ioctlError = c.code;
    EXPECT_EQ(transport.TestUnitReady(), status::kFailure);
    EXPECT_EQ(transport.GetErrorText(), c.text);
    EXPECT_FALSE(transport.Busy(0));
  }
}

TEST_F(PassThroughTest, CommandToABusySlotIsTurnedAway) {
  ScanOneDrive();
  transport.SetDataBuffer(nullptr, 0);
  uint8_t inner = 0;
  std::string innerText;
  bool nested = false;
  drive.SetCommandHook([&](const uint8_t*, size_t) {
    if (nested) return;
    nested = true;
    inner = transport.TestUnitReady();
    innerText = transport.GetErrorText();
  });
  EXPECT_EQ(transport.TestUnitReady(), status::kSuccess);
  EXPECT_EQ(inner, status::kDeviceBusy);
  EXPECT_EQ(innerText, "Inuse");
  EXPECT_EQ(drive.Log().size(), 1u);
  EXPECT_FALSE(transport.Busy(0));
  EXPECT_EQ(transport.TestUnitReady(), status::kSuccess);
}

TEST_F(PassThroughTest, SlotOutsideTheTableFailsCleanly) {
  ScanOneDrive();
  transport.SelectDevice(200);
  transport.SetDataBuffer(nullptr, 0);
  EXPECT_EQ(transport.TestUnitReady(), status::kFailure);
  EXPECT_EQ(transport.GetErrorText(), "Get Handle Error: 87\nThe parameter is incorrect.\r\n");
  EXPECT_EQ(transport.GetDeviceEntry(200), "");
  EXPECT_EQ(transport.GetDeviceEntry(-1), "");
}

}  // namespace
}  // namespace fwu
