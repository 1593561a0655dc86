// The Wine cases' ASPI layer without the system: the pass-through request made of a request
// block, and the block made of the storage driver's answer.
#include "tests/windows/stand_ins/aspi_request_mapping.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace fwu::stand_in {
namespace {

aspi::SrbExecScsiCmd Exec(uint8_t flags, uint32_t length, uint8_t* buffer) {
  aspi::SrbExecScsiCmd srb{};
  srb.SRB_Cmd = aspi::kScExecScsiCmd;
  srb.SRB_Flags = flags;
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = buffer;
  srb.SRB_SenseLen = aspi::kSenseLen;
  srb.SRB_CDBLen = 10;
  const uint8_t cdb[10] = {0x1D, 0x10, 0, 0x80, 0x08, 0, 0, 0, 0, 0};
  std::memcpy(srb.CDBByte, cdb, sizeof cdb);
  return srb;
}

TEST(AspiRequestMapping, TargetIdsSkipTheAdaptersOwnAndEndWithTheBus) {
  EXPECT_EQ(AssignTargetIds(0), std::vector<uint8_t>{});
  EXPECT_EQ(AssignTargetIds(2), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(AssignTargetIds(7), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(AssignTargetIds(26).size(), 7u);
}

TEST(AspiRequestMapping, HostAdapterInquiryNamesTheAdapterAndItsLimit) {
  aspi::SrbHaInquiry srb{};
  FillHostAdapterInquiry(srb, 0x00020000);
  EXPECT_EQ(srb.SRB_Status, aspi::kSsComp);
  EXPECT_EQ(srb.HA_Count, 1);
  EXPECT_EQ(srb.HA_SCSI_ID, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_Identifier), 16), "STAND-IN PT     ");
  // HA_Unique: alignment mask 0, no residual count, 8 targets, 131,072 bytes little-endian.
  const std::array<uint8_t, 8> unique{0, 0, 0, 8, 0x00, 0x00, 0x02, 0x00};
  EXPECT_TRUE(std::equal(unique.begin(), unique.end(), srb.HA_Unique));
}

TEST(AspiRequestMapping, RequestsAreCheckedBeforeTheyGoOut) {
  uint8_t buffer[16] = {};
  struct Case {
    uint8_t flags;
    uint32_t length;
    bool withBuffer;
    uint8_t cdbLength;
    uint8_t status;
  };
  const Case cases[] = {
      {aspi::kSrbDirIn | aspi::kSrbEventNotify, 16, true, 10, aspi::kSsPending},
      {aspi::kSrbDirOut | aspi::kSrbPosting, 16, true, 10, aspi::kSsPending},
      {aspi::kSrbEventNotify, 0, false, 6, aspi::kSsPending},
      {aspi::kSrbDirIn | aspi::kSrbDirOut, 16, true, 10, aspi::kSsInvalidSrb},
      {aspi::kSrbPosting | aspi::kSrbEventNotify, 16, true, 10, aspi::kSsInvalidSrb},
      {aspi::kSrbDirIn, 16, false, 10, aspi::kSsInvalidSrb},
      {aspi::kSrbDirIn, 16, true, 0, aspi::kSsInvalidSrb},
      {aspi::kSrbDirIn, 16, true, 17, aspi::kSsInvalidSrb},
      {aspi::kSrbDirIn, 4097, true, 10, aspi::kSsBufferTooBig},
      {aspi::kSrbDirIn, 4096, true, 16, aspi::kSsPending},
  };
  for (const Case& c : cases) {
    aspi::SrbExecScsiCmd srb = Exec(c.flags, c.length, c.withBuffer ? buffer : nullptr);
    srb.SRB_CDBLen = c.cdbLength;
    EXPECT_EQ(CheckExecRequest(srb, 4096), c.status)
        << "flags " << int{c.flags} << " length " << c.length << " CDB " << int{c.cdbLength};
  }
}

TEST(AspiRequestMapping, ThePassThroughRequestCarriesCdbDirectionLengthsAndTimeOut) {
  uint8_t buffer[8] = {};
  uint8_t copy[8] = {};
  struct Case {
    uint8_t flags;
    uint32_t length;
    uint8_t dataIn;
  };
  const Case cases[] = {
      {aspi::kSrbDirIn, 8, kScsiIoctlDataIn},
      {aspi::kSrbDirOut | aspi::kSrbEventNotify, 8, kScsiIoctlDataOut},
      {aspi::kSrbEventNotify, 0, kScsiIoctlDataUnspecified},
      {0, 8, kScsiIoctlDataUnspecified},
  };
  for (const Case& c : cases) {
    const aspi::SrbExecScsiCmd srb = Exec(c.flags, c.length, buffer);
    PassThroughBlock block;
    BuildPassThrough(srb, copy, kPassThroughTimeoutSeconds, block);
    EXPECT_EQ(block.header.Length, sizeof(ScsiPassThroughDirect));
    EXPECT_EQ(block.header.DataIn, c.dataIn);
    EXPECT_EQ(block.header.DataTransferLength, c.length);
    EXPECT_EQ(block.header.DataBuffer, c.length > 0 ? static_cast<void*>(copy) : nullptr);
    EXPECT_EQ(block.header.CdbLength, 10);
    EXPECT_EQ(block.header.Cdb[0], 0x1D);
    EXPECT_EQ(block.header.Cdb[4], 0x08);
    EXPECT_EQ(block.header.SenseInfoLength, aspi::kSenseLen);
    EXPECT_EQ(block.header.SenseInfoOffset, offsetof(PassThroughBlock, sense));
    EXPECT_EQ(block.header.TimeOutValue, 7200u);
  }
}

TEST(AspiRequestMapping, TheDriversAnswerBecomesTheBlocksStatuses) {
  struct Case {
    const char* what;
    bool ok;
    uint32_t error;
    uint64_t elapsedMs;
    uint8_t scsiStatus;
    uint8_t srbStatus, haStat, targStat;
    uint32_t senseBytes;
  };
  // The request's time-out is 10 s below.
  const Case cases[] = {
      {"good", true, 0, 5, 0x00, aspi::kSsComp, aspi::kHaseOk, 0x00, 0},
      {"check condition", true, 0, 5, 0x02, aspi::kSsErr, aspi::kHaseOk, 0x02, 14},
      {"busy", true, 0, 5, 0x08, aspi::kSsErr, aspi::kHaseOk, 0x08, 0},
      {"reservation conflict", true, 0, 5, 0x18, aspi::kSsErr, aspi::kHaseOk, 0x18, 0},
      {"Windows' time-out", false, 121, 10000, 0, aspi::kSsErr, aspi::kHaseTimeout, 0, 0},
      {"Wine's ETIMEDOUT", false, 31, 10000, 0, aspi::kSsErr, aspi::kHaseTimeout, 0, 0},
      {"Wine's other errors", false, 31, 20, 0, aspi::kSsErr, aspi::kHaseSelTo, 0, 0},
      {"EIO", false, 21, 10000, 0, aspi::kSsErr, aspi::kHaseSelTo, 0, 0},
      {"bad parameter", false, 87, 1, 0, aspi::kSsErr, aspi::kHaseSelTo, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t buffer[8] = {};
    const aspi::SrbExecScsiCmd srb = Exec(aspi::kSrbDirIn, 8, buffer);
    PassThroughBlock block;
    BuildPassThrough(srb, buffer, 10, block);
    block.header.ScsiStatus = c.scsiStatus;
    block.header.SenseInfoLength = c.scsiStatus == 0x02 ? 18 : 0;
    const ExecOutcome outcome = MapPassThroughResult(srb, block, c.ok, c.error, c.elapsedMs);
    EXPECT_EQ(outcome.srbStatus, c.srbStatus) << c.what;
    EXPECT_EQ(outcome.haStat, c.haStat) << c.what;
    EXPECT_EQ(outcome.targStat, c.targStat) << c.what;
    EXPECT_EQ(outcome.senseBytes, c.senseBytes) << c.what;
    EXPECT_EQ(outcome.dataBytes, c.ok ? 8u : 0u) << c.what;
  }
}

TEST(AspiRequestMapping, DataAndSenseComeBackAsFarAsTheyReach) {
  // A short read: the driver lowered the length to what came back.
  std::vector<uint8_t> buffer(64, 0xAA);
  std::vector<uint8_t> copy(64, 0x11);
  // A caller's block made larger for a sense area of 24 bytes.
  struct {
    aspi::SrbExecScsiCmd srb;
    uint8_t more[8];
  } large{};
  large.srb = Exec(aspi::kSrbDirIn, 64, buffer.data());
  large.srb.SRB_SenseLen = 24;
  PassThroughBlock block;
  BuildPassThrough(large.srb, copy.data(), 10, block);
  block.header.DataTransferLength = 44;
  block.header.ScsiStatus = 0x02;
  block.header.SenseInfoLength = 18;
  for (uint8_t i = 0; i < 32; ++i) block.sense[i] = static_cast<uint8_t>(0x70 + i);
  const ExecOutcome outcome = MapPassThroughResult(large.srb, block, true, 0, 1);
  EXPECT_EQ(outcome.dataBytes, 44u);
  EXPECT_EQ(outcome.senseBytes, 18u);
  ApplyOutcome(outcome, block, copy.data(), large.srb);
  EXPECT_EQ(large.srb.SRB_Status, aspi::kSsErr);
  EXPECT_EQ(large.srb.SRB_TargStat, 2);
  EXPECT_EQ(buffer[43], 0x11);
  EXPECT_EQ(buffer[44], 0xAA);
  EXPECT_EQ(large.srb.SenseArea[0], 0x70);
  EXPECT_EQ(large.more[1], 0x70 + 17);  // sense byte 17, past the declared area
  EXPECT_EQ(large.more[2], 0);

  // Data-out returns nothing into the buffer; a length beyond the buffer is held to it.
  std::vector<uint8_t> out(8, 0xAA);
  aspi::SrbExecScsiCmd write = Exec(aspi::kSrbDirOut, 8, out.data());
  BuildPassThrough(write, copy.data(), 10, block);
  EXPECT_EQ(MapPassThroughResult(write, block, true, 0, 1).dataBytes, 0u);
  aspi::SrbExecScsiCmd read = Exec(aspi::kSrbDirIn, 8, out.data());
  BuildPassThrough(read, copy.data(), 10, block);
  block.header.DataTransferLength = 4096;
  EXPECT_EQ(MapPassThroughResult(read, block, true, 0, 1).dataBytes, 8u);
  // Sense is kept to SRB_SenseLen.
  read.SRB_SenseLen = 4;
  block.header.ScsiStatus = 0x02;
  block.header.SenseInfoLength = 18;
  EXPECT_EQ(MapPassThroughResult(read, block, true, 0, 1).senseBytes, 4u);
}

TEST(AspiRequestMapping, DeviceTypesComeFromTheInquiryData) {
  struct Case {
    std::vector<uint8_t> data;
    std::optional<uint8_t> type;
  };
  const Case cases[] = {
      {{0x05, 0x80}, 5},      {{0x00}, 0},        {{0x25}, 5}, {{0x7F}, std::nullopt},
      {{0x1F}, std::nullopt}, {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceTypeFromInquiry(c.data), c.type);
}

}  // namespace
}  // namespace fwu::stand_in
