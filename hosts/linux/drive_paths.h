// Any path to a drive, as hdparm and sg3_utils take it: a link (/dev/cdrom,
// /dev/disk/by-id/..., /dev/disk/by-path/...) stands for the node it leads to, and a drive's sr
// node and its sg node (sysfs: /sys/class/scsi_generic/sgN/device/block/srM) are one drive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/linux/system_files.h"

namespace fwu::linux_tool {

// The node a path leads to (every link followed); the path itself when it leads nowhere.
std::string ResolveDevicePath(const std::string& path);

// The block device's name (srM) that an sg node of the same folder belongs to, from sysfs;
// nullopt for a path that is no sg node or whose device has no block device.
std::optional<std::string> BlockOfSgNode(const SystemFiles& files, const std::string& path);

// Whether two paths reach the same drive: the same node, or one drive's sr and sg nodes.
bool SameDrive(const SystemFiles& files, const std::string& a, const std::string& b);

// The paths resolved to their nodes, each drive once (the first path that reaches it).
std::vector<std::string> DistinctDrives(const SystemFiles& files,
                                        const std::vector<std::string>& paths);

// The index in `drives` of the drive that `path` reaches.
std::optional<size_t> FindDrive(const SystemFiles& files, const std::vector<std::string>& drives,
                                const std::string& path);

}  // namespace fwu::linux_tool
