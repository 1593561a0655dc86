// The power cut at every step of the roads: at each registry write and each drive command of the
// preparation road, the update road and the restore, on both families. The process ends there,
// the machine boots, and the user goes on: the program starts through the Run value, or the user
// starts it again. Whatever the point, no original system value is lost, the drive holds its old
// or its new firmware, a completed road leaves every setting as it was and nothing of the
// program's own registry data, and a drive left with its old firmware is updated by a further run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "app/notice_dialog.h"
#include "hosts/sim/sim_machine.h"
#include "platform/sim/scripted_user.h"
#include "resources/resource.h"
#include "sysprep/journal_view.h"

namespace fwu {
namespace {

using sim::CutPoint;
using sim::RegistrySnapshot;
using sim::RegistryValue;
using sim::ScriptedUser;
using sim::SimOs;

constexpr Handle kHkcu = win::kHkeyCurrentUser;
constexpr Handle kHklm = win::kHkeyLocalMachine;
constexpr const char* kOldRevision = "1016";
constexpr const char* kNewRevision = "1018";
// Boots one road may take: the preparation's restart, the update's, and those after power cuts.
constexpr int kBootLimit = 8;

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// A PC with one drive that needs the update, and a user who wants it: agrees, confirms, presses
// OK on every notice, "Update Start" in the update dialog (CANCEL when it is not offered, and
// CANCEL after a failed update). With `vendorKeyBefore`, another tool of the drive's maker has
// its key under the vendor key already.
class PoweredRoad {
 public:
  PoweredRoad(SimOs os, bool vendorKeyBefore) : machine(Options(os)) {
    if (vendorKeyBefore)
      machine.Registry().SetValue(kHkcu, "Software\\Korvata_ODD\\OtherTool", "Setting",
                                  RegistryValue::Dword(7));
    user.OnEvery(IDD_LICENSE, {{0, ScriptedUser::Click(1)}});
    for (const NoticeTemplate& notice : NoticeTemplates())
      user.OnEvery(notice.templateId, {{0, ScriptedUser::Click(1)}});
    user.OnEvery(IDD_UPDATE, {{1000,
                               [](sim::SimDialog& d) {
                                 return d.Click(IDC_UPDATE_START) || d.Click(IDC_UPDATE_CANCEL);
                               }},
                              {400'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
    machine.Dialogs().SetUser(&user);
    hklm = machine.Registry().Snapshot(kHklm);
    hkcu = machine.Registry().Snapshot(kHkcu);
    dynData = machine.Registry().Snapshot(win::kHkeyDynData);
  }

  static sim::SimMachineOptions Options(SimOs os) {
    sim::SimMachineOptions options;
    options.os = os;
    options.drives = {{'D', kOldRevision, "iq"}};
    return options;
  }

  // The user starts the program; afterwards the machine boots after every restart and every
  // power cut, and the user starts the program again after a cut whose boot did not.
  void Walk() {
    Run();
    for (int boot = 0; boot < kBootLimit; ++boot) {
      const bool cut = !machine.Power().On();
      if (!cut && !machine.RestartPending()) return;
      const sim::BootReport report = machine.Boot();
      bool started = false;
      for (const sim::BootStart& start : report.starts) {
        if (!start.run) continue;
        started = true;
        AfterRun();
      }
      if (cut && !started) Run();
    }
    ADD_FAILURE() << "the road did not come to rest within " << kBootLimit << " boots";
  }

  // The road after the cut: done with the drive new, or the drive old and a further run updates
  // it; either way the machine is as it was but for the firmware.
  void ExpectCompleted() {
    if (machine.Drive(0).Identity().revision != kNewRevision) {
      EXPECT_EQ(machine.Drive(0).Identity().revision, kOldRevision) << "neither old nor new";
      Walk();
    }
    EXPECT_EQ(machine.Drive(0).Identity().revision, kNewRevision);
    EXPECT_FALSE(machine.RestartPending());
    EXPECT_EQ(machine.State().screenSaverActive, 1u);
    ExpectSettingsAsAtStart();
    EXPECT_EQ(machine.Registry().Snapshot(kHkcu), hkcu) << "the program's own data is left";
    EXPECT_EQ(machine.Dialogs().Errors(), std::vector<std::string>{});
    EXPECT_EQ(user.Refused(), std::vector<std::string>{});
  }

  void ExpectSettingsAsAtStart() {
    EXPECT_EQ(test::RestoredForm(machine.Registry().Snapshot(kHklm)), test::RestoredForm(hklm));
    EXPECT_EQ(machine.Registry().Snapshot(win::kHkeyDynData), dynData);
  }

  sim::SimMachine machine;
  ScriptedUser user;
  RegistrySnapshot hklm, hkcu, dynData;

 private:
  void Run() {
    machine.RunProgram();
    AfterRun();
  }

  // After every run, cut off or not: no original system value lost, the old or the new
  // firmware in the drive, nothing left held.
  void AfterRun() {
    ExpectNothingLost();
    const std::string& revision = machine.Drive(0).Identity().revision;
    EXPECT_TRUE(revision == kOldRevision || revision == kNewRevision) << revision;
    EXPECT_EQ(machine.Registry().OpenHandleCount(), 0u);
    EXPECT_EQ(machine.Storage().OpenHandles(), 0u);
    EXPECT_EQ(machine.Aspi().LiveEvents(), 0u);
    EXPECT_EQ(machine.Aspi().LiveGlobalBlocks(), 0u);
    EXPECT_EQ(machine.Aspi().PendingRequests(), 0u);
    EXPECT_EQ(machine.Threads().OpenHandles(), 0u);
    EXPECT_TRUE(machine.Dialogs().OpenDialogs().empty());
  }

  // Every system value is at its original, as a restore leaves it, or a complete journal entry
  // holds its original.
  void ExpectNothingLost() {
    const std::vector<test::JournalEntry> journal = test::ReadJournal(machine.Registry());
    const RegistrySnapshot now = machine.Registry().Snapshot(kHklm);
    ASSERT_EQ(now.keys.size(), hklm.keys.size()) << "keys came or went";
    for (const auto& [path, values] : hklm.keys) {
      const auto key = now.keys.find(path);
      ASSERT_NE(key, now.keys.end()) << path;
      for (const auto& [name, original] : values) {
        const auto current = key->second.find(name);
        ASSERT_NE(current, key->second.end()) << path << " " << name;
        if (test::RestoredEquivalent(current->second, original)) continue;
        bool recorded = false;
        for (const test::JournalEntry& entry : journal) {
          recorded = recorded || (SameNoCase(entry.path, path) && entry.name == name &&
                                  test::EntryHolds(entry, original));
        }
        EXPECT_TRUE(recorded) << path << " \"" << name << "\" changed without its original";
      }
    }
  }
};

struct Scenario {
  const char* name;
  SimOs os;
  bool vendorKeyBefore;
};
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class PowerCut : public ::testing::TestWithParam<Scenario> {};

// The whole road without a cut, counted; then a cut at each of its registry writes and drive
// commands in turn, each on a machine of its own.
TEST_P(PowerCut, AtEveryRegistryWriteAndDriveCommand) {
  int writes = 0;
  int commands = 0;
  {
    PoweredRoad road(GetParam().os, GetParam().vendorKeyBefore);
    road.Walk();
    road.ExpectCompleted();
    writes = road.machine.Power().RegistryWrites();
    commands = road.machine.Power().DriveCommands();
  }
  ASSERT_GT(writes, 0);
  ASSERT_GT(commands, 0);
  int tried = 0;
  for (CutPoint point : {CutPoint::kRegistryWrite, CutPoint::kDriveCommand}) {
    const bool registry = point == CutPoint::kRegistryWrite;
    for (int n = 1; n <= (registry ? writes : commands); ++n) {
      SCOPED_TRACE(std::string(registry ? "registry write " : "drive command ") +
                   std::to_string(n));
      PoweredRoad road(GetParam().os, GetParam().vendorKeyBefore);
      road.machine.Power().CutAt(point, n);
      road.Walk();
      EXPECT_EQ(road.machine.Power().Cuts(), 1) << "the cut was never reached";
      road.ExpectCompleted();
      ++tried;
      if (HasFailure()) return;  // one report is enough
    }
  }
  RecordProperty("points", tried);
  std::printf("%s: %d power-cut points (%d registry writes, %d drive commands)\n", GetParam().name,
              tried, writes, commands);
}

INSTANTIATE_TEST_SUITE_P(Families, PowerCut,
                         ::testing::Values(Scenario{"Xp", SimOs::kWindowsXp, false},
                                           Scenario{"XpVendorKeyBefore", SimOs::kWindowsXp, true},
                                           Scenario{"Win98", SimOs::kWindows98, false},
                                           Scenario{"Win98VendorKeyBefore", SimOs::kWindows98,
                                                    true}),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) {
                           return std::string(scenario.param.name);
                         });

}  // namespace
}  // namespace fwu
