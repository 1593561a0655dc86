// The byte layouts that travel to the storage driver and the ASPI layer, checked against the
// 32-bit target's own declarations at compile time.
#include <cstddef>

#include "platform/aspi_defs.h"
#include "platform/scsi_pass_through.h"
#include "platform/storage_devices.h"
#include "platform/win32/windows_api.h"

#include <ntddscsi.h>
#include <winioctl.h>

namespace fwu::win32 {

#define FWU_SAME_FIELD(ours, theirs, field)                                          \
  static_assert(offsetof(ours, field) == offsetof(theirs, field), #field " offset"); \
  static_assert(sizeof(ours::field) == sizeof(theirs::field), #field " size")

// SCSI_PASS_THROUGH_DIRECT, field by field.
static_assert(sizeof(ScsiPassThroughDirect) == 44);
static_assert(sizeof(ScsiPassThroughDirect) == sizeof(SCSI_PASS_THROUGH_DIRECT));
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, Length);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, ScsiStatus);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, PathId);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, TargetId);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, Lun);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, CdbLength);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, SenseInfoLength);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, DataIn);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, DataTransferLength);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, TimeOutValue);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, DataBuffer);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset);
FWU_SAME_FIELD(ScsiPassThroughDirect, SCSI_PASS_THROUGH_DIRECT, Cdb);
static_assert(kScsiIoctlDataOut == SCSI_IOCTL_DATA_OUT);
static_assert(kScsiIoctlDataIn == SCSI_IOCTL_DATA_IN);
static_assert(kScsiIoctlDataUnspecified == SCSI_IOCTL_DATA_UNSPECIFIED);

// IO_SCSI_CAPABILITIES.
static_assert(sizeof(IoScsiCapabilities) == 24);
static_assert(sizeof(IoScsiCapabilities) == sizeof(IO_SCSI_CAPABILITIES));
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, Length);
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, MaximumTransferLength);
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, MaximumPhysicalPages);
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, SupportedAsynchronousEvents);
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, AlignmentMask);
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, TaggedQueuing);
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, AdapterScansDown);
FWU_SAME_FIELD(IoScsiCapabilities, IO_SCSI_CAPABILITIES, AdapterUsesPio);

#undef FWU_SAME_FIELD

// The control codes are those the storage driver defines.
static_assert(win::kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(win::kIoctlScsiGetCapabilities == IOCTL_SCSI_GET_CAPABILITIES);
static_assert(win::kDriveCdrom == DRIVE_CDROM);
static_assert(win::kGenericRead == GENERIC_READ && win::kGenericWrite == GENERIC_WRITE);
static_assert(win::kFileShareRead == FILE_SHARE_READ && win::kFileShareWrite == FILE_SHARE_WRITE);
static_assert(win::kOpenExisting == OPEN_EXISTING);
static_assert(win::kStillActive == STILL_ACTIVE);
static_assert(win::kWaitObject0 == WAIT_OBJECT_0 && win::kWaitTimeout == WAIT_TIMEOUT);

// The request block and the ASPI request blocks of the 32-bit target are checked next to their
// declarations (drive/request_block.h, drive/aspi_transport.cpp), which this build compiles.
static_assert(sizeof(aspi::SrbHeader) == 8);
static_assert(offsetof(aspi::SrbHaInquiry, HA_Count) == 8);
static_assert(offsetof(aspi::SrbHaInquiry, HA_ManagerId) == 10);
static_assert(offsetof(aspi::SrbHaInquiry, HA_Identifier) == 26);

}  // namespace fwu::win32
