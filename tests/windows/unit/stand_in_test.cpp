// The Wine stand-ins of the test build: the drive list and the stand-in storage stack.
#include <cstring>
#include <string>

#include "check.h"
#include "platform/scsi_pass_through.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/stand_in_drives.h"
#include "tests/windows/stand_ins/stand_in_storage_devices.h"

using fwu::stand_in::ParseStandInDrives;

TEST(DriveListsAreParsedOrRefusedWithAReason) {
  struct Case {
    const char* text;
    size_t drives;
    bool error;
  };
  const Case cases[] = {
      {"", 0, false},
      {"1018:iq", 1, false},
      {"D:1016:iq", 1, false},
      {"d:1016:iq, E:1018:ir 1016:iq", 3, false},
      {"1016", 0, true},
      {"DD:1016:iq", 0, true},
      {"D:101:iq", 0, true},
      {"D:1016:iqq", 0, true},
      {"D:1016:iq:x", 0, true},
      {"1:1016:iq", 0, true},
      {"E:1016:iq/fail-page=2", 1, false},
      {"1016:iq/fail-page=4", 1, false},
      {"E:1016:iq/fail-page=5", 0, true},
      {"E:1016:iq/fail-page=", 0, true},
      {"E:1016:iq/other=1", 0, true},
      {"E:1016/fail-page=1:iq", 0, true},
  };
  for (const Case& c : cases) {
    auto list = ParseStandInDrives(c.text);
    CHECK_EQ(list.drives.size(), c.drives);
    CHECK_EQ(!list.error.empty(), c.error);
  }
  auto list = ParseStandInDrives("d:1016:ir");
  CHECK_EQ(list.drives[0].letter, 'D');
  CHECK_EQ(list.drives[0].identity.revision, std::string("1016"));
  CHECK_EQ(list.drives[0].identity.hardwareCode, std::string("ir"));
  CHECK_EQ(list.drives[0].failingPage, 0);
  auto failing = ParseStandInDrives("E:1016:iq/fail-page=3 1018:ir");
  CHECK_EQ(failing.drives[0].failingPage, 3);
  CHECK_EQ(failing.drives[0].identity.hardwareCode, std::string("iq"));
  // The key names a drive the same way in every process that has the same list.
  CHECK_EQ(fwu::stand_in::StandInDriveKey(failing.drives[0], 0), std::string("E:1016:iq"));
  CHECK_EQ(fwu::stand_in::StandInDriveKey(failing.drives[1], 1), std::string("1:1018:ir"));
}

TEST(DurationListsAreParsedOrRefusedWithAReason) {
  struct Case {
    const char* text;
    bool error;
  };
  const Case cases[] = {
      {"", false},
      {"prepare=3000, transfer=4000 1B=1500,all=5", false},
      {"transfer=3600000", false},
      {"transfer=3600001", true},
      {"transfer=", true},
      {"transfer=-1", true},
      {"transfer=4s", true},
      {"page=10", true},
      {"1=10", true},
      {"1g=10", true},
      {"100=10", true},
      {"transfer", true},
  };
  for (const Case& c : cases) {
    fwu::sim::CommandTimes times;
    times.everyMs = 77;
    const std::string error = fwu::stand_in::ParseStandInTimes(c.text, times);
    CHECK_EQ(!error.empty(), c.error);
    // A refused list changes nothing.
    if (c.error) CHECK(times.everyMs == 77u);
  }
  fwu::sim::CommandTimes times;
  CHECK(
      fwu::stand_in::ParseStandInTimes("prepare=3000,transfer=4000,1b=1500,all=5", times).empty());
  CHECK(times.preparePageMs == 3000u);
  CHECK(times.transferPageMs == 4000u);
  CHECK_EQ(times.opcodeMs.size(), 1u);
  CHECK_EQ(times.opcodeMs[0x1B], 1500u);
  CHECK(times.everyMs == 5u);
}

TEST(DurationsFromTheEnvironmentReachEveryStandInDrive) {
  ::SetEnvironmentVariableA(fwu::stand_in::kStandInDrivesVariable, "D:1016:iq,E:1018:ir");
  ::SetEnvironmentVariableA(fwu::stand_in::kStandInTimesVariable, "transfer=2500");
  {
    fwu::stand_in::StandInDriveList list = fwu::stand_in::LoadStandInDrives("");
    CHECK(list.error.empty());
    CHECK(list.times.transferPageMs == 2500u);
    fwu::stand_in::StandInStorageDevices storage;
    CHECK(storage.DriveAt('D')->Times() == list.times);
    CHECK(storage.DriveAt('E')->Times() == list.times);
  }
  ::SetEnvironmentVariableA(fwu::stand_in::kStandInTimesVariable, "transfer=soon");
  {
    fwu::stand_in::StandInDriveList list = fwu::stand_in::LoadStandInDrives("");
    CHECK(!list.error.empty());
    CHECK(list.drives.empty());
  }
  ::SetEnvironmentVariableA(fwu::stand_in::kStandInTimesVariable, nullptr);
  ::SetEnvironmentVariableA(fwu::stand_in::kStandInDrivesVariable, nullptr);
}

TEST(StandInStorageStackCarriesPassThroughRequests) {
  fwu::stand_in::StandInStorageDevices storage("E:1018:iq");
  CHECK_EQ(storage.GetDriveType("E:"), fwu::win::kDriveCdrom);
  CHECK_EQ(storage.GetDriveType("C:"), fwu::win::kDriveNoRootDir);
  CHECK_EQ(storage.CreateFile("E:", 0, 0, fwu::win::kOpenExisting, 0), fwu::kInvalidHandleValue);
  CHECK_EQ(storage.GetLastError(), 123u);
  CHECK_EQ(storage.CreateFile("\\\\.\\C:", 0, 0, fwu::win::kOpenExisting, 0),
           fwu::kInvalidHandleValue);
  CHECK_EQ(storage.GetLastError(), fwu::win::kErrorFileNotFound);

  const fwu::Handle device = storage.CreateFile(
      "\\\\.\\E:", fwu::win::kGenericRead | fwu::win::kGenericWrite,
      fwu::win::kFileShareRead | fwu::win::kFileShareWrite, fwu::win::kOpenExisting, 0);
  CHECK(device != fwu::kInvalidHandleValue);
  struct {
    fwu::ScsiPassThroughDirect header;
    uint8_t filler[4];
    uint8_t sense[32];
  } block{};
  alignas(16) uint8_t data[64] = {};
  block.header.Length = sizeof block.header;
  block.header.CdbLength = 6;
  block.header.SenseInfoLength = 24;
  block.header.DataIn = fwu::kScsiIoctlDataIn;
  block.header.DataTransferLength = 44;
  block.header.TimeOutValue = 200;
  block.header.DataBuffer = data;
  block.header.SenseInfoOffset = 48;
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 44, 0};
  std::memcpy(block.header.Cdb, cdb, sizeof cdb);
  uint32_t returned = 0;
  CHECK(storage.DeviceIoControl(device, fwu::win::kIoctlScsiPassThroughDirect, &block, sizeof block,
                                &block, sizeof block, returned));
  CHECK_EQ(block.header.ScsiStatus, 0);
  CHECK_EQ(std::string(reinterpret_cast<char*>(data) + 32, 4), std::string("1018"));

  fwu::IoScsiCapabilities capabilities{};
  CHECK(storage.DeviceIoControl(device, fwu::win::kIoctlScsiGetCapabilities, nullptr, 0,
                                &capabilities, sizeof capabilities, returned));
  CHECK(capabilities.MaximumTransferLength >= 32776);
  CHECK(storage.CloseHandle(device));
  CHECK(!storage.CloseHandle(device));
}
