#include "hosts/linux/generic_node.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

namespace fwu::linux_tool {

namespace fs = std::filesystem;

std::optional<std::string> GenericNode(const SystemFiles& files, const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return std::nullopt;
  if (S_ISCHR(info.st_mode)) return device;
  const std::optional<std::string> block = BlockName(files, device);
  if (!block) return std::nullopt;
  std::error_code error;
  std::string name;
  for (const auto& entry :
       fs::directory_iterator(files.sysfs + "/block/" + *block + "/device/scsi_generic", error)) {
    name = entry.path().filename().string();
    break;
  }
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  if (!S_ISBLK(info.st_mode)) {
    const fs::path beside = fs::path(device).parent_path() / name;
    return fs::exists(beside, error) ? std::optional<std::string>(beside.string()) : std::nullopt;
  }
  // The node in /dev is the one whose device number sysfs gives (MAJOR:MINOR).
  const std::string node = files.devices + "/" + name;
  std::ifstream numbers(files.sysfs + "/class/scsi_generic/" + name + "/dev");
  std::string text;
  std::getline(numbers, text);
  struct stat nodeInfo {};
  if (::stat(node.c_str(), &nodeInfo) != 0 || !S_ISCHR(nodeInfo.st_mode) ||
      text !=
          std::to_string(major(nodeInfo.st_rdev)) + ":" + std::to_string(minor(nodeInfo.st_rdev)))
    return std::nullopt;
  return node;
}

}  // namespace fwu::linux_tool
