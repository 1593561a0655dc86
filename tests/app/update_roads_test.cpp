// The preparation and update roads on a simulated PC, across its restarts: what the user sees,
// what the registry holds between the runs, and what is left when the roads are done.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/notice_dialog.h"
#include "hosts/sim/sim_machine.h"
#include "platform/sim/scripted_user.h"
#include "resources/resource.h"
#include "sysprep/device_configuration.h"

namespace fwu {
namespace {

using sim::RegistrySnapshot;
using sim::RegistryValue;
using sim::ScriptedUser;
using sim::SimOs;
using Steps = std::vector<ScriptedUser::Step>;

constexpr Handle kHkcu = win::kHkeyCurrentUser;
constexpr Handle kHklm = win::kHkeyLocalMachine;
const std::string kRunKey = sim::kRunKeyPath;
const std::string kVendorKey = "Software\\Korvata_ODD";
const std::string kAppKey = "Software\\Korvata_ODD\\QKM4806UP";
const std::string kProgram = "C:\\Program Files\\Korvata\\QKM4806UP.exe";

// A value as the journal restore leaves it: a text up to its end, a byte flag as its first byte.
RegistryValue AsRestored(RegistryValue value) {
  if (value.type == win::kRegSz) {
    std::string text(value.data.begin(), value.data.end());
    value = RegistryValue::Sz(text.substr(0, text.find('\0')));
  } else if (value.type == win::kRegBinary && !value.data.empty()) {
    value.data.resize(1);
  }
  return value;
}

RegistrySnapshot AsRestored(RegistrySnapshot snapshot) {
  for (auto& [path, values] : snapshot.keys)
    for (auto& [name, value] : values) value = AsRestored(value);
  return snapshot;
}

// The registry a road may change, as it should be after a completed road.
struct RegistryAtStart {
  explicit RegistryAtStart(sim::SimRegistryStore& registry)
      : hklm(AsRestored(registry.Snapshot(kHklm))),
        hkcu(registry.Snapshot(kHkcu)),
        dynData(registry.Snapshot(win::kHkeyDynData)) {}
  void ExpectSame(sim::SimRegistryStore& registry) const {
    EXPECT_EQ(AsRestored(registry.Snapshot(kHklm)), hklm);
    EXPECT_EQ(registry.Snapshot(kHkcu), hkcu);
    EXPECT_EQ(registry.Snapshot(win::kHkeyDynData), dynData);
  }
  RegistrySnapshot hklm, hkcu, dynData;
};

// A PC with one drive that needs the update and a user who wants it: agrees, confirms, presses
// OK on every notice and "Update Start" in the update dialog. Tests script otherwise.
class Road {
 public:
  explicit Road(SimOs os = SimOs::kWindowsXp, int codePage = 0) : Road(Options(os, codePage)) {}
  explicit Road(const sim::SimMachineOptions& options) : machine(options) {
    user.OnEvery(IDD_LICENSE, {{0, ScriptedUser::Click(1)}});
    for (const NoticeTemplate& notice : NoticeTemplates())
      user.OnEvery(notice.templateId, {{0, ScriptedUser::Click(1)}});
    user.OnEvery(IDD_UPDATE, {{1000, ScriptedUser::Click(IDC_UPDATE_START)}});
    machine.Dialogs().SetUser(&user);
  }

  static sim::SimMachineOptions Options(SimOs os, int codePage) {
    sim::SimMachineOptions options;
    options.os = os;
    options.codePage = codePage;
    options.drives = {{'D', "1016", "iq"}};
    return options;
  }

  // The templates that opened since the last call.
  std::vector<int> Opened() {
    std::vector<int> all = machine.Dialogs().Opened();
    std::vector<int> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  std::optional<RegistryValue> Value(Handle root, const std::string& key, const std::string& name) {
    return machine.Registry().GetValue(root, key, name);
  }
  // The settings are as the update needs them: applied, with the program's own data gone.
  void PrepareSettingsByHand() {
    DeviceConfiguration(machine.Registry(), machine.GetPlatform().restart,
                        !sim::IsNineXFamily(machine.Options().os), "QKM4806UP")
        .PrepareDeviceConfiguration(1);
    machine.Registry().RemoveKey(kHkcu, kVendorKey);
  }
  void ExpectNoErrors() {
    EXPECT_EQ(machine.Dialogs().Errors(), std::vector<std::string>{});
    EXPECT_EQ(user.Refused(), std::vector<std::string>{});
  }

  sim::SimMachine machine;
  ScriptedUser user;

 private:
  size_t seen_ = 0;
};

// The whole road on both families and on 64-bit Windows 7 and 10: the preparation run, its
// restart, the run the system starts through the Run value (from Windows Vista on the user's own
// start, as the system starts no program that asks for an administrator's rights at logon), the
// update, the restore and clean-up, the last restart, and a boot that starts nothing more.
TEST(UpdateRoads, TheWholeRoadLeavesTheMachineAsItWasWithNewFirmware) {
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98, SimOs::kWindows7, SimOs::kWindows10}) {
    SCOPED_TRACE(sim::OsName(os));
    Road road(os);
    const RegistryAtStart start(road.machine.Registry());

    EXPECT_EQ(road.machine.RunProgram().outcome, StartupOutcome::kHandedOverToRoads);
    EXPECT_EQ(road.Opened(), (std::vector<int>{IDD_LICENSE, IDD_NOTICE_RESTART_CONFIRMATION}));
    ASSERT_TRUE(road.machine.RestartPending());
    EXPECT_EQ(road.Value(kHkcu, kRunKey, "QKM4806UP"), RegistryValue::Sz("\"" + kProgram + "\""));
    const auto changed = road.Value(kHkcu, kAppKey, "Changed");
    ASSERT_TRUE(changed.has_value());
    EXPECT_NE(*changed, RegistryValue::Dword(0));
    EXPECT_EQ(road.Value(kHkcu, kAppKey, "Korvata_ODD_Add"), RegistryValue::Dword(0));
    EXPECT_NE(AsRestored(road.machine.Registry().Snapshot(kHklm)), start.hklm);
    EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1016");

    const sim::BootReport afterPreparation = road.machine.Boot();
    ASSERT_EQ(afterPreparation.starts.size(), 1u);
    EXPECT_EQ(afterPreparation.starts[0].file, kProgram);
    if (sim::AsksForElevation(os)) {
      EXPECT_TRUE(afterPreparation.starts[0].blockedForElevation);
      EXPECT_FALSE(afterPreparation.starts[0].run.has_value());
      EXPECT_TRUE(road.Opened().empty());
      road.machine.RunProgram();
    } else {
      ASSERT_TRUE(afterPreparation.starts[0].run.has_value());
    }
    EXPECT_EQ(road.Opened(), (std::vector<int>{IDD_NOTICE_CLOSE_APPLICATIONS, IDD_UPDATE,
                                               IDD_NOTICE_CAUTION, IDD_NOTICE_UPDATE_COMPLETE}))
        << "no licence the second time";
    EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1018");
    EXPECT_TRUE(road.machine.RestartPending());
    start.ExpectSame(road.machine.Registry());

    const sim::BootReport last = road.machine.Boot();
    EXPECT_TRUE(last.starts.empty());
    EXPECT_TRUE(road.Opened().empty());
    start.ExpectSame(road.machine.Registry());
    EXPECT_EQ(road.machine.State().screenSaverActive, 1u);
    road.ExpectNoErrors();
  }
}

// On 64-bit Windows the program, a 32-bit one, has its own view of HKEY_LOCAL_MACHINE\SOFTWARE:
// the change tables (under SYSTEM), the journal and the Run value (under HKEY_CURRENT_USER) and
// the restore reach the same keys as on XP, and no call of the whole road lands in SOFTWARE.
TEST(UpdateRoads, OnSixtyFourBitWindowsTheRoadReachesTheKeysItMeans) {
  // The XP machine's registry after the preparation, for comparison.
  Road xp(SimOs::kWindowsXp);
  xp.machine.RunProgram();
  const RegistrySnapshot xpSystem = xp.machine.Registry().Snapshot(kHklm, "SYSTEM");
  const RegistrySnapshot xpUser = xp.machine.Registry().Snapshot(kHkcu);

  for (SimOs os : {SimOs::kWindows7, SimOs::kWindows10}) {
    SCOPED_TRACE(sim::OsName(os));
    Road road(os);
    sim::SimRegistryStore& registry = road.machine.Registry();
    ASSERT_TRUE(registry.Wow64View());
    const RegistrySnapshot software = registry.Snapshot(kHklm, "SOFTWARE");

    road.machine.RunProgram();
    EXPECT_EQ(registry.Snapshot(kHklm, "SYSTEM"), xpSystem) << "the same values changed";
    EXPECT_EQ(registry.Snapshot(kHkcu), xpUser) << "the same journal and Run value";
    road.machine.Boot();
    road.machine.RunProgram();
    EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1018");
    EXPECT_FALSE(registry.KeyExists(kHkcu, kVendorKey)) << "restored and cleaned up";
    EXPECT_EQ(registry.Snapshot(kHklm, "SOFTWARE"), software);

    size_t systemCalls = 0;
    for (const sim::RegistryCall& call : registry.Calls()) {
      SCOPED_TRACE(std::string(sim::RegOpName(call.op)) + " " + call.keyPath);
      const bool system = call.keyPath.rfind("HKEY_LOCAL_MACHINE\\SYSTEM\\", 0) == 0;
      const bool user = (call.keyPath + "\\").rfind("HKEY_CURRENT_USER\\Software\\", 0) == 0;
      EXPECT_TRUE(system || user || call.op == sim::RegOp::CloseKey);
      EXPECT_EQ(call.keyPath.find("Wow6432Node"), std::string::npos);
      if (system && call.op == sim::RegOp::SetValue) ++systemCalls;
    }
    EXPECT_GT(systemCalls, 0u) << "the road changed and restored system values";
    road.ExpectNoErrors();
  }
}

// The ways out before anything changes: the licence declined, the confirmation cancelled.
TEST(UpdateRoads, DeclinedOrCancelledChangesNothing) {
  struct Case {
    const char* what;
    int declinedTemplate;
    int declineButton;
    bool runValueAtStart;  // a Run value from an earlier preparation suppresses the licence
    std::vector<int> opened;
  };
  const Case cases[] = {
      {"licence declined", IDD_LICENSE, 2, false, {IDD_LICENSE}},
      {"licence closed with Esc", IDD_LICENSE, 0, false, {IDD_LICENSE}},
      {"confirmation cancelled",
       IDD_NOTICE_RESTART_CONFIRMATION,
       IDC_NOTICE_CANCEL_BUTTON,
       false,
       {IDD_LICENSE, IDD_NOTICE_RESTART_CONFIRMATION}},
      {"confirmation cancelled after a Run value",
       IDD_NOTICE_RESTART_CONFIRMATION,
       IDC_NOTICE_CANCEL_BUTTON,
       true,
       {IDD_NOTICE_RESTART_CONFIRMATION}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Road road;
    if (c.runValueAtStart)
      road.machine.Registry().SetValue(kHkcu, kRunKey, "QKM4806UP", RegistryValue::Sz(kProgram));
    road.user.On(c.declinedTemplate,
                 {{0, c.declineButton == 0 ? ScriptedUser::Escape()
                                           : ScriptedUser::Click(c.declineButton)}});
    const RegistrySnapshot hklm = road.machine.Registry().Snapshot(kHklm);
    const RegistrySnapshot hkcu = road.machine.Registry().Snapshot(kHkcu);

    road.machine.RunProgram();
    EXPECT_EQ(road.Opened(), c.opened);
    EXPECT_FALSE(road.machine.RestartPending());
    EXPECT_EQ(road.machine.Registry().Snapshot(kHklm), hklm);
    if (c.runValueAtStart) {
      EXPECT_FALSE(road.Value(kHkcu, kRunKey, "QKM4806UP")) << "taken away at start";
    } else {
      EXPECT_EQ(road.machine.Registry().Snapshot(kHkcu), hkcu);
    }
    EXPECT_EQ(road.machine.State().screenSaverActive, 1u);
    road.ExpectNoErrors();
  }
}

// When the program cannot name itself for the next start, it still asks for the licence, says in
// Japanese that the user must start it again, and writes no Run value.
TEST(UpdateRoads, WithoutItsOwnPathTheProgramAsksForAManualStart) {
  const std::string manualStart =
      "ファームウェアを書き換えられるCD "
      "ドライブが見つかりました。\r\nファームウェアを書き換えられる"
      "ようシステム設定を変更して再起動します。\r\n再起動後もう一度このプログラムを実行してください"
      "。";
  const std::string automaticStart =
      "ファームウェアを書き換えられるCD "
      "ドライブが見つかりました。\r\nファームウェアを書き換えられる"
      "ようシステム設定を変更して再起動します。\r\n再起動後ファームウェアのアップデートを行ってくだ"
      "さい。";
  struct Case {
    const char* what;
    bool pathFails;
    std::string path;
    bool runKeyUnavailable;
  };
  const Case cases[] = {
      {"the path is there", false, kProgram, false},
      {"the path cannot be had", true, kProgram, true},
      {"the path fills the buffer", false, "C:\\" + std::string(1100, 'x') + ".exe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Road road(SimOs::kWindowsXp, 932);
    road.machine.State().modulePathFails = c.pathFails;
    road.machine.State().modulePath = c.path;
    std::string shown;
    road.user.On(IDD_NOTICE_RESTART_CONFIRMATION_JA, {{0, [&](sim::SimDialog& d) {
                                                         shown =
                                                             d.Control(IDC_NOTICE_REBOOT_JA)->text;
                                                         return d.Click(1);
                                                       }}});
    road.machine.RunProgram();
    EXPECT_EQ(road.Opened(), (std::vector<int>{IDD_LICENSE, IDD_NOTICE_RESTART_CONFIRMATION_JA}));
    EXPECT_EQ(shown, c.runKeyUnavailable ? manualStart : automaticStart);
    EXPECT_EQ(road.Value(kHkcu, kRunKey, "QKM4806UP").has_value(), !c.runKeyUnavailable);
    EXPECT_TRUE(road.machine.RestartPending()) << "the preparation goes on all the same";
    road.ExpectNoErrors();
  }
}

// A system whose settings need no change: the licence, then the update road at once, with
// changeCount 0: nothing restored, no restart, and the application key stays.
TEST(UpdateRoads, ASystemThatNeedsNoChangeIsUpdatedWithoutARestart) {
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    SCOPED_TRACE(sim::OsName(os));
    Road road(os);
    road.PrepareSettingsByHand();
    const RegistrySnapshot hklm = road.machine.Registry().Snapshot(kHklm);

    road.machine.RunProgram();
    EXPECT_EQ(road.Opened(),
              (std::vector<int>{IDD_LICENSE, IDD_NOTICE_CLOSE_APPLICATIONS, IDD_UPDATE,
                                IDD_NOTICE_CAUTION, IDD_NOTICE_UPDATE_COMPLETE}));
    EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1018");
    EXPECT_FALSE(road.machine.RestartPending());
    EXPECT_EQ(road.machine.Registry().Snapshot(kHklm), hklm);
    EXPECT_TRUE(road.machine.Registry().KeyExists(kHkcu, kAppKey));
    EXPECT_FALSE(road.Value(kHkcu, kRunKey, "QKM4806UP"));
    road.ExpectNoErrors();
  }
}

// Clean-up after the update road: only the application key goes when the vendor key was there
// before the program added its own; otherwise the whole vendor key, journal and all.
TEST(UpdateRoads, CleanUpTakesOnlyWhatTheProgramAdded) {
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    for (bool vendorKeyBefore : {false, true}) {
      SCOPED_TRACE(std::string(sim::OsName(os)) + (vendorKeyBefore ? ", vendor key there" : ""));
      Road road(os);
      if (vendorKeyBefore)
        road.machine.Registry().SetValue(kHkcu, kVendorKey + "\\OtherTool", "Setting",
                                         RegistryValue::Dword(7));
      road.machine.RunProgram();
      EXPECT_EQ(road.Value(kHkcu, kAppKey, "Korvata_ODD_Add"),
                RegistryValue::Dword(vendorKeyBefore ? 1 : 0));
      road.machine.Boot();
      EXPECT_FALSE(road.machine.Registry().KeyExists(kHkcu, kAppKey));
      EXPECT_EQ(road.machine.Registry().KeyExists(kHkcu, kVendorKey), vendorKeyBefore);
      if (vendorKeyBefore) {
        EXPECT_EQ(road.Value(kHkcu, kVendorKey + "\\OtherTool", "Setting"),
                  RegistryValue::Dword(7));
      }
      road.ExpectNoErrors();
    }
  }
}

// A restore that cannot put every value back: the program's data stays, "Changed" counts what
// is left, and the machine restarts all the same.
TEST(UpdateRoads, ARestoreThatLeavesRecordsKeepsTheirCount) {
  Road road;
  road.machine.RunProgram();
  ASSERT_GT(road.Value(kHkcu, kAppKey, "Changed")->data[0], 1u);
  sim::RegistryFault fault;
  fault.op = sim::RegOp::SetValue;
  fault.keyPattern = "HKEY_LOCAL_MACHINE\\*";
  fault.count = 1;
  road.machine.Registry().InjectFault(fault);

  road.machine.Boot();
  EXPECT_TRUE(road.machine.RestartPending()) << "restarted although a record is left";
  EXPECT_EQ(road.Value(kHkcu, kAppKey, "Changed"), RegistryValue::Dword(1));
  EXPECT_TRUE(road.machine.Registry().KeyExists(kHkcu, kAppKey + "\\Change"));
  road.ExpectNoErrors();
}

// A run after the preparation restart that still finds a needed change (here something put the
// settings back meanwhile) takes the preparation road again and counts on from "Changed".
TEST(UpdateRoads, ARunThatStillFindsAChangePreparesAgain) {
  Road road;
  const RegistrySnapshot hklm = road.machine.Registry().Snapshot(kHklm);
  road.machine.RunProgram();
  const uint8_t recorded = road.Value(kHkcu, kAppKey, "Changed")->data[0];
  for (const auto& [path, values] : hklm.keys)
    for (const auto& [name, value] : values)
      road.machine.Registry().SetValue(kHklm, path, name, value);
  road.Opened();

  road.machine.Boot();
  EXPECT_EQ(road.Opened(), (std::vector<int>{IDD_NOTICE_RESTART_CONFIRMATION}));
  EXPECT_TRUE(road.machine.RestartPending());
  EXPECT_EQ(road.Value(kHkcu, kAppKey, "Changed"), RegistryValue::Dword(2u * recorded));
  EXPECT_EQ(road.Value(kHkcu, kRunKey, "QKM4806UP"), RegistryValue::Sz("\"" + kProgram + "\""));
  road.ExpectNoErrors();
}

// CANCEL in the update dialog after a preparation: the restart notice, then restore and restart,
// with the drive untouched.
TEST(UpdateRoads, CancelAfterAPreparationRestoresAndRestarts) {
  for (int codePage : {0, 932}) {
    SCOPED_TRACE(codePage);
    Road road(SimOs::kWindowsXp, codePage);
    road.user.On(IDD_UPDATE, {{1000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
    const RegistryAtStart start(road.machine.Registry());
    road.machine.RunProgram();
    road.Opened();

    road.machine.Boot();
    const bool ja = codePage == 932;
    EXPECT_EQ(road.Opened(),
              (std::vector<int>{
                  ja ? IDD_NOTICE_CLOSE_APPLICATIONS_JA : IDD_NOTICE_CLOSE_APPLICATIONS, IDD_UPDATE,
                  ja ? IDD_NOTICE_RESTART_ON_CANCEL_JA : IDD_NOTICE_RESTART_ON_CANCEL}));
    EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1016");
    EXPECT_TRUE(road.machine.RestartPending());
    start.ExpectSame(road.machine.Registry());
    road.ExpectNoErrors();
  }
}

// An update whose road was cut off after the drive was written (here the power fails at the
// restore's first write): the next start finds the firmware current, and puts the journalled
// settings back all the same, with the restart notice and the restart they need.
TEST(UpdateRoads, AnUpdateCutOffBeforeItsRestoreIsFinishedAtTheNextStart) {
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    for (int codePage : {0, 932}) {
      SCOPED_TRACE(std::string(sim::OsName(os)) + ", code page " + std::to_string(codePage));
      Road road(os, codePage);
      const RegistryAtStart start(road.machine.Registry());
      const bool ja = codePage == 932;
      road.user.On(ja ? IDD_NOTICE_UPDATE_COMPLETE_JA : IDD_NOTICE_UPDATE_COMPLETE,
                   {{0, [&](sim::SimDialog& d) {
                       road.machine.Power().CutAt(sim::CutPoint::kRegistryWrite, 1);
                       return d.Click(1);
                     }}});
      road.machine.RunProgram();
      road.machine.Boot();
      ASSERT_EQ(road.machine.Power().Cuts(), 1);
      EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1018");
      EXPECT_NE(AsRestored(road.machine.Registry().Snapshot(kHklm)), start.hklm) << "not restored";
      road.Opened();
      const size_t boxesBefore = road.machine.System().MessageBoxes().size();

      EXPECT_TRUE(road.machine.Boot().starts.empty()) << "the Run value went with its run";
      EXPECT_EQ(road.machine.RunProgram().outcome, StartupOutcome::kFirmwareCurrent);
      ASSERT_EQ(road.machine.System().MessageBoxes().size(), boxesBefore + 1);
      EXPECT_EQ(road.machine.System().MessageBoxes().back().text,
                ja ? "CD ドライブのファームウェアは書き換え不要です。"
                   : "The firmware is current. The Update is not needed.");
      EXPECT_EQ(road.Opened(), std::vector<int>{ja ? IDD_NOTICE_RESTART_ON_CANCEL_JA
                                                   : IDD_NOTICE_RESTART_ON_CANCEL});
      EXPECT_TRUE(road.machine.RestartPending());
      start.ExpectSame(road.machine.Registry());

      EXPECT_TRUE(road.machine.Boot().starts.empty());
      EXPECT_TRUE(road.Opened().empty());
      EXPECT_EQ(road.machine.State().screenSaverActive, 1u);
      road.ExpectNoErrors();
    }
  }
}

// A prepared road whose drive is gone by the run after the restart: the program says it finds
// no drive, puts the journalled settings back with the restart they need, and starts no more.
TEST(UpdateRoads, APreparedRoadWhoseDriveIsGoneIsUndone) {
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    SCOPED_TRACE(sim::OsName(os));
    Road road(os);
    const RegistryAtStart start(road.machine.Registry());
    road.machine.RunProgram();
    ASSERT_TRUE(road.Value(kHkcu, kRunKey, "QKM4806UP"));
    road.Opened();
    road.machine.Drive(0).MutableIdentity().product = "DVD-ROM QK-M0000";

    const sim::BootReport boot = road.machine.Boot();
    ASSERT_EQ(boot.starts.size(), 1u);
    ASSERT_TRUE(boot.starts[0].run.has_value());
    EXPECT_EQ(boot.starts[0].run->outcome, StartupOutcome::kNoTarget);
    EXPECT_EQ(road.Opened(), std::vector<int>{IDD_NOTICE_RESTART_ON_CANCEL});
    EXPECT_TRUE(road.machine.RestartPending());
    start.ExpectSame(road.machine.Registry());
    EXPECT_TRUE(road.machine.Boot().starts.empty());
    road.ExpectNoErrors();
  }
}

// What a road cut off at its clean-up leaves, with nothing in it to put back, is cleared away by
// the next start without a notice or a restart; what others keep under the vendor key, and the
// application key a run without changes leaves, stay.
TEST(UpdateRoads, LeftoversWithNothingToPutBackAreClearedWithoutARestart) {
  struct Case {
    const char* what;
    std::function<void(sim::SimRegistryStore&)> leave;
    bool otherTool;    // another tool's key lies under the vendor key
    bool appKeyStays;  // the application key is still there afterwards
  };
  const std::string entry = kAppKey + "\\Change\\  1";
  const Case cases[] = {
      {"the count without its journal",
       [&](sim::SimRegistryStore& r) {
         r.SetValue(kHkcu, kAppKey, "Changed", RegistryValue::Dword(3));
       },
       false, false},
      {"an entry cut off before its old value",
       [&](sim::SimRegistryStore& r) {
         r.SetValue(kHkcu, kAppKey, "Changed", RegistryValue::Dword(1));
         r.SetValue(kHkcu, entry, "SubKey_Name",
                    RegistryValue::Sz("SYSTEM\\CurrentControlSet\\Services\\Cdrom"));
       },
       false, false},
      {"an empty journal",
       [&](sim::SimRegistryStore& r) { r.CreateKey(kHkcu, kAppKey + "\\Change"); }, false, false},
      {"an empty vendor key", [&](sim::SimRegistryStore& r) { r.CreateKey(kHkcu, kVendorKey); },
       false, false},
      {"the count beside another tool's key",
       [&](sim::SimRegistryStore& r) {
         r.SetValue(kHkcu, kAppKey, "Changed", RegistryValue::Dword(2));
         r.SetValue(kHkcu, kAppKey, "Korvata_ODD_Add", RegistryValue::Dword(1));
       },
       true, false},
      {"the application key of a run without changes",
       [&](sim::SimRegistryStore& r) { r.CreateKey(kHkcu, kAppKey); }, false, true},
  };
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sim::OsName(os)) + ": " + c.what);
      sim::SimMachineOptions options = Road::Options(os, 0);
      options.drives = {{'D', "1018", "iq"}};
      Road road(options);
      if (c.otherTool)
        road.machine.Registry().SetValue(kHkcu, kVendorKey + "\\OtherTool", "Setting",
                                         RegistryValue::Dword(7));
      const RegistryAtStart start(road.machine.Registry());
      c.leave(road.machine.Registry());

      EXPECT_EQ(road.machine.RunProgram().outcome, StartupOutcome::kFirmwareCurrent);
      EXPECT_TRUE(road.Opened().empty());
      EXPECT_FALSE(road.machine.RestartPending());
      if (c.appKeyStays) {
        EXPECT_TRUE(road.machine.Registry().KeyExists(kHkcu, kVendorKey)) << "left behind";
      } else {
        start.ExpectSame(road.machine.Registry());
      }
      road.ExpectNoErrors();
    }
  }
}

// A count that disagrees with the journal, or that is damaged: the road restores every
// journalled value all the same and leaves nothing of its own behind.
TEST(UpdateRoads, ACountThatDisagreesWithTheJournalLosesNothingAndLeavesNothing) {
  struct Case {
    const char* what;
    std::optional<RegistryValue> changed;  // none: absent
  };
  const Case cases[] = {
      {"below the journal", RegistryValue::Dword(1)},
      {"above the journal", RegistryValue::Dword(9)},
      {"absent", std::nullopt},
      {"beyond the range", RegistryValue::Dword(0x7FFFFFFF)},
      {"negative as an int", RegistryValue::Dword(0xFFFFFFFE)},
      {"text", RegistryValue::Sz("5")},
  };
  for (SimOs os : {SimOs::kWindowsXp, SimOs::kWindows98}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sim::OsName(os)) + ": " + c.what);
      Road road(os);
      const RegistryAtStart start(road.machine.Registry());
      road.machine.RunProgram();
      if (c.changed) {
        road.machine.Registry().SetValue(kHkcu, kAppKey, "Changed", *c.changed);
      } else {
        road.machine.Registry().RemoveValue(kHkcu, kAppKey, "Changed");
      }
      road.machine.Boot();
      EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1018");
      EXPECT_TRUE(road.machine.RestartPending());
      start.ExpectSame(road.machine.Registry());
      road.ExpectNoErrors();
    }
  }
}

// The program's own data under the application key: the journal and "Changed".
RegistrySnapshot AppData(Road& road) {
  return road.machine.Registry().Snapshot(kHkcu, kAppKey);
}

// A dialog that ends without an answer (-1: nobody answered it, or it could not be shown) is no
// agreement and no confirmation: nothing changes. The restart notice of a CANCEL with changes
// outstanding is no refusal either: the road restores and restarts.
TEST(UpdateRoads, ADialogEndedWithoutAnAnswerAgreesToNothing) {
  struct Case {
    const char* what;
    int unanswered;
    bool prepared;  // the run follows a preparation restart
    std::vector<int> opened;
    bool restarts;
  };
  const Case cases[] = {
      {"licence", IDD_LICENSE, false, {IDD_LICENSE}, false},
      {"restart confirmation",
       IDD_NOTICE_RESTART_CONFIRMATION,
       false,
       {IDD_LICENSE, IDD_NOTICE_RESTART_CONFIRMATION},
       false},
      {"restart notice of a CANCEL with changes outstanding",
       IDD_NOTICE_RESTART_ON_CANCEL,
       true,
       {IDD_NOTICE_CLOSE_APPLICATIONS, IDD_UPDATE, IDD_NOTICE_RESTART_ON_CANCEL},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Road road;
    road.machine.Dialogs().SetIdleLimit(600'000);
    const RegistryAtStart start(road.machine.Registry());
    if (c.prepared) {
      road.machine.RunProgram();
      road.user.On(IDD_UPDATE, {{1000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
      road.Opened();
    }
    road.user.On(c.unanswered, {});
    if (c.prepared) {
      road.machine.Boot();
    } else {
      road.machine.RunProgram();
    }
    EXPECT_EQ(road.Opened(), c.opened);
    const auto& events = road.machine.Dialogs().Events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const sim::DialogEvent& e) {
      return e.kind == sim::DialogEvent::Kind::kAbandoned && e.templateId == c.unanswered;
    }));
    EXPECT_EQ(road.machine.RestartPending(), c.restarts);
    if (c.restarts) {
      start.ExpectSame(road.machine.Registry());
    } else {
      EXPECT_EQ(AsRestored(road.machine.Registry().Snapshot(kHklm)), start.hklm);
      EXPECT_FALSE(road.Value(kHkcu, kRunKey, "QKM4806UP"));
      EXPECT_FALSE(road.Value(kHkcu, kAppKey, "Changed"));
      EXPECT_FALSE(road.machine.Registry().KeyExists(kHkcu, kAppKey + "\\Change"));
    }
    EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1016");
  }
}

// A journal that cannot be read (its key cannot be opened, enumerated, or its entries queried)
// when a prepared road is finished after its drive went, and when the entries are counted after
// a restore that left one behind: the journal and "Changed" stay, nothing journalled goes, and
// the machine restarts all the same.
TEST(UpdateRoads, AJournalThatCannotBeReadStaysWithItsCount) {
  const std::string journal = "HKEY_CURRENT_USER\\" + kAppKey + "\\Change";
  struct Fault {
    const char* what;
    sim::RegOp op;
    std::string key;
    std::string value;
  };
  const Fault faults[] = {
      {"the journal key cannot be opened", sim::RegOp::OpenKey, journal, ""},
      {"the journal cannot be enumerated", sim::RegOp::EnumKey, journal, ""},
      {"its entries cannot be queried", sim::RegOp::QueryValue, journal + "\\*", "Value"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    Road road;
    road.machine.RunProgram();
    road.machine.Drive(0).MutableIdentity().product = "DVD-ROM QK-M0000";
    const RegistrySnapshot hklm = road.machine.Registry().Snapshot(kHklm);
    const RegistrySnapshot prepared = AppData(road);
    sim::RegistryFault fault;
    fault.op = f.op;
    fault.keyPattern = f.key;
    fault.valuePattern = f.value;
    fault.count = 0;
    road.machine.Registry().InjectFault(fault);

    road.machine.Boot();
    EXPECT_EQ(AppData(road), prepared);
    EXPECT_EQ(road.machine.Registry().Snapshot(kHklm), hklm) << "nothing was put back";
    EXPECT_TRUE(road.machine.RestartPending());
    road.ExpectNoErrors();
  }

  // The restore leaves the entry of a value that has gone meanwhile; then the count cannot open
  // the journal (the restore's own open of it is the first after the update).
  Road road;
  road.machine.RunProgram();
  road.machine.Registry().RemoveValue(kHklm, "SYSTEM\\CurrentControlSet\\Services\\Cdrom",
                                      "Autorun");
  road.user.On(IDD_NOTICE_UPDATE_COMPLETE, {{0, [&](sim::SimDialog& d) {
                                               sim::RegistryFault fault;
                                               fault.op = sim::RegOp::OpenKey;
                                               fault.keyPattern = journal;
                                               fault.occurrence = 2;
                                               fault.count = 0;
                                               road.machine.Registry().InjectFault(fault);
                                               return d.Click(1);
                                             }}});
  road.machine.Boot();
  EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1018");
  EXPECT_EQ(road.Value(kHkcu, kAppKey, "Changed"), RegistryValue::Dword(1));
  const RegistrySnapshot left = AppData(road);
  int entries = 0;
  for (const auto& [path, values] : left.keys)
    if (values.count("Value_Name") != 0) {
      ++entries;
      EXPECT_EQ(values.at("Value_Name"), RegistryValue::Sz("Autorun"));
    }
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(road.machine.RestartPending());
  road.ExpectNoErrors();
}

// The registry steps of the preparation and the clean-up that may fail without a word: the road
// goes on, and nothing stays changed for good. A Run value the program cannot read is taken away
// all the same, or it would start the program at every logon once the road is done.
TEST(UpdateRoads, FailedRegistryStepsOfThePreparationAndTheCleanUp) {
  const std::string run = "HKEY_CURRENT_USER\\" + kRunKey;
  const std::string app = "HKEY_CURRENT_USER\\" + kAppKey;
  struct Case {
    const char* what;
    sim::RegOp op;
    std::string key;
    std::string value;
    bool inUpdateRun;       // the fault is for the run after the preparation restart
    bool manualStart;       // the user starts the program again after the preparation
    bool licenceTwice;      // the licence is shown again after the restart
    bool leftoversCleared;  // the program's data stays after the road, until the next start
  };
  const Case cases[] = {
      {"the Run key cannot be created", sim::RegOp::CreateKey, run, "", false, true, true, false},
      {"the Run key cannot be opened to write the value", sim::RegOp::OpenKey, run, "", false, true,
       true, false},
      {"the Run value cannot be written", sim::RegOp::SetValue, run, "QKM4806UP", false, true, true,
       false},
      {"the application key cannot be opened for Korvata_ODD_Add", sim::RegOp::OpenKey, app, "",
       false, false, false, false},
      {"Korvata_ODD_Add cannot be written", sim::RegOp::SetValue, app, "Korvata_ODD_Add", false,
       false, false, false},
      {"the Run value cannot be read", sim::RegOp::QueryValue, run, "QKM4806UP", true, false, true,
       false},
      {"the clean-up cannot open the key it deletes from", sim::RegOp::OpenKey,
       "HKEY_CURRENT_USER\\Software", "", true, false, false, true},
      {"the clean-up cannot delete", sim::RegOp::DeleteKey, "HKEY_CURRENT_USER\\" + kVendorKey, "",
       true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Road road;
    const RegistryAtStart start(road.machine.Registry());
    sim::RegistryFault fault;
    fault.op = c.op;
    fault.keyPattern = c.key;
    fault.valuePattern = c.value;
    fault.count = 0;
    size_t id = 0;
    if (!c.inUpdateRun) id = road.machine.Registry().InjectFault(fault);
    road.machine.RunProgram();
    EXPECT_TRUE(road.machine.RestartPending()) << "the preparation restarts all the same";
    if (!c.inUpdateRun) road.machine.Registry().RemoveFault(id);
    EXPECT_EQ(road.Value(kHkcu, kRunKey, "QKM4806UP").has_value(), !c.manualStart);
    road.Opened();

    if (c.inUpdateRun) {
      // Only for the run the restart starts: the road's own steps, not the test's look-ups.
      fault.occurrence = 1;
      id = road.machine.Registry().InjectFault(fault);
    }
    const sim::BootReport boot = road.machine.Boot();
    if (c.manualStart) {
      EXPECT_TRUE(boot.starts.empty());
      road.machine.RunProgram();
    }
    if (c.inUpdateRun) road.machine.Registry().RemoveFault(id);
    const std::vector<int> opened = road.Opened();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), IDD_LICENSE), c.licenceTwice ? 1 : 0);
    EXPECT_EQ(road.machine.Drive(0).Identity().revision, "1018");
    EXPECT_TRUE(road.machine.RestartPending());
    EXPECT_FALSE(road.Value(kHkcu, kRunKey, "QKM4806UP")) << "nothing starts at the next logon";
    EXPECT_EQ(AsRestored(road.machine.Registry().Snapshot(kHklm)), start.hklm);
    if (c.leftoversCleared) {
      // Nothing journalled is left; the next start clears the program's data away without a
      // restart.
      EXPECT_TRUE(road.machine.Registry().KeyExists(kHkcu, kVendorKey)) << "left behind";
      for (const auto& [path, values] : AppData(road).keys)
        EXPECT_EQ(path.find("\\Change\\"), std::string::npos) << path;
      road.machine.Boot();
      EXPECT_FALSE(road.machine.RestartPending());
      EXPECT_EQ(road.machine.RunProgram().outcome, StartupOutcome::kFirmwareCurrent);
      EXPECT_FALSE(road.machine.RestartPending());
    }
    EXPECT_EQ(road.machine.Registry().Snapshot(kHkcu), start.hkcu);
    road.ExpectNoErrors();
  }
}

}  // namespace
}  // namespace fwu
