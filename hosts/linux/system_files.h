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
  // The machine's own, whoever runs the tool: the media polling and the drives are the machine's.
  std::string stateDir = "/var/lib/qkm4806up";
  std::string lockDir = "/run/lock/qkm4806up";

  // QKM4806UP_SYSROOT (a test hook: a directory holding sys/, dev/, proc/self/mountinfo,
  // var/lib/ and run/lock/) moves all of them; nothing else in the environment changes where
  // they are.
  static SystemFiles FromEnvironment();
  std::string StateFile() const { return stateDir + "/state"; }
  // One update at a time on the machine.
  std::string UpdateLockFile() const { return lockDir + "/update.lock"; }
  // The drive's own, named after the node its commands go to (sg0): held by the run that sends
  // commands to it.
  std::string DriveLockFile(const std::string& nodeName) const {
    return lockDir + "/" + nodeName + ".lock";
  }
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
