// The simulated drive's side of the update: which pages it accepts, and what it installs.
#include "hosts/sim/sim_firmware_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/bank_layout.h"

namespace fwu::sim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Bank(uint8_t salt) {
  Bytes bank(kBankBytes);
  for (uint32_t k = 0; k < kBankBytes; ++k)
    bank[k] = static_cast<uint8_t>((k * 7u) ^ salt ^ (k >> 9));
  return bank;
}

Bytes ControlPage(uint8_t function, uint8_t argument) {
  return {0x88, 0x00, 0x00, 0x04, 0x00, function, argument, 0x00};
}

Bytes DataPage(const Bytes& bank, uint8_t chunk) {
  Bytes page = {0x88, 0x00, 0x80, 0x04, 0x00, 0xC0, chunk, 0x00};
  const auto from = bank.begin() + (chunk - 1) * kChunkBytes;
  page.insert(page.end(), from, from + kChunkBytes);
  return page;
}

class DriveUpdate : public ::testing::Test {
 protected:
  DriveUpdate() : update({{Bank(1), "1018"}, {Bank(2), "1718"}}) { update.Install(drive); }

  // Sends one page with SEND DIAGNOSTIC, as the program does; true when the drive accepts it.
  bool Send(Bytes page) {
    const auto length = static_cast<uint16_t>(page.size());
    const uint8_t cdb[6] = {
        0x1D, 0x00, 0x00, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x00};
    const CommandResult result = drive.Execute(cdb, 6, page.data(), length, DataDirection::kOut, 0);
    return result.status == kScsiGood;
  }
  // The whole sequence for `bank`; the index of the first refused page, or -1.
  int SendAll(const Bytes& bank) {
    std::vector<Bytes> pages = {ControlPage(0xF0, 0x00), ControlPage(0xF0, 0xFF)};
    for (uint8_t c = 1; c <= 4; ++c) pages.push_back(DataPage(bank, c));
    pages.push_back(ControlPage(0xC0, 0x00));
    for (size_t i = 0; i < pages.size(); ++i)
      if (!Send(pages[i])) return static_cast<int>(i);
    return -1;
  }

  SimDrive drive;
  SimFirmwareUpdate update;
};

TEST_F(DriveUpdate, InstallsAKnownBankAndReportsItsVersion) {
  EXPECT_EQ(SendAll(Bank(2)), -1);
  EXPECT_EQ(update.UpdatesInstalled(), 1);
  EXPECT_EQ(update.InstalledBank(), Bank(2));
  EXPECT_EQ(drive.Identity().revision, "1718");
  EXPECT_EQ(update.CurrentStage(), SimFirmwareUpdate::Stage::kIdle);
  // A second update after the first works the same way.
  EXPECT_EQ(SendAll(Bank(1)), -1);
  EXPECT_EQ(drive.Identity().revision, "1018");
}

TEST_F(DriveUpdate, RefusesPagesOutOfLayoutOrOrder) {
  const Bytes bank = Bank(1);
  struct Case {
    const char* what;
    std::vector<Bytes> pages;  // all accepted but the last
  };
  Bytes badReserved = ControlPage(0xF0, 0x00);
  badReserved[7] = 0x01;
  Bytes badByte1 = ControlPage(0xF0, 0x00);
  badByte1[1] = 0x01;
  Bytes longPrepare = DataPage(bank, 1);
  longPrepare[5] = 0xF0;
  longPrepare[6] = 0x00;
  Bytes shortData = ControlPage(0xC0, 0x01);
  const Bytes f0 = ControlPage(0xF0, 0x00), ff = ControlPage(0xF0, 0xFF);
  const Case cases[] = {
      {"reserved byte 7 set", {badReserved}},
      {"reserved byte 1 set", {badByte1}},
      {"prepare page with data", {longPrepare}},
      {"unknown prepare argument", {ControlPage(0xF0, 0x01)}},
      {"second prepare first", {ControlPage(0xF0, 0xFF)}},
      {"data before the prepare pages", {DataPage(bank, 1)}},
      {"data after one prepare page", {f0, DataPage(bank, 1)}},
      {"chunk 2 first", {f0, ff, DataPage(bank, 2)}},
      {"chunk repeated", {f0, ff, DataPage(bank, 1), DataPage(bank, 1)}},
      {"chunk skipped", {f0, ff, DataPage(bank, 1), DataPage(bank, 3)}},
      {"fifth chunk",
       {f0, ff, DataPage(bank, 1), DataPage(bank, 2), DataPage(bank, 3), DataPage(bank, 4),
        [&] {
          Bytes fifth = DataPage(bank, 4);
          fifth[6] = 5;
          return fifth;
        }()}},
      {"transfer page of 8 bytes with a chunk number", {f0, ff, shortData}},
      {"closing after three chunks",
       {f0, ff, DataPage(bank, 1), DataPage(bank, 2), DataPage(bank, 3), ControlPage(0xC0, 0)}},
      {"closing without a transfer", {ControlPage(0xC0, 0x00)}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    for (size_t i = 0; i + 1 < test.pages.size(); ++i) ASSERT_TRUE(Send(test.pages[i])) << i;
    EXPECT_FALSE(Send(test.pages.back()));
    EXPECT_EQ(update.CurrentStage(), SimFirmwareUpdate::Stage::kIdle);
    EXPECT_EQ(drive.Log().back().sense[2], kSenseIllegalRequest);
  }
  EXPECT_EQ(update.UpdatesInstalled(), 0);
  EXPECT_EQ(drive.Identity().revision, "1016");
}

TEST_F(DriveUpdate, AnInterruptedTransferCanBeginAgain) {
  const Bytes bank = Bank(2);
  ASSERT_TRUE(Send(ControlPage(0xF0, 0x00)));
  ASSERT_TRUE(Send(ControlPage(0xF0, 0xFF)));
  ASSERT_TRUE(Send(DataPage(bank, 1)));
  EXPECT_EQ(update.ChunksReceived(), 1u);
  EXPECT_EQ(SendAll(bank), -1);
  EXPECT_EQ(drive.Identity().revision, "1718");
}

// Power lost in the middle of a transfer: what the drive had received is gone, the firmware it
// had stays, and only a transfer from its first page installs anything.
TEST_F(DriveUpdate, APowerCutLosesATransferNotCompleted) {
  const Bytes bank = Bank(1);
  ASSERT_TRUE(Send(ControlPage(0xF0, 0x00)));
  ASSERT_TRUE(Send(ControlPage(0xF0, 0xFF)));
  for (uint8_t c = 1; c <= 4; ++c) ASSERT_TRUE(Send(DataPage(bank, c)));
  update.PowerOn();
  EXPECT_EQ(update.CurrentStage(), SimFirmwareUpdate::Stage::kIdle);
  EXPECT_EQ(update.ChunksReceived(), 0u);
  EXPECT_FALSE(Send(ControlPage(0xC0, 0x00))) << "no closing page without its transfer";
  EXPECT_EQ(update.UpdatesInstalled(), 0);
  EXPECT_EQ(drive.Identity().revision, "1016");
  EXPECT_EQ(SendAll(bank), -1);
  EXPECT_EQ(drive.Identity().revision, "1018");
  update.PowerOn();
  EXPECT_EQ(drive.Identity().revision, "1018") << "installed firmware stays";
}

TEST_F(DriveUpdate, KeepsWhatItReceivedButInstallsNoUnknownImage) {
  Bytes unknown = Bank(1);
  unknown[100000] ^= 0xFF;
  EXPECT_EQ(SendAll(unknown), 6);
  EXPECT_EQ(update.LastRejection(), "unknown firmware image");
  EXPECT_EQ(update.ReceivedBank(), unknown);
  EXPECT_EQ(update.UpdatesInstalled(), 0);
  EXPECT_EQ(drive.Identity().revision, "1016");
}

}  // namespace
}  // namespace fwu::sim
