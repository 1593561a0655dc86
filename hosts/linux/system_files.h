// Where the tool finds the system's files and keeps its own, and what it reads there: the
// optical drive devices, who holds a device, the media polling and the link's transfer mode.
// The roots of /sys, /dev and /proc's mount table can be moved (QKM4806UP_SYSROOT) for the
// tests' stand-in drives, which have no kernel device behind them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fwu::linux_tool {

struct SystemFiles {
  std::string sysfs = "/sys";
  std::string mountInfo = "/proc/self/mountinfo";
  std::string devices = "/dev";
  std::string stateDir;  // $XDG_STATE_HOME/qkm4806up, or /var/lib/qkm4806up

  // From the environment: QKM4806UP_SYSROOT (a directory holding sys/, dev/ and
  // proc/self/mountinfo) and XDG_STATE_HOME.
  static SystemFiles FromEnvironment();
  std::string StateFile() const { return stateDir + "/state"; }
  std::string LockFile() const { return stateDir + "/lock"; }
};

// The optical drives: the paths in QKM4806UP_DEVICES (comma-separated; links resolved to their
// nodes, each drive once) when set; otherwise every /dev/sr* and each /dev/sg* whose device has
// no block device (a drive without the sr driver), so that one drive is not listed twice.
std::vector<std::string> FindDrives(const SystemFiles& files);

// The block device's kernel name (sr0) of a device: the node's own name for a block device,
// the sg device's block child for a generic one, the file name for a stand-in file.
std::optional<std::string> BlockName(const SystemFiles& files, const std::string& device);

// Where the device is mounted, from the mount table (matched by device number or source path).
std::vector<std::string> MountPoints(const SystemFiles& files, const std::string& device);
// Other processes that hold the device open, as "PID (name)".
std::vector<std::string> OpenHolders(const std::string& device);

// libata's transfer mode of the drive's link (xfer_mode of its ata_device), when it has one.
std::optional<std::string> TransferMode(const SystemFiles& files, const std::string& blockName);
bool IsDmaMode(const std::string& mode);

}  // namespace fwu::linux_tool
