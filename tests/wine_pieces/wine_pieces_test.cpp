// The plain-C++ pieces of the Wine cases, natively: the stand-in drives' firmware, which outlives
// the process that loaded the stand-in, and the registry listing that the Wine cases' Windows
// helper and its prediction both write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/bank_layout.h"
#include "firmware/bank_tables.h"
#include "firmware/firmware_image.h"
#include "platform/sim/sim_registry_store.h"
#include "tests/windows/registry/registry_listing.h"
#include "tests/windows/stand_ins/stand_in_firmware.h"

namespace fwu {
namespace {

using sim::SimDrive;
using stand_in::StandInFirmware;

// Sends one page of the update through SEND DIAGNOSTIC, as the update worker does.
sim::CommandResult SendPage(SimDrive& drive, uint8_t function, uint8_t argument,
                            const uint8_t* data = nullptr) {
  const uint32_t length = 8 + (data != nullptr ? kChunkBytes : 0);
  std::vector<uint8_t> page(length, 0);
  page[0] = 0x88;
  page[2] = static_cast<uint8_t>((length - 4) >> 8);
  page[3] = static_cast<uint8_t>(length - 4);
  page[5] = function;
  page[6] = argument;
  if (data != nullptr) std::copy(data, data + kChunkBytes, page.begin() + 8);
  const uint8_t cdb[6] = {
      0x1D, 0x10, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
  return drive.Execute(cdb, sizeof cdb, page.data(), length, sim::DataDirection::kOut, 0);
}

// The whole transfer of bank 0; the status of each page in order.
std::vector<uint8_t> TransferBank0(SimDrive& drive) {
  const RebuiltBank bank = RebuildBank(0);
  std::vector<uint8_t> statuses;
  statuses.push_back(SendPage(drive, 0xF0, 0x00).status);
  statuses.push_back(SendPage(drive, 0xF0, 0xFF).status);
  for (uint32_t k = 0; k < kChunksPerBank; ++k)
    statuses.push_back(
        SendPage(drive, 0xC0, static_cast<uint8_t>(k + 1), bank.Bank().data() + k * kChunkBytes)
            .status);
  statuses.push_back(SendPage(drive, 0xC0, 0x00).status);
  return statuses;
}

class StandInFirmwareTest : public ::testing::Test {
 protected:
  ~StandInFirmwareTest() override { std::remove(file.c_str()); }
  std::string Contents() const {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // One file per test: ctest runs the tests side by side.
  const std::string file = ::testing::TempDir() + "fwu_standin_firmware_" +
                           std::to_string(::getpid()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  const std::vector<uint8_t> allGood = std::vector<uint8_t>(7, sim::kScsiGood);
};

// A drive that installs a bank reports its version; the next process that has the same drive
// (the same key) finds it installed, another drive keeps its own revision.
TEST_F(StandInFirmwareTest, AnInstalledRevisionOutlivesTheProcess) {
  // The test build's drives are named by letter, the ASPI stand-in's by their place in the list.
  for (const std::string key : {"E:1016:iq", "0:1016:iq"}) {
    SCOPED_TRACE(key);
    std::remove(file.c_str());
    {
      StandInFirmware firmware(file);
      SimDrive drive;
      firmware.Attach(drive, key, 0);
      EXPECT_EQ(TransferBank0(drive), allGood);
      EXPECT_EQ(drive.Identity().revision, std::string(bankVersions[0]));
      EXPECT_EQ(firmware.Error(), "");
    }
    StandInFirmware nextProcess(file);
    SimDrive same;
    SimDrive other;
    nextProcess.Attach(same, key, 0);
    nextProcess.Attach(other, "D:1016:iq", 0);
    EXPECT_EQ(same.Identity().revision, std::string(bankVersions[0]));
    EXPECT_EQ(other.Identity().revision, "1016");
    EXPECT_EQ(nextProcess.Error(), "");
  }
}

// Without a file the revision lives as long as the object.
TEST_F(StandInFirmwareTest, WithoutAFileNothingIsKept) {
  {
    StandInFirmware firmware("");
    SimDrive drive;
    firmware.Attach(drive, "E:1016:iq", 0);
    EXPECT_EQ(TransferBank0(drive), allGood);
  }
  StandInFirmware next("");
  SimDrive drive;
  next.Attach(drive, "E:1016:iq", 0);
  EXPECT_EQ(drive.Identity().revision, "1016");
}

// The page the drive is told to refuse fails with HARDWARE ERROR; nothing is installed and
// nothing is kept.
TEST_F(StandInFirmwareTest, ARefusedTransferPageInstallsNothing) {
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    std::remove(file.c_str());
    StandInFirmware firmware(file);
    SimDrive drive;
    firmware.Attach(drive, "E:1016:iq", page);
    const RebuiltBank bank = RebuildBank(0);
    ASSERT_EQ(SendPage(drive, 0xF0, 0x00).status, sim::kScsiGood);
    ASSERT_EQ(SendPage(drive, 0xF0, 0xFF).status, sim::kScsiGood);
    for (int k = 1; k < page; ++k)
      ASSERT_EQ(
          SendPage(drive, 0xC0, static_cast<uint8_t>(k), bank.Bank().data() + (k - 1) * kChunkBytes)
              .status,
          sim::kScsiGood);
    const sim::CommandResult refused = SendPage(drive, 0xC0, static_cast<uint8_t>(page),
                                                bank.Bank().data() + (page - 1) * kChunkBytes);
    EXPECT_EQ(refused.status, sim::kScsiCheckCondition);
    EXPECT_EQ(refused.sense[2] & 0x0F, sim::kSenseHardwareError);
    EXPECT_EQ(refused.sense[12], stand_in::kRefusedPageAsc);
    EXPECT_EQ(drive.Identity().revision, "1016");
    EXPECT_EQ(Contents(), "");
  }
}

// A damaged line of the file is named and skipped; the other lines apply.
TEST_F(StandInFirmwareTest, ADamagedLineIsNamedAndSkipped) {
  std::ofstream(file) << "# revisions\n0:1016:iq 1018\nD:1016:iq 10\nF:1016:ir 1718 extra\n";
  StandInFirmware firmware(file);
  SimDrive first;
  SimDrive d;
  firmware.Attach(first, "0:1016:iq", 0);
  firmware.Attach(d, "D:1016:iq", 0);
  EXPECT_EQ(first.Identity().revision, "1018");
  EXPECT_EQ(d.Identity().revision, "1016");
  EXPECT_NE(firmware.Error().find("line 3"), std::string::npos) << firmware.Error();
}

// The listing: full paths, keys and values in the order of their names without regard to case,
// the default value as @, texts of a fixed length and flags in the notation that keeps every
// byte; a listing imported again lists the same, which is how the prediction starts from what a
// prefix held.
TEST(RegistryListing, ListsSubtreesInNameOrderAndReadsBackTheSame) {
  sim::SimRegistryStore store(true);
  const Handle hklm = win::kHkeyLocalMachine;
  std::vector<uint8_t> fixed(128, 0);
  const std::string text = "DmaDetectionLevel = 0x1;";
  std::copy(text.begin(), text.end(), fixed.begin());
  store.SetValue(hklm, "SYSTEM\\Cdrom", "Autorun", sim::RegistryValue::Dword(1));
  store.SetValue(hklm, "SYSTEM\\atapi\\b", "DriverParameter", {win::kRegSz, fixed});
  store.SetValue(hklm, "SYSTEM\\atapi\\B2", "", sim::RegistryValue::Sz("say \"hi\" \\"));
  store.SetValue(hklm, "SYSTEM\\atapi\\a", "zeta", sim::RegistryValue::Binary({1, 0, 0, 0}));
  store.SetValue(hklm, "SYSTEM\\atapi\\a", "Alpha", sim::RegistryValue::Dword(0x1f));
  store.SetValue(win::kHkeyDynData, "Config Manager\\Enum\\X", "HardWareKey",
                 sim::RegistryValue::Sz("SCSI\\KORVATA"));
  const std::vector<std::string> subtrees = {"HKEY_LOCAL_MACHINE\\SYSTEM\\atapi",
                                             "HKEY_DYN_DATA\\Config Manager\\Enum",
                                             "HKEY_CURRENT_USER\\Software\\Missing"};

  const std::string listing = wine::ListRegistry(store, subtrees);
  EXPECT_EQ(
      listing,
      "[HKEY_DYN_DATA\\Config Manager\\Enum]\n"
      "[HKEY_DYN_DATA\\Config Manager\\Enum\\X]\n"
      "\"HardWareKey\"=\"SCSI\\\\KORVATA\"\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\atapi]\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\atapi\\a]\n"
      "\"Alpha\"=dword:0000001f\n"
      "\"zeta\"=hex:01,00,00,00\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\atapi\\b]\n"
      "\"DriverParameter\"=hex(1):" +
          std::string("44,6d,61,44,65,74,65,63,74,69,6f,6e,4c,65,76,65,6c,20,3d,20,30,78,31,3b") +
          [] {
            std::string zeros;
            for (int i = 0; i < 104; ++i) zeros += ",00";
            return zeros;
          }() +
          "\n"
          "[HKEY_LOCAL_MACHINE\\SYSTEM\\atapi\\B2]\n"
          "@=\"say \\\"hi\\\" \\\\\"\n");

  sim::SimRegistryStore again(true);
  ASSERT_TRUE(again.Import(listing));
  EXPECT_EQ(wine::ListRegistry(again, subtrees), listing);
}

TEST(RegistryListing, KnowsTheThreeRootKeysOfTheRoads) {
  Handle root = kNullHandle;
  std::string path;
  EXPECT_TRUE(wine::SplitRegistryPath("HKEY_CURRENT_USER\\Software\\Korvata_ODD", root, path));
  EXPECT_EQ(root, win::kHkeyCurrentUser);
  EXPECT_EQ(path, "Software\\Korvata_ODD");
  EXPECT_TRUE(wine::SplitRegistryPath("HKEY_DYN_DATA", root, path));
  EXPECT_EQ(root, win::kHkeyDynData);
  EXPECT_EQ(path, "");
  EXPECT_FALSE(wine::SplitRegistryPath("HKEY_USERS\\.Default", root, path));
  EXPECT_FALSE(wine::SplitRegistryPath("HKLM\\Software", root, path));
}

}  // namespace
}  // namespace fwu
