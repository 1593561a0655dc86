#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/firmware_update_app.h"
#include "app/program.h"
#include "hosts/sim/sim_machine.h"

namespace fwu {
namespace {

using sim::SimMachine;
using sim::SimMachineOptions;
using sim::SimOs;
using sim::SimPower;

const std::string kCaption = "Firmware Update Utility";
const std::string kNotOnMainsEn = "Try again after AC adapter connect the system.";
const std::string kNotOnMainsJa = "システムにAC 電源を接続して再度実行してください。";
const std::string kCurrentEn = "The firmware is current. The Update is not needed.";
const std::string kCurrentJa = "CD ドライブのファームウェアは書き換え不要です。";
const std::string kNotFoundEn =
    "Target CD-Drive not found, The Update applies to KORVATA DVD-ROM QK-M4806 CD-Drives "
    "Only.\r\nIf you insert a drive, please restart the computer and retry the update operation.";
const std::string kNotFoundJa =
    "対象のCD ドライブが見つかりません。本プログラムはKORVATA DVD-ROM QK-M4806 "
    "専用です。\r\nドライブが接続されている場合は、システムを再起動し、もう一度本プログラムを実行"
    "してください。";

SimMachineOptions Options(SimOs os, SimPower power = SimPower::kMains,
                          std::string revision = "1016", int codePage = 0) {
  SimMachineOptions options;
  options.os = os;
  options.power = power;
  options.codePage = codePage;
  options.drives = {{'D', std::move(revision), "iq"}};
  return options;
}

// One program run on a machine, with what the machine looked like while the drive was searched.
struct Observed {
  ProgramRun run;
  std::vector<sim::MessageBoxCall> boxes;
  uint32_t screenSaverAtEnd = 0;
  std::optional<uint32_t> screenSaverDuringSearch;
  std::set<std::string> mutexesDuringSearch;
  size_t driveCommands = 0;
  size_t mutexesOwnedAtEnd = 0;
};

Observed RunOn(SimMachine& machine) {
  Observed seen;
  if (machine.DriveCount() > 0) {
    machine.Drive(0).SetCommandHook([&](const uint8_t*, size_t) {
      if (seen.screenSaverDuringSearch) return;
      seen.screenSaverDuringSearch = machine.State().screenSaverActive;
      for (const auto& [handle, name] : machine.System().OwnedMutexes())
        seen.mutexesDuringSearch.insert(name);
    });
  }
  seen.run = machine.RunProgram();
  // The hook refers to this run's record, which ends here; later runs of the machine must not
  // reach it.
  if (machine.DriveCount() > 0) machine.Drive(0).SetCommandHook(nullptr);
  seen.boxes = machine.System().MessageBoxes();
  seen.screenSaverAtEnd = machine.State().screenSaverActive;
  seen.mutexesOwnedAtEnd = machine.System().OwnedMutexes().size();
  if (machine.DriveCount() > 0) seen.driveCommands = machine.Drive(0).Log().size();
  return seen;
}

Observed RunOn(const SimMachineOptions& options) {
  SimMachine machine(options);
  return RunOn(machine);
}

struct PlatformCase {
  const char* what;
  SimOs os;
  SimPower power;
  StartupOutcome outcome;
};

TEST(StartupSequence, FamilyVersionAndPower) {
  using enum StartupOutcome;
  const std::vector<PlatformCase> cases{
      {"XP on mains", SimOs::kWindowsXp, SimPower::kMains, kHandedOverToRoads},
      {"XP on battery", SimOs::kWindowsXp, SimPower::kBattery, kNotOnMains},
      {"XP, no status reported", SimOs::kWindowsXp, SimPower::kUnknown, kNotOnMains},
      {"2000 on battery", SimOs::kWindows2000, SimPower::kBattery, kNotOnMains},
      {"98 on mains", SimOs::kWindows98, SimPower::kMains, kHandedOverToRoads},
      {"98 on battery", SimOs::kWindows98, SimPower::kBattery, kNotOnMains},
      {"ME, no status reported", SimOs::kWindowsMe, SimPower::kUnknown, kNotOnMains},
      {"NT 4 on battery: no mains check", SimOs::kWindowsNt4, SimPower::kBattery,
       kHandedOverToRoads},
      {"NT 4, no status reported", SimOs::kWindowsNt4, SimPower::kUnknown, kHandedOverToRoads},
      // Version 6 and 10 are the NT family's from version 5 on.
      {"7 on mains", SimOs::kWindows7, SimPower::kMains, kHandedOverToRoads},
      {"10 on battery", SimOs::kWindows10, SimPower::kBattery, kNotOnMains},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Observed seen = RunOn(Options(c.os, c.power));
    EXPECT_EQ(seen.run.outcome, c.outcome);
    if (c.outcome == kNotOnMains) {
      ASSERT_EQ(seen.boxes.size(), 1u);
      EXPECT_EQ(seen.boxes[0].text, kNotOnMainsEn);
      EXPECT_EQ(seen.boxes[0].caption, kCaption);
      EXPECT_EQ(seen.boxes[0].type, win::kMbOk);
      EXPECT_FALSE(seen.boxes[0].owned);
      EXPECT_EQ(seen.driveCommands, 0u) << "no drive is searched";
      EXPECT_EQ(seen.run.exitStatus, kExitNormal);
    } else {
      EXPECT_TRUE(seen.boxes.empty());
      EXPECT_EQ(seen.run.exitStatus, kExitNormal);
    }
    EXPECT_EQ(seen.screenSaverAtEnd, 1u);
    EXPECT_EQ(seen.mutexesOwnedAtEnd, 0u) << "released at program end";
  }
}

TEST(StartupSequence, SilentEnds) {
  struct Case {
    const char* what;
    void (*arrange)(SimMachine&);
    StartupOutcome outcome;
    std::vector<std::string> boxes;  // shown by others than the startup sequence
  };
  const Case cases[] = {
      // Opening the ASPI transport, before the sequence runs, reports the failure itself.
      {"version query fails",
       [](SimMachine& m) { m.State().versionQueryFails = true; },
       StartupOutcome::kVersionUnavailable,
       {"Cannot get operationg system information."}},
      {"neither family",
       [](SimMachine& m) { m.State().version.platformId = 0; },
       StartupOutcome::kUnknownPlatform,
       {}},
      {"power query fails",
       [](SimMachine& m) { m.State().powerQueryFails = true; },
       StartupOutcome::kPowerUnavailable,
       {}},
      {"mutex cannot be created",
       [](SimMachine& m) { m.State().mutexCreationFails = true; },
       StartupOutcome::kMutexUnavailable,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimMachine machine(Options(SimOs::kWindowsXp));
    c.arrange(machine);
    const Observed seen = RunOn(machine);
    EXPECT_EQ(seen.run.outcome, c.outcome);
    EXPECT_EQ(seen.run.exitStatus, kExitNormal);
    std::vector<std::string> texts;
    for (const auto& box : seen.boxes) texts.push_back(box.text);
    EXPECT_EQ(texts, c.boxes);
    EXPECT_FALSE(seen.screenSaverDuringSearch) << "no drive is searched";
    EXPECT_EQ(seen.screenSaverAtEnd, 1u);
  }
  // NT 4 never asks for the power status, so a failing query does not stop it.
  SimMachine nt4(Options(SimOs::kWindowsNt4));
  nt4.State().powerQueryFails = true;
  EXPECT_EQ(RunOn(nt4).run.outcome, StartupOutcome::kHandedOverToRoads);
}

TEST(StartupSequence, SingleInstanceMutex) {
  struct Case {
    SimOs os;
    const char* name;
    const char* otherName;
  };
  const Case cases[] = {
      {SimOs::kWindowsXp, "Global\\WINKOB", "WINKOB"},
      {SimOs::kWindows2000, "Global\\WINKOB", "WINKOB"},
      {SimOs::kWindowsNt4, "WINKOB", "Global\\WINKOB"},
      {SimOs::kWindowsMe, "WINKOB", "Global\\WINKOB"},
      {SimOs::kWindows98, "WINKOB", "Global\\WINKOB"},
      {SimOs::kWindows7, "Global\\WINKOB", "WINKOB"},
      {SimOs::kWindows10, "Global\\WINKOB", "WINKOB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::OsName(c.os));
    // Held, under the system's name, while the drive is searched.
    Observed seen = RunOn(Options(c.os));
    EXPECT_EQ(seen.mutexesDuringSearch, std::set<std::string>{c.name});

    // A name of the other kind does not stop the program.
    SimMachine other(Options(c.os));
    other.State().mutexes.insert(c.otherName);
    EXPECT_EQ(RunOn(other).run.outcome, StartupOutcome::kHandedOverToRoads);

    // Another instance: a silent end that leaves the screen saver alone.
    SimMachineOptions options = Options(c.os);
    options.otherInstance = true;
    SimMachine machine(options);
    seen = RunOn(machine);
    EXPECT_EQ(seen.run.outcome, StartupOutcome::kOtherInstance);
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_EQ(seen.driveCommands, 0u);
    EXPECT_EQ(seen.screenSaverAtEnd, 1u);
    EXPECT_EQ(machine.State().mutexes, std::set<std::string>{c.name})
        << "the other instance's mutex stays";
  }
}

TEST(StartupSequence, MutexGoesWithTheProcess) {
  SimMachine machine(Options(SimOs::kWindowsXp));
  EXPECT_EQ(RunOn(machine).run.outcome, StartupOutcome::kHandedOverToRoads);
  EXPECT_TRUE(machine.State().mutexes.empty());
  EXPECT_EQ(machine.RunProgram().outcome, StartupOutcome::kHandedOverToRoads)
      << "a second start on the same machine is not taken for another instance";
}

struct RoadCase {
  const char* what;
  std::string revision;
  StartupOutcome outcome;
  std::optional<std::string> text;
};

TEST(StartupSequence, ScreenSaverIsOffDuringTheSearchAndBackOnEveryRoad) {
  const std::vector<RoadCase> cases{
      {"firmware current", "1018", StartupOutcome::kFirmwareCurrent, kCurrentEn},
      {"no target", "2016", StartupOutcome::kNoTarget, kNotFoundEn},
      {"update needed", "1016", StartupOutcome::kHandedOverToRoads, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Observed seen = RunOn(Options(SimOs::kWindowsXp, SimPower::kMains, c.revision));
    EXPECT_EQ(seen.run.outcome, c.outcome);
    EXPECT_EQ(seen.screenSaverDuringSearch, 0u);
    EXPECT_EQ(seen.screenSaverAtEnd, 1u);
    if (c.text) {
      ASSERT_EQ(seen.boxes.size(), 1u);
      EXPECT_EQ(seen.boxes[0].text, *c.text);
      EXPECT_EQ(seen.boxes[0].caption, kCaption);
      EXPECT_EQ(seen.run.exitStatus, kExitNormal);
    } else {
      EXPECT_TRUE(seen.boxes.empty());
    }
  }
}

TEST(StartupSequence, OnlyTheLowByteOfTheScreenSaverSettingCounts) {
  struct Case {
    uint32_t atStart;
    std::optional<uint32_t> duringSearch;
    uint32_t atEnd;
  };
  const Case cases[] = {
      {0, 0u, 0},              // off stays off and is never switched on
      {0x101, 0u, 1},          // low byte 1: off during the search, then on again
      {0x100, 0x100u, 0x100},  // low byte 0: left as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.atStart);
    SimMachine machine(Options(SimOs::kWindowsXp, SimPower::kMains, "1018"));
    machine.State().screenSaverActive = c.atStart;
    const Observed seen = RunOn(machine);
    EXPECT_EQ(seen.screenSaverDuringSearch, c.duringSearch);
    EXPECT_EQ(seen.screenSaverAtEnd, c.atEnd);
  }
}

TEST(StartupSequence, JapaneseTextsUnderCodePage932) {
  struct Case {
    int codePage;
    SimPower power;
    std::string revision;
    std::string text;
  };
  const std::vector<Case> cases{
      {932, SimPower::kBattery, "1016", kNotOnMainsJa},
      {932, SimPower::kMains, "1018", kCurrentJa},
      {932, SimPower::kMains, "2016", kNotFoundJa},
      {936, SimPower::kMains, "1018", kCurrentEn},  // any other multibyte code page: English
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Observed seen = RunOn(Options(SimOs::kWindowsXp, c.power, c.revision, c.codePage));
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].text, c.text);
    EXPECT_EQ(seen.boxes[0].caption, kCaption) << "captions stay English";
  }
}

TEST(StartupSequence, TransportFollowsTheFamily) {
  // The drive is reached on either family only because the transport was chosen before the
  // search: through drive letters on the NT family, through the ASPI layer on the 9x family.
  for (SimOs os : {SimOs::kWindows98, SimOs::kWindowsXp}) {
    SCOPED_TRACE(sim::OsName(os));
    SimMachine machine(Options(os, SimPower::kMains, "1018"));
    const Observed seen = RunOn(machine);
    EXPECT_EQ(seen.run.outcome, StartupOutcome::kFirmwareCurrent);
    const bool nineX = sim::IsNineXFamily(os);
    EXPECT_EQ(machine.Aspi().Requests().empty(), !nineX);
    EXPECT_EQ(machine.Storage().Requests().empty(), nineX);
  }
}

}  // namespace
}  // namespace fwu
