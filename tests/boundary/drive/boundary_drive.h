// The drive behind one placeholder file: the simulated PC's SimDrive with the program's banks
// (SimFirmwareUpdate), rebuilt for each command from the placeholder's configuration and the
// state that earlier commands (of any process) left beside it. Each command runs under an flock
// of PLACEHOLDER.lock: the state is read, the command runs, the state is written back
// (PLACEHOLDER.state, by rename) and its line appended to PLACEHOLDER.log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/boundary/drive/placeholder_config.h"

namespace fwu::boundary {

struct DriveAnswer {
  sim::CommandResult result;
  std::string error;  // the state could not be read or written: no command ran
};

class BoundaryDrive {
 public:
  BoundaryDrive(std::string path, PlaceholderConfig config)
      : path_(std::move(path)), config_(std::move(config)) {}

  const std::string& Path() const { return path_; }
  const PlaceholderConfig& Config() const { return config_; }

  // Runs one command; `boot` is the boot of the Wine prefix the process runs in (0 outside Wine):
  // a drive that last ran in another boot has been powered on since.
  DriveAnswer Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, uint32_t length,
                      sim::DataDirection direction, uint64_t boot);

 private:
  std::string path_;
  PlaceholderConfig config_;
};

// Appends one line to PLACEHOLDER.log under the lock.
void AppendLogLine(const std::string& placeholder, const std::string& line);

}  // namespace fwu::boundary
