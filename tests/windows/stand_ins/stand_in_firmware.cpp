#include "tests/windows/stand_ins/stand_in_firmware.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace fwu::stand_in {

struct StandInFirmware::Drive {
  std::string key;
  std::unique_ptr<sim::SimFirmwareUpdate> update;
};

StandInFirmware::StandInFirmware(std::string stateFile) : stateFile_(std::move(stateFile)) {
  Load();
}

StandInFirmware::~StandInFirmware() = default;

void StandInFirmware::Attach(sim::SimDrive& drive, const std::string& key, int failingPage) {
  if (known_.empty()) known_ = sim::SimFirmwareUpdate::EmbeddedBanks();
  auto entry = std::make_unique<Drive>();
  entry->key = key;
  entry->update = std::make_unique<sim::SimFirmwareUpdate>(known_);
  entry->update->RefuseDataPage(failingPage);
  if (const auto it = revisions_.find(key); it != revisions_.end())
    drive.MutableIdentity().revision = it->second;
  Drive& attached = *entry;
  drives_.push_back(std::move(entry));
  drive.SetUpdatePageHandler(
      [this, &attached](sim::SimDrive& target, const uint8_t* page, uint32_t length) {
        return HandlePage(attached, target, page, length);
      });
}

sim::CommandResult StandInFirmware::HandlePage(Drive& drive, sim::SimDrive& target,
                                               const uint8_t* page, uint32_t length) {
  const int installed = drive.update->UpdatesInstalled();
  sim::CommandResult result = drive.update->HandlePage(target, page, length);
  if (drive.update->UpdatesInstalled() != installed) {
    revisions_[drive.key] = target.Identity().revision;
    Save();
  }
  return result;
}

void StandInFirmware::Load() {
  if (stateFile_.empty()) return;
  std::ifstream in(stateFile_);
  if (!in) return;  // no drive has installed a bank yet
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key, revision, rest;
    if (!(fields >> key >> revision) || (fields >> rest) || revision.size() != 4) {
      // Skipped, not guessed at: that drive then reports its configured revision.
      if (error_.empty())
        error_ = stateFile_ + " line " + std::to_string(number) + " is not \"KEY REVISION\"";
      continue;
    }
    revisions_[key] = revision;
  }
}

void StandInFirmware::Save() {
  if (stateFile_.empty()) return;
  std::ofstream out(stateFile_, std::ios::trunc);
  out << "# revisions the stand-in drives installed: KEY REVISION\n";
  for (const auto& [key, revision] : revisions_) out << key << ' ' << revision << '\n';
  out.flush();
  if (!out) error_ = "cannot write " + stateFile_;
}

}  // namespace fwu::stand_in
