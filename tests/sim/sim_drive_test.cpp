#include "platform/sim/sim_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fwu::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs one CDB with a buffer of `length` bytes (pre-filled with `out` for data sent to the drive).
struct Exchange {
  CommandResult result;
  Bytes data;
};

Exchange Exec(SimDrive& drive, Bytes cdb, uint32_t length,
              DataDirection direction = DataDirection::kIn, Bytes out = {}, uint64_t now = 0) {
  Exchange exchange;
  exchange.data.assign(length, 0xEE);
  std::copy(out.begin(), out.end(), exchange.data.begin());
  exchange.result =
      drive.Execute(cdb.data(), cdb.size(), exchange.data.data(), length, direction, now);
  return exchange;
}

void ExpectSense(const CommandResult& result, uint8_t key, uint8_t asc, uint8_t ascq) {
  ASSERT_EQ(result.status, kScsiCheckCondition);
  EXPECT_EQ(result.senseLength, kSenseBytes);
  EXPECT_EQ(result.sense[0], 0x70);
  EXPECT_EQ(result.sense[2], key);
  EXPECT_EQ(result.sense[7], 16);
  EXPECT_EQ(result.sense[12], asc);
  EXPECT_EQ(result.sense[13], ascq);
}

const Bytes kIdentifyPage{0x88, 0x00, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00};
const Bytes kSendIdentify{0x1D, 0x00, 0x00, 0x00, 0x08, 0x00};
const Bytes kReceive16{0x1C, 0x00, 0x00, 0x00, 0x10, 0x00};

TEST(SimDrive, InquiryAnswersStandardData) {
  SimDrive drive;
  auto exchange = Exec(drive, {0x12, 0, 0, 0, 44, 0}, 44);
  ASSERT_EQ(exchange.result.status, kScsiGood);
  EXPECT_EQ(exchange.result.dataInLength, 44u);
  const Bytes& d = exchange.data;
  EXPECT_EQ(d[0], 5);
  EXPECT_EQ(d[1], 0x80);
  EXPECT_EQ(d[3], 2);
  EXPECT_EQ(d[4], SimDrive::kInquiryDataSize - 5);
  EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 36), "KORVATA DVD-ROM QK-M48061016");
  EXPECT_NE(d[36], 0);  // vendor-specific bytes follow

  // Short names are space-padded; the answer is cut by allocation and transfer length.
  drive.MutableIdentity().product = "CD";
  drive.MutableIdentity().deviceType = 4;
  exchange = Exec(drive, {0x12, 0, 0, 0, 200, 0}, 40);
  EXPECT_EQ(exchange.result.dataInLength, 40u);
  EXPECT_EQ(exchange.data[0], 4);
  EXPECT_EQ(std::string(exchange.data.begin() + 16, exchange.data.begin() + 32),
            "CD              ");
  exchange = Exec(drive, {0x12, 0, 0, 0x01, 0x00, 0}, 512);  // allocation 256 from bytes 3-4
  EXPECT_EQ(exchange.result.dataInLength, SimDrive::kInquiryDataSize);
  EXPECT_EQ(exchange.data[SimDrive::kInquiryDataSize], 0xEE);
  exchange = Exec(drive, {0x12, 0, 0, 0, 10, 0}, 44);
  EXPECT_EQ(exchange.result.dataInLength, 10u);
  EXPECT_EQ(exchange.data[10], 0xEE);
}

TEST(SimDrive, InquiryOverrideAndVitalProductData) {
  SimDrive drive;
  drive.SetInquiryData({0x05, 0x00, 0x00});
  auto exchange = Exec(drive, {0x12, 0, 0, 0, 44, 0}, 44);
  EXPECT_EQ(exchange.result.status, kScsiGood);
  EXPECT_EQ(exchange.result.dataInLength, 3u);
  EXPECT_EQ(exchange.data[3], 0xEE);

  ExpectSense(Exec(drive, {0x12, 0x01, 0, 0, 44, 0}, 44).result, kSenseIllegalRequest, 0x24, 0);
}

TEST(SimDrive, DataMovesOnlyInTheDeclaredDirection) {
  SimDrive drive;
  // The host declared data-out: the drive puts nothing into its buffer.
  auto exchange = Exec(drive, {0x12, 0, 0, 0, 44, 0}, 44, DataDirection::kOut);
  EXPECT_EQ(exchange.result.dataInLength, 0u);
  EXPECT_EQ(exchange.data[0], 0xEE);
  exchange = Exec(drive, {0x12, 0, 0, 0, 44, 0}, 44, DataDirection::kUnspecified);
  EXPECT_EQ(exchange.result.dataInLength, 44u);
  // The host declared data-in for SEND DIAGNOSTIC: the drive receives no parameter list.
  ExpectSense(Exec(drive, kSendIdentify, 8, DataDirection::kIn, kIdentifyPage).result,
              kSenseIllegalRequest, 0x1A, 0);
}

TEST(SimDrive, UnitAttentionIsReportedOnceAndNotByInquiry) {
  struct Case {
    const char* name;
    bool powerOn;
    uint8_t asc;
  };
  for (const Case& c : {Case{"power on", true, 0x29}, Case{"medium change", false, 0x28}}) {
    SCOPED_TRACE(c.name);
    SimDrive drive;
    if (c.powerOn)
      drive.PowerOn();
    else
      drive.ChangeMedium(true);
    EXPECT_EQ(Exec(drive, {0x12, 0, 0, 0, 44, 0}, 44).result.status, kScsiGood);
    ExpectSense(Exec(drive, {0, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result,
                kSenseUnitAttention, c.asc, 0);
    EXPECT_EQ(Exec(drive, {0, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result.status, kScsiGood);
  }
}

TEST(SimDrive, MediumCommands) {
  SimDrive drive;
  const Bytes tur{0, 0, 0, 0, 0, 0};
  const Bytes read16{0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0};
  auto exchange = Exec(drive, read16, 2048);
  ASSERT_EQ(exchange.result.status, kScsiGood);
  EXPECT_EQ(exchange.result.dataInLength, 2048u);
  for (uint32_t i : {0u, 1u, 255u, 256u, 2047u})
    EXPECT_EQ(exchange.data[i], SimDrive::BlockByte(16, i));
  EXPECT_NE(SimDrive::BlockByte(16, 0), SimDrive::BlockByte(17, 0));
  // Two blocks into a one-block buffer: limited by the transfer length.
  exchange = Exec(drive, {0x28, 0, 0, 0, 0, 16, 0, 0, 2, 0}, 2048);
  EXPECT_EQ(exchange.result.dataInLength, 2048u);
  ExpectSense(Exec(drive, {0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0}, 2048).result,
              kSenseIllegalRequest, 0x21, 0);

  // Removal prevented: the eject is refused.
  EXPECT_EQ(Exec(drive, {0x1E, 0, 0, 0, 1, 0}, 0, DataDirection::kNone).result.status, kScsiGood);
  EXPECT_TRUE(drive.MediumRemovalPrevented());
  ExpectSense(Exec(drive, {0x1B, 0, 0, 0, 0x02, 0}, 0, DataDirection::kNone).result,
              kSenseIllegalRequest, 0x53, 0x02);
  EXPECT_TRUE(drive.HasMedium());
  // Allowed: the eject takes the medium out; the drive is then not ready.
  EXPECT_EQ(Exec(drive, {0x1E, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result.status, kScsiGood);
  EXPECT_EQ(Exec(drive, {0x1B, 0, 0, 0, 0x02, 0}, 0, DataDirection::kNone).result.status,
            kScsiGood);
  EXPECT_FALSE(drive.HasMedium());
  ExpectSense(Exec(drive, tur, 0, DataDirection::kNone).result, kSenseNotReady, 0x3A, 0);
  ExpectSense(Exec(drive, read16, 2048).result, kSenseNotReady, 0x3A, 0);
  // Loading brings it back, with the medium change reported once.
  EXPECT_EQ(Exec(drive, {0x1B, 0, 0, 0, 0x03, 0}, 0, DataDirection::kNone).result.status,
            kScsiGood);
  ExpectSense(Exec(drive, tur, 0, DataDirection::kNone).result, kSenseUnitAttention, 0x28, 0);
  EXPECT_EQ(Exec(drive, tur, 0, DataDirection::kNone).result.status, kScsiGood);

  ExpectSense(Exec(drive, {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0).result, kSenseIllegalRequest,
              0x20, 0);
}

TEST(SimDrive, IdentificationExchange) {
  SimDrive drive(DriveIdentity{5, "KORVATA ", "DVD-ROM QK-M4806", "1016", "ir"});
  ExpectSense(Exec(drive, kReceive16, 16).result, kSenseIllegalRequest, 0x2C, 0);
  EXPECT_EQ(Exec(drive, kSendIdentify, 8, DataDirection::kOut, kIdentifyPage).result.status,
            kScsiGood);
  auto exchange = Exec(drive, kReceive16, 16);
  ASSERT_EQ(exchange.result.status, kScsiGood);
  EXPECT_EQ(exchange.data, (Bytes{0x88, 0, 0, 0x0C, 0, 0x40, 'i', 'r', 0, 0, 0, 0, 0, 0, 0, 0}));
  // The result is handed out once.
  ExpectSense(Exec(drive, kReceive16, 16).result, kSenseIllegalRequest, 0x2C, 0);

  // An override, cut by the allocation length.
  drive.SetIdentificationAnswer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
  Exec(drive, kSendIdentify, 8, DataDirection::kOut, kIdentifyPage);
  exchange = Exec(drive, {0x1C, 0, 0, 0, 4, 0}, 16);
  EXPECT_EQ(exchange.result.dataInLength, 4u);
  EXPECT_EQ(exchange.data[3], 4);
  EXPECT_EQ(exchange.data[4], 0xEE);

  // A self-test without a parameter list.
  EXPECT_EQ(Exec(drive, {0x1D, 0x04, 0, 0, 0, 0}, 0, DataDirection::kNone).result.status,
            kScsiGood);
}

TEST(SimDrive, MalformedDiagnosticPagesAreRefused) {
  struct Case {
    const char* name;
    Bytes cdb;
    uint32_t sent;
    Bytes page;
    uint8_t asc;
  };
  const Case cases[] = {
      {"list longer than the data", kSendIdentify, 6, {0x88, 0, 0, 4, 0, 0x40}, 0x1A},
      {"other page code", kSendIdentify, 8, {0x87, 0, 0, 4, 0, 0x40, 0, 0}, 0x26},
      {"page length mismatch", kSendIdentify, 8, {0x88, 0, 0, 5, 0, 0x40, 0, 0}, 0x26},
      {"unknown function", kSendIdentify, 8, {0x88, 0, 0, 4, 0, 0x41, 0, 0}, 0x26},
      {"list too short for a function", {0x1D, 0, 0, 0, 4, 0}, 4, {0x88, 0, 0, 0}, 0x26},
      {"no list and no self-test", {0x1D, 0, 0, 0, 0, 0}, 0, {}, 0x26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDrive drive;
    ExpectSense(Exec(drive, c.cdb, c.sent, DataDirection::kOut, c.page).result,
                kSenseIllegalRequest, c.asc, 0);
    ExpectSense(Exec(drive, kReceive16, 16).result, kSenseIllegalRequest, 0x2C, 0);
  }
}

TEST(SimDrive, UpdatePagesGoToTheHandler) {
  SimDrive drive;
  const Bytes prepare{0x88, 0, 0, 4, 0, 0xF0, 0xFF, 0};
  EXPECT_EQ(Exec(drive, kSendIdentify, 8, DataDirection::kOut, prepare).result.status, kScsiGood);

  std::vector<Bytes> pages;
  drive.SetUpdatePageHandler([&](SimDrive& self, const uint8_t* page, uint32_t length) {
    pages.emplace_back(page, page + length);
    self.MutableIdentity().revision = "1020";
    return CommandResult{};
  });
  Bytes data(32776, 0x5A);
  const Bytes header{0x88, 0, 0x80, 0x04, 0, 0xC0, 1, 0};
  std::copy(header.begin(), header.end(), data.begin());
  auto exchange = Exec(drive, {0x1D, 0, 0, 0x80, 0x08, 0}, 32776, DataDirection::kOut, data);
  EXPECT_EQ(exchange.result.status, kScsiGood);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], data);
  EXPECT_EQ(drive.Identity().revision, "1020");
}

TEST(SimDrive, FaultsApplyAfterSkipForTheirTimes) {
  SimDrive drive;
  DriveFault fault;
  fault.opcode = 0x12;
  fault.senseKey = kSenseUnitAttention;
  fault.asc = 0x29;
  fault.senseByte19 = 0x42;
  fault.skip = 1;
  fault.times = 2;
  drive.AddFault(fault);
  DriveFault busy;
  busy.opcode = 0x00;
  busy.kind = DriveFault::Kind::kStatus;
  busy.scsiStatus = kScsiBusy;
  busy.times = -1;
  drive.AddFault(busy);

  const Bytes inquiry{0x12, 0, 0, 0, 44, 0};
  std::vector<uint8_t> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(Exec(drive, inquiry, 44).result.status);
  EXPECT_EQ(statuses,
            (std::vector<uint8_t>{kScsiGood, kScsiCheckCondition, kScsiCheckCondition, kScsiGood}));
  EXPECT_EQ(drive.Log()[1].sense[19], 0x42);
  EXPECT_EQ(drive.Log()[1].sense[12], 0x29);
  EXPECT_EQ(drive.FaultMatches(0), 4);

  for (int i = 0; i < 3; ++i) {
    auto result = Exec(drive, {0, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result;
    EXPECT_EQ(result.status, kScsiBusy);
    EXPECT_EQ(result.senseLength, 0u);
  }
  drive.ClearFaults();
  EXPECT_EQ(Exec(drive, {0, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result.status, kScsiGood);
}

TEST(SimDrive, FaultsTakePrecedenceOverAPendingUnitAttention) {
  SimDrive drive;
  drive.PowerOn();
  DriveFault fault;
  fault.senseKey = kSenseHardwareError;
  fault.asc = 0x44;
  drive.AddFault(fault);
  ExpectSense(Exec(drive, {0, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result, kSenseHardwareError,
              0x44, 0);
  ExpectSense(Exec(drive, {0, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result, kSenseUnitAttention,
              0x29, 0);
}

TEST(SimDrive, LogsEveryCommandWithItsData) {
  SimDrive drive;
  DriveFault silent;
  silent.opcode = 0x1C;
  silent.kind = DriveFault::Kind::kSilent;
  drive.AddFault(silent);
  int hooked = 0;
  drive.SetCommandHook([&](const uint8_t* cdb, size_t length) {
    ++hooked;
    EXPECT_GE(length, 6u);
    if (cdb[0] == 0x1D) drive.ChangeMedium(true);  // happens while the command arrives
  });

  Exec(drive, kSendIdentify, 8, DataDirection::kOut, kIdentifyPage, 1500);
  auto silentExchange = Exec(drive, kReceive16, 16, DataDirection::kIn, {}, 1600);
  EXPECT_FALSE(silentExchange.result.completed);
  EXPECT_EQ(silentExchange.data[0], 0xEE);
  auto attention = Exec(drive, {0x12, 0, 0, 0, 44, 0}, 44, DataDirection::kIn, {}, 1700);

  ASSERT_EQ(drive.Log().size(), 3u);
  EXPECT_EQ(hooked, 3);
  const CommandRecord& send = drive.Log()[0];
  EXPECT_EQ(send.cdb, kSendIdentify);
  EXPECT_EQ(send.direction, DataDirection::kOut);
  EXPECT_EQ(send.transferLength, 8u);
  EXPECT_EQ(send.dataOut, kIdentifyPage);
  EXPECT_EQ(send.status, kScsiCheckCondition);  // the medium change, reported at once
  EXPECT_EQ(send.sense[2], kSenseUnitAttention);
  EXPECT_EQ(send.timeMs, 1500u);
  EXPECT_FALSE(drive.Log()[1].completed);
  EXPECT_EQ(drive.Log()[1].timeMs, 1600u);
  const CommandRecord& inquiry = drive.Log()[2];
  EXPECT_TRUE(inquiry.dataOut.empty());
  EXPECT_EQ(inquiry.dataIn, Bytes(attention.data.begin(), attention.data.begin() + 44));
}

TEST(SimDrive, DurationsAreShortAndLongerForDataPages) {
  SimDrive drive;
  auto tur = Exec(drive, {0, 0, 0, 0, 0, 0}, 0, DataDirection::kNone).result;
  Bytes page(32776, 0);
  const Bytes header{0x88, 0, 0x80, 0x04, 0, 0xC0, 1, 0};
  std::copy(header.begin(), header.end(), page.begin());
  auto data = Exec(drive, {0x1D, 0, 0, 0x80, 0x08, 0}, 32776, DataDirection::kOut, page).result;
  EXPECT_GE(tur.durationMs, 1u);
  EXPECT_LE(tur.durationMs, 10u);
  EXPECT_GT(data.durationMs, tur.durationMs);
  EXPECT_LE(data.durationMs, 100u);
}

TEST(SimDrive, SetDurationsReplaceTheDrivesOwnInOrderOfPrecedence) {
  Bytes prepare(8, 0);
  const Bytes prepareHeader{0x88, 0, 0, 0x04, 0, 0xF0, 0, 0};
  std::copy(prepareHeader.begin(), prepareHeader.end(), prepare.begin());
  Bytes transfer(32776, 0);
  const Bytes transferHeader{0x88, 0, 0x80, 0x04, 0, 0xC0, 1, 0};
  std::copy(transferHeader.begin(), transferHeader.end(), transfer.begin());
  const Bytes tur{0, 0, 0, 0, 0, 0};
  const Bytes inquiry{0x12, 0, 0, 0, 44, 0};
  auto run = [](SimDrive& drive, const Bytes& cdb, const Bytes& page) {
    if (page.empty()) return Exec(drive, cdb, 44, DataDirection::kIn).result;
    const auto length = static_cast<uint32_t>(page.size());
    Bytes send{0x1D, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
    return Exec(drive, send, length, DataDirection::kOut, page).result;
  };

  SimDrive plain;
  const uint32_t ownInquiry = run(plain, inquiry, {}).durationMs;
  CommandTimes times;
  times.preparePageMs = 3000;
  times.transferPageMs = 4000;
  times.opcodeMs[0x1D] = 700;
  times.opcodeMs[0x00] = 20;
  times.everyMs = 50;
  SimDrive drive;
  drive.SetCommandTimes(times);
  EXPECT_EQ(run(drive, {}, prepare).durationMs, 3000u);
  EXPECT_EQ(run(drive, {}, transfer).durationMs, 4000u);
  EXPECT_EQ(run(drive, {}, kIdentifyPage).durationMs, 700u) << "not an update page";
  EXPECT_EQ(run(drive, tur, {}).durationMs, 20u);
  EXPECT_EQ(run(drive, inquiry, {}).durationMs, 50u);

  // Without an entry that applies, the drive keeps its own duration; a silent command stays
  // silent and a programmed failure keeps its own timing.
  times.everyMs.reset();
  drive.SetCommandTimes(times);
  EXPECT_EQ(run(drive, inquiry, {}).durationMs, ownInquiry);
  DriveFault silent;
  silent.kind = DriveFault::Kind::kSilent;
  drive.AddFault(silent);
  EXPECT_FALSE(run(drive, {}, transfer).completed);
  DriveFault busy;
  busy.kind = DriveFault::Kind::kStatus;
  busy.scsiStatus = kScsiBusy;
  drive.AddFault(busy);
  const CommandResult refused = run(drive, {}, transfer);
  EXPECT_EQ(refused.status, kScsiBusy);
  EXPECT_LT(refused.durationMs, 100u);
}

}  // namespace
}  // namespace fwu::sim
