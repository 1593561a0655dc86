#include "hosts/sim/sim_machine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/notice_dialog.h"
#include "drive/drive_access.h"
#include "firmware/firmware_update.h"
#include "firmware/identification.h"
#include "platform/sim/scripted_user.h"
#include "resources/resource.h"
#include "sysprep/device_configuration.h"

namespace fwu::sim {
namespace {

TEST(SimMachineOptions, DriveConfigs) {
  struct Case {
    const char* text;
    std::optional<char> letter;  // none: rejected
    const char* revision = "";
    const char* code = "";
  };
  const Case cases[] = {
      {"D:1016:iq", 'D', "1016", "iq"}, {"e:1716:ir", 'E', "1716", "ir"},
      {"Z:10AB:iQ", 'Z', "10AB", "iQ"}, {"D:10 5:iq", 'D', "10 5", "iq"},
      {"D:1016:i", std::nullopt},       {"D:101:iqx", std::nullopt},
      {"D:10166:iq", std::nullopt},     {"1:1016:iq", std::nullopt},
      {"D-1016:iq", std::nullopt},      {"D:1016-iq", std::nullopt},
      {"D:10\t6:iq", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<SimDriveConfig> config = ParseDriveConfig(c.text);
    ASSERT_EQ(config.has_value(), c.letter.has_value());
    if (!config) continue;
    EXPECT_EQ(config->letter, *c.letter);
    EXPECT_EQ(config->revision, c.revision);
    EXPECT_EQ(config->hardwareCode, c.code);
  }
  EXPECT_EQ(ParseOsName("nt4"), SimOs::kWindowsNt4);
  EXPECT_EQ(ParseOsName("7"), SimOs::kWindows7);
  EXPECT_EQ(ParseOsName("10"), SimOs::kWindows10);
  EXPECT_FALSE(ParseOsName("vista"));
  EXPECT_FALSE(ParseOsName("11"));
  EXPECT_EQ(ParsePowerName("unknown"), SimPower::kUnknown);
  EXPECT_FALSE(ParsePowerName("ac"));
}

TEST(SimMachineOptions, Validation) {
  SimMachineOptions options;
  options.drives = {{'D', "1016", "iq"}, {'D', "1018", "iq"}};
  EXPECT_NE(ValidateOptions(options), "") << "one letter, two drives";
  options.os = SimOs::kWindows98;
  EXPECT_EQ(ValidateOptions(options), "") << "the 9x family places drives by order";
  options.drives.assign(8, SimDriveConfig{});
  EXPECT_NE(ValidateOptions(options), "") << "target id 7 is the host adapter's";
  options.drives.clear();
  EXPECT_EQ(ValidateOptions(options), "");
}

TEST(SimMachine, PlacesDrivesAsTheFamilyFindsThem) {
  SimMachineOptions options;
  options.drives = {{'F', "1016", "iq"}, {'D', "1716", "ir"}};
  {
    SimMachine machine(options);
    EXPECT_EQ(machine.Storage().GetDriveType("F:"), win::kDriveCdrom);
    EXPECT_EQ(machine.Storage().GetDriveType("D:"), win::kDriveCdrom);
    EXPECT_EQ(machine.Storage().GetDriveType("C:"), win::kDriveFixed);
    EXPECT_EQ(machine.Storage().Letter('F').drive, &machine.Drive(0));
    EXPECT_EQ(machine.Storage().Letter('D').drive->Identity().revision, "1716");
    EXPECT_TRUE(machine.Aspi().Adapters().empty());
    OsVersionInfo version;
    ASSERT_TRUE(machine.System().GetVersionEx(version));
    EXPECT_EQ(version.platformId, win::kVerPlatformWin32Nt);
    EXPECT_EQ(version.majorVersion, 5u);
  }
  options.os = SimOs::kWindowsMe;
  options.codePage = 932;
  options.power = SimPower::kUnknown;
  options.screenSaverActive = false;
  SimMachine machine(options);
  ASSERT_EQ(machine.Aspi().Adapters().size(), 1u);
  const HostAdapter& adapter = machine.Aspi().Adapters()[0];
  EXPECT_EQ(adapter.scsiId, kHostAdapterScsiId);
  ASSERT_EQ(adapter.targets.size(), 2u);
  EXPECT_EQ(adapter.targets.at(0), &machine.Drive(0));
  EXPECT_EQ(adapter.targets.at(1), &machine.Drive(1));
  EXPECT_EQ(machine.System().GetMultibyteCodePage(), 932);
  EXPECT_EQ(machine.State().power.acLineStatus, 255);
  EXPECT_EQ(machine.State().screenSaverActive, 0u);
  EXPECT_EQ(machine.State().version.platformId, win::kVerPlatformWin32Windows);
}

}  // namespace
}  // namespace fwu::sim

namespace fwu::sim {
namespace {

// The whole chain on one simulated PC: the startup search finds the old drive, the worker on a
// simulated thread writes the bank, and the next start finds the firmware current.
TEST(SimMachine, UpdatedDriveIsFoundCurrentByTheNextRun) {
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    SCOPED_TRACE(OsName(os));
    SimMachineOptions options;
    options.os = os;
    SimMachine machine(options);
    EXPECT_EQ(machine.RunProgram().outcome, StartupOutcome::kHandedOverToRoads);

    DriveAccess access(machine.System(), machine.Storage(), machine.Aspi());
    access.SetUsePassThrough(!IsNineXFamily(os));
    ASSERT_EQ(access.ScanDevices(), 1);
    ASSERT_EQ(ConfirmUpdateBank(access, 0), ConfirmOutcome::kReady);
    UpdateWorkerParams params;
    params.deviceIndex = 0;
    params.access = &access;
    params.system = &machine.System();
    Handle worker = machine.Threads().CreateThreadSuspended(RunFirmwareUpdate, &params);
    ASSERT_NE(machine.Threads().ResumeThread(worker), 0xFFFFFFFFu);
    uint32_t exitCode = win::kStillActive;
    for (int tick = 0; tick < 100 && exitCode == win::kStillActive; ++tick) {
      machine.Scheduler().Sleep(3000);
      ASSERT_TRUE(machine.Threads().GetExitCodeThread(worker, exitCode));
    }
    EXPECT_EQ(exitCode, kUpdateSucceeded);
    EXPECT_EQ(machine.Drive(0).Identity().revision, "1018");
    EXPECT_EQ(machine.DriveUpdate(0).UpdatesInstalled(), 1);

    const ProgramRun second = machine.RunProgram();
    EXPECT_EQ(second.exitStatus, 0);
    ASSERT_FALSE(machine.System().MessageBoxes().empty());
    EXPECT_EQ(machine.System().MessageBoxes().back().text,
              "The firmware is current. The Update is not needed.");
  }
}

}  // namespace
}  // namespace fwu::sim

namespace fwu::sim {
namespace {

// Each family's typical registry needs the preparation; its prepared variant needs no change,
// as the program's check mode finds, and keeps what the preparation leaves alone.
TEST(SimMachine, StartsWithARegistryOfItsFamilyThatNeedsAChangeOrNone) {
  struct Case {
    SimOs os;
    Handle root;
    const char* key;
  };
  const Case cases[] = {
      {SimOs::kWindowsXp, win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom"},
      {SimOs::kWindows98, win::kHkeyDynData, "Config Manager\\Enum"},
      {SimOs::kWindows7, win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom"},
      {SimOs::kWindows10, win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom"},
  };
  for (const auto& c : cases) {
    for (SimRegistry kind : {SimRegistry::kTypical, SimRegistry::kPrepared}) {
      SCOPED_TRACE(std::string(OsName(c.os)) + " " + RegistryName(kind));
      SimMachineOptions options;
      options.os = c.os;
      options.registry = kind;
      SimMachine machine(options);
      Handle key = kNullHandle;
      ASSERT_EQ(machine.Registry().RegOpenKeyEx(c.root, c.key, win::kKeyRead, key), 0);
      machine.Registry().RegCloseKey(key);
      const RegistrySnapshot before = machine.Registry().Snapshot(win::kHkeyLocalMachine);
      DeviceConfiguration configuration(machine.Registry(), machine.GetPlatform().restart,
                                        !IsNineXFamily(c.os), "QKM4806UP");
      EXPECT_EQ(configuration.PrepareDeviceConfiguration(0), kind == SimRegistry::kTypical ? 1 : 0);
      EXPECT_EQ(machine.Registry().Snapshot(win::kHkeyLocalMachine), before);
    }
  }
  EXPECT_EQ(ParseRegistryName("prepared"), SimRegistry::kPrepared);
  EXPECT_FALSE(ParseRegistryName("clean"));
}

// Windows 7 and 10 are 64-bit systems: the program, a 32-bit one, reads the 32-bit programs'
// part of SOFTWARE; the NT family's version from 6 on.
TEST(SimMachine, SixtyFourBitSystemsGiveTheProgramTheThirtyTwoBitView) {
  struct Case {
    SimOs os;
    uint32_t major, minor;
    bool sixtyFourBit;
  };
  const Case cases[] = {
      {SimOs::kWindowsXp, 5, 1, false},
      {SimOs::kWindows7, 6, 1, true},
      {SimOs::kWindows10, 10, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(OsName(c.os));
    SimMachineOptions options;
    options.os = c.os;
    SimMachine machine(options);
    OsVersionInfo version;
    ASSERT_TRUE(machine.System().GetVersionEx(version));
    EXPECT_EQ(version.platformId, win::kVerPlatformWin32Nt);
    EXPECT_EQ(version.majorVersion, c.major);
    EXPECT_EQ(version.minorVersion, c.minor);
    EXPECT_EQ(machine.Registry().Wow64View(), c.sixtyFourBit);
    EXPECT_EQ(AsksForElevation(c.os), c.major >= 6);

    Handle key = kNullHandle;
    const char* path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const int32_t opened =
        machine.Registry().RegOpenKeyEx(win::kHkeyLocalMachine, path, win::kKeyRead, key);
    if (!c.sixtyFourBit) {
      EXPECT_NE(opened, 0) << "the XP machine has no such key";
      continue;
    }
    ASSERT_EQ(opened, 0);
    char text[64] = {};
    uint32_t size = sizeof text - 1;
    ASSERT_EQ(machine.Registry().RegQueryValueEx(key, "ProgramFilesDir", nullptr,
                                                 reinterpret_cast<uint8_t*>(text), &size),
              0);
    EXPECT_STREQ(text, "C:\\Program Files (x86)");
    machine.Registry().RegCloseKey(key);
  }
}

}  // namespace
}  // namespace fwu::sim

namespace fwu::sim {
namespace {

// A boot ends what the last run left in memory and keeps what lies on disk and in the drives.
TEST(SimMachineBoot, ForgetsVolatileStateAndKeepsTheRest) {
  SimMachineOptions options;
  options.os = SimOs::kWindows98;
  options.otherInstance = true;
  SimMachine machine(options);
  SimRegistryStore& registry = machine.Registry();
  const RegistrySnapshot dynData = registry.Snapshot(win::kHkeyDynData);
  registry.SetValue(win::kHkeyDynData, "Config Manager\\Enum\\C29B0A20", "Problem",
                    RegistryValue::Dword(1));
  registry.CreateKey(win::kHkeyDynData, "PerfStats");
  registry.SetValue(win::kHkeyCurrentUser, "Software\\Korvata_ODD\\QKM4806UP", "Changed",
                    RegistryValue::Dword(3));
  machine.Drive(0).MutableIdentity().revision = "1018";
  // Switched off for this session only; the profile keeps it on.
  machine.GetPlatform().system.SetScreenSaverActive(false, win::kSpifSendWinIniChange);
  const uint8_t testUnitReady[6] = {};
  while (machine.Drive(0).UnitAttentionPending())
    machine.Drive(0).Execute(testUnitReady, 6, nullptr, 0, DataDirection::kNone, 0);
  ASSERT_TRUE(machine.GetPlatform().restart.RequestReboot());
  ASSERT_TRUE(machine.RestartPending());

  const BootReport report = machine.Boot();
  EXPECT_TRUE(report.starts.empty());
  EXPECT_FALSE(machine.RestartPending());
  EXPECT_TRUE(machine.State().mutexes.empty());
  EXPECT_EQ(registry.Snapshot(win::kHkeyDynData), dynData);
  EXPECT_EQ(registry.GetValue(win::kHkeyCurrentUser, "Software\\Korvata_ODD\\QKM4806UP", "Changed"),
            RegistryValue::Dword(3));
  EXPECT_EQ(machine.Drive(0).Identity().revision, "1018");
  EXPECT_TRUE(machine.Drive(0).UnitAttentionPending());
  EXPECT_EQ(machine.State().screenSaverActive, 1u);
  machine.GetPlatform().system.SetScreenSaverActive(
      false, win::kSpifUpdateIniFile | win::kSpifSendWinIniChange);
  machine.Boot();
  EXPECT_EQ(machine.State().screenSaverActive, 0u) << "stored in the profile";
}

// Each Run value is started as the system reads its command; only the program's own file runs
// the program.
TEST(SimMachineBoot, StartsWhatTheRunValuesName) {
  const std::string program = "C:\\Program Files\\Korvata\\QKM4806UP.exe";
  struct Case {
    const char* name;
    std::string command;
    bool plantedProgramExe;  // a C:\Program.exe lies on the disk
    std::string file;        // what the boot starts; empty: nothing
  };
  const Case cases[] = {
      {"quoted path", "\"" + program + "\"", true, program},
      {"unquoted path", program, false, program},
      {"unquoted path, C:\\Program.exe planted", program, true, "C:\\Program.exe"},
      {"quoted path that is no file", "\"C:\\Nowhere\\QKM4806UP.exe\"", false, ""},
      {"unquoted path with arguments", program + " /boot", false, program},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachineOptions options;
    options.drives = {{'D', "1018", "iq"}};  // current: the started program ends at once
    SimMachine machine(options);
    if (c.plantedProgramExe) machine.Files().insert("C:\\Program.exe");
    machine.Registry().SetValue(win::kHkeyCurrentUser, kRunKeyPath, "QKM4806UP",
                                RegistryValue::Sz(c.command));
    machine.Registry().SetValue(win::kHkeyCurrentUser, kRunKeyPath, "Binary",
                                RegistryValue::Binary({1, 2}));
    const BootReport report = machine.Boot();
    ASSERT_EQ(report.starts.size(), 1u) << "a value that is no text starts nothing";
    EXPECT_EQ(report.starts[0].command, c.command);
    EXPECT_EQ(report.starts[0].file, c.file);
    EXPECT_EQ(report.starts[0].run.has_value(), c.file == program);
    EXPECT_FALSE(report.starts[0].blockedForElevation);
    if (report.starts[0].run) {
      EXPECT_EQ(report.starts[0].run->exitStatus, 0);
    }
  }
}

// From Windows Vista on, the program, which asks for an administrator's rights, is not started
// at logon: its Run value is listed and stays for the user's own start; other commands start.
TEST(SimMachineBoot, ANewerSystemDoesNotStartTheProgramThatAsksForElevation) {
  const std::string program = "C:\\Program Files\\Korvata\\QKM4806UP.exe";
  for (SimOs os : {SimOs::kWindows7, SimOs::kWindows10, SimOs::kWindowsXp}) {
    SCOPED_TRACE(OsName(os));
    SimMachineOptions options;
    options.os = os;
    options.drives = {{'D', "1018", "iq"}};
    SimMachine machine(options);
    machine.Files().insert("C:\\Tools\\other.exe");
    machine.Registry().SetValue(win::kHkeyCurrentUser, kRunKeyPath, "QKM4806UP",
                                RegistryValue::Sz("\"" + program + "\""));
    machine.Registry().SetValue(win::kHkeyCurrentUser, kRunKeyPath, "Other",
                                RegistryValue::Sz("C:\\Tools\\other.exe"));
    const BootReport report = machine.Boot();
    ASSERT_EQ(report.starts.size(), 2u);
    const BootStart& other = report.starts[0];
    const BootStart& ours = report.starts[1];
    EXPECT_EQ(other.file, "C:\\Tools\\other.exe");
    EXPECT_FALSE(other.blockedForElevation);
    EXPECT_EQ(ours.file, program);
    EXPECT_EQ(ours.blockedForElevation, AsksForElevation(os));
    EXPECT_EQ(ours.run.has_value(), !AsksForElevation(os));
    EXPECT_EQ(machine.System().MessageBoxes().empty(), AsksForElevation(os));
    EXPECT_TRUE(machine.Registry().GetValue(win::kHkeyCurrentUser, kRunKeyPath, "QKM4806UP"))
        << "the program, not the system, takes its value away";
  }
}

// A user who wants the update: agrees, confirms, OK on every notice, "Update Start".
void ActAsTheUpdatingUser(SimMachine& machine, ScriptedUser& user) {
  user.OnEvery(IDD_LICENSE, {{0, ScriptedUser::Click(1)}});
  for (const NoticeTemplate& notice : NoticeTemplates())
    user.OnEvery(notice.templateId, {{0, ScriptedUser::Click(1)}});
  user.OnEvery(IDD_UPDATE, {{1000, ScriptedUser::Click(IDC_UPDATE_START)}});
  machine.Dialogs().SetUser(&user);
}

// A cut refuses the write it falls on and every call after it, until the machine boots; the
// writes before it stay, and a boot switches the power on again.
TEST(SimMachinePower, ACutRefusesTheCallItFallsOnAndAllAfterUntilTheBoot) {
  SimMachine machine;
  ScriptedUser user;
  ActAsTheUpdatingUser(machine, user);
  const RegistrySnapshot hklm = machine.Registry().Snapshot(win::kHkeyLocalMachine);
  // The first write creates the Run key; the second, after the confirmation, the program's key.
  machine.Power().CutAt(CutPoint::kRegistryWrite, 2);
  machine.RunProgram();
  EXPECT_FALSE(machine.Power().On());
  EXPECT_EQ(machine.Power().Cuts(), 1);
  EXPECT_EQ(machine.Power().RegistryWrites(), 1);
  EXPECT_EQ(machine.Dialogs().Opened(),
            (std::vector<int>{IDD_LICENSE, IDD_NOTICE_RESTART_CONFIRMATION}));
  EXPECT_FALSE(machine.Registry().KeyExists(win::kHkeyCurrentUser, "Software\\Korvata_ODD"));
  EXPECT_EQ(machine.Registry().Snapshot(win::kHkeyLocalMachine), hklm);
  EXPECT_FALSE(machine.RestartPending()) << "a dead machine restarts nothing";
  EXPECT_TRUE(machine.System().MessageBoxes().empty());
  EXPECT_EQ(machine.Registry().OpenHandleCount(), 0u);

  EXPECT_TRUE(machine.Boot().starts.empty());
  EXPECT_TRUE(machine.Power().On());
  machine.RunProgram();
  EXPECT_TRUE(machine.RestartPending()) << "the preparation, this time to its end";
  EXPECT_EQ(machine.Power().Cuts(), 1);
}

// A cut in the middle of the transfer: the update dialog ends once the worker has run out on
// the dead machine, nothing is held, and the drive keeps its old firmware and loses what it
// had received. A cut armed before a boot waits for its command across the boot.
TEST(SimMachinePower, ACutDuringTheTransferKeepsTheOldFirmware) {
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    SCOPED_TRACE(OsName(os));
    SimMachineOptions options;
    options.os = os;
    SimMachine machine(options);
    ScriptedUser user;
    ActAsTheUpdatingUser(machine, user);
    machine.RunProgram();
    // Armed as the second data page arrives: the next command, the third, is the cut's.
    machine.Drive(0).SetCommandHook([&](const uint8_t* cdb, size_t) {
      if (cdb[0] == 0x1D && machine.DriveUpdate(0).ChunksReceived() == 1)
        machine.Power().CutAt(CutPoint::kDriveCommand, 1);
    });
    machine.Boot();
    EXPECT_EQ(machine.Power().Cuts(), 1);
    EXPECT_EQ(machine.DriveUpdate(0).ChunksReceived(), 2u);
    EXPECT_EQ(machine.DriveUpdate(0).UpdatesInstalled(), 0);
    EXPECT_EQ(machine.Drive(0).Identity().revision, "1016");
    bool dialogEndedByTheCut = false;
    for (const DialogEvent& event : machine.Dialogs().Events())
      dialogEndedByTheCut =
          dialogEndedByTheCut || (event.kind == DialogEvent::Kind::kEnded &&
                                  event.templateId == IDD_UPDATE && event.result == -1);
    EXPECT_TRUE(dialogEndedByTheCut);
    EXPECT_TRUE(machine.Dialogs().OpenDialogs().empty());
    EXPECT_EQ(machine.Threads().OpenHandles(), 0u);
    EXPECT_EQ(machine.Storage().OpenHandles(), 0u);
    EXPECT_EQ(machine.Aspi().LiveGlobalBlocks(), 0u);
    EXPECT_EQ(machine.Aspi().LiveEvents(), 0u);
    EXPECT_EQ(machine.Registry().OpenHandleCount(), 0u);
    EXPECT_FALSE(machine.RestartPending());

    machine.Drive(0).SetCommandHook(nullptr);
    machine.Boot();
    EXPECT_EQ(machine.DriveUpdate(0).ChunksReceived(), 0u) << "lost with the power";
    EXPECT_EQ(machine.Drive(0).Identity().revision, "1016");
    EXPECT_EQ(machine.Dialogs().Errors(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace fwu::sim
