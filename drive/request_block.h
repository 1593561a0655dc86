// The block handed to the storage driver for one pass-through request, as both input and output
// buffer: the SCSI_PASS_THROUGH_DIRECT header, the sense buffer and the data area. The data lie
// inside the block at its first 16-byte boundary 81 to 96 bytes after its start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/scsi_pass_through.h"

namespace fwu {

struct RequestBlock {
  ScsiPassThroughDirect header;
  uint8_t filler[4];
  uint8_t senseBuffer[32];
  uint8_t dataArea[36864];
};

inline constexpr uint32_t kRequestBlockSize = sizeof(RequestBlock);
inline constexpr uint32_t kSenseInfoOffset = offsetof(RequestBlock, senseBuffer);
inline constexpr uint8_t kRequestSenseLength = 24;
inline constexpr uint32_t kDeviceTimeoutSeconds = 200;
// Data bytes the block holds whatever its alignment: the data start at most 96 bytes in.
inline constexpr uint32_t kRequestBlockDataCapacity = 36848;

static_assert(kRequestSenseLength <= sizeof(RequestBlock::senseBuffer));
static_assert(16 + kRequestBlockDataCapacity <= sizeof(RequestBlock::dataArea));

#if defined(_WIN32) && !defined(_WIN64)
// The layout of the 32-bit target.
static_assert(sizeof(ScsiPassThroughDirect) == 44);
static_assert(offsetof(ScsiPassThroughDirect, ScsiStatus) == 2);
static_assert(offsetof(ScsiPassThroughDirect, CdbLength) == 6);
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoLength) == 7);
static_assert(offsetof(ScsiPassThroughDirect, DataIn) == 8);
static_assert(offsetof(ScsiPassThroughDirect, DataTransferLength) == 12);
static_assert(offsetof(ScsiPassThroughDirect, TimeOutValue) == 16);
static_assert(offsetof(ScsiPassThroughDirect, DataBuffer) == 20);
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoOffset) == 24);
static_assert(offsetof(ScsiPassThroughDirect, Cdb) == 28);
static_assert(offsetof(RequestBlock, filler) == 44);
static_assert(offsetof(RequestBlock, senseBuffer) == 48);
static_assert(offsetof(RequestBlock, dataArea) == 80);
static_assert(sizeof(RequestBlock) == 36944);
static_assert(sizeof(IoScsiCapabilities) == 24);
#endif

// The first address of the data area that is a multiple of 16 (the data area's address plus 16,
// with the low four bits cleared).
uint8_t* RequestData(RequestBlock& block);

}  // namespace fwu
