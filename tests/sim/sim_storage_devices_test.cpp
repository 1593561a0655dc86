#include "platform/sim/sim_storage_devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fwu::sim {
namespace {

constexpr uint32_t kBlockSize = 36944;
constexpr uint32_t kSenseOffset = 48;
constexpr uint32_t kHeaderSize = sizeof(ScsiPassThroughDirect);

class StorageDevicesTest : public ::testing::Test {
 protected:
  StorageDevicesTest() : system_(scheduler_, state_), devices_(scheduler_, system_) {
    DriveLetter& d = devices_.Letter('D');
    d.drive = &drive_;
    block_.assign(kBlockSize, 0);
  }

  // The request as a pass-through caller builds it, with data 16-aligned after the sense area.
  ScsiPassThroughDirect& Header() {
    return *reinterpret_cast<ScsiPassThroughDirect*>(block_.data());
  }
  uint8_t* Data() {
    auto address = reinterpret_cast<uintptr_t>(block_.data()) + 96;
    return reinterpret_cast<uint8_t*>(address & ~uintptr_t{15});
  }
  void Build(std::vector<uint8_t> cdb, uint8_t dataIn, uint32_t length) {
    std::fill(block_.begin(), block_.end(), 0);
    ScsiPassThroughDirect& h = Header();
    h.Length = kHeaderSize;
    h.TargetId = 1;
    h.CdbLength = static_cast<uint8_t>(cdb.size());
    h.SenseInfoLength = 24;
    h.DataIn = dataIn;
    h.DataTransferLength = length;
    h.TimeOutValue = 200;
    h.DataBuffer = Data();
    h.SenseInfoOffset = kSenseOffset;
    std::memcpy(h.Cdb, cdb.data(), cdb.size());
  }
  bool Send(uint32_t& returned, char letter = 'D') {
    const std::string path = std::string("\\\\.\\") + letter + ":";
    Handle handle = devices_.CreateFile(path.c_str(), win::kGenericRead | win::kGenericWrite, 3,
                                        win::kOpenExisting, 0);
    EXPECT_NE(handle, kInvalidHandleValue);
    bool ok = devices_.DeviceIoControl(handle, win::kIoctlScsiPassThroughDirect, block_.data(),
                                       kBlockSize, block_.data(), kBlockSize, returned);
    const uint32_t error = devices_.GetLastError();
    EXPECT_TRUE(devices_.CloseHandle(handle));
    system_.SetLastError(error);
    return ok;
  }

  VirtualScheduler scheduler_;
  SystemState state_;
  SimSystemServices system_;
  SimStorageDevices devices_;
  SimDrive drive_;
  std::vector<uint8_t> block_;
};

TEST_F(StorageDevicesTest, DriveTypesAndDeviceNames) {
  devices_.Letter('C').driveType = win::kDriveFixed;
  devices_.Letter('E').openError = win::kErrorAccessDenied;
  EXPECT_EQ(devices_.GetDriveType("D:"), win::kDriveCdrom);
  EXPECT_EQ(devices_.GetDriveType("d:\\"), win::kDriveCdrom);
  EXPECT_EQ(devices_.GetDriveType("C:"), win::kDriveFixed);
  EXPECT_EQ(devices_.GetDriveType("F:"), win::kDriveNoRootDir);
  EXPECT_EQ(devices_.GetDriveType("D"), win::kDriveNoRootDir);
  EXPECT_EQ(devices_.DriveTypeQueries(), 5u);

  struct Case {
    const char* path;
    uint32_t error;  // 0: opens
  };
  for (const Case& c :
       {Case{"\\\\.\\D:", 0}, Case{"\\\\.\\d:", 0}, Case{"\\\\.\\C:", 0},
        Case{"\\\\.\\F:", win::kErrorFileNotFound}, Case{"\\\\.\\E:", win::kErrorAccessDenied},
        Case{"D:", 123}, Case{"\\\\.\\D:\\", 123}, Case{"\\\\?\\D:", 123}}) {
    SCOPED_TRACE(c.path);
    Handle handle = devices_.CreateFile(c.path, 0, 0, win::kOpenExisting, 0);
    if (c.error == 0) {
      ASSERT_NE(handle, kInvalidHandleValue);
      EXPECT_EQ(devices_.OpenHandles(), 1u);
      EXPECT_TRUE(devices_.CloseHandle(handle));
      EXPECT_FALSE(devices_.CloseHandle(handle));
      EXPECT_EQ(devices_.GetLastError(), win::kErrorInvalidHandle);
    } else {
      EXPECT_EQ(handle, kInvalidHandleValue);
      EXPECT_EQ(devices_.GetLastError(), c.error);
    }
    EXPECT_EQ(devices_.OpenHandles(), 0u);
  }
}

TEST_F(StorageDevicesTest, RunsTheCdbAndReturnsDataStatusAndSense) {
  Build({0x12, 0, 0, 0, 44, 0}, kScsiIoctlDataIn, 44);
  uint32_t returned = 0;
  ASSERT_TRUE(Send(returned));
  EXPECT_EQ(Header().ScsiStatus, 0);
  EXPECT_EQ(Header().DataTransferLength, 44u);
  EXPECT_EQ(Header().SenseInfoLength, 0);
  EXPECT_EQ(returned, kHeaderSize);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Data()) + 16, 16), "DVD-ROM QK-M4806");
  EXPECT_GT(scheduler_.Now(), 0u);  // the drive's duration passed

  ASSERT_EQ(devices_.Requests().size(), 1u);
  const PassThroughRecord& record = devices_.Requests()[0];
  EXPECT_EQ(record.letter, 'D');
  EXPECT_EQ(record.header.TimeOutValue, 200u);
  EXPECT_EQ(record.header.DataTransferLength, 44u);  // as received, before the answer
  EXPECT_EQ(record.dataOffset, Data() - block_.data());
  EXPECT_EQ(record.inSize, kBlockSize);
  ASSERT_EQ(drive_.Log().size(), 1u);
  EXPECT_EQ(drive_.Log()[0].direction, DataDirection::kIn);

  // A failing command: CHECK CONDITION with its sense bytes at the sense offset.
  drive_.PowerOn();
  Build({0, 0, 0, 0, 0, 0}, kScsiIoctlDataUnspecified, 0);
  Header().SenseInfoLength = 18;  // fewer than the drive has: cut
  ASSERT_TRUE(Send(returned));
  EXPECT_EQ(Header().ScsiStatus, kScsiCheckCondition);
  EXPECT_EQ(Header().SenseInfoLength, 18);
  EXPECT_EQ(returned, kSenseOffset + 18);
  EXPECT_EQ(block_[kSenseOffset], 0x70);
  EXPECT_EQ(block_[kSenseOffset + 2], kSenseUnitAttention);
  EXPECT_EQ(block_[kSenseOffset + 12], 0x29);
  EXPECT_EQ(block_[kSenseOffset + 18], 0);
  EXPECT_EQ(drive_.Log()[1].direction, DataDirection::kUnspecified);
}

TEST_F(StorageDevicesTest, SendsDataToTheDrive) {
  Build({0x1D, 0, 0, 0, 8, 0}, kScsiIoctlDataOut, 8);
  const uint8_t page[] = {0x88, 0, 0, 4, 0, 0x40, 0, 0};
  std::memcpy(Data(), page, sizeof page);
  uint32_t returned = 0;
  ASSERT_TRUE(Send(returned));
  EXPECT_EQ(Header().ScsiStatus, 0);
  EXPECT_EQ(drive_.Log().back().dataOut, std::vector<uint8_t>(page, page + sizeof page));

  Build({0x1C, 0, 0, 0, 16, 0}, kScsiIoctlDataIn, 16);
  ASSERT_TRUE(Send(returned));
  EXPECT_EQ(Data()[6], 'i');
  EXPECT_EQ(Data()[7], 'q');
}

TEST_F(StorageDevicesTest, RefusesMalformedRequests) {
  struct Case {
    const char* name;
    void (*spoil)(ScsiPassThroughDirect&, uint32_t& inSize);
    uint32_t error;
  };
  const Case cases[] = {
      {"in buffer too small", [](ScsiPassThroughDirect&, uint32_t& in) { in = kHeaderSize - 1; },
       win::kErrorInvalidParameter},
      {"wrong length", [](ScsiPassThroughDirect& h, uint32_t&) { h.Length = 40; },
       win::kErrorInvalidParameter},
      {"no CDB", [](ScsiPassThroughDirect& h, uint32_t&) { h.CdbLength = 0; },
       win::kErrorInvalidParameter},
      {"CDB too long", [](ScsiPassThroughDirect& h, uint32_t&) { h.CdbLength = 17; },
       win::kErrorInvalidParameter},
      {"bad direction", [](ScsiPassThroughDirect& h, uint32_t&) { h.DataIn = 3; },
       win::kErrorInvalidParameter},
      {"sense beyond the buffer",
       [](ScsiPassThroughDirect& h, uint32_t&) { h.SenseInfoOffset = kBlockSize - 10; },
       win::kErrorInvalidParameter},
      {"above the adapter's maximum",
       [](ScsiPassThroughDirect& h, uint32_t&) { h.DataTransferLength = 65537; },
       win::kErrorInvalidParameter},
      {"misaligned data",
       [](ScsiPassThroughDirect& h, uint32_t&) {
         h.DataBuffer = static_cast<uint8_t*>(h.DataBuffer) + 1;
       },
       win::kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build({0x12, 0, 0, 0, 44, 0}, kScsiIoctlDataIn, 44);
    uint32_t inSize = kBlockSize;
    c.spoil(Header(), inSize);
    Handle handle = devices_.CreateFile("\\\\.\\D:", 0, 0, win::kOpenExisting, 0);
    uint32_t returned = 99;
    EXPECT_FALSE(devices_.DeviceIoControl(handle, win::kIoctlScsiPassThroughDirect, block_.data(),
                                          inSize, block_.data(), kBlockSize, returned));
    EXPECT_EQ(devices_.GetLastError(), c.error);
    EXPECT_EQ(returned, 0u);
    devices_.CloseHandle(handle);
  }
  EXPECT_TRUE(drive_.Log().empty());
  EXPECT_EQ(devices_.Requests().size(), std::size(cases));
}

TEST_F(StorageDevicesTest, DeviceFailures) {
  devices_.Letter('E').ioctlError = win::kErrorIoDevice;
  devices_.Letter('E').drive = &drive_;
  devices_.Letter('F');  // an optical letter with no drive behind it
  uint32_t returned = 0;
  Build({0, 0, 0, 0, 0, 0}, kScsiIoctlDataUnspecified, 0);
  EXPECT_FALSE(Send(returned, 'E'));
  EXPECT_EQ(devices_.GetLastError(), win::kErrorIoDevice);
  EXPECT_FALSE(Send(returned, 'F'));
  EXPECT_EQ(devices_.GetLastError(), win::kErrorNotReady);
  EXPECT_TRUE(drive_.Log().empty());

  Handle handle = devices_.CreateFile("\\\\.\\D:", 0, 0, win::kOpenExisting, 0);
  EXPECT_FALSE(devices_.DeviceIoControl(handle, 0x2D1400, block_.data(), kBlockSize, block_.data(),
                                        kBlockSize, returned));
  EXPECT_EQ(devices_.GetLastError(), 1u);
  devices_.CloseHandle(handle);
  EXPECT_FALSE(devices_.DeviceIoControl(handle, win::kIoctlScsiPassThroughDirect, block_.data(),
                                        kBlockSize, block_.data(), kBlockSize, returned));
  EXPECT_EQ(devices_.GetLastError(), win::kErrorInvalidHandle);
}

TEST_F(StorageDevicesTest, SilentDriveEndsAfterTheRequestTimeOut) {
  DriveFault silent;
  silent.kind = DriveFault::Kind::kSilent;
  drive_.AddFault(silent);
  Build({0x12, 0, 0, 0, 44, 0}, kScsiIoctlDataIn, 44);
  uint32_t returned = 0;
  const auto start = scheduler_.Now();
  EXPECT_FALSE(Send(returned));
  EXPECT_EQ(devices_.GetLastError(), win::kErrorSemTimeout);
  EXPECT_EQ(scheduler_.Now() - start, 200'000u);
  EXPECT_EQ(Header().DataTransferLength, 44u);  // nothing written back
}

TEST_F(StorageDevicesTest, Capabilities) {
  devices_.Letter('D').maximumTransferLength = 1'048'576;
  devices_.Letter('E').capabilitiesError = PassThroughDriver::kErrorInvalidFunction;
  struct Case {
    char letter;
    uint32_t outSize;
    uint32_t error;
  };
  for (const Case& c : {Case{'D', 24, 0}, Case{'D', 23, win::kErrorInsufficientBuffer},
                        Case{'E', 24, PassThroughDriver::kErrorInvalidFunction}}) {
    SCOPED_TRACE(std::string(1, c.letter) + std::to_string(c.outSize));
    const std::string path = std::string("\\\\.\\") + c.letter + ":";
    Handle handle = devices_.CreateFile(path.c_str(), 0, 0, win::kOpenExisting, 0);
    IoScsiCapabilities capabilities{};
    uint32_t returned = 0;
    const bool ok = devices_.DeviceIoControl(handle, win::kIoctlScsiGetCapabilities, nullptr, 0,
                                             &capabilities, c.outSize, returned);
    EXPECT_EQ(ok, c.error == 0);
    if (ok) {
      EXPECT_EQ(returned, 24u);
      EXPECT_EQ(capabilities.Length, 24u);
      EXPECT_EQ(capabilities.MaximumTransferLength, 1'048'576u);
      EXPECT_GT(capabilities.MaximumPhysicalPages, 0u);
    } else {
      EXPECT_EQ(devices_.GetLastError(), c.error);
    }
    devices_.CloseHandle(handle);
  }
}

TEST_F(StorageDevicesTest, LastErrorIsPerThread) {
  devices_.CreateFile("\\\\.\\Q:", 0, 0, win::kOpenExisting, 0);
  uint32_t seen = 0;
  auto worker = scheduler_.Spawn(
      [&] {
        seen = devices_.GetLastError();
        devices_.CreateFile("D:", 0, 0, win::kOpenExisting, 0);
        return 0u;
      },
      false);
  scheduler_.Sleep(10);
  EXPECT_TRUE(scheduler_.IsFinished(worker));
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(devices_.GetLastError(), win::kErrorFileNotFound);
}

}  // namespace
}  // namespace fwu::sim
