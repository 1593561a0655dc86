// The generic SCSI node (/dev/sgN) of a drive, where the tool sends all its commands: an open
// of the block device (/dev/srN) sends the drive commands of its own at every open and close,
// and the block device's exclusive open still lets other programs open it; an exclusive open of
// the sg node refuses every other open of it.
#pragma once

#include <optional>
#include <string>

#include "hosts/linux/system_files.h"

namespace fwu::linux_tool {

// The device itself when it is a character device (an sg node named directly); for a block
// device the node of its SCSI device (/sys/block/srN/device/scsi_generic/sgN) in /dev, checked
// against the node's device number; for a stand-in file (the tests' drives) the file of that
// name beside it. None when the drive has no sg node (the sg driver is not loaded).
std::optional<std::string> GenericNode(const SystemFiles& files, const std::string& device);

}  // namespace fwu::linux_tool
