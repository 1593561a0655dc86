// The state file as one run keeps it: every media polling value that a run paused and has not
// yet put back, its own and those that earlier runs could not put back. Each change writes the
// whole file (WriteState) before the run relies on it, so a value is on disk before its
// polling is paused and stays there until it is put back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/linux/media_polling.h"

namespace fwu::linux_tool {

class StateBook {
 public:
  explicit StateBook(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  // Taken as read from the file (a damaged file is read by the caller, which keeps it apart).
  void Load(std::vector<PausedPolling> paused) { paused_ = std::move(paused); }
  const std::vector<PausedPolling>& Paused() const { return paused_; }
  std::optional<std::string> ValueOf(const std::string& blockName) const;

  // The value to put back later; a block already kept keeps its first value (the one it had
  // before any run paused it). Written at once: empty on success, else the reason, and then
  // nothing is kept that is not on disk.
  std::string Add(const std::string& blockName, const std::string& value);
  // The block's polling was put back. Empty on success, else the reason.
  std::string Remove(const std::string& blockName);

 private:
  std::string path_;
  std::vector<PausedPolling> paused_;
};

// Moves a damaged state file aside as PATH.damaged, or PATH.damaged.2, .3 ... whichever name is
// free, so that no earlier one is overwritten. The name it was kept under, or empty when it could
// not be moved (the reason in `failure`).
std::string KeepDamaged(const std::string& path, std::string& failure);

}  // namespace fwu::linux_tool
