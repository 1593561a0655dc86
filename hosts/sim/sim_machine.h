// A whole simulated PC that outlives one run of the program: its system, drives, storage stack,
// ASPI layer, registry and restart state, built from a few options, and the Platform through
// which a run of the program reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "hosts/sim/power_supply.h"
#include "hosts/sim/sim_firmware_update.h"
#include "platform/platform.h"
#include "platform/sim/sim_aspi_layer.h"
#include "platform/sim/sim_dialog_host.h"
#include "platform/sim/sim_drive.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/sim/sim_restart.h"
#include "platform/sim/sim_storage_devices.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/sim_thread_services.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu::sim {

// Windows 7 and 10 are their 64-bit editions, on which the program runs as a 32-bit program.
enum class SimOs {
  kWindows98,
  kWindowsMe,
  kWindowsNt4,
  kWindows2000,
  kWindowsXp,
  kWindows7,
  kWindows10
};
enum class SimPower { kMains, kBattery, kUnknown };
// The registry the machine starts with: typical of its family, with disc-drive settings that the
// update needs changed, or the same machine with those settings already as the update needs them.
enum class SimRegistry { kTypical, kPrepared };

// One optical drive: where it sits on the NT family, and what it reports.
struct SimDriveConfig {
  char letter = 'D';
  std::string revision = "1016";
  std::string hardwareCode = "iq";
};

struct SimMachineOptions {
  SimOs os = SimOs::kWindowsXp;
  int codePage = 0;  // 932: a Japanese system
  SimPower power = SimPower::kMains;
  bool screenSaverActive = true;
  // In order: on the 9x family at target ids 0, 1, ... of host adapter 0; on the NT family at
  // their drive letters.
  std::vector<SimDriveConfig> drives{SimDriveConfig{}};
  // Another instance of the program already holds the single-instance mutex.
  bool otherInstance = false;
  // Where the program's file lies on the machine.
  std::string programPath = "C:\\Program Files\\Korvata\\QKM4806UP.exe";
  SimRegistry registry = SimRegistry::kTypical;
  // How far the virtual clock moves at a poll point when nothing is due sooner: the step of a
  // busy wait (a request waited for up to its time-out). Coarser steps make hour-long waits
  // quick to simulate; timers and sleeps keep their exact times.
  VirtualScheduler::Millis pollQuantumMs = 1;
};

// HKEY_CURRENT_USER's key whose values the system starts at each boot.
inline constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// One program that a boot started through a Run value.
struct BootStart {
  std::string valueName;
  std::string command;  // the value's data
  // The file the command names, as the system resolves it; empty when it names no file.
  std::string file;
  // The program's run, when the file is the program (another program is only listed) and the
  // system started it.
  std::optional<ProgramRun> run;
  // The system did not start it: from Windows Vista on, a program that asks for an
  // administrator's rights is not started at logon, so the user has to start it.
  bool blockedForElevation = false;
};

// What one boot of the machine did, in the order of the Run values.
struct BootReport {
  std::vector<BootStart> starts;
};

// Option values as the front-end spells them. Each returns none for a value it does not know.
std::optional<SimOs> ParseOsName(std::string_view name);
std::optional<SimPower> ParsePowerName(std::string_view name);
std::optional<SimRegistry> ParseRegistryName(std::string_view name);
// "LETTER:REVISION:HWCODE", for example "D:1016:iq": a letter A-Z (either case), a revision of
// four printable characters and a hardware code of two.
std::optional<SimDriveConfig> ParseDriveConfig(std::string_view text);
// Empty when the options describe a machine that can be built, else what is wrong with them.
std::string ValidateOptions(const SimMachineOptions& options);

// The option spelling ("xp") and the system's own name ("Windows XP").
const char* OsName(SimOs os);
const char* OsDisplayName(SimOs os);
const char* RegistryName(SimRegistry registry);
bool IsNineXFamily(SimOs os);
// 64-bit Windows: the registry gives the program, a 32-bit one, its own view of
// HKEY_LOCAL_MACHINE\SOFTWARE (SimRegistryStore's wow64View).
bool IsSixtyFourBit(SimOs os);
// Windows Vista and later: the program asks for an administrator's rights at its start (its
// manifest), and such a program is not started through a Run value at logon.
bool AsksForElevation(SimOs os);
// The version that GetVersionExA reports on that system to the program (Windows 10 reports 10.0
// because the program's manifest names it; to a program whose manifest does not, 6.2).
OsVersionInfo VersionOf(SimOs os);
PowerStatus PowerStatusOf(SimPower power);
// The single-instance mutex name the program uses on that system.
std::string InstanceMutexName(SimOs os);

// Target id of the 9x family's host adapter itself; drives take the ids below it.
inline constexpr uint8_t kHostAdapterScsiId = 7;

class SimMachine {
 public:
  // Build from options that ValidateOptions accepts. Must be constructed on the thread that will
  // run the program: that thread becomes the simulated main thread.
  explicit SimMachine(const SimMachineOptions& options = {});
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  // Runs the program once as one process (the user starts it). At the process's end the
  // mutexes it created vanish, as their handles close.
  ProgramRun RunProgram();

  // True when a run asked for a restart and the system accepted it.
  bool RestartPending() const { return restartState_.restartPending; }
  // Restarts the PC (after a power cut too, which it switches on again): every mutex is gone,
  // the screen saver setting is read again from the user profile, HKEY_DYN_DATA starts afresh
  // on the 9x family, the drives power on (their firmware stays, a transfer not completed is
  // lost), the rest of the registry stays; then every command that HKCU's Run key names is
  // started, in value-name order. A command names a file as the
  // system's process creation reads it: a quoted path up to its closing quote; an unquoted one
  // at the first blank whose prefix is a file of the machine, else the whole command. Where the
  // system does not start a program that asks for an administrator's rights (AsksForElevation),
  // the program's file is listed, not run.
  BootReport Boot();

  // Files of the machine's disk that a command may name: the program, and what a test adds.
  std::set<std::string>& Files() { return files_; }

  // What a run of the program reaches: the machine's services behind its power.
  Platform& GetPlatform() { return power_.GetPlatform(); }
  // The power, which a test can cut at a chosen registry write or drive command.
  PowerSupply& Power() { return power_; }
  const SimMachineOptions& Options() const { return options_; }

  VirtualScheduler& Scheduler() { return scheduler_; }
  SystemState& State() { return state_; }
  SimSystemServices& System() { return system_; }
  // The dialogs of the program's runs, and who acts on them (SimDialogHost::SetUser).
  SimDialogHost& Dialogs() { return dialogs_; }
  SimThreadServices& Threads() { return threads_; }
  SimStorageDevices& Storage() { return storage_; }
  SimAspiLayer& Aspi() { return aspi_; }
  SimRegistryStore& Registry() { return registry_; }
  RestartState& RestartStatus() { return restartState_; }

  // The drives in the order the options gave them.
  size_t DriveCount() const { return drives_.size(); }
  SimDrive& Drive(size_t index) { return *drives_.at(index); }
  // The drive's side of a firmware update (it accepts the program's embedded banks).
  SimFirmwareUpdate& DriveUpdate(size_t index) { return *updates_.at(index); }

 private:
  void PlaceDrives();
  std::string ResolveCommand(const std::string& command) const;

  SimMachineOptions options_;
  VirtualScheduler scheduler_;
  SystemState state_;
  RestartState restartState_;
  std::vector<std::unique_ptr<SimDrive>> drives_;
  std::vector<std::unique_ptr<SimFirmwareUpdate>> updates_;
  SimSystemServices system_;
  SimDialogHost dialogs_;
  SimThreadServices threads_;
  SimStorageDevices storage_;
  SimAspiLayer aspi_;
  SimRegistryStore registry_;
  SimRestart restart_;
  PowerSupply power_;
  // HKEY_DYN_DATA as the machine started (rebuilt at every boot on the 9x family).
  RegistrySnapshot dynDataAtStart_;
  std::set<std::string> files_;
};

}  // namespace fwu::sim
