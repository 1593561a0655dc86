#include "hosts/linux/state_book.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fwu::linux_tool {

std::optional<std::string> StateBook::ValueOf(const std::string& blockName) const {
  for (const auto& entry : paused_) {
    if (entry.blockName == blockName) return entry.value;
  }
  return std::nullopt;
}

std::string StateBook::Add(const std::string& blockName, const std::string& value) {
  if (ValueOf(blockName)) return "";
  std::vector<PausedPolling> next = paused_;
  next.push_back({blockName, value});
  const std::string failure = WriteState(path_, next);
  if (failure.empty()) paused_ = std::move(next);
  return failure;
}

std::string StateBook::Remove(const std::string& blockName) {
  std::vector<PausedPolling> next = paused_;
  std::erase_if(next, [&](const PausedPolling& entry) { return entry.blockName == blockName; });
  if (next.size() == paused_.size()) return "";
  const std::string failure = WriteState(path_, next);
  if (failure.empty()) paused_ = std::move(next);
  return failure;
}

std::string KeepDamaged(const std::string& path, std::string& failure) {
  for (int number = 1; number < 1000; ++number) {
    const std::string kept =
        path + ".damaged" + (number == 1 ? std::string() : "." + std::to_string(number));
    // A hard link never replaces a file that exists.
    if (::link(path.c_str(), kept.c_str()) == 0) {
      ::unlink(path.c_str());
      return kept;
    }
    if (errno != EEXIST) {
      failure = std::strerror(errno);
      return "";
    }
  }
  failure = std::strerror(EEXIST);
  return "";
}

}  // namespace fwu::linux_tool
