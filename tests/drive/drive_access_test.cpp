#include "drive/drive_access.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_aspi_layer.h"
#include "platform/sim/sim_drive.h"
#include "platform/sim/sim_storage_devices.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu {
namespace {

class DriveAccessTest : public ::testing::Test {
 protected:
  DriveAccessTest() {
    storage.Letter('E').drive = &ntDrive;
    layer.Adapters().emplace_back();
    layer.Adapters()[0].targets[1] = &nineXDrive;
  }

  void Use9x() { state.version = OsVersionInfo{4, 10, 2222, win::kVerPlatformWin32Windows}; }

  sim::VirtualScheduler scheduler{250};
  sim::SystemState state;
  sim::SimSystemServices system{scheduler, state};
  sim::SimStorageDevices storage{scheduler, system};
  sim::SimAspiLayer layer{scheduler, system};
  sim::SimDrive ntDrive;
  sim::SimDrive nineXDrive;
};

TEST_F(DriveAccessTest, OnTheNtFamilyTheAspiSideStaysUnloaded) {
  DriveAccess access(system, storage, layer);
  EXPECT_FALSE(access.UsesPassThrough());
  EXPECT_FALSE(layer.Loaded());
  EXPECT_TRUE(system.MessageBoxes().empty());
  // Before the selector is set, every command goes to the unloaded ASPI transport.
  EXPECT_EQ(access.ScanDevices(), 0);
  EXPECT_EQ(access.TestUnitReady(), status::kFailedInit);

  access.SetUsePassThrough(true);
  ASSERT_EQ(access.ScanDevices(), 1);
  EXPECT_EQ(access.GetDeviceEntry(0), "E:   KORVATA DVD-ROM QK-M48061016");
  access.SelectDevice(0);
  uint8_t buffer[44] = {};
  {
    ScopedDataBuffer scope(access, buffer, sizeof buffer);
    EXPECT_EQ(access.Inquiry(44), status::kSuccess);
  }
  EXPECT_EQ(buffer[16], 'D');
  // The guard records "no buffer" when its scope ends.
  EXPECT_EQ(access.PassThrough().DataBuffer(), nullptr);
  EXPECT_EQ(access.PassThrough().DataLength(), 0u);
  EXPECT_EQ(access.TestUnitReady(), status::kSuccess);
  EXPECT_EQ(access.GetErrorText(), "");
}

TEST_F(DriveAccessTest, OnThe9xFamilyCommandsGoThroughAspi) {
  Use9x();
  {
    DriveAccess access(system, storage, layer);
    EXPECT_TRUE(layer.Loaded());
    ASSERT_EQ(access.ScanDevices(), 1);
    EXPECT_EQ(access.GetDeviceEntry(0), "0:1: KORVATA DVD-ROM QK-M48061016");
    access.SelectDevice(0);
    access.SetDataBuffer(nullptr, 0);

    sim::DriveFault fault;
    fault.opcode = 0x1E;
    fault.senseKey = sim::kSenseIllegalRequest;
    fault.asc = 0x53;
    fault.ascq = 0x02;
    nineXDrive.AddFault(fault);
    EXPECT_EQ(access.PreventAllowMediumRemoval(1), status::kFailure);
    uint8_t asc = 0, ascq = 0;
    access.GetSenseCodes(asc, ascq);
    EXPECT_EQ(asc, 0x53);
    EXPECT_EQ(ascq, 0x02);
    EXPECT_EQ(access.GetErrorText(),
              "Prevent/Allow Medium Removal Status : Check Condition. 53-02 (00)");
    EXPECT_TRUE(storage.Requests().empty());
  }
  // Destruction closes both transports and so releases the ASPI layer.
  EXPECT_FALSE(layer.Loaded());
}

TEST_F(DriveAccessTest, RawCdbTimeoutDefaultsPerTransport) {
  Use9x();
  DriveAccess access(system, storage, layer);
  EXPECT_EQ(access.Aspi().DefaultTimeoutSeconds(), 3600u);
  EXPECT_EQ(access.PassThrough().DefaultTimeoutSeconds(), 7200u);

  ASSERT_EQ(access.ScanDevices(), 1);
  access.SelectDevice(0);
  access.SetDataBuffer(nullptr, 0);
  sim::DriveFault silent;
  silent.kind = sim::DriveFault::Kind::kSilent;
  nineXDrive.AddFault(silent);
  uint8_t cdb[6] = {};
  const auto before = scheduler.Now();
  EXPECT_EQ(access.ExecuteCdb6(cdb, 0), status::kPending);
  const auto elapsed = scheduler.Now() - before;
  EXPECT_GE(elapsed, 3'599'000u);
  EXPECT_LE(elapsed, 3'601'000u);

  // On the pass-through side the request carries 200 s whatever the time-out.
  storage.Letter('E').driveType = win::kDriveCdrom;
  access.SetUsePassThrough(true);
  ASSERT_EQ(access.ScanDevices(), 1);
  access.SelectDevice(0);
  access.SetDataBuffer(nullptr, 0);
  uint8_t cdb10[10] = {};
  access.ExecuteCdb10(cdb10, 0);
  EXPECT_EQ(storage.Requests().back().header.TimeOutValue, 200u);
  EXPECT_EQ(storage.Requests().back().header.CdbLength, 10);
}

}  // namespace
}  // namespace fwu
