#include "hosts/sim/sim_machine.h"

#include <array>
#include <cstdlib>
#include <set>

#include "hosts/sim/typical_registries.h"

namespace fwu::sim {

namespace {

struct OsRecord {
  SimOs os;
  const char* name;
  const char* displayName;
  OsVersionInfo version;
  bool sixtyFourBit;
};

// What each system's GetVersionExA reports to the program, and whether it is a 64-bit edition.
constexpr std::array kOsTable{
    OsRecord{SimOs::kWindows98,
             "98",
             "Windows 98 SE",
             {4, 10, 2222, win::kVerPlatformWin32Windows},
             false},
    OsRecord{
        SimOs::kWindowsMe, "me", "Windows Me", {4, 90, 3000, win::kVerPlatformWin32Windows}, false},
    OsRecord{
        SimOs::kWindowsNt4, "nt4", "Windows NT 4.0", {4, 0, 1381, win::kVerPlatformWin32Nt}, false},
    OsRecord{
        SimOs::kWindows2000, "2000", "Windows 2000", {5, 0, 2195, win::kVerPlatformWin32Nt}, false},
    OsRecord{SimOs::kWindowsXp, "xp", "Windows XP", {5, 1, 2600, win::kVerPlatformWin32Nt}, false},
    OsRecord{SimOs::kWindows7,
             "7",
             "Windows 7 SP1 (64-bit)",
             {6, 1, 7601, win::kVerPlatformWin32Nt},
             true},
    OsRecord{SimOs::kWindows10,
             "10",
             "Windows 10 (64-bit)",
             {10, 0, 19045, win::kVerPlatformWin32Nt},
             true},
};

// The first major version that asks the user for an administrator's rights (Windows Vista).
constexpr uint32_t kFirstMajorVersionWithElevation = 6;

struct PowerRecord {
  SimPower power;
  const char* name;
  PowerStatus status;
};

constexpr std::array kPowerTable{
    PowerRecord{SimPower::kMains, "mains", {1, 1, 100}},
    PowerRecord{SimPower::kBattery, "battery", {0, 0, 80}},
    PowerRecord{SimPower::kUnknown, "unknown", {255, 255, 255}},
};

struct RegistryRecord {
  SimRegistry registry;
  const char* name;
  // Imported over the family's typical registry (the 9x family's, then the NT family's);
  // null: nothing.
  const char* nineXChanges;
  const char* ntChanges;
};

constexpr std::array kRegistryTable{
    RegistryRecord{SimRegistry::kTypical, "typical", nullptr, nullptr},
    RegistryRecord{SimRegistry::kPrepared, "prepared", kPreparedWindows98Changes,
                   kPreparedWindowsXpChanges},
};

const RegistryRecord& RecordOf(SimRegistry registry) {
  for (const auto& record : kRegistryTable)
    if (record.registry == registry) return record;
  return kRegistryTable.front();
}

constexpr size_t kRevisionLength = 4;
constexpr size_t kHardwareCodeLength = 2;

bool IsPrintable(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

const OsRecord& RecordOf(SimOs os) {
  for (const auto& record : kOsTable)
    if (record.os == os) return record;
  return kOsTable.back();
}

}  // namespace

std::optional<SimOs> ParseOsName(std::string_view name) {
  for (const auto& record : kOsTable)
    if (name == record.name) return record.os;
  return std::nullopt;
}

std::optional<SimPower> ParsePowerName(std::string_view name) {
  for (const auto& record : kPowerTable)
    if (name == record.name) return record.power;
  return std::nullopt;
}

std::optional<SimRegistry> ParseRegistryName(std::string_view name) {
  for (const auto& record : kRegistryTable)
    if (name == record.name) return record.registry;
  return std::nullopt;
}

const char* RegistryName(SimRegistry registry) {
  return RecordOf(registry).name;
}

std::optional<SimDriveConfig> ParseDriveConfig(std::string_view text) {
  // LETTER ':' REVISION ':' CODE, with fixed field widths.
  if (text.size() != 1 + 1 + kRevisionLength + 1 + kHardwareCodeLength) return std::nullopt;
  if (text[1] != ':' || text[2 + kRevisionLength] != ':') return std::nullopt;
  char letter = text[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  const std::string_view revision = text.substr(2, kRevisionLength);
  const std::string_view code = text.substr(3 + kRevisionLength, kHardwareCodeLength);
  if (!IsPrintable(revision) || !IsPrintable(code)) return std::nullopt;
  return SimDriveConfig{letter, std::string(revision), std::string(code)};
}

std::string ValidateOptions(const SimMachineOptions& options) {
  if (IsNineXFamily(options.os)) {
    if (options.drives.size() > kHostAdapterScsiId)
      return "at most " + std::to_string(kHostAdapterScsiId) +
             " drives fit on host adapter 0 (target ids 0 to 6)";
    return {};
  }
  std::set<char> letters;
  for (const auto& drive : options.drives) {
    if (!letters.insert(drive.letter).second)
      return std::string("drive letter ") + drive.letter + ": is given twice";
  }
  return {};
}

const char* OsName(SimOs os) {
  return RecordOf(os).name;
}

const char* OsDisplayName(SimOs os) {
  return RecordOf(os).displayName;
}

bool IsNineXFamily(SimOs os) {
  return RecordOf(os).version.platformId == win::kVerPlatformWin32Windows;
}

bool IsSixtyFourBit(SimOs os) {
  return RecordOf(os).sixtyFourBit;
}

bool AsksForElevation(SimOs os) {
  const OsVersionInfo version = VersionOf(os);
  return version.platformId == win::kVerPlatformWin32Nt &&
         version.majorVersion >= kFirstMajorVersionWithElevation;
}

OsVersionInfo VersionOf(SimOs os) {
  return RecordOf(os).version;
}

PowerStatus PowerStatusOf(SimPower power) {
  for (const auto& record : kPowerTable)
    if (record.power == power) return record.status;
  return {};
}

std::string InstanceMutexName(SimOs os) {
  const OsVersionInfo version = VersionOf(os);
  const bool global = version.platformId == win::kVerPlatformWin32Nt && version.majorVersion >= 5;
  return global ? "Global\\WINKOB" : "WINKOB";
}

SimMachine::SimMachine(const SimMachineOptions& options)
    : options_(options),
      scheduler_(options.pollQuantumMs),
      system_(scheduler_, state_),
      dialogs_(scheduler_, system_, dialogs::ProgramResources()),
      threads_(scheduler_),
      storage_(scheduler_, system_),
      aspi_(scheduler_, system_),
      registry_(IsNineXFamily(options.os), IsSixtyFourBit(options.os)),
      restart_(restartState_),
      power_({system_, threads_, registry_, storage_, aspi_, restart_, dialogs_}) {
  state_.version = VersionOf(options.os);
  state_.codePage = options.codePage;
  state_.power = PowerStatusOf(options.power);
  state_.screenSaverActive = options.screenSaverActive ? 1 : 0;
  state_.screenSaverStored = state_.screenSaverActive;
  state_.modulePath = options.programPath;
  files_.insert(options.programPath);
  if (options.otherInstance) state_.mutexes.insert(InstanceMutexName(options.os));
  PlaceDrives();
  // A machine of the family whose disc-drive settings need the preparation road, or need none;
  // a 64-bit system has the 32-bit programs' part of SOFTWARE beside its own.
  const bool nineX = IsNineXFamily(options.os);
  const RegistryRecord& registry = RecordOf(options.registry);
  const char* changes = nineX ? registry.nineXChanges : registry.ntChanges;
  bool imported = registry_.Import(nineX ? kWindows98Registry : kWindowsXpRegistry) &&
                  (changes == nullptr || registry_.Import(changes));
  if (IsSixtyFourBit(options.os)) imported = imported && registry_.Import(kWindows64BitSoftware);
  if (!imported) std::abort();  // the built-in registries are well-formed
  if (IsNineXFamily(options.os)) dynDataAtStart_ = registry_.Snapshot(win::kHkeyDynData);
}

void SimMachine::PlaceDrives() {
  for (const auto& config : options_.drives) {
    DriveIdentity identity;
    identity.revision = config.revision;
    identity.hardwareCode = config.hardwareCode;
    drives_.push_back(std::make_unique<SimDrive>(identity));
    // Every drive accepts the program's own banks and then reports their version.
    static const std::vector<KnownFirmware> known = SimFirmwareUpdate::EmbeddedBanks();
    updates_.push_back(std::make_unique<SimFirmwareUpdate>(known));
    updates_.back()->Install(*drives_.back());
  }
  if (IsNineXFamily(options_.os)) {
    HostAdapter adapter;
    adapter.scsiId = kHostAdapterScsiId;
    for (size_t i = 0; i < drives_.size(); ++i)
      adapter.targets[static_cast<uint8_t>(i)] = drives_[i].get();
    aspi_.Adapters().push_back(adapter);
    return;
  }
  // The system disk, unless a drive was given its letter.
  storage_.Letter('C').driveType = win::kDriveFixed;
  for (size_t i = 0; i < drives_.size(); ++i) {
    DriveLetter& letter = storage_.Letter(options_.drives[i].letter);
    letter.driveType = win::kDriveCdrom;
    letter.drive = drives_[i].get();
  }
}

ProgramRun SimMachine::RunProgram() {
  // Mutex handles close when the process ends; names that only this run held are gone then.
  const std::set<std::string> before = state_.mutexes;
  const ProgramRun run = RunProgramReporting(GetPlatform());
  state_.mutexes = before;
  return run;
}

BootReport SimMachine::Boot() {
  power_.SwitchOn();
  restartState_.restartPending = false;
  state_.mutexes.clear();
  state_.screenSaverActive = state_.screenSaverStored;
  if (IsNineXFamily(options_.os)) {
    for (const std::string& name : registry_.SubkeyNames(win::kHkeyDynData, ""))
      registry_.RemoveKey(win::kHkeyDynData, name);
    for (const auto& [path, values] : dynDataAtStart_.keys) {
      if (!path.empty()) registry_.CreateKey(win::kHkeyDynData, path);
      for (const auto& [name, value] : values)
        registry_.SetValue(win::kHkeyDynData, path, name, value);
    }
  }
  for (auto& drive : drives_) drive->PowerOn();
  for (auto& update : updates_) update->PowerOn();

  // The Run values as the system reads them when the user logs on.
  BootReport report;
  std::vector<std::pair<std::string, std::string>> commands;
  if (const auto snapshot = registry_.Snapshot(win::kHkeyCurrentUser, kRunKeyPath);
      snapshot.keys.count("") != 0) {
    for (const auto& [name, value] : snapshot.keys.at("")) {
      if (value.type != win::kRegSz) continue;
      std::string command(value.data.begin(), value.data.end());
      command = command.substr(0, command.find('\0'));
      commands.emplace_back(name, command);
    }
  }
  for (const auto& [name, command] : commands) {
    BootStart start{name, command, ResolveCommand(command), std::nullopt};
    if (!start.file.empty() && start.file == options_.programPath) {
      if (AsksForElevation(options_.os)) {
        start.blockedForElevation = true;
      } else {
        start.run = RunProgram();
      }
    }
    report.starts.push_back(std::move(start));
  }
  return report;
}

std::string SimMachine::ResolveCommand(const std::string& command) const {
  if (!command.empty() && command.front() == '"') {
    const size_t close = command.find('"', 1);
    const std::string path = command.substr(1, close == std::string::npos ? close : close - 1);
    return files_.count(path) != 0 ? path : std::string();
  }
  // Unquoted: each blank may end the file's name; the first prefix that is a file wins.
  for (size_t blank = command.find(' '); blank != std::string::npos;
       blank = command.find(' ', blank + 1)) {
    const std::string prefix = command.substr(0, blank);
    if (files_.count(prefix) != 0) return prefix;
    if (files_.count(prefix + ".exe") != 0) return prefix + ".exe";
  }
  return files_.count(command) != 0 ? command : std::string();
}

}  // namespace fwu::sim
