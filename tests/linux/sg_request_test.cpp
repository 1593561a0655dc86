// The SG_IO request built from the pass-through transport's request block, field by field, and
// the answer written back into the block's header.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "drive/request_block.h"
#include "platform/linux/sg_request.h"

namespace fwu::linux_platform {
namespace {

// A request block filled as the transport fills it for SEND DIAGNOSTIC of a data page.
struct Fixture {
  std::unique_ptr<RequestBlock> block = std::make_unique<RequestBlock>();
  uint8_t* data = RequestData(*block);

  explicit Fixture(uint8_t dataIn = kScsiIoctlDataOut, uint32_t length = 32776) {
    std::memset(block.get(), 0, sizeof *block);
    ScsiPassThroughDirect& header = block->header;
    header.Length = sizeof header;
    header.TargetId = 1;
    const uint8_t cdb[6] = {0x1D, 0x00, 0x00, 0x80, 0x08, 0x00};
    std::memcpy(header.Cdb, cdb, sizeof cdb);
    header.CdbLength = 6;
    header.SenseInfoLength = kRequestSenseLength;
    header.DataIn = dataIn;
    header.DataTransferLength = length;
    header.TimeOutValue = kDeviceTimeoutSeconds;
    header.DataBuffer = data;
    header.SenseInfoOffset = kSenseInfoOffset;
  }
};

TEST(SgRequest, CarriesEveryFieldOfTheRequestBlock) {
  Fixture request;
  sg_io_hdr io{};
  ASSERT_TRUE(BuildSgRequest(request.block->header, kRequestBlockSize, io));
  EXPECT_EQ(io.interface_id, 'S');
  EXPECT_EQ(io.dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(io.cmd_len, 6);
  EXPECT_EQ(io.cmdp, request.block->header.Cdb);
  EXPECT_EQ(io.cmdp[0], 0x1D);
  EXPECT_EQ(io.cmdp[3], 0x80);
  EXPECT_EQ(io.cmdp[4], 0x08);
  EXPECT_EQ(io.mx_sb_len, 24);
  EXPECT_EQ(io.sbp, request.block->senseBuffer);
  EXPECT_EQ(io.dxfer_len, 32776u);
  EXPECT_EQ(io.dxferp, request.data);
  EXPECT_EQ(io.timeout, 200000u);  // 200 s, in milliseconds
  EXPECT_EQ(io.iovec_count, 0);
  EXPECT_EQ(io.flags, 0u);
}

TEST(SgRequest, DirectionFollowsDataIn) {
  struct Case {
    uint8_t dataIn;
    uint32_t length;
    int direction;
    unsigned dxferLength;
  };
  const Case cases[] = {
      {kScsiIoctlDataOut, 8, SG_DXFER_TO_DEV, 8},
      {kScsiIoctlDataIn, 44, SG_DXFER_FROM_DEV, 44},
      {kScsiIoctlDataIn, 0, SG_DXFER_NONE, 0},
      // The commands sent unspecified (START STOP UNIT, PREVENT ALLOW) move no data.
      {kScsiIoctlDataUnspecified, 0, SG_DXFER_NONE, 0},
      {kScsiIoctlDataUnspecified, 2048, SG_DXFER_NONE, 0},
  };
  for (const Case& c : cases) {
    Fixture request(c.dataIn, c.length);
    sg_io_hdr io{};
    ASSERT_TRUE(BuildSgRequest(request.block->header, kRequestBlockSize, io)) << int{c.dataIn};
    EXPECT_EQ(io.dxfer_direction, c.direction) << int{c.dataIn} << " " << c.length;
    EXPECT_EQ(io.dxfer_len, c.dxferLength) << int{c.dataIn} << " " << c.length;
  }
}

TEST(SgRequest, RefusesAHeaderThatDoesNotFit) {
  const auto refused = [](void (*change)(ScsiPassThroughDirect&)) {
    Fixture request;
    change(request.block->header);
    sg_io_hdr io{};
    io.interface_id = 'S';
    const bool built = BuildSgRequest(request.block->header, kRequestBlockSize, io);
    return !built && io.interface_id == 0;
  };
  EXPECT_TRUE(refused([](ScsiPassThroughDirect& h) { h.CdbLength = 0; }));
  EXPECT_TRUE(refused([](ScsiPassThroughDirect& h) { h.CdbLength = 17; }));
  EXPECT_TRUE(refused([](ScsiPassThroughDirect& h) { h.DataIn = 3; }));
  EXPECT_TRUE(refused([](ScsiPassThroughDirect& h) { h.DataBuffer = nullptr; }));
  EXPECT_TRUE(refused([](ScsiPassThroughDirect& h) { h.SenseInfoOffset = 4; }));
  EXPECT_TRUE(refused([](ScsiPassThroughDirect& h) { h.SenseInfoOffset = kRequestBlockSize - 8; }));
}

TEST(SgAnswer, StatusSenseAndResidualReachTheHeader) {
  Fixture request(kScsiIoctlDataIn, 44);
  sg_io_hdr io{};
  ASSERT_TRUE(BuildSgRequest(request.block->header, kRequestBlockSize, io));
  io.status = 2;
  io.sb_len_wr = 18;
  io.driver_status = kDriverSense;
  io.resid = 8;
  EXPECT_EQ(ApplySgAnswer(io, request.block->header), 0);
  EXPECT_EQ(request.block->header.ScsiStatus, 2);
  EXPECT_EQ(request.block->header.SenseInfoLength, 18);
  EXPECT_EQ(request.block->header.DataTransferLength, 36u);
}

TEST(SgAnswer, ARequestTheHostDidNotCompleteIsAFailure) {
  struct Case {
    uint16_t host;
    uint16_t driver;
    int error;
  };
  // A time-out reported as the kernel does (ioctl returns 0, host status DID_TIME_OUT) must not
  // pass for a completed command, whatever the SCSI status byte holds.
  const Case cases[] = {
      {kDidTimeOut, 0, ETIMEDOUT},
      {kDidBusBusy, 0, EBUSY},
      {kDidNoConnect, 0, ENODEV},
      {0x07, 0, EIO},
      {0, kDriverTimeout, ETIMEDOUT},
      {0, 0x04, EIO},
      {0, 0, 0},
      {0, kDriverSense, 0},
  };
  for (const Case& c : cases) {
    Fixture request;
    sg_io_hdr io{};
    ASSERT_TRUE(BuildSgRequest(request.block->header, kRequestBlockSize, io));
    io.host_status = c.host;
    io.driver_status = c.driver;
    request.block->header.ScsiStatus = 0x55;
    EXPECT_EQ(ApplySgAnswer(io, request.block->header), c.error) << c.host << "/" << c.driver;
    if (c.error != 0) {
      EXPECT_EQ(request.block->header.ScsiStatus, 0x55);
    }
  }
}

}  // namespace
}  // namespace fwu::linux_platform
