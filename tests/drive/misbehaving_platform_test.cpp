// Drivers and layers that answer with nonsense: the transports give a defined status and a
// readable text, and never read or write beyond their own buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "drive/aspi_transport.h"
#include "drive/pass_through_transport.h"
#include "drive/request_block.h"
#include "platform/aspi_layer.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"
#include "platform/storage_devices.h"

namespace fwu {
namespace {

// A storage driver that accepts everything and fills whatever it is given with one byte.
class GarbageStorage : public StorageDevices {
 public:
  uint32_t GetDriveType(const char*) override { return win::kDriveCdrom; }
  Handle CreateFile(const char*, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0x10; }
  bool DeviceIoControl(Handle, uint32_t controlCode, void*, uint32_t, void* outBuffer,
                       uint32_t outSize, uint32_t& bytesReturned) override {
    if (controlCode == win::kIoctlScsiGetCapabilities) {
      bytesReturned = capabilitiesReturned;
      std::memset(outBuffer, 0xFF, std::min<uint32_t>(outSize, capabilitiesReturned));
      return true;
    }
    std::memset(outBuffer, fill, outSize);
    bytesReturned = 0xFFFFFFFF;
    return true;
  }
  bool CloseHandle(Handle) override { return true; }
  uint32_t GetLastError() override { return 0; }

  uint8_t fill = 0xFF;
  uint32_t capabilitiesReturned = 24;
};

class MisbehavingPassThroughTest : public ::testing::Test {
 protected:
  sim::VirtualScheduler scheduler;
  sim::SystemState state;
  sim::SimSystemServices system{scheduler, state};
  GarbageStorage storage;
  PassThroughTransport transport{system, storage};
};

TEST_F(MisbehavingPassThroughTest, GarbageAnswerGivesADefinedFailure) {
  transport.Open();
  // Every INQUIRY answer is FFh bytes: device type 1Fh, so nothing is listed.
  EXPECT_EQ(transport.ScanDevices(), 0);

  transport.SelectDevice(PassThroughTransport::kProbeSlot);
  std::vector<uint8_t> buffer(64, 0);
  transport.SetDataBuffer(buffer.data(), 44);
  EXPECT_EQ(transport.Inquiry(44), status::kFailure);
  EXPECT_EQ(transport.GetErrorText(), "Unknown Target status:FF");
  uint8_t asc = 0, ascq = 0;
  transport.GetSenseCodes(asc, ascq);
  EXPECT_EQ(asc, 0xFF);
  EXPECT_EQ(ascq, 0xFF);
  // Exactly the recorded length came back.
  EXPECT_EQ(buffer[43], 0xFF);
  EXPECT_EQ(buffer[44], 0x00);

  storage.fill = 0x02;  // CHECK CONDITION, sense bytes all 02h
  EXPECT_EQ(transport.Inquiry(44), status::kFailure);
  EXPECT_EQ(transport.GetErrorText(), " 02-02 (02)");
}

TEST_F(MisbehavingPassThroughTest, ShortCapabilitiesAnswerCountsAsNone) {
  transport.Open();
  for (uint32_t returned : {0u, 4u, 7u}) {
    storage.capabilitiesReturned = returned;
    EXPECT_EQ(transport.QueryMaxTransfer(0), PassThroughTransport::kDefaultMaxTransfer);
  }
  storage.capabilitiesReturned = 8;
  EXPECT_EQ(transport.QueryMaxTransfer(0), PassThroughTransport::kMaxTransferLimit);
}

// An ASPI layer that ends every request at once with a status of its choosing and fills the
// rest of the request block with garbage.
class GarbageAspi : public AspiLayer {
 public:
  bool LoadLibrary() override { return true; }
  bool ResolveGetSupportInfo() override { return true; }
  bool ResolveSendCommand() override { return true; }
  void FreeLibrary() override {}
  uint32_t GetASPI32SupportInfo() override { return 0x0101; }
  uint32_t SendASPI32Command(void* block) override {
    auto* header = static_cast<aspi::SrbHeader*>(block);
    if (header->SRB_Cmd == aspi::kScHaInquiry) {
      auto* inquiry = static_cast<aspi::SrbHaInquiry*>(block);
      inquiry->HA_SCSI_ID = 0xEE;  // an id no target has
      inquiry->SRB_Status = aspi::kSsComp;
      return aspi::kSsComp;
    }
    auto* srb = static_cast<aspi::SrbExecScsiCmd*>(block);
    std::memset(srb->SRB_BufPointer, 0xFF, srb->SRB_BufLen);
    srb->SRB_HaStat = haStat;
    srb->SRB_TargStat = 0x02;
    std::memset(srb->SenseArea, 0xAB, sizeof srb->SenseArea);
    srb->SRB_Status = status;
    return returned;
  }
  Handle CreateEvent() override { return 0x20; }
  uint32_t WaitForSingleObject(Handle, uint32_t) override { return win::kWaitObject0; }
  bool ResetEvent(Handle) override { return true; }
  bool CloseHandle(Handle) override { return true; }
  void* GlobalAllocLocked(size_t size) override {
    auto& block = blocks[next++];
    block.assign(size, 0);
    return block.data();
  }
  void GlobalUnlockFree(void*) override {}
  bool PumpOneMessage() override { return false; }
  bool WaitForMessage(uint32_t) override { return false; }

  uint8_t status = 0x77;
  uint8_t haStat = 0;
  uint32_t returned = 0x77;
  std::map<int, std::vector<uint8_t>> blocks;
  int next = 0;
};

TEST(MisbehavingAspi, NonsenseStatusesGiveDefinedTexts) {
  sim::VirtualScheduler scheduler;
  sim::SystemState state;
  state.version.platformId = win::kVerPlatformWin32Windows;
  sim::SimSystemServices system{scheduler, state};
  GarbageAspi layer;
  AspiTransport transport(system, layer);
  transport.Open();
  ASSERT_TRUE(transport.Loaded());
  // Every target answers 77h: nothing is listed, and the last probed target stays selected.
  EXPECT_EQ(transport.ScanDevices(), 0);
  EXPECT_EQ(transport.HostAdapter(), 0);
  EXPECT_EQ(transport.TargetId(), 6);

  struct Case {
    uint8_t status;
    uint32_t returned;
    uint8_t haStat;
    uint8_t expected;
    std::string text;
  };
  const Case cases[] = {
      {0x77, 0x77, 0, 0x77, "Inquiry Status : ASPI Error"},
      // Ended at once, but the block's status left pending: the returned status counts.
      {0x00, 0x82, 0, 0x82, "Inquiry Status : No Device."},
      {0x04, 0x04, 0x09, 0x04, "Inquiry Status : Unknown Ha status:09"},
      {0x04, 0x04, 0x00, 0x04, "Inquiry Status : Check Condition. AB-AB (00)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    layer.status = c.status;
    layer.returned = c.returned;
    layer.haStat = c.haStat;
    std::vector<uint8_t> buffer(48, 0);
    transport.SetDataBuffer(buffer.data(), 44);
    EXPECT_EQ(transport.Inquiry(44), c.expected);
    EXPECT_EQ(transport.GetErrorText(), c.text);
    EXPECT_EQ(buffer[43], 0xFF);
    EXPECT_EQ(buffer[44], 0x00);
  }

  // Entry 0 was never written: the selection names no target, and nothing is sent.
  transport.SelectDevice(0);
  transport.SetDataBuffer(nullptr, 0);
  EXPECT_EQ(transport.TestUnitReady(), aspi::kSsNoDevice);
  EXPECT_EQ(transport.GetErrorText(), "Test Unit Ready Status : No Device.");
}

}  // namespace
}  // namespace fwu
