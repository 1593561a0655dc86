#include "platform/linux/sg_request.h"

#include <cerrno>
#include <cstring>

namespace fwu::linux_platform {

bool BuildSgRequest(ScsiPassThroughDirect& header, uint32_t blockSize, sg_io_hdr& io) {
  std::memset(&io, 0, sizeof io);
  if (header.CdbLength == 0 || header.CdbLength > sizeof header.Cdb) return false;
  const uint32_t senseEnd = header.SenseInfoOffset + header.SenseInfoLength;
  if (header.SenseInfoLength != 0 &&
      (header.SenseInfoOffset < sizeof header || senseEnd > blockSize)) {
    return false;
  }
  io.interface_id = 'S';
  io.cmdp = header.Cdb;
  io.cmd_len = header.CdbLength;
  io.mx_sb_len = header.SenseInfoLength;
  io.sbp = header.SenseInfoLength != 0
               ? reinterpret_cast<unsigned char*>(&header) + header.SenseInfoOffset
               : nullptr;
  io.timeout = header.TimeOutValue * 1000u;
  switch (header.DataIn) {
    case kScsiIoctlDataOut:
      io.dxfer_direction = SG_DXFER_TO_DEV;
      break;
    case kScsiIoctlDataIn:
      io.dxfer_direction = SG_DXFER_FROM_DEV;
      break;
    case kScsiIoctlDataUnspecified:
      io.dxfer_direction = SG_DXFER_NONE;
      return true;
    default:
      std::memset(&io, 0, sizeof io);
      return false;
  }
  if (header.DataTransferLength != 0 && header.DataBuffer == nullptr) {
    std::memset(&io, 0, sizeof io);
    return false;
  }
  io.dxfer_len = header.DataTransferLength;
  io.dxferp = header.DataBuffer;
  if (io.dxfer_len == 0) io.dxfer_direction = SG_DXFER_NONE;
  return true;
}

int ApplySgAnswer(const sg_io_hdr& io, ScsiPassThroughDirect& header) {
  if (io.host_status != kDidOk) {
    switch (io.host_status) {
      case kDidTimeOut:
        return ETIMEDOUT;
      case kDidBusBusy:
        return EBUSY;
      case kDidNoConnect:
        return ENODEV;
      default:
        return EIO;
    }
  }
  const unsigned driver = io.driver_status & 0x0Fu;
  if (driver == kDriverTimeout) return ETIMEDOUT;
  if (driver != 0 && driver != kDriverSense) return EIO;

  header.ScsiStatus = io.status;
  header.SenseInfoLength = io.sb_len_wr;
  const int resid = io.resid;
  if (resid > 0 && static_cast<unsigned>(resid) <= io.dxfer_len) {
    header.DataTransferLength = io.dxfer_len - static_cast<unsigned>(resid);
  } else if (io.dxfer_direction == SG_DXFER_NONE) {
    header.DataTransferLength = 0;
  }
  return 0;
}

}  // namespace fwu::linux_platform
