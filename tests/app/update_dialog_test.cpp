// The update dialog on a simulated PC whose drives accept the program's banks: the exit code of
// every way out, the progress of a running update, the 100th tick and the wait for a worker that
// still writes, a start that fails at each of its steps, and what the list and texts show.
#include "app/update_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/notice_dialog.h"
#include "dialog_fixture.h"
#include "resources/resource.h"

namespace fwu {
namespace {

using sim::Millis;
using sim::ScriptedUser;
using sim::SimDialog;
using Steps = std::vector<ScriptedUser::Step>;

const std::string kUpdateFailed = "Update Failed.";
const std::string kStillWriting =
    "The firmware is still being written to the drive.\r\nPlease wait until the update has "
    "finished.";
constexpr int kSomeChanges = 3;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kReceiveDiagnostic = 0x1C;
constexpr uint8_t kSendDiagnostic = 0x1D;

struct Outcome {
  int result = 0;
  int exitCode = 0;
  std::vector<int> opened;
  std::vector<std::string> boxes;
};

// Runs the update dialog with `steps` as the user's script for it.
Outcome RunUpdate(DialogFixture& fixture, int changeCount, Steps steps,
                  UpdateDialog** running = nullptr) {
  fixture.user.On(IDD_UPDATE, std::move(steps));
  UpdateDialog dialog(fixture.GetPlatform(), fixture.access, changeCount);
  if (running != nullptr) *running = &dialog;
  Outcome outcome;
  outcome.result = dialog.Run(fixture.Host());
  outcome.exitCode = dialog.ExitCode();
  outcome.opened = fixture.Opened();
  outcome.boxes = fixture.OwnedBoxes();
  EXPECT_EQ(fixture.Host().Errors(), std::vector<std::string>{});
  EXPECT_EQ(fixture.user.Refused(), std::vector<std::string>{});
  return outcome;
}

ScriptedUser::Action Do(std::function<void(SimDialog&)> action) {
  return [action = std::move(action)](SimDialog& dialog) {
    action(dialog);
    return true;
  };
}

std::string StatusOf(SimDialog& dialog) {
  return dialog.GetItemText(IDC_STATUS);
}

// The time at which the caution notice ended: the worker and timer 107 start then.
Millis StartTime(DialogFixture& fixture) {
  for (const sim::DialogEvent& event : fixture.Host().Events())
    if (event.kind == sim::DialogEvent::Kind::kEnded && event.templateId == IDD_NOTICE_CAUTION)
      return event.time;
  ADD_FAILURE() << "the caution notice never ended";
  return 0;
}

int Count(const std::vector<int>& values, int value) {
  return static_cast<int>(std::count(values.begin(), values.end(), value));
}

// Every way out of the dialog, with and without outstanding changes.
TEST(UpdateDialog, ExitCodeOfEveryPath) {
  struct Path {
    const char* what;
    std::function<void(DialogFixture&)> prepare;
    std::function<Steps(DialogFixture&)> steps;
    bool completes;      // the completion notice is shown
    int closeLogicRuns;  // times the close logic asks for the restart notice
  };
  const Path paths[] = {
      {"completed update", nullptr,
       [](DialogFixture&) {
         return Steps{{0, ScriptedUser::Click(IDC_UPDATE_START)}};
       },
       true, 0},
      {"CANCEL while choosing", nullptr,
       [](DialogFixture&) {
         return Steps{{0, ScriptedUser::Click(IDC_UPDATE_CANCEL)}};
       },
       false, 1},
      {"Enter while choosing (CANCEL is the default button)", nullptr,
       [](DialogFixture&) {
         return Steps{{0, ScriptedUser::Enter()}};
       },
       false, 1},
      {"close request, then CANCEL", nullptr,
       [](DialogFixture&) {
         return Steps{{0, Do([](SimDialog& d) { d.SendClose(); })},
                      {10, ScriptedUser::Click(IDC_UPDATE_CANCEL)}};
       },
       false, 2},
      {"CANCEL after a failed start", nullptr,
       [](DialogFixture& fixture) {
         return Steps{{0,
                       [&fixture](SimDialog& d) {
                         fixture.machine.Drive(0).MutableIdentity().revision = "1516";
                         return d.Click(IDC_UPDATE_START);
                       }},
                      {10, ScriptedUser::Click(IDC_UPDATE_CANCEL)}};
       },
       false, 1},
      {"CANCEL after the worker failed", nullptr,
       [](DialogFixture& fixture) {
         return Steps{{0,
                       [&fixture](SimDialog& d) {
                         // The start's identification passes; the first prepare page is refused.
                         sim::DriveFault fault;
                         fault.opcode = kSendDiagnostic;
                         fault.skip = 1;
                         fixture.machine.Drive(0).AddFault(fault);
                         return d.Click(IDC_UPDATE_START);
                       }},
                      {200'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}};
       },
       false, 1},
      {"CANCEL after the 100th tick, once the worker has ended",
       [](DialogFixture& fixture) { fixture.DelayWorkerBy(250'000); },
       [](DialogFixture&) {
         return Steps{{0, ScriptedUser::Click(IDC_UPDATE_START)},
                      {400'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}};
       },
       false, 1},
  };
  for (const Path& path : paths) {
    for (int changeCount : {0, kSomeChanges}) {
      SCOPED_TRACE(std::string(path.what) + ", changeCount " + std::to_string(changeCount));
      DialogFixture fixture;
      if (path.prepare) path.prepare(fixture);
      const Outcome outcome = RunUpdate(fixture, changeCount, path.steps(fixture));
      EXPECT_EQ(outcome.result, 1);
      // 2 leaves the system as it is; with changes outstanding every way out restores them.
      EXPECT_EQ(outcome.exitCode, changeCount == 0 ? 2 : 1);
      EXPECT_EQ(Count(outcome.opened, IDD_NOTICE_UPDATE_COMPLETE), path.completes ? 1 : 0);
      EXPECT_EQ(Count(outcome.opened, IDD_NOTICE_RESTART_ON_CANCEL),
                changeCount == 0 ? 0 : path.closeLogicRuns);
    }
  }
}

TEST(UpdateDialog, CompletesOnTheNinexFamilyToo) {
  DialogFixture fixture(MachineWith({{'D', "1716", "ir"}}, 0, sim::SimOs::kWindows98));
  const Outcome outcome =
      RunUpdate(fixture, kSomeChanges, {{0, ScriptedUser::Click(IDC_UPDATE_START)}});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.opened,
            (std::vector<int>{IDD_UPDATE, IDD_NOTICE_CAUTION, IDD_NOTICE_UPDATE_COMPLETE}));
  EXPECT_EQ(fixture.machine.Drive(0).Identity().revision, "1718");
}

// The bar moves 2 per tick to 94 after 46 ticks, stays there while the worker runs, and shows
// 100 only when the worker has succeeded.
TEST(UpdateDialog, ProgressPerTick) {
  DialogFixture fixture;
  fixture.DelayWorkerBy(50'000);  // the worker ends after about 60 ticks
  std::vector<int> positions;
  std::vector<sim::Cursor> cursors;
  std::function<void(SimDialog&)> sample = [&](SimDialog& dialog) {
    positions.push_back(dialog.Control(IDC_PROGRESS)->position);
    dialog.MoveMouse();
    cursors.push_back(dialog.CursorShown());
    dialog.After(kPollPeriodMs, sample);
  };
  int positionAtCompletion = -1;
  std::string statusAtCompletion;
  fixture.user.On(IDD_NOTICE_UPDATE_COMPLETE,
                  {{0, [&](SimDialog& notice) {
                      positionAtCompletion = notice.Owner()->Control(IDC_PROGRESS)->position;
                      statusAtCompletion = StatusOf(*notice.Owner());
                      return notice.Click(1);
                    }}});
  // Sampled 1 ms after each tick (the timer starts when the caution notice ends).
  const Outcome outcome =
      RunUpdate(fixture, 0, {{0, ScriptedUser::Click(IDC_UPDATE_START)}, {1, Do(sample)}});
  ASSERT_GE(positions.size(), 47u);
  for (size_t ticks = 0; ticks < positions.size(); ++ticks) {
    SCOPED_TRACE(ticks);
    EXPECT_EQ(positions[ticks], std::min<int>(2 * (static_cast<int>(ticks) + 1), 94));
    EXPECT_EQ(cursors[ticks], sim::Cursor::kWait);
  }
  EXPECT_EQ(positions[46], 94);
  EXPECT_EQ(positionAtCompletion, 100);
  EXPECT_EQ(statusAtCompletion, "Update Complete.");
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(fixture.machine.DriveUpdate(0).UpdatesInstalled(), 1);
}

// The give-up goes by the system's clock from the worker's start, not by the ticks counted: a
// hundred forged ticks 5 s after the start move neither the bar nor the give-up, which comes 300 s
// after the start also when the system's tick count wraps on the way.
TEST(UpdateDialog, GivesUpByTheClockFromTheWorkersStart) {
  for (const uint32_t ticksAtStart : {0u, 0xFFFFFFFFu - 100'000u}) {
    SCOPED_TRACE(ticksAtStart);
    DialogFixture fixture;
    fixture.machine.System().SetTickCountAtStart(ticksAtStart);
    fixture.DelayWorkerBy(250'000);  // the worker ends about 378 s after the start
    int positionAfterBurst = 0;
    int repaintsByBurst = -1;
    std::string statusAfterBurst;
    const Outcome outcome = RunUpdate(fixture, 0,
                                      {{0, ScriptedUser::Click(IDC_UPDATE_START)},
                                       {5'000, Do([&](SimDialog& d) {
                                          const int paints = d.Paints();
                                          for (int i = 0; i < 100; ++i)
                                            d.SendMessage(sim::wm::kTimer, kPollTimerId, 0);
                                          positionAfterBurst = d.Control(IDC_PROGRESS)->position;
                                          statusAfterBurst = StatusOf(d);
                                          repaintsByBurst = d.Paints() - paints;
                                        })},
                                       {400'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
    EXPECT_EQ(positionAfterBurst, 4) << "one real tick so far";
    EXPECT_EQ(statusAfterBurst, "Now Updating...");
    EXPECT_EQ(repaintsByBurst, 0) << "the forged ticks repainted the window";
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{kUpdateFailed});
    ASSERT_EQ(fixture.machine.System().MessageBoxes().size(), 1u);
    EXPECT_EQ(fixture.machine.System().MessageBoxes()[0].time, StartTime(fixture) + 300'000);
  }
}

// At the 100th tick the dialog gives up on the result but not on the worker: CANCEL and the
// close request are refused with a message while it still writes; once it has ended, CANCEL ends
// the dialog as before. Its late success is not reported.
TEST(UpdateDialog, HundredthTickAndTheWaitForAWorkerStillWriting) {
  for (int changeCount : {0, kSomeChanges}) {
    SCOPED_TRACE(changeCount);
    DialogFixture fixture;
    fixture.DelayWorkerBy(250'000);  // the worker ends about 378 s after the start
    UpdateDialog* running = nullptr;
    std::vector<std::string> statuses;
    std::function<void(SimDialog&)> sample = [&](SimDialog& dialog) {
      statuses.push_back(StatusOf(dialog));
      dialog.After(kPollPeriodMs, sample);
    };
    bool openAfterCancel = false, openAfterClose = false, timerWhileWriting = false,
         timerAfterEnd = true;
    int exitCodeWhileWriting = 0;
    const Outcome outcome = RunUpdate(fixture, changeCount,
                                      {{0, ScriptedUser::Click(IDC_UPDATE_START)},
                                       {1, Do(sample)},
                                       // A close request while the bar still moves.
                                       {100'000, Do([](SimDialog& d) { d.SendClose(); })},
                                       {210'000, Do([&](SimDialog& d) {
                                          EXPECT_EQ(StatusOf(d), kUpdateFailed);
                                          EXPECT_EQ(d.Control(IDC_PROGRESS)->position, 0);
                                          EXPECT_TRUE(d.Control(IDC_UPDATE_CANCEL)->enabled);
                                          EXPECT_FALSE(d.Control(IDC_UPDATE_START)->enabled);
                                          EXPECT_FALSE(d.Control(IDC_DRIVE_LIST)->enabled);
                                          EXPECT_FALSE(running->Updating());
                                          timerWhileWriting = d.HasTimer(kPollTimerId);
                                          d.Click(IDC_UPDATE_CANCEL);
                                          openAfterCancel = !d.Ending();
                                        })},
                                       {10'000, Do([&](SimDialog& d) {
                                          d.SendClose();
                                          openAfterClose = !d.Ending();
                                          exitCodeWhileWriting = running->ExitCode();
                                        })},
                                       {70'000, Do([&](SimDialog& d) {
                                          timerAfterEnd = d.HasTimer(kPollTimerId);
                                          d.Click(IDC_UPDATE_CANCEL);
                                        })}},
                                      &running);
    const Millis start = StartTime(fixture);

    EXPECT_EQ(outcome.boxes, (std::vector<std::string>{kStillWriting, kUpdateFailed, kStillWriting,
                                                       kStillWriting}));
    ASSERT_EQ(fixture.machine.System().MessageBoxes().size(), 4u);
    EXPECT_EQ(fixture.machine.System().MessageBoxes()[1].time, start + 300'000) << "the 100th tick";
    EXPECT_TRUE(openAfterCancel);
    EXPECT_TRUE(openAfterClose);
    EXPECT_EQ(exitCodeWhileWriting, 1) << "a refused close request changes nothing";
    EXPECT_TRUE(timerWhileWriting);
    EXPECT_FALSE(timerAfterEnd) << "the timer stops once the worker has ended";

    // Finished late, and written into the drive; never reported as a success.
    EXPECT_EQ(fixture.machine.DriveUpdate(0).UpdatesInstalled(), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Update Complete."), 0);
    EXPECT_EQ(Count(outcome.opened, IDD_NOTICE_UPDATE_COMPLETE), 0);
    EXPECT_EQ(statuses.back(), kUpdateFailed);
    EXPECT_EQ(outcome.exitCode, changeCount == 0 ? 2 : 1);
    EXPECT_EQ(Count(outcome.opened, IDD_NOTICE_RESTART_ON_CANCEL), changeCount == 0 ? 0 : 1);
  }
}

// A start that fails at each of its steps ends in the Failed state: only CANCEL is left.
TEST(UpdateDialog, FailedStartAtEachStep) {
  struct Case {
    const char* what;
    std::function<void(DialogFixture&)> fail;
    bool commandError;     // the transport's error text is shown first
    std::string firstBox;  // the box before "Update Failed.", if any
    bool caution;          // the caution notice was shown
    bool workerWrites;     // a worker runs and writes the firmware all the same
    int codePage = 0;
  };
  auto fault = [](uint8_t opcode) {
    return [opcode](DialogFixture& fixture) {
      sim::DriveFault failure;
      failure.opcode = opcode;
      fixture.machine.Drive(0).AddFault(failure);
    };
  };
  const Case cases[] = {
      {"INQUIRY fails", fault(kInquiry), true, "", false, false},
      {"INQUIRY fails, in Japanese", fault(kInquiry), true, "", false, false, 932},
      {"the identification page is refused", fault(kSendDiagnostic), true, "", false, false},
      {"the identification answer fails", fault(kReceiveDiagnostic), true, "", false, false},
      {"firmware family not supported",
       [](DialogFixture& b) { b.machine.Drive(0).MutableIdentity().revision = "1516"; }, false,
       "Not Support Version.", false, false},
      {"no bank fits",
       [](DialogFixture& b) { b.machine.Drive(0).MutableIdentity().hardwareCode = "iQ"; }, false,
       "Not Support.", false, false},
      // What answers at the entry is checked again: nothing goes to a drive that is no longer
      // the qualified one.
      {"the drive was updated meanwhile",
       [](DialogFixture& b) { b.machine.Drive(0).MutableIdentity().revision = "1018"; }, false,
       "Not Support.", false, false},
      {"another vendor's drive answers",
       [](DialogFixture& b) { b.machine.Drive(0).MutableIdentity().vendor = "OTHERCO "; }, false,
       "Not Support.", false, false},
      {"another model answers",
       [](DialogFixture& b) { b.machine.Drive(0).MutableIdentity().product = "DVD-ROM QK-M0000"; },
       false, "Not Support.", false, false},
      {"the thread cannot be created",
       [](DialogFixture& b) { b.machine.Threads().Faults().createFails = true; }, false, "", true,
       false},
      {"the handle cannot be duplicated",
       [](DialogFixture& b) { b.machine.Threads().Faults().duplicateFails = true; }, false, "",
       true, false},
      {"the thread cannot be resumed",
       [](DialogFixture& b) { b.machine.Threads().Faults().resumeFails = true; }, false, "", true,
       false},
      {"the timer cannot be made", [](DialogFixture& b) { b.Host().FailTimers(1); }, false, "",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogFixture fixture(MachineWith({{'D', "1016", "iq"}}, c.codePage));
    bool failedState = false;
    bool endedAtFirstCancel = false;
    const Outcome outcome = RunUpdate(
        fixture, 0,
        {{0,
          [&](SimDialog& d) {
            c.fail(fixture);
            return d.Click(IDC_UPDATE_START);
          }},
         {1, Do([&](SimDialog& d) {
            failedState =
                d.Control(IDC_UPDATE_CANCEL)->enabled && !d.Control(IDC_UPDATE_START)->enabled &&
                !d.Control(IDC_DRIVE_LIST)->enabled && d.Control(IDC_PROGRESS)->position == 0 &&
                StatusOf(d) == std::string(Text(TextId::StatusUpdateFailed, c.codePage)) &&
                d.CursorShown() == sim::Cursor::kArrow && !d.HasTimer(kPollTimerId);
            d.Click(IDC_UPDATE_CANCEL);
            endedAtFirstCancel = d.Ending();
          })},
         {200'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
    EXPECT_TRUE(failedState);
    std::vector<std::string> expected;
    if (c.commandError)
      expected.push_back(std::string(Text(TextId::MessageErrorPrefix, c.codePage)) +
                         fixture.access.GetErrorText());
    if (!c.firstBox.empty()) expected.push_back(c.firstBox);
    expected.push_back(std::string(Text(TextId::MessageUpdateFailed, c.codePage)));
    if (c.workerWrites) expected.push_back(kStillWriting);
    EXPECT_EQ(outcome.boxes, expected);
    if (c.commandError) {
      EXPECT_NE(fixture.access.GetErrorText(), "");
    }
    EXPECT_EQ(
        Count(outcome.opened, IDD_NOTICE_CAUTION) + Count(outcome.opened, IDD_NOTICE_CAUTION_JA),
        c.caution ? 1 : 0);
    EXPECT_EQ(endedAtFirstCancel, !c.workerWrites);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(fixture.machine.DriveUpdate(0).UpdatesInstalled(), c.workerWrites ? 1 : 0);
    // A worker that was not resumed never sent its first command.
    const auto& log = fixture.machine.Drive(0).Log();
    const bool stopped = std::any_of(log.begin(), log.end(), [](const sim::CommandRecord& r) {
      return r.cdb[0] == kStartStopUnit;
    });
    EXPECT_EQ(stopped, c.workerWrites);
  }
}

// ResumeThread returns the suspend count before the call; the worker runs once a call returns 1.
// Counts above 1 are resumed again, up to 10 calls; a worker still suspended after them never
// runs, and the start has failed.
TEST(UpdateDialog, ResumesAWorkerSuspendedMoreThanOnceUpToTenCalls) {
  struct Case {
    uint32_t extraSuspensions;
    int calls;
    bool runs;
  };
  for (const Case& c :
       {Case{0, 1, true}, Case{1, 2, true}, Case{9, 10, true}, Case{10, 10, false}}) {
    SCOPED_TRACE(c.extraSuspensions);
    DialogFixture fixture;
    fixture.machine.Threads().Faults().extraSuspensions = c.extraSuspensions;
    const Outcome outcome = RunUpdate(fixture, 0,
                                      {{0, ScriptedUser::Click(IDC_UPDATE_START)},
                                       {400'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
    EXPECT_EQ(fixture.machine.Threads().ResumeCalls(), c.calls);
    EXPECT_EQ(fixture.machine.DriveUpdate(0).UpdatesInstalled(), c.runs ? 1 : 0);
    EXPECT_EQ(Count(outcome.opened, IDD_NOTICE_UPDATE_COMPLETE), c.runs ? 1 : 0);
    EXPECT_EQ(outcome.boxes,
              c.runs ? std::vector<std::string>{} : std::vector<std::string>{kUpdateFailed});
  }
}

TEST(UpdateDialog, CloseRequestLeavesTheDialogOpenAndSetsTheExitCode) {
  for (int changeCount : {0, kSomeChanges}) {
    SCOPED_TRACE(changeCount);
    DialogFixture fixture;
    UpdateDialog* running = nullptr;
    int afterFailedStart = 0, afterClose = 0;
    bool open = false;
    const Outcome outcome = RunUpdate(fixture, changeCount,
                                      {{0,
                                        [&](SimDialog& d) {
                                          fixture.machine.Drive(0).MutableIdentity().hardwareCode =
                                              "iQ";
                                          return d.Click(IDC_UPDATE_START);
                                        }},
                                       {1, Do([&](SimDialog& d) {
                                          afterFailedStart = running->ExitCode();
                                          const sim::MessageAnswer answer = d.SendClose();
                                          EXPECT_EQ(answer.result, 0);
                                          afterClose = running->ExitCode();
                                          open = !d.Ending();
                                        })},
                                       {1, ScriptedUser::Click(IDC_UPDATE_CANCEL)}},
                                      &running);
    EXPECT_EQ(afterFailedStart, 1) << "set by Start";
    EXPECT_EQ(afterClose, changeCount == 0 ? 2 : 1);
    EXPECT_TRUE(open);
    EXPECT_EQ(Count(outcome.opened, IDD_NOTICE_RESTART_ON_CANCEL), changeCount == 0 ? 0 : 2);
  }
}

TEST(UpdateDialog, EmptyListAsksNoDriveAndOffersNoStart) {
  struct Case {
    sim::SimOs os;
    int codePage;
    std::vector<sim::SimDriveConfig> drives;
    const char* status;
  };
  const Case cases[] = {
      {sim::SimOs::kWindowsXp, 0, {}, "No supported drive was found."},
      {sim::SimOs::kWindowsXp,
       932,
       {{'D', "1016", "iq"}},
       "サポートするCD ドライブが見つかりません。"},
      {sim::SimOs::kWindows98, 0, {{'D', "1016", "iq"}}, "No supported drive was found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    DialogFixture fixture(MachineWith(c.drives, c.codePage, c.os));
    // A drive of another model is on the machine, but the transports do not list it.
    if (fixture.machine.DriveCount() > 0)
      fixture.machine.Drive(0).MutableIdentity().product = "DVD-ROM QK-M0000";
    bool startClicked = true;
    const Outcome outcome = RunUpdate(fixture, 0,
                                      {{0, Do([&](SimDialog& d) {
                                          EXPECT_TRUE(d.Control(IDC_DRIVE_LIST)->items.empty());
                                          EXPECT_EQ(d.ListGetSelection(IDC_DRIVE_LIST), -1);
                                          EXPECT_FALSE(d.Control(IDC_UPDATE_START)->enabled);
                                          EXPECT_EQ(StatusOf(d), c.status);
                                          EXPECT_EQ(d.GetItemText(IDC_UPDATE_VERSION), "");
                                          startClicked = d.Click(IDC_UPDATE_START);
                                          // Another program's click on the disabled button names no
                                          // entry either.
                                          d.SendMessage(sim::wm::kCommand, IDC_UPDATE_START, 0);
                                        })},
                                       {1, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
    EXPECT_FALSE(startClicked);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.boxes.empty());
    EXPECT_TRUE(fixture.machine.System().Beeps().empty()) << "no INQUIRY of a missing entry";
    if (fixture.machine.DriveCount() == 0) continue;
    // The drive saw the scan and nothing else.
    sim::SimDrive& drive = fixture.machine.Drive(0);
    const size_t seen = drive.Log().size();
    drive.ClearLog();
    fixture.access.ScanDevices();
    EXPECT_EQ(seen, drive.Log().size());
  }
}

TEST(UpdateDialog, QualifiesTheSelectedDriveOnEachSelectionChange) {
  struct Expect {
    std::string status;
    bool startEnabled;
    std::string revision;
    std::string bankVersion;
  };
  DialogFixture fixture(MachineWith({{'D', "1018", "iq"},
                                     {'E', "1716", "ir"},
                                     {'F', "1516", "iq"},
                                     {'G', "2016", "iq"},
                                     {'H', "1716", "iQ"}}));
  const Expect expected[] = {
      {"Unnecessary Firmware Update Drive.", false, "1018", "1018"},
      {" ", true, "1716", "1718"},
      {"Not support firmware.", false, "1516", ""},
      {"Not Support.", false, "2016", ""},
      {"Not Support.", false, "1716", ""},
  };
  std::vector<Expect> seen;
  std::vector<std::string> items;
  auto read = [&](SimDialog& d) {
    seen.push_back({StatusOf(d), d.Control(IDC_UPDATE_START)->enabled,
                    d.GetItemText(IDC_CURRENT_VERSION), d.GetItemText(IDC_UPDATE_VERSION)});
  };
  RunUpdate(fixture, 0, {{0, Do([&](SimDialog& d) {
                            items = d.Control(IDC_DRIVE_LIST)->items;
                            read(d);
                            for (int entry = 1; entry < 5; ++entry) {
                              EXPECT_TRUE(d.SelectListItem(IDC_DRIVE_LIST, entry));
                              read(d);
                            }
                            d.Click(IDC_UPDATE_CANCEL);
                          })}});
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].status, expected[i].status);
    EXPECT_EQ(seen[i].startEnabled, expected[i].startEnabled);
    EXPECT_EQ(seen[i].revision, expected[i].revision);
    EXPECT_EQ(seen[i].bankVersion, expected[i].bankVersion);
  }
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0], "D:   KORVATA DVD-ROM QK-M4806") << "29 characters, no revision";
}

TEST(UpdateDialog, TextsOfBothLanguagesOnTheFirstPaint) {
  struct Case {
    int codePage;
    const char* start;
    const char* cancel;
    const char* label;
    const char* menu;
    const char* status;
  };
  const Case cases[] = {
      {0, "Update Start", "CANCEL", "CD-Drive", "About", " "},
      {932, "アップデート開始", "中止", "CD ドライブ", "バージョン情報", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    DialogFixture fixture(MachineWith({{'D', "1016", "iq"}}, c.codePage));
    RunUpdate(fixture, 0, {{0, Do([&](SimDialog& d) {
                              EXPECT_EQ(d.Paints(), 1);
                              EXPECT_EQ(d.GetItemText(IDC_UPDATE_START), c.start);
                              EXPECT_EQ(d.GetItemText(IDC_UPDATE_CANCEL), c.cancel);
                              EXPECT_EQ(d.GetItemText(IDC_DRIVE_LABEL), c.label);
                              EXPECT_EQ(d.MenuText(IDM_ABOUT), c.menu);
                              EXPECT_EQ(StatusOf(d), c.status);
                              EXPECT_EQ(d.GetItemText(IDC_NOTES), "");
                              EXPECT_EQ(d.Caption(),
                                        "Firmware Update Utility Ver.5.2.0 for  DVD-ROM QK-M4806");
                              EXPECT_TRUE(d.HasProgramIcon());
                              d.Click(IDC_UPDATE_CANCEL);
                            })}});
  }
}

TEST(UpdateDialog, AboutFromTheMenuAndTheMinimizedFace) {
  DialogFixture fixture;
  std::string model;
  int owner = 0;
  fixture.user.On(IDD_ABOUT, {{0, [&](SimDialog& about) {
                                 model = about.GetItemText(IDC_UPDATE_VERSION);
                                 owner = about.Owner()->TemplateId();
                                 return about.Click(1);
                               }}});
  int drawsMinimized = 0, drawsRestored = 0;
  RunUpdate(fixture, 0, {{0, Do([&](SimDialog& d) {
                            EXPECT_TRUE(d.ChooseMenuCommand(IDM_ABOUT));
                            d.SetMinimized(true);
                            drawsMinimized = d.IconDraws();
                            d.SetMinimized(false);
                            drawsRestored = d.IconDraws();
                            d.PressEscape();
                            EXPECT_FALSE(d.Ending()) << "Esc does nothing";
                            d.Click(IDC_UPDATE_CANCEL);
                          })}});
  EXPECT_EQ(model, "DVD-ROM QK-M4806");
  EXPECT_EQ(owner, IDD_UPDATE);
  EXPECT_EQ(drawsMinimized, 1);
  EXPECT_EQ(drawsRestored, 1);
}

}  // namespace
}  // namespace fwu
