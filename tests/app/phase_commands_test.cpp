// Every command another program can send the update dialog, in every phase of the dialog, on one
// and two drives: each id of the dialog's template and menu with and without its notification
// code, the close request (WM_CLOSE, SC_CLOSE), the poll timer once and in a burst of a hundred,
// another timer. Only the phase's own commands act (the test's table below); anything else leaves
// the run exactly as the same run without it: the same commands to each drive, the same dialogs
// and message boxes, the same exit code. Whatever is sent, no more than one write, to the drive
// the list shows, and a worker that has ended is reported before the dialog ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/update_dialog.h"
#include "dialog_fixture.h"
#include "platform/sim/command_log.h"
#include "platform/sim/dialog_templates.h"
#include "resources/resource.h"
#include "texts.h"

namespace fwu {
namespace {

using sim::ScriptedUser;
using sim::SimDialog;
using Steps = std::vector<ScriptedUser::Step>;

constexpr int kChanges = 3;
constexpr uint8_t kSendDiagnostic = 0x1D;
// The worker is the first thread the dialog's (main) thread starts.
constexpr sim::VirtualScheduler::ThreadId kWorkerThread = 1;
constexpr int kTimerBurst = 100;

uintptr_t CommandWParam(int id, int notifyCode) {
  return (static_cast<uintptr_t>(notifyCode & 0xFFFF) << 16) | static_cast<uintptr_t>(id & 0xFFFF);
}

// A message another program sends; `command` is what the dialog is to take it for, none when it
// is nothing of the dialog's.
struct Forgery {
  std::string what;
  std::optional<UpdateCommand> command;
  std::function<void(SimDialog&)> send;
};

Forgery Command(int id, int notifyCode, std::optional<UpdateCommand> command) {
  return {
      "WM_COMMAND " + std::to_string(id) + " code " + std::to_string(notifyCode), command,
      [=](SimDialog& d) { d.SendMessage(sim::wm::kCommand, CommandWParam(id, notifyCode), 0); }};
}

// What each (id, notification code) of the update dialog means.
std::optional<UpdateCommand> MeaningOf(int id, int notifyCode) {
  if (id == IDC_DRIVE_LIST && notifyCode == sim::wm::kCbnSelChange)
    return UpdateCommand::kSelectDrive;
  if (id == IDC_UPDATE_START && notifyCode == sim::wm::kBnClicked) return UpdateCommand::kStart;
  if (id == IDC_UPDATE_CANCEL && notifyCode == sim::wm::kBnClicked) return UpdateCommand::kCancel;
  if (id == IDM_ABOUT && notifyCode == 0) return UpdateCommand::kAbout;
  return std::nullopt;
}

std::vector<Forgery> Forgeries() {
  const dialogs::ResourceScript& resources = dialogs::ProgramResources();
  const dialogs::DialogTemplate* update = resources.FindDialog(IDD_UPDATE);
  std::set<int> ids;
  for (const dialogs::ControlTemplate& control : update->controls) ids.insert(control.id);
  for (const dialogs::MenuItem& item : resources.FindMenu(update->menuId)->items)
    ids.insert(item.command);
  std::vector<Forgery> forgeries;
  // 0 is BN_CLICKED and a menu's code, 1 CBN_SELCHANGE and an accelerator's.
  for (const int id : ids)
    for (const int code : {0, 1}) forgeries.push_back(Command(id, code, MeaningOf(id, code)));
  forgeries.push_back({"the list moved to its last entry, then CBN_SELCHANGE",
                       UpdateCommand::kSelectDrive, [](SimDialog& d) {
                         const int last = static_cast<int>(d.Control(IDC_DRIVE_LIST)->items.size());
                         d.ListSetSelection(IDC_DRIVE_LIST, last - 1);
                         d.SendMessage(sim::wm::kCommand,
                                       CommandWParam(IDC_DRIVE_LIST, sim::wm::kCbnSelChange), 0);
                         // Where the user left it: the test looks at what the drives receive.
                         d.ListSetSelection(IDC_DRIVE_LIST, 0);
                       }});
  forgeries.push_back({"WM_CLOSE", UpdateCommand::kClose, [](SimDialog& d) { d.SendClose(); }});
  forgeries.push_back({"WM_SYSCOMMAND SC_CLOSE", UpdateCommand::kClose, [](SimDialog& d) {
                         d.SendMessage(sim::wm::kSysCommand, sim::wm::kScClose, 0);
                       }});
  forgeries.push_back({"WM_TIMER 107", UpdateCommand::kPoll,
                       [](SimDialog& d) { d.SendMessage(sim::wm::kTimer, kPollTimerId, 0); }});
  forgeries.push_back({"WM_TIMER 107, a hundred at once", UpdateCommand::kPoll, [](SimDialog& d) {
                         for (int i = 0; i < kTimerBurst; ++i)
                           d.SendMessage(sim::wm::kTimer, kPollTimerId, 0);
                       }});
  forgeries.push_back(
      {"WM_TIMER 1", std::nullopt, [](SimDialog& d) { d.SendMessage(sim::wm::kTimer, 1, 0); }});
  return forgeries;
}

// The test's own table: the commands that act in each phase, as the user sees them. The poll
// timer is in none: a tick, real or forged, only looks at the clock and the worker, so a forged
// one changes nothing that the real ticks would not do the same.
const std::set<UpdateCommand>& Acting(UpdatePhase phase) {
  static const std::set<UpdateCommand> kNone;
  static const std::set<UpdateCommand> kChoosing{UpdateCommand::kSelectDrive, UpdateCommand::kStart,
                                                 UpdateCommand::kCancel, UpdateCommand::kAbout,
                                                 UpdateCommand::kClose};
  // The close request tells the user that the firmware is still being written.
  static const std::set<UpdateCommand> kUpdating{UpdateCommand::kClose};
  // CANCEL is enabled again; while the worker writes it says so too.
  static const std::set<UpdateCommand> kWatching{UpdateCommand::kCancel, UpdateCommand::kClose};
  static const std::set<UpdateCommand> kFailed{UpdateCommand::kCancel, UpdateCommand::kAbout,
                                               UpdateCommand::kClose};
  switch (phase) {
    case UpdatePhase::kChoosing:
      return kChoosing;
    case UpdatePhase::kUpdating:
      return kUpdating;
    case UpdatePhase::kWatching:
      return kWatching;
    case UpdatePhase::kFailed:
      return kFailed;
    default:
      return kNone;
  }
}

// How the plain road ends.
enum class Road {
  kCompletes,    // the update completes: completion notice
  kPageRefused,  // the drive refuses data page 3: "Update Failed.", CANCEL 200 s after the start
  kGivesUp,      // the worker takes 250 s longer: the give-up at 300 s, CANCEL at 400 s
};

struct Seen {
  std::vector<std::vector<std::string>> streams;  // per drive, from the dialog's start
  std::vector<int> installed;                     // per drive
  std::vector<int> opened;
  std::vector<std::string> boxes;
  int exitCode = 0;
  bool workerStarted = false;
  bool workerEndedFirst = false;  // the worker had ended when the dialog ended
  std::vector<UpdatePhase> phasesAtForgery;
  std::vector<std::string> errors;
};

// One run of the dialog: the road, and where the forgery goes (at the point's moment; a null
// forgery only notes the phase there).
class Run {
 public:
  Run(const std::vector<sim::SimDriveConfig>& drives, Road road, const Forgery* forgery)
      : fixture(MachineWith(drives)), road_(road), forgery_(forgery) {
    fixture.user.OnEvery(IDD_ABOUT, {{0, ScriptedUser::Click(1)}});
    if (road == Road::kPageRefused) fixture.machine.DriveUpdate(0).RefuseDataPage(3);
    if (road == Road::kGivesUp) fixture.DelayWorkerBy(250'000);
  }

  // Sends the forgery to the update dialog, once.
  void Forge(SimDialog& update) {
    if (update.TemplateId() != IDD_UPDATE) {
      ADD_FAILURE() << "the forgery went to dialog " << update.TemplateId();
      return;
    }
    seen.phasesAtForgery.push_back(dialog_->Phase());
    if (forgery_ != nullptr) forgery_->send(update);
  }
  ScriptedUser::Action ForgeStep() {
    return [this](SimDialog& d) {
      Forge(d);
      return true;
    };
  }
  // Forges under the next opening of a notice, then presses its OK.
  void ForgeUnder(int noticeId) {
    fixture.user.On(noticeId, {{0, [this](SimDialog& notice) {
                                  Forge(*notice.Owner());
                                  return notice.Click(1);
                                }}});
  }
  // Forges under the first message box of the dialog's with this text.
  void ForgeUnderBox(TextId text) {
    const std::string wanted(EnglishText(text));
    fixture.machine.System().SetResponder(
        [this, wanted, done = false](const sim::MessageBoxCall& call) mutable {
          if (call.owned && call.text == wanted && !done) {
            done = true;
            Forge(*fixture.Host().Top());
          }
          return 1;
        });
  }
  // Forges during the start, at its first command to the drive.
  void ForgeWhileStarting() {
    fixture.machine.Drive(0).SetCommandHook([this, done = false](const uint8_t*, size_t) mutable {
      if (done || fixture.Scheduler().Current() != 0 || dialog_->Phase() != UpdatePhase::kStarting)
        return;
      done = true;
      Forge(*fixture.Host().Top());
    });
  }
  // From `from` after the start on, forges within a millisecond of the worker's end, before the
  // next tick sees it.
  ScriptedUser::Step ForgeJustAfterTheWorkersEnd(sim::Millis from) {
    return {from, [this](SimDialog& d) {
              Watch(d);
              return true;
            }};
  }

  // The plain road's steps for the update dialog, after the user's own `before` and with
  // `during` between "Update Start" and the road's end.
  Steps RoadSteps(Steps before, Steps during) {
    Steps steps = std::move(before);
    steps.push_back({0, ScriptedUser::Click(IDC_UPDATE_START)});
    sim::Millis at = 0;
    for (ScriptedUser::Step& step : during) {
      at += step.delay;
      steps.push_back(std::move(step));
    }
    if (road_ == Road::kPageRefused) steps.push_back({200'000 - at, Cancel()});
    if (road_ == Road::kGivesUp) steps.push_back({400'000 - at, Cancel()});
    return steps;
  }

  Seen Go(Steps steps) {
    fixture.user.On(IDD_UPDATE, std::move(steps));
    for (size_t i = 0; i < fixture.machine.DriveCount(); ++i) fixture.machine.Drive(i).ClearLog();
    UpdateDialog dialog(fixture.GetPlatform(), fixture.access, kChanges);
    dialog_ = &dialog;
    dialog.Run(fixture.Host());
    seen.workerStarted = fixture.Scheduler().IsFinished(kWorkerThread) ||
                         fixture.machine.Threads().ResumeCalls() > 0;
    seen.workerEndedFirst = fixture.Scheduler().IsFinished(kWorkerThread);
    seen.exitCode = dialog.ExitCode();
    dialog_ = nullptr;
    fixture.Scheduler().RunFor(DialogFixture::kDrainMs);
    seen.opened = fixture.Opened();
    seen.boxes = fixture.OwnedBoxes();
    for (size_t i = 0; i < fixture.machine.DriveCount(); ++i) {
      seen.streams.push_back(CommandStream(fixture.machine.Drive(i).Log()));
      seen.installed.push_back(fixture.machine.DriveUpdate(i).UpdatesInstalled());
    }
    seen.errors = fixture.Host().Errors();
    for (const std::string& refused : fixture.user.Refused())
      seen.errors.push_back("the user could not take " + refused);
    return seen;
  }

  DialogFixture fixture;
  Seen seen;

 private:
  static ScriptedUser::Action Cancel() { return ScriptedUser::Click(IDC_UPDATE_CANCEL); }
  void Watch(SimDialog& update) {
    if (dialog_ == nullptr) return;
    const UpdatePhase phase = dialog_->Phase();
    if (phase != UpdatePhase::kUpdating && phase != UpdatePhase::kWatching) return;
    if (fixture.Scheduler().IsFinished(kWorkerThread)) {
      Forge(update);
      return;
    }
    fixture.Host().At(fixture.Scheduler().Now() + 1, [this](SimDialog& d) { Watch(d); });
  }

  Road road_;
  const Forgery* forgery_;
  UpdateDialog* dialog_ = nullptr;
};

// A moment of the plain road at which the dialog stands in `phase`.
struct Point {
  const char* what;
  UpdatePhase phase;
  Road road;
  std::function<Steps(Run&)> arrange;
};

ScriptedUser::Action Send(std::function<void(SimDialog&)> action) {
  return [action = std::move(action)](SimDialog& d) {
    action(d);
    return true;
  };
}

// The user waits before the next step.
ScriptedUser::Action Pause() {
  return [](SimDialog&) { return true; };
}

const Point kPoints[] = {
    {"choosing", UpdatePhase::kChoosing, Road::kCompletes,
     [](Run& run) {
       return run.RoadSteps({{0, run.ForgeStep()}, {10, Pause()}}, {});
     }},
    {"under the About dialog, choosing", UpdatePhase::kUnderAbout, Road::kCompletes,
     [](Run& run) {
       run.fixture.user.On(IDD_ABOUT, {{0, [&run](SimDialog& about) {
                                          run.Forge(*about.Owner());
                                          return about.Click(1);
                                        }}});
       return run.RoadSteps(
           {{0, [](SimDialog& d) { return d.ChooseMenuCommand(IDM_ABOUT); }}, {10, Pause()}}, {});
     }},
    {"under the close notice, choosing", UpdatePhase::kUnderClose, Road::kCompletes,
     [](Run& run) {
       run.ForgeUnder(IDD_NOTICE_RESTART_ON_CANCEL);
       return run.RoadSteps({{0, Send([](SimDialog& d) { d.SendClose(); })}, {10, Pause()}}, {});
     }},
    {"starting", UpdatePhase::kStarting, Road::kCompletes,
     [](Run& run) {
       run.ForgeWhileStarting();
       return run.RoadSteps({}, {});
     }},
    {"under the caution notice", UpdatePhase::kUnderCaution, Road::kCompletes,
     [](Run& run) {
       run.ForgeUnder(IDD_NOTICE_CAUTION);
       return run.RoadSteps({}, {});
     }},
    {"updating, 5 s after the start", UpdatePhase::kUpdating, Road::kCompletes,
     [](Run& run) {
       return run.RoadSteps({}, {{5'000, run.ForgeStep()}});
     }},
    {"updating, during the pages", UpdatePhase::kUpdating, Road::kCompletes,
     [](Run& run) {
       return run.RoadSteps({}, {{124'000, run.ForgeStep()}});
     }},
    {"updating, just after the worker's end", UpdatePhase::kUpdating, Road::kCompletes,
     [](Run& run) { return run.RoadSteps({}, {run.ForgeJustAfterTheWorkersEnd(120'000)}); }},
    {"updating, just after the worker's end on a refused page", UpdatePhase::kUpdating,
     Road::kPageRefused,
     [](Run& run) { return run.RoadSteps({}, {run.ForgeJustAfterTheWorkersEnd(120'000)}); }},
    {"under the still-writing notice, updating", UpdatePhase::kUnderStillWriting, Road::kCompletes,
     [](Run& run) {
       run.ForgeUnderBox(TextId::MessageUpdateStillWriting);
       return run.RoadSteps({}, {{60'000, Send([](SimDialog& d) { d.SendClose(); })}});
     }},
    {"under the completion notice", UpdatePhase::kUnderCompletion, Road::kCompletes,
     [](Run& run) {
       run.ForgeUnder(IDD_NOTICE_UPDATE_COMPLETE);
       return run.RoadSteps({}, {});
     }},
    {"under the failure notice", UpdatePhase::kUnderFailure, Road::kPageRefused,
     [](Run& run) {
       run.ForgeUnderBox(TextId::MessageUpdateFailed);
       return run.RoadSteps({}, {});
     }},
    {"failed", UpdatePhase::kFailed, Road::kPageRefused,
     [](Run& run) {
       return run.RoadSteps({}, {{150'000, run.ForgeStep()}});
     }},
    {"under the close notice, failed", UpdatePhase::kUnderClose, Road::kPageRefused,
     [](Run& run) {
       run.ForgeUnder(IDD_NOTICE_RESTART_ON_CANCEL);
       return run.RoadSteps({}, {{150'000, Send([](SimDialog& d) { d.SendClose(); })}});
     }},
    {"ending, under CANCEL's close notice", UpdatePhase::kUnderClose, Road::kPageRefused,
     [](Run& run) {
       run.ForgeUnder(IDD_NOTICE_RESTART_ON_CANCEL);
       return run.RoadSteps({}, {});
     }},
    {"under the failure notice of the give-up", UpdatePhase::kUnderFailure, Road::kGivesUp,
     [](Run& run) {
       run.ForgeUnderBox(TextId::MessageUpdateFailed);
       return run.RoadSteps({}, {});
     }},
    {"watching, the worker still writing", UpdatePhase::kWatching, Road::kGivesUp,
     [](Run& run) {
       return run.RoadSteps({}, {{301'000, run.ForgeStep()}});
     }},
    {"under the still-writing notice, watching", UpdatePhase::kUnderStillWriting, Road::kGivesUp,
     [](Run& run) {
       run.ForgeUnderBox(TextId::MessageUpdateStillWriting);
       return run.RoadSteps({}, {{310'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)}});
     }},
    // The worker ends about 378 s after the start; the tick after it ends the watch.
    {"failed, after the give-up and the worker's end", UpdatePhase::kFailed, Road::kGivesUp,
     [](Run& run) {
       return run.RoadSteps({}, {{390'000, run.ForgeStep()}});
     }},
    {"watching, the worker ended", UpdatePhase::kWatching, Road::kGivesUp,
     [](Run& run) { return run.RoadSteps({}, {run.ForgeJustAfterTheWorkersEnd(370'000)}); }},
};

Seen RunAt(const Point& point, const std::vector<sim::SimDriveConfig>& drives,
           const Forgery* forgery) {
  Run run(drives, point.road, forgery);
  Steps steps = point.arrange(run);
  return run.Go(std::move(steps));
}

// Whatever was sent: at most one write, to the drive the list shows; a worker that was started
// has ended and been reported before the dialog ended.
void ExpectSafe(const Seen& seen) {
  int writes = 0;
  for (size_t i = 0; i < seen.installed.size(); ++i) {
    writes += seen.installed[i];
    if (i != 0) {
      EXPECT_EQ(seen.installed[i], 0) << "drive " << i << " was written";
    }
  }
  EXPECT_LE(writes, 1);
  if (!seen.workerStarted) return;
  EXPECT_TRUE(seen.workerEndedFirst) << "the dialog ended while the worker ran";
  const bool completed =
      std::count(seen.opened.begin(), seen.opened.end(), IDD_NOTICE_UPDATE_COMPLETE) == 1;
  const bool failed = std::count(seen.boxes.begin(), seen.boxes.end(),
                                 std::string(EnglishText(TextId::MessageUpdateFailed))) >= 1;
  EXPECT_TRUE(completed || failed) << "the worker's end was never reported";
}

class PhaseCommands : public testing::TestWithParam<size_t> {};

TEST_P(PhaseCommands, OnlyThePhasesOwnCommandsAct) {
  const Point& point = kPoints[GetParam()];
  const std::vector<std::vector<sim::SimDriveConfig>> machines{
      {{'D', "1016", "iq"}},
      {{'D', "1016", "iq"}, {'E', "1716", "ir"}},
  };
  const std::vector<Forgery> forgeries = Forgeries();
  for (const auto& drives : machines) {
    SCOPED_TRACE(std::to_string(drives.size()) + " drive(s), " + point.what);
    const Seen plain = RunAt(point, drives, nullptr);
    ASSERT_EQ(plain.phasesAtForgery, std::vector<UpdatePhase>{point.phase})
        << "the plain road does not reach the phase";
    ASSERT_EQ(plain.errors, std::vector<std::string>{});
    ExpectSafe(plain);
    for (const Forgery& forgery : forgeries) {
      SCOPED_TRACE(forgery.what);
      const Seen forged = RunAt(point, drives, &forgery);
      ASSERT_EQ(forged.phasesAtForgery, std::vector<UpdatePhase>{point.phase});
      ExpectSafe(forged);
      if (forgery.command && Acting(point.phase).count(*forgery.command) != 0) continue;
      EXPECT_EQ(forged.errors, std::vector<std::string>{});
      EXPECT_EQ(forged.streams, plain.streams) << "the drives received other commands";
      EXPECT_EQ(forged.installed, plain.installed);
      EXPECT_EQ(forged.opened, plain.opened);
      EXPECT_EQ(forged.boxes, plain.boxes);
      EXPECT_EQ(forged.exitCode, plain.exitCode);
    }
  }
}

std::string PointName(const testing::TestParamInfo<size_t>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(kPoints[info.param].what)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, PhaseCommands, testing::Range<size_t>(0, std::size(kPoints)),
                         PointName);

}  // namespace
}  // namespace fwu
