// One pass-through request as SG_IO carries it: the sg_io_hdr built from the request block that
// the pass-through transport fills, and the answer written back into that block's header.
#pragma once

#include <scsi/sg.h>

#include <cstdint>

#include "platform/scsi_pass_through.h"

namespace fwu::linux_platform {

// Host statuses of the SCSI midlayer that the answer names (DID_*).
inline constexpr uint16_t kDidOk = 0x00;
inline constexpr uint16_t kDidNoConnect = 0x01;
inline constexpr uint16_t kDidBusBusy = 0x02;
inline constexpr uint16_t kDidTimeOut = 0x03;
// The driver byte (low four bits of driver_status): DRIVER_TIMEOUT, DRIVER_SENSE.
inline constexpr uint16_t kDriverTimeout = 0x06;
inline constexpr uint16_t kDriverSense = 0x08;

// Builds the SG_IO request of `header`, which lies at the start of a block of `blockSize` bytes
// (the sense buffer is found at SenseInfoOffset inside it). Direction: DataIn 0 to the device, 1
// from it; 2 (unspecified) moves no data, since the commands the program sends with it carry none.
// The time-out is TimeOutValue seconds in milliseconds. False when the header names a CDB
// length, sense buffer or data buffer that does not fit; `io` is then left zeroed.
bool BuildSgRequest(ScsiPassThroughDirect& header, uint32_t blockSize, sg_io_hdr& io);

// Writes an answered request back into `header`: ScsiStatus, the sense length written, and the
// transfer length less the residual. Returns 0 when the device answered, or the errno that stands
// for a request the host or its driver did not complete (ETIMEDOUT for a time-out, EBUSY for a
// busy bus, ENODEV for a device gone, EIO otherwise): a caller must never take such a request
// for a completed one, whatever its SCSI status says.
int ApplySgAnswer(const sg_io_hdr& io, ScsiPassThroughDirect& header);

}  // namespace fwu::linux_platform
