// Another program sends the update dialog the messages its disabled controls would send: the drive
// list's "selection changed" (after moving the selection, too), a click on "Update Start", the
// About command, CANCEL and the close request. Sent before the caution notice's OK, while the
// worker writes each page, after the 100th tick and under the completion notice, none of them
// changes what the drives receive: one write, to the selected drive, command for command.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/update_dialog.h"
#include "dialog_fixture.h"
#include "resources/resource.h"

namespace fwu {
namespace {

using sim::Millis;
using sim::ScriptedUser;
using sim::SimDialog;

constexpr uint8_t kSendDiagnostic = 0x1D;
constexpr int kChanges = 3;

uintptr_t CommandWParam(int id, int notifyCode) {
  return static_cast<uintptr_t>(id) | (static_cast<uintptr_t>(notifyCode) << 16);
}

// Messages another program sends to the update dialog.
struct Forgery {
  const char* what;
  std::function<void(SimDialog&)> send;
};

const Forgery kForgeries[] = {
    {"selection change",
     [](SimDialog& d) {
       d.SendMessage(sim::wm::kCommand, CommandWParam(IDC_DRIVE_LIST, sim::wm::kCbnSelChange), 0);
     }},
    {"selection moved to the last drive, then its notification",
     [](SimDialog& d) {
       const int last = static_cast<int>(d.Control(IDC_DRIVE_LIST)->items.size()) - 1;
       d.ListSetSelection(IDC_DRIVE_LIST, last);
       d.SendMessage(sim::wm::kCommand, CommandWParam(IDC_DRIVE_LIST, sim::wm::kCbnSelChange), 0);
       // Where the user left it: the test looks at what the drives received, not at the list.
       d.ListSetSelection(IDC_DRIVE_LIST, 0);
     }},
    {"Update Start click",
     [](SimDialog& d) {
       d.SendMessage(sim::wm::kCommand, CommandWParam(IDC_UPDATE_START, sim::wm::kBnClicked), 0);
     }},
    {"Update Start click, posted twice",
     [](SimDialog& d) {
       d.PostMessage(sim::wm::kCommand, CommandWParam(IDC_UPDATE_START, sim::wm::kBnClicked), 0);
       d.PostMessage(sim::wm::kCommand, CommandWParam(IDC_UPDATE_START, sim::wm::kBnClicked), 0);
     }},
    {"About command",
     [](SimDialog& d) { d.SendMessage(sim::wm::kCommand, CommandWParam(IDM_ABOUT, 0), 0); }},
    {"CANCEL click",
     [](SimDialog& d) {
       d.SendMessage(sim::wm::kCommand, CommandWParam(IDC_UPDATE_CANCEL, sim::wm::kBnClicked), 0);
     }},
    {"close request", [](SimDialog& d) { d.SendClose(); }},
    {"poll timer", [](SimDialog& d) { d.SendMessage(sim::wm::kTimer, kPollTimerId, 0); }},
};

enum class Point {
  kUnderCaution,  // before the caution notice's OK
  kEachPage,      // while the worker's drive holds each page of the sequence
  kAfterGiveUp,   // after the 100th tick, the worker still writing
  kUnderCompletion,
};

const char* NameOf(Point point) {
  switch (point) {
    case Point::kUnderCaution:
      return "under the caution notice";
    case Point::kEachPage:
      return "during each page";
    case Point::kAfterGiveUp:
      return "after the 100th tick";
    case Point::kUnderCompletion:
      return "under the completion notice";
  }
  return "?";
}

struct RunSeen {
  std::vector<std::vector<sim::CommandRecord>> logs;  // per drive, from the dialog's start
  std::vector<int> installed;                         // per drive
  std::vector<int> opened;
  int exitCode = 0;
  int sent = 0;  // times the forgery was sent
};

RunSeen Update(const std::vector<sim::SimDriveConfig>& drives, const Forgery* forgery,
               Point point) {
  DialogFixture fixture(MachineWith(drives));
  RunSeen run;
  auto forge = [&](SimDialog& update) {
    ASSERT_EQ(update.TemplateId(), IDD_UPDATE);
    if (forgery == nullptr) return;
    forgery->send(update);
    ++run.sent;
  };
  fixture.user.OnEvery(IDD_ABOUT, {{0, ScriptedUser::Click(1)}});
  if (point == Point::kAfterGiveUp) fixture.DelayWorkerBy(250'000);
  if (point == Point::kUnderCaution || point == Point::kUnderCompletion) {
    fixture.user.On(point == Point::kUnderCaution ? IDD_NOTICE_CAUTION : IDD_NOTICE_UPDATE_COMPLETE,
                    {{0, [&](SimDialog& notice) {
                        forge(*notice.Owner());
                        return notice.Click(1);
                      }}});
  }
  if (point == Point::kEachPage) {
    // The worker's pages reach the drive on its own thread; the forgery is sent from the
    // dialog's thread while the drive holds the page.
    fixture.machine.Drive(0).SetCommandHook([&](const uint8_t* cdb, size_t) {
      if (fixture.Scheduler().Current() == 0 || cdb[0] != kSendDiagnostic) return;
      fixture.Host().At(fixture.Scheduler().Now(), forge);
      fixture.Scheduler().Sleep(1);
    });
  }
  for (size_t i = 0; i < fixture.machine.DriveCount(); ++i) fixture.machine.Drive(i).ClearLog();

  std::vector<ScriptedUser::Step> steps{{0, ScriptedUser::Click(IDC_UPDATE_START)}};
  if (point == Point::kAfterGiveUp) {
    // The caution notice ends at once; the 100th tick comes 300 s later, the worker's end about
    // 378 s after the start.
    steps.push_back({301'000, [&](SimDialog& d) {
                       forge(d);
                       return true;
                     }});
    steps.push_back({100'000, ScriptedUser::Click(IDC_UPDATE_CANCEL)});
  }
  fixture.user.On(IDD_UPDATE, std::move(steps));
  UpdateDialog dialog(fixture.GetPlatform(), fixture.access, kChanges);
  dialog.Run(fixture.Host());
  fixture.Scheduler().RunFor(DialogFixture::kDrainMs);

  run.exitCode = dialog.ExitCode();
  run.opened = fixture.Opened();
  for (size_t i = 0; i < fixture.machine.DriveCount(); ++i) {
    run.logs.push_back(fixture.machine.Drive(i).Log());
    run.installed.push_back(fixture.machine.DriveUpdate(i).UpdatesInstalled());
  }
  EXPECT_EQ(fixture.Host().Errors(), std::vector<std::string>{});
  EXPECT_EQ(fixture.user.Refused(), std::vector<std::string>{});
  return run;
}

TEST(ForgedMessages, OneWriteToTheSelectedDriveWhateverAnotherProgramSends) {
  const std::vector<std::vector<sim::SimDriveConfig>> machines{
      {{'D', "1016", "iq"}},
      {{'D', "1016", "iq"}, {'E', "1716", "ir"}},
  };
  const Point points[] = {Point::kUnderCaution, Point::kEachPage, Point::kAfterGiveUp,
                          Point::kUnderCompletion};
  for (const auto& drives : machines) {
    for (const Point point : points) {
      // The same run, timed the same, without another program: what each drive must receive.
      const RunSeen reference = Update(drives, nullptr, point);
      ASSERT_EQ(reference.installed[0], 1);
      for (const Forgery& forgery : kForgeries) {
        SCOPED_TRACE(std::to_string(drives.size()) + " drive(s), " + forgery.what + ", " +
                     NameOf(point));
        const RunSeen forged = Update(drives, &forgery, point);
        EXPECT_GE(forged.sent, point == Point::kEachPage ? 7 : 1);
        EXPECT_EQ(forged.installed, reference.installed) << "one write, to the selected drive";
        for (size_t i = 0; i < drives.size(); ++i) {
          SCOPED_TRACE("drive " + std::to_string(i));
          EXPECT_EQ(CommandStream(forged.logs[i]), CommandStream(reference.logs[i]));
        }
        EXPECT_EQ(forged.opened, reference.opened) << "no About, no second notice";
        EXPECT_EQ(forged.exitCode, reference.exitCode);
      }
    }
  }
}

}  // namespace
}  // namespace fwu
