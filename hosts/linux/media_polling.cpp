#include "hosts/linux/media_polling.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/unique_fd.h"

namespace fwu::linux_tool {

namespace {

using linux_platform::UniqueFd;

bool IsBlockName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

bool IsPollValue(const std::string& value) {
  if (value == "-1") return true;
  if (value.empty() || value.size() > 10) return false;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string Reason() {
  return std::strerror(errno);
}

}  // namespace

StateRead ParseState(const std::string& text) {
  StateRead read;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (number == 1) {
      if (line != kStateHeader) {
        read.damagedLine = 1;
        return read;
      }
      continue;
    }
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string word, block, value, rest;
    if (!(fields >> word >> block >> value) || (fields >> rest) || word != "polling" ||
        !IsBlockName(block) || !IsPollValue(value)) {
      read.damagedLine = number;
      return read;
    }
    read.paused.push_back({block, value});
  }
  if (number == 0) read.damagedLine = 1;
  // A last line without its line end is a write cut off: "polling sr0 4294" of 4294967295.
  else if (text.back() != '\n')
    read.damagedLine = number;
  return read;
}

std::string FormatState(const std::vector<PausedPolling>& paused) {
  std::string text = std::string(kStateHeader) + "\n";
  for (const auto& entry : paused) text += "polling " + entry.blockName + " " + entry.value + "\n";
  return text;
}

std::string WriteState(const std::string& path, const std::vector<PausedPolling>& paused) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file(path);
  if (paused.empty()) {
    fs::remove(file, error);
    return error ? error.message() : "";
  }
  fs::create_directories(file.parent_path(), error);
  const std::string temporary = path + ".new";
  const std::string text = FormatState(paused);
  {
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) return Reason();
    if (::write(fd.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd.Get()) != 0) {
      const std::string reason = Reason();
      ::unlink(temporary.c_str());
      return reason;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = Reason();
    ::unlink(temporary.c_str());
    return reason;
  }
  UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
  return "";
}

std::string PollingFile(const SystemFiles& files, const std::string& blockName) {
  return files.sysfs + "/block/" + blockName + "/events_poll_msecs";
}

std::optional<std::string> ReadPolling(const SystemFiles& files, const std::string& blockName) {
  std::ifstream in(PollingFile(files, blockName));
  std::string value;
  if (!in || !std::getline(in, value)) return std::nullopt;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  if (!IsPollValue(value)) return std::nullopt;
  return value;
}

std::string WritePolling(const SystemFiles& files, const std::string& blockName,
                         const std::string& value) {
  UniqueFd fd(::open(PollingFile(files, blockName).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.Valid()) return Reason();
  const std::string text = value + "\n";
  if (::write(fd.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return Reason();
  return "";
}

}  // namespace fwu::linux_tool
