// The simulated PC's power. The program reaches the machine's services only through it, so that a
// test can cut the power at a chosen registry write or drive command. From the cut on, the
// machine is dead until it boots: every call of the running process fails at once and has no
// effect, its dialogs go, and its code runs out along its failure paths without reaching the
// machine. Only releases (closing a key or a device, freeing request memory) still go through,
// as a process's end releases what it holds; nothing stays held.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/sim/sim_aspi_layer.h"
#include "platform/sim/sim_dialog_host.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/sim/sim_restart.h"
#include "platform/sim/sim_storage_devices.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/sim_thread_services.h"

namespace fwu::sim {

// What a power cut waits for.
enum class CutPoint {
  kRegistryWrite,  // a value set or deleted, a key created or deleted
  kDriveCommand,   // a SCSI command to a drive (pass-through request, ASPI execute request)
};

// The machine's services a program run uses.
struct MachineServices {
  SimSystemServices& system;
  SimThreadServices& threads;
  SimRegistryStore& registry;
  SimStorageDevices& storage;
  SimAspiLayer& aspi;
  SimRestart& restart;
  SimDialogHost& dialogs;
};

class PowerSupply {
 public:
  explicit PowerSupply(const MachineServices& services);
  ~PowerSupply();
  PowerSupply(const PowerSupply&) = delete;
  PowerSupply& operator=(const PowerSupply&) = delete;

  // The platform a run of the program gets: the machine's services behind the power.
  Platform& GetPlatform();

  // Cuts the power at the `n`th (from 1) registry write or drive command from now: that call is
  // refused, and so is everything after it until SwitchOn. Replaces a cut not yet reached.
  void CutAt(CutPoint point, int n);
  void CancelCut();
  bool On() const { return on_; }
  // The power is back, as the machine boots. A cut not yet reached stays armed.
  void SwitchOn();

  // The registry writes and drive commands that went through so far, and the cuts made.
  int RegistryWrites() const { return passed_[0]; }
  int DriveCommands() const { return passed_[1]; }
  int Cuts() const { return cuts_; }

 private:
  struct Gates;
  friend struct Gates;

  // Counts a registry write or drive command: false when the power is off, or goes off at it.
  bool Pass(CutPoint point);
  void GoOff();

  MachineServices services_;
  bool on_ = true;
  bool armed_ = false;
  CutPoint cutPoint_ = CutPoint::kRegistryWrite;
  int remaining_ = 0;
  int passed_[2] = {0, 0};
  int cuts_ = 0;
  std::unique_ptr<Gates> gates_;
};

}  // namespace fwu::sim
