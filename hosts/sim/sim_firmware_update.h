// The drive's side of a firmware update: checks every prepare and transfer page it receives
// (layout, lengths, order of the chunks), collects the bank, and after the closing page of a
// complete, correct transfer installs it and reports the bank's version as its revision.
// Installed into a SimDrive as its update page handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_drive.h"

namespace fwu::sim {

// A bank the drive accepts, and the revision it reports once that bank is installed.
struct KnownFirmware {
  std::vector<uint8_t> bank;  // 131,072 bytes, in the order the drive receives them
  std::string revision;
};

// What a refused data page answers: CHECK CONDITION, HARDWARE ERROR, internal target failure.
inline constexpr uint8_t kRefusedPageAsc = 0x44;

class SimFirmwareUpdate {
 public:
  enum class Stage {
    kIdle,       // waiting for the first prepare page
    kPrepared,   // first prepare page (F0h/00h) accepted
    kReady,      // second prepare page (F0h/FFh) accepted: chunk 1 may follow
    kReceiving,  // one or more chunks received in order
  };

  explicit SimFirmwareUpdate(std::vector<KnownFirmware> known);

  // The four banks of the program's embedded image, each with its version from the bank table.
  static std::vector<KnownFirmware> EmbeddedBanks();

  // Makes this object the drive's update page handler; it must outlive the drive's use of it.
  void Install(SimDrive& drive);
  CommandResult HandlePage(SimDrive& drive, const uint8_t* page, uint32_t length);
  // The drive refuses data page `chunk` (1 to 4) of every transfer with CHECK CONDITION, HARDWARE
  // ERROR, 44h/00h, and leaves the transfer as it stood; 0 refuses none.
  void RefuseDataPage(int chunk) { refusedChunk_ = chunk; }
  // The drive powers on: a transfer not completed is lost; the installed firmware stays.
  void PowerOn();
  // Takes up a transfer where a saved drive left it (a host that runs the drive in one process
  // after another): `received` is ReceivedBank() as saved; a stage or chunk count that does not
  // fit it, or a bank of another size, leaves the drive idle, as after a power-on.
  void Restore(Stage stage, uint32_t chunks, const std::vector<uint8_t>& received);

  Stage CurrentStage() const { return stage_; }
  uint32_t ChunksReceived() const { return chunks_; }
  // The bank as received since the last first prepare page; chunks not received are zero.
  const std::vector<uint8_t>& ReceivedBank() const { return received_; }
  // Complete transfers the drive has installed, and the last bank installed.
  int UpdatesInstalled() const { return installed_; }
  const std::vector<uint8_t>& InstalledBank() const { return installedBank_; }
  // Why the drive refused its last refused page; empty while it has refused none.
  const std::string& LastRejection() const { return rejection_; }

 private:
  CommandResult Reject(uint8_t asc, uint8_t ascq, std::string why);

  std::vector<KnownFirmware> known_;
  Stage stage_ = Stage::kIdle;
  uint32_t chunks_ = 0;
  std::vector<uint8_t> received_;
  std::vector<uint8_t> installedBank_;
  int installed_ = 0;
  std::string rejection_;
  int refusedChunk_ = 0;
};

}  // namespace fwu::sim
