#include "hosts/linux/drive_paths.h"

#include <sys/stat.h>

#include <filesystem>

namespace fwu::linux_tool {

namespace fs = std::filesystem;

namespace {

bool IsNumberedName(const std::string& name, const char* prefix) {
  if (name.size() <= 2 || !name.starts_with(prefix)) return false;
  for (size_t i = 2; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// The same node: one device number for device nodes, one file for anything else.
bool SameNode(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  const bool device = S_ISBLK(first.st_mode) || S_ISCHR(first.st_mode);
  if (device) {
    return (first.st_mode & S_IFMT) == (second.st_mode & S_IFMT) && first.st_rdev == second.st_rdev;
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::string ResolveDevicePath(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved.string();
}

std::optional<std::string> BlockOfSgNode(const SystemFiles& files, const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  if (!IsNumberedName(name, "sg")) return std::nullopt;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(
           files.sysfs + "/class/scsi_generic/" + name + "/device/block", error)) {
    return entry.path().filename().string();
  }
  return std::nullopt;
}

bool SameDrive(const SystemFiles& files, const std::string& a, const std::string& b) {
  const std::string first = ResolveDevicePath(a);
  const std::string second = ResolveDevicePath(b);
  if (first == second || SameNode(first, second)) return true;
  const fs::path firstPath(first), secondPath(second);
  if (firstPath.parent_path() != secondPath.parent_path()) return false;
  const auto block = [&](const fs::path& path) {
    const std::string name = path.filename().string();
    return IsNumberedName(name, "sr") ? std::optional<std::string>(name)
                                      : BlockOfSgNode(files, path.string());
  };
  const std::optional<std::string> firstBlock = block(firstPath);
  return firstBlock && firstBlock == block(secondPath);
}

std::vector<std::string> DistinctDrives(const SystemFiles& files,
                                        const std::vector<std::string>& paths) {
  std::vector<std::string> drives;
  for (const std::string& path : paths) {
    if (!FindDrive(files, drives, path)) drives.push_back(ResolveDevicePath(path));
  }
  return drives;
}

std::optional<size_t> FindDrive(const SystemFiles& files, const std::vector<std::string>& drives,
                                const std::string& path) {
  for (size_t i = 0; i < drives.size(); ++i)
    if (SameDrive(files, drives[i], path)) return i;
  return std::nullopt;
}

}  // namespace fwu::linux_tool
