#include "hosts/linux/system_files.h"

#include "hosts/linux/drive_paths.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fwu::linux_tool {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

// The kernel's escapes in mount table fields (\040 for a blank): a backslash and three octal
// digits. Anything else is taken as it stands.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISBLK(a.st_mode) || S_ISCHR(a.st_mode)) {
    return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

SystemFiles SystemFiles::FromEnvironment() {
  SystemFiles files;
  const std::string root = Env("QKM4806UP_SYSROOT");
  if (!root.empty()) {
    files.sysfs = root + files.sysfs;
    files.mountInfo = root + files.mountInfo;
    files.stateDir = root + files.stateDir;
    files.lockDir = root + files.lockDir;
    files.devices = root + files.devices;
  }
  return files;
}

std::vector<std::string> FindDrives(const SystemFiles& files) {
  std::vector<std::string> drives;
  const std::string given = Env("QKM4806UP_DEVICES");
  if (!given.empty()) {
    std::stringstream list(given);
    std::string path;
    while (std::getline(list, path, ',')) {
      if (!path.empty()) drives.push_back(path);
    }
    return DistinctDrives(files, drives);
  }
  std::vector<std::string> sr;
  std::vector<std::string> sg;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(files.devices, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("sr") && name.size() > 2) sr.push_back(entry.path().string());
    if (name.starts_with("sg") && name.size() > 2 &&
        !fs::exists(files.sysfs + "/class/scsi_generic/" + name + "/device/block", error)) {
      sg.push_back(entry.path().string());
    }
  }
  // sr2 before sr10.
  const auto byNumber = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  std::sort(sr.begin(), sr.end(), byNumber);
  std::sort(sg.begin(), sg.end(), byNumber);
  drives = sr;
  drives.insert(drives.end(), sg.begin(), sg.end());
  return drives;
}

std::optional<std::string> BlockName(const SystemFiles& files, const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return std::nullopt;
  std::error_code error;
  if (S_ISBLK(info.st_mode)) {
    const fs::path link = files.sysfs + "/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
                          std::to_string(minor(info.st_rdev));
    const fs::path target = fs::read_symlink(link, error);
    if (!error) return target.filename().string();
    return fs::path(device).filename().string();
  }
  if (S_ISCHR(info.st_mode)) {
    const fs::path blocks = files.sysfs + "/class/scsi_generic/" +
                            fs::path(device).filename().string() + "/device/block";
    for (const auto& entry : fs::directory_iterator(blocks, error)) {
      return entry.path().filename().string();
    }
    return std::nullopt;
  }
  return fs::path(device).filename().string();
}

std::vector<std::string> MountPoints(const SystemFiles& files, const std::string& device) {
  std::vector<std::string> points;
  struct stat info {};
  const bool known = ::stat(device.c_str(), &info) == 0;
  std::error_code error;
  const std::string canonical = fs::weakly_canonical(device, error).string();
  std::ifstream in(files.mountInfo);
  std::string line;
  while (std::getline(in, line)) {
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point, field;
    if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    source = Unescape(source);
    bool match = !source.empty() && (source == device || source == canonical);
    if (!match && known && S_ISBLK(info.st_mode)) {
      match = numbers ==
              std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    }
    if (match) points.push_back(Unescape(point));
  }
  return points;
}

std::vector<std::string> OpenHolders(const std::string& device) {
  std::vector<std::string> holders;
  struct stat wanted {};
  if (::stat(device.c_str(), &wanted) != 0) return holders;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || pid == self) continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      struct stat held {};
      if (::stat(fd.path().c_str(), &held) != 0 || !SameFile(held, wanted)) continue;
      holders.push_back(pid + " (" + ReadLine(process.path() / "comm") + ")");
      break;
    }
  }
  return holders;
}

std::optional<std::string> TransferMode(const SystemFiles& files, const std::string& blockName) {
  std::error_code error;
  const fs::path device = fs::canonical(files.sysfs + "/block/" + blockName + "/device", error);
  if (error) return std::nullopt;
  // .../ataN/hostM/target.../M:0:0:0: the drive sits behind libata port ataN.
  fs::path port;
  for (fs::path walk = device; walk.has_relative_path() && walk != walk.parent_path();
       walk = walk.parent_path()) {
    const std::string name = walk.filename().string();
    if (name.starts_with("ata") && name.size() > 3 &&
        std::all_of(name.begin() + 3, name.end(), ::isdigit)) {
      port = walk;
      break;
    }
  }
  if (port.empty()) return std::nullopt;
  for (const auto& link : fs::directory_iterator(port, error)) {
    if (!link.path().filename().string().starts_with("link")) continue;
    for (const auto& dev : fs::directory_iterator(link.path(), error)) {
      const std::string name = dev.path().filename().string();
      if (!name.starts_with("dev")) continue;
      const std::string mode = ReadLine(dev.path() / "ata_device" / name / "xfer_mode");
      if (!mode.empty()) return mode;
    }
  }
  return std::nullopt;
}

bool IsDmaMode(const std::string& mode) {
  return mode.find("DMA") != std::string::npos;
}

}  // namespace fwu::linux_tool
