// Every drive fault in the update dialog's update, on both transports: each command of the
// dialog's path (the scan, the check of the selected drive, the check before the update, the two
// medium commands and the seven pages) fails once in each way the drive can fail: CHECK
// CONDITION with a sense, BUSY, no answer until the host's time-out, and UNIT ATTENTION. The user
// sees what that failure leads to, never "Update Complete." for an update that failed, and the
// road restores the settings and restarts whatever happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/notice_dialog.h"
#include "hosts/sim/sim_machine.h"
#include "platform/sim/scripted_user.h"
#include "resources/resource.h"
#include "sysprep/journal_view.h"
#include "texts.h"

namespace fwu {
namespace {

using sim::DriveFault;
using sim::ScriptedUser;
using sim::SimDialog;
using sim::SimOs;

constexpr Handle kHkcu = win::kHkeyCurrentUser;
constexpr Handle kHklm = win::kHkeyLocalMachine;

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kReceiveDiagnostic = 0x1C;
constexpr uint8_t kSendDiagnostic = 0x1D;
constexpr uint8_t kPreventAllow = 0x1E;

// Where in the dialog's path a command lies.
enum class Stage {
  kScanProbe,     // the scan's INQUIRY of the drive
  kScanTestUnit,  // the ASPI scan's TEST UNIT READY before it (its status is not used)
  kQualify,       // the check of the selected drive after the scan
  kConfirm,       // the check when "Update Start" is pressed
  kMedium,        // the worker's PREVENT ALLOW MEDIUM REMOVAL and START STOP UNIT
  kPage,          // the worker's prepare, data and closing pages
};

// One command of the path as the drive receives it.
struct PathCommand {
  Stage stage;
  uint8_t opcode;
  const char* name;
};

// The dialog's path, command by command, on each transport.
const std::vector<PathCommand> kPassThroughPath{
    {Stage::kScanProbe, kInquiry, "scan INQUIRY"},
    {Stage::kQualify, kInquiry, "qualify INQUIRY"},
    {Stage::kQualify, kSendDiagnostic, "qualify identification page"},
    {Stage::kQualify, kReceiveDiagnostic, "qualify identification answer"},
    {Stage::kConfirm, kInquiry, "confirm INQUIRY"},
    {Stage::kConfirm, kSendDiagnostic, "confirm identification page"},
    {Stage::kConfirm, kReceiveDiagnostic, "confirm identification answer"},
    {Stage::kMedium, kPreventAllow, "PREVENT ALLOW MEDIUM REMOVAL"},
    {Stage::kMedium, kStartStopUnit, "START STOP UNIT"},
    {Stage::kPage, kSendDiagnostic, "first prepare page"},
    {Stage::kPage, kSendDiagnostic, "second prepare page"},
    {Stage::kPage, kSendDiagnostic, "data page 1"},
    {Stage::kPage, kSendDiagnostic, "data page 2"},
    {Stage::kPage, kSendDiagnostic, "data page 3"},
    {Stage::kPage, kSendDiagnostic, "data page 4"},
    {Stage::kPage, kSendDiagnostic, "closing page"},
};

std::vector<PathCommand> AspiPath() {
  std::vector<PathCommand> path{{Stage::kScanTestUnit, kTestUnitReady, "scan TEST UNIT READY"}};
  path.insert(path.end(), kPassThroughPath.begin(), kPassThroughPath.end());
  return path;
}

enum class FaultKind { kCheckCondition, kBusy, kSilent, kUnitAttention };
constexpr FaultKind kFaultKinds[] = {FaultKind::kCheckCondition, FaultKind::kBusy,
                                     FaultKind::kSilent, FaultKind::kUnitAttention};

const char* KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kCheckCondition:
      return "CHECK CONDITION 4/44h";
    case FaultKind::kBusy:
      return "BUSY";
    case FaultKind::kSilent:
      return "no answer";
    case FaultKind::kUnitAttention:
      return "UNIT ATTENTION 29h";
  }
  return "?";
}

DriveFault FaultOf(FaultKind kind, uint8_t opcode, int skip) {
  DriveFault fault;
  fault.opcode = opcode;
  fault.skip = skip;
  fault.times = 1;
  switch (kind) {
    case FaultKind::kCheckCondition:
      fault.senseKey = sim::kSenseHardwareError;
      fault.asc = 0x44;
      break;
    case FaultKind::kBusy:
      fault.kind = DriveFault::Kind::kStatus;
      fault.scsiStatus = sim::kScsiBusy;
      break;
    case FaultKind::kSilent:
      fault.kind = DriveFault::Kind::kSilent;
      break;
    case FaultKind::kUnitAttention:
      fault.senseKey = sim::kSenseUnitAttention;
      fault.asc = 0x29;
      break;
  }
  return fault;
}

// What the user sees.
enum class Outcome {
  kCompleted,     // "Update Complete." and the completion notice; the drive has the new firmware
  kNotListed,     // the drive is not in the list: no drive to update
  kNotSupported,  // the drive is listed, but its check says "Not Support."
  kStartFailed,   // "Update Start" fails: the command's error text, then "Update Failed."
  kWorkerFailed,  // the worker fails: "Update Failed."; the drive keeps its old firmware
  kGaveUp,        // the 100th tick passes first: "Update Failed."
};

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kCompleted:
      return "completed";
    case Outcome::kNotListed:
      return "not listed";
    case Outcome::kNotSupported:
      return "not supported";
    case Outcome::kStartFailed:
      return "start failed";
    case Outcome::kWorkerFailed:
      return "worker failed";
    case Outcome::kGaveUp:
      return "gave up at the 100th tick";
  }
  return "?";
}

struct Expectation {
  Outcome outcome;
  const char* revision;  // the drive's afterwards
};

// The outcome each fault leads to. UNIT ATTENTION is repeated inside the transport, so a single
// one changes nothing; the scan's TEST UNIT READY and the medium commands are sent for their
// effect only; a command that does not answer fails at its time-out, which on the worker comes
// after the dialog's 100th tick (a worker held up at a medium command writes the firmware later,
// unreported).
Expectation Expected(Stage stage, FaultKind kind) {
  constexpr Expectation kNew{Outcome::kCompleted, "1018"};
  if (kind == FaultKind::kUnitAttention) return kNew;
  const bool silent = kind == FaultKind::kSilent;
  switch (stage) {
    case Stage::kScanTestUnit:
      return kNew;
    case Stage::kScanProbe:
      return {Outcome::kNotListed, "1016"};
    case Stage::kQualify:
      return {Outcome::kNotSupported, "1016"};
    case Stage::kConfirm:
      return {Outcome::kStartFailed, "1016"};
    case Stage::kMedium:
      return silent ? Expectation{Outcome::kGaveUp, "1018"} : kNew;
    case Stage::kPage:
      return {silent ? Outcome::kGaveUp : Outcome::kWorkerFailed, "1016"};
  }
  return kNew;
}

// What one road with one fault showed.
struct Seen {
  std::vector<int> opened;              // templates of the update run
  std::vector<std::string> ownedBoxes;  // message boxes of the update dialog
  std::string statusAtStart;            // the status line when the user came to press Start
  std::string statusAtCancel;           // the status line when CANCEL ended the dialog
  bool startOffered = false;
  bool listed = false;
  bool restartPending = false;
  std::string revision;
};

// The preparation run, then the run after its restart with `arm` applied to the drive just before
// the dialog's path; the user presses "Update Start" when offered and CANCEL as soon as the
// dialog lets it end.
Seen RunRoadWithFault(SimOs os, const std::function<void(sim::SimDrive&)>& arm) {
  sim::SimMachineOptions options;
  options.os = os;
  options.drives = {{'D', "1016", "iq"}};
  // The ASPI transport waits for a silent command in a busy loop of up to an hour.
  options.pollQuantumMs = 250;
  sim::SimMachine machine(options);
  const sim::RegistrySnapshot hklm = machine.Registry().Snapshot(kHklm);
  const sim::RegistrySnapshot hkcu = machine.Registry().Snapshot(kHkcu);
  ScriptedUser user;
  Seen seen;
  user.OnEvery(IDD_LICENSE, {{0, ScriptedUser::Click(1)}});
  for (const NoticeTemplate& notice : NoticeTemplates())
    user.OnEvery(notice.templateId, {{0, ScriptedUser::Click(1)}});
  // The dialog's path begins with its scan, right after this notice.
  user.On(IDD_NOTICE_CLOSE_APPLICATIONS, {{0, [&](SimDialog& d) {
                                             arm(machine.Drive(0));
                                             return d.Click(1);
                                           }}});
  std::function<void(SimDialog&)> cancelWhenAllowed = [&](SimDialog& d) {
    const std::string status = d.GetItemText(IDC_STATUS);
    if (d.Click(IDC_UPDATE_CANCEL) && d.Ending()) {
      seen.statusAtCancel = status;
      return;
    }
    d.After(100'000, cancelWhenAllowed);
  };
  user.On(IDD_UPDATE, {{1000, [&](SimDialog& d) {
                          seen.statusAtStart = d.GetItemText(IDC_STATUS);
                          seen.listed = !d.Control(IDC_DRIVE_LIST)->items.empty();
                          seen.startOffered = d.Control(IDC_UPDATE_START)->enabled;
                          if (seen.startOffered) d.Click(IDC_UPDATE_START);
                          if (!d.Ending()) cancelWhenAllowed(d);
                          return true;
                        }}});
  machine.Dialogs().SetUser(&user);

  machine.RunProgram();
  EXPECT_TRUE(machine.RestartPending());
  const size_t openedBefore = machine.Dialogs().Opened().size();
  const size_t boxesBefore = machine.System().MessageBoxes().size();
  const sim::BootReport boot = machine.Boot();
  EXPECT_EQ(boot.starts.size(), 1u);

  const std::vector<int> opened = machine.Dialogs().Opened();
  seen.opened.assign(opened.begin() + static_cast<long>(openedBefore), opened.end());
  const std::vector<sim::MessageBoxCall>& boxes = machine.System().MessageBoxes();
  for (size_t i = boxesBefore; i < boxes.size(); ++i)
    if (boxes[i].owned) seen.ownedBoxes.push_back(boxes[i].text);
  seen.restartPending = machine.RestartPending();
  seen.revision = machine.Drive(0).Identity().revision;

  // Whatever happened, the road put the settings back and took its own data away.
  EXPECT_EQ(machine.Registry().Snapshot(kHkcu), hkcu);
  EXPECT_EQ(test::RestoredForm(machine.Registry().Snapshot(kHklm)), test::RestoredForm(hklm));
  EXPECT_EQ(machine.Dialogs().Errors(), std::vector<std::string>{});
  EXPECT_EQ(user.Refused(), std::vector<std::string>{});
  return seen;
}

// The reference road: the dialog's path as the drive receives it, checked against the table.
std::vector<uint8_t> PathOpcodes(SimOs os) {
  std::vector<uint8_t> opcodes;
  bool counting = false;
  RunRoadWithFault(os, [&](sim::SimDrive& drive) {
    counting = true;
    drive.SetCommandHook([&](const uint8_t* cdb, size_t) {
      if (counting) opcodes.push_back(cdb[0]);
    });
  });
  return opcodes;
}

void ExpectOutcome(const Seen& seen, const Expectation& expected) {
  const Outcome outcome = expected.outcome;
  const std::string updateFailed(Text(TextId::MessageUpdateFailed, 0));
  EXPECT_EQ(seen.revision, expected.revision);
  const bool completed = outcome == Outcome::kCompleted;
  const auto count = [&](int id) { return std::count(seen.opened.begin(), seen.opened.end(), id); };
  EXPECT_EQ(count(IDD_NOTICE_UPDATE_COMPLETE), completed ? 1 : 0);
  EXPECT_NE(seen.statusAtCancel, "Update Complete.");
  EXPECT_EQ(seen.listed, outcome != Outcome::kNotListed);
  EXPECT_EQ(seen.startOffered, seen.listed && outcome != Outcome::kNotSupported);
  EXPECT_TRUE(seen.restartPending) << "the road restores and restarts";
  // The caution notice comes only when the check before the update passed.
  const bool started =
      completed || outcome == Outcome::kWorkerFailed || outcome == Outcome::kGaveUp;
  EXPECT_EQ(count(IDD_NOTICE_CAUTION), started ? 1 : 0);
  EXPECT_EQ(count(IDD_NOTICE_RESTART_ON_CANCEL), completed ? 0 : 1);
  switch (outcome) {
    case Outcome::kCompleted:
      EXPECT_TRUE(seen.ownedBoxes.empty());
      break;
    case Outcome::kNotListed:
      EXPECT_EQ(seen.statusAtStart, "No supported drive was found.");
      EXPECT_EQ(seen.statusAtCancel, "No supported drive was found.");
      EXPECT_TRUE(seen.ownedBoxes.empty());
      break;
    case Outcome::kNotSupported:
      EXPECT_EQ(seen.statusAtStart, "Not Support.");
      EXPECT_TRUE(seen.ownedBoxes.empty());
      break;
    case Outcome::kStartFailed:
      ASSERT_EQ(seen.ownedBoxes.size(), 2u);
      EXPECT_NE(seen.ownedBoxes[0], "") << "the failed command's text";
      EXPECT_EQ(seen.ownedBoxes[1], updateFailed);
      EXPECT_EQ(seen.statusAtCancel, "Update Failed.");
      break;
    case Outcome::kWorkerFailed:
      EXPECT_EQ(seen.ownedBoxes, std::vector<std::string>{updateFailed});
      EXPECT_EQ(seen.statusAtCancel, "Update Failed.");
      break;
    case Outcome::kGaveUp:
      // The worker may write on after it; the dialog ends only once it has ended.
      ASSERT_FALSE(seen.ownedBoxes.empty());
      EXPECT_EQ(seen.ownedBoxes[0], updateFailed);
      EXPECT_EQ(seen.statusAtCancel, "Update Failed.");
      break;
  }
}

struct Transport {
  const char* name;
  SimOs os;
};
void PrintTo(const Transport& transport, std::ostream* out) {
  *out << transport.name;
}

class DriveFaults : public ::testing::TestWithParam<Transport> {};

TEST_P(DriveFaults, EveryCommandOfTheUpdateFailsInEveryWay) {
  const SimOs os = GetParam().os;
  const std::vector<PathCommand> path = sim::IsNineXFamily(os) ? AspiPath() : kPassThroughPath;
  const std::vector<uint8_t> opcodes = PathOpcodes(os);
  ASSERT_EQ(opcodes.size(), path.size()) << "the dialog's path is not the table's";
  for (size_t i = 0; i < path.size(); ++i) ASSERT_EQ(opcodes[i], path[i].opcode) << path[i].name;

  int cases = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // The commands of the same operation code before it in the path go through.
    int earlier = 0;
    for (size_t j = 0; j < i; ++j) earlier += path[j].opcode == path[i].opcode ? 1 : 0;
    for (FaultKind kind : kFaultKinds) {
      const Expectation expected = Expected(path[i].stage, kind);
      SCOPED_TRACE(std::string(path[i].name) + ", " + KindName(kind) + ": " +
                   OutcomeName(expected.outcome));
      const DriveFault fault = FaultOf(kind, path[i].opcode, earlier);
      const Seen seen = RunRoadWithFault(os, [&](sim::SimDrive& drive) { drive.AddFault(fault); });
      ExpectOutcome(seen, expected);
      ++cases;
      if (HasFailure()) return;  // one report is enough
    }
  }
  RecordProperty("cases", cases);
  std::printf("%s: %d drive-fault cases (%zu commands x %zu kinds)\n", GetParam().name, cases,
              path.size(), std::size(kFaultKinds));
}

INSTANTIATE_TEST_SUITE_P(Transports, DriveFaults,
                         ::testing::Values(Transport{"PassThrough", SimOs::kWindowsXp},
                                           Transport{"Aspi", SimOs::kWindows98}),
                         [](const ::testing::TestParamInfo<Transport>& transport) {
                           return std::string(transport.param.name);
                         });

}  // namespace
}  // namespace fwu
