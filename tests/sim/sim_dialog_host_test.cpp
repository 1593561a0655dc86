// The simulated dialog manager, on a small script of its own: focus, Tab, Enter, Esc, the close
// request, the pre-filter, timers on the virtual clock, nested dialogs and the scripted user.
#include "platform/sim/sim_dialog_host.h"

#include "platform/sim/scripted_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace fwu::sim {
namespace {

constexpr std::string_view kHeader = R"(
#define IDD_FORM 300
#define IDD_PLAIN 301
#define IDD_BARE 302
#define IDR_FORM_MENU 400
#define IDM_HELLO 500
#define IDC_LIST 1000
#define IDC_EDIT 1001
#define IDC_GO 1002
#define IDC_BAR 1003
#define IDC_OFF 1004
#define IDC_HIDDEN 1005
)";

// 300: system menu, control 2 enabled, a default button. 301: no system menu, control 2 hidden
// and disabled. 302: neither a control 1 nor a control 2 nor a default button.
constexpr std::string_view kScript = R"(#include <winres.h>
#include "resource.h"
IDR_FORM_MENU MENU
BEGIN
    MENUITEM "Hello", IDM_HELLO, HELP
END
IDD_FORM DIALOGEX 0, 0, 200, 100
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Form"
MENU IDR_FORM_MENU
FONT 8, "MS Sans Serif"
BEGIN
    LTEXT           "Label", -1, 5, 5, 40, 8
    COMBOBOX        IDC_LIST, 50, 5, 100, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    EDITTEXT        IDC_EDIT, 50, 20, 100, 12
    PUSHBUTTON      "Go", IDC_GO, 5, 40, 40, 14
    PUSHBUTTON      "Off", IDC_OFF, 50, 40, 40, 14, WS_DISABLED
    EDITTEXT        IDC_HIDDEN, 95, 40, 40, 12, NOT WS_VISIBLE
    DEFPUSHBUTTON   "OK", IDOK, 100, 80, 40, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 150, 80, 40, 14
    CONTROL         "", IDC_BAR, "msctls_progress32", WS_BORDER, 5, 60, 190, 10
END
IDD_PLAIN DIALOGEX 0, 0, 100, 50
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION
FONT 8, "MS Sans Serif"
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 5, 30, 40, 14
    PUSHBUTTON      "", IDCANCEL, 50, 30, 40, 14, NOT WS_VISIBLE | WS_DISABLED
END
IDD_BARE DIALOGEX 0, 0, 100, 50
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
FONT 8, "MS Sans Serif"
BEGIN
    EDITTEXT        IDC_EDIT, 5, 5, 90, 12
END
)";

constexpr int IDD_FORM_TEST = 300;
constexpr int IDD_PLAIN_TEST = 301;
constexpr int IDD_BARE_TEST = 302;

const dialogs::ResourceScript& Script() {
  static const dialogs::ResourceScript script = dialogs::ParseResourceScript(kScript, kHeader);
  return script;
}

// A handler that records what reached it and does what the test tells it.
class Recorder : public DialogHandler {
 public:
  std::vector<std::string> calls;
  std::function<void(DialogWindow&)> onInit;
  std::function<void(DialogWindow&, int, int)> onCommand;
  std::function<void(DialogWindow&, uint32_t)> onTimer;
  std::function<bool(uint32_t, intptr_t&)> filter;
  bool endOnCancel = true;
  bool paints = false;
  bool setsCursor = false;

  void OnInitDialog(DialogWindow& window) override {
    calls.push_back("init");
    if (onInit) onInit(window);
  }
  void OnCommand(DialogWindow& window, int id, int notifyCode) override {
    calls.push_back("command " + std::to_string(id) + "/" + std::to_string(notifyCode));
    if (onCommand) onCommand(window, id, notifyCode);
  }
  void OnTimer(DialogWindow& window, uint32_t timerId) override {
    calls.push_back("timer " + std::to_string(timerId));
    if (onTimer) onTimer(window, timerId);
  }
  void OnClose(DialogWindow&) override { calls.push_back("close"); }
  void OnCancel(DialogWindow& window) override {
    calls.push_back("cancel");
    if (endOnCancel) window.EndDialog(2);
  }
  bool OnPaint(DialogWindow& window) override {
    calls.push_back("paint");
    if (paints && window.IsMinimized()) window.DrawIconCentred();
    return paints;
  }
  bool OnSetCursor(DialogWindow& window) override {
    if (setsCursor) window.SetWaitCursor(true);
    return setsCursor;
  }
  bool PreFilterMessage(DialogWindow&, uint32_t message, uintptr_t, intptr_t,
                        intptr_t& result) override {
    return filter && filter(message, result);
  }
};

class SimDialogHostTest : public ::testing::Test {
 protected:
  SimDialogHostTest() : system(scheduler, state), host(scheduler, system, Script()) {
    host.SetUser(&user);
  }
  void SetUp() override { ASSERT_EQ(Script().error, ""); }

  // Runs a dialog whose user does `act` once it is shown.
  int Run(int templateId, Recorder& handler, std::function<void(SimDialog&)> act) {
    user.act = std::move(act);
    return host.RunModal(templateId, handler);
  }

  struct User : SimUser {
    std::function<void(SimDialog&)> act;
    void DialogShown(SimDialog& dialog) override {
      auto now = std::move(act);
      act = nullptr;
      if (now) now(dialog);
    }
  };

  VirtualScheduler scheduler;
  SystemState state;
  SimSystemServices system;
  SimDialogHost host;
  User user;
};

TEST_F(SimDialogHostTest, FocusStartsOnTheFirstTabStopAndTabSkipsWhatCannotTakeIt) {
  Recorder handler;
  std::vector<int> seen;
  Run(IDD_FORM_TEST, handler, [&](SimDialog& dialog) {
    seen.push_back(dialog.FocusId());
    for (int i = 0; i < 5; ++i) {
      dialog.PressTab();
      seen.push_back(dialog.FocusId());
    }
    dialog.PressTab(true);
    seen.push_back(dialog.FocusId());
    // A control that is disabled with the focus takes it with it; Tab starts over.
    dialog.EnableItem(2, false);
    seen.push_back(dialog.FocusId());
    dialog.PressTab();
    seen.push_back(dialog.FocusId());
    dialog.EndDialog(1);
  });
  // List, edit, Go, OK, Cancel, back to the list; back to Cancel; disabled: none; the list.
  EXPECT_EQ(seen, (std::vector<int>{1000, 1001, 1002, 1, 2, 1000, 2, 0, 1000}));
  EXPECT_EQ(host.Errors(), std::vector<std::string>{});
}

TEST_F(SimDialogHostTest, EnterPressesTheFocusedPushButtonElseTheDefaultElseIdOk) {
  struct Case {
    const char* what;
    int templateId;
    std::function<void(SimDialog&)> prepare;
    std::vector<std::string> expected;  // after init and the first paint
  };
  const Case cases[] = {
      {"focus on the list: the default button", IDD_FORM_TEST, nullptr, {"command 1/0"}},
      {"focus on a push button: that one",
       IDD_FORM_TEST,
       [](SimDialog& d) {
         d.PressTab();
         d.PressTab();
       },
       {"command 1002/0"}},
      {"focus on control 2: the cancel command",
       IDD_FORM_TEST,
       [](SimDialog& d) {
         for (int i = 0; i < 4; ++i) d.PressTab();
       },
       {"cancel"}},
      {"a disabled default button: nothing",
       IDD_FORM_TEST,
       [](SimDialog& d) { d.EnableItem(1, false); },
       {}},
      {"no default button and no control 1: IDOK all the same",
       IDD_BARE_TEST,
       nullptr,
       {"command 1/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder handler;
    handler.onCommand = [](DialogWindow& window, int, int) { window.EndDialog(7); };
    Run(c.templateId, handler, [&](SimDialog& dialog) {
      if (c.prepare) c.prepare(dialog);
      handler.calls.clear();
      dialog.PressEnter();
      std::vector<std::string> after = handler.calls;
      EXPECT_EQ(after, c.expected);
      if (!dialog.Ending()) dialog.EndDialog(0);
    });
  }
}

TEST_F(SimDialogHostTest, EscSendsTheCancelCommandUnlessControl2IsDisabled) {
  struct Case {
    int templateId;
    bool cancels;
  };
  const Case cases[] = {
      {IDD_FORM_TEST, true},    // control 2 enabled
      {IDD_PLAIN_TEST, false},  // control 2 disabled: a beep instead
      {IDD_BARE_TEST, true},    // no control 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateId);
    Recorder handler;
    const size_t beeps = system.Beeps().size();
    Run(c.templateId, handler, [&](SimDialog& d) {
      EXPECT_EQ(d.PressEscape(), c.cancels);
      if (!d.Ending()) d.EndDialog(0);
    });
    EXPECT_EQ(handler.calls.back() == "cancel", c.cancels);
    EXPECT_EQ(system.Beeps().size(), beeps + (c.cancels ? 0 : 1));
  }
}

TEST_F(SimDialogHostTest, CloseRequestCancelsOnlyWhenControl2IsMissingOrEnabled) {
  struct Case {
    int templateId;
    bool closeBox;
    bool cancels;
  };
  const Case cases[] = {
      {IDD_FORM_TEST, true, true},     // control 2 enabled
      {IDD_PLAIN_TEST, false, false},  // control 2 disabled, no system menu
      {IDD_BARE_TEST, true, true},     // no control 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateId);
    Recorder handler;
    bool boxClicked = false;
    Run(c.templateId, handler, [&](SimDialog& dialog) {
      boxClicked = dialog.ClickCloseBox();
      dialog.SendClose();  // as another program would
      dialog.After(10, [](SimDialog& d) { d.EndDialog(9); });
    });
    EXPECT_EQ(boxClicked, c.closeBox);
    std::vector<std::string> expected;
    if (c.closeBox) expected = {"close"};
    expected.push_back("close");
    if (c.cancels) expected.push_back("cancel");
    handler.calls.erase(handler.calls.begin(), handler.calls.begin() + 2);  // init, paint
    EXPECT_EQ(handler.calls, expected);
  }
}

TEST_F(SimDialogHostTest, ThePreFilterSeesEveryMessageFirstAndItsAnswerGoesBack) {
  Recorder handler;
  std::vector<uint32_t> filtered;
  bool refuse = true;
  handler.filter = [&](uint32_t message, intptr_t& result) {
    filtered.push_back(message);
    if (!refuse || message != win::kWmQueryEndSession) return false;
    result = 0;
    return true;
  };
  Run(IDD_FORM_TEST, handler, [&](SimDialog& dialog) {
    const MessageAnswer refused = dialog.SendMessage(win::kWmQueryEndSession, 0, 0);
    EXPECT_TRUE(refused.byFilter);
    EXPECT_EQ(refused.result, 0);
    refuse = false;
    const MessageAnswer granted = dialog.SendMessage(win::kWmQueryEndSession, 0, 0);
    EXPECT_FALSE(granted.byFilter);
    EXPECT_EQ(granted.result, 1);  // normal processing lets the session end
    dialog.Click(1002);
    dialog.PostMessage(wm::kCommand, 1, 0);
    dialog.PostMessage(wm::kCommand, 2, 0);
  });
  EXPECT_EQ(filtered, (std::vector<uint32_t>{wm::kInitDialog, wm::kPaint, win::kWmQueryEndSession,
                                             win::kWmQueryEndSession, wm::kCommand, wm::kCommand,
                                             wm::kCommand}));
  EXPECT_EQ(handler.calls,
            (std::vector<std::string>{"init", "paint", "command 1002/0", "command 1/0", "cancel"}));
}

TEST_F(SimDialogHostTest, TimersFireOnTheVirtualClockAndCanBeMadeToFail) {
  Recorder handler;
  std::vector<Millis> ticks;
  bool secondTimerMade = true;
  handler.onInit = [&](DialogWindow& window) {
    EXPECT_TRUE(window.SetTimer(107, 3000));
    host.FailTimers(1);
    secondTimerMade = window.SetTimer(108, 1000);
    EXPECT_TRUE(window.SetTimer(109, 1000));
  };
  handler.onTimer = [&](DialogWindow& window, uint32_t id) {
    if (id != 107) {
      window.KillTimer(id);
      return;
    }
    ticks.push_back(scheduler.Now());
    if (ticks.size() == 3) window.EndDialog(1);
  };
  const Millis start = scheduler.Now();
  EXPECT_EQ(host.RunModal(IDD_FORM_TEST, handler), 1);
  EXPECT_FALSE(secondTimerMade);
  EXPECT_EQ(ticks, (std::vector<Millis>{start + 3000, start + 6000, start + 9000}));
  EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), "timer 109"), 1);
  EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), "timer 108"), 0);
}

// The observer runs after every step of the modal loop, so it sees what a timer changed before
// the next step, and once more after the dialog has gone.
TEST_F(SimDialogHostTest, TheObserverSeesEachStepAndTheEnd) {
  Recorder handler;
  handler.onInit = [](DialogWindow& window) { EXPECT_TRUE(window.SetTimer(107, 1000)); };
  int ticks = 0;
  handler.onTimer = [&](DialogWindow& window, uint32_t) {
    window.ProgressSetPosition(1003, 50 * ++ticks);
    if (ticks == 2) window.EndDialog(1);
  };
  std::vector<std::string> seen;
  host.SetObserver([&] {
    const SimDialog* top = host.Top();
    seen.push_back(top == nullptr ? "none"
                                  : std::to_string(scheduler.Now()) + ":" +
                                        std::to_string(top->Control(1003)->position));
  });
  const Millis start = scheduler.Now();
  EXPECT_EQ(host.RunModal(IDD_FORM_TEST, handler), 1);
  const std::string at1 = std::to_string(start + 1000);
  const std::string at2 = std::to_string(start + 2000);
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(start) + ":0", at1 + ":50", at2 + ":100",
                                            "none"}));
}

TEST_F(SimDialogHostTest, ControlsKeepTheirStateAsTheDialogManagerWould) {
  Recorder handler;
  handler.onInit = [](DialogWindow& window) {
    window.ListAddString(1000, "zero");
    window.ListAddString(1000, "one");
    window.ListSetSelection(1000, 1);
    window.ProgressSetRange(1003, 0, 100);
    window.SetMenuItemText(500, "Hi");
  };
  Run(IDD_FORM_TEST, handler, [&](SimDialog& dialog) {
    EXPECT_EQ(dialog.GetItemText(1000), "one");
    dialog.ListSetSelection(1000, 2);  // outside the list: no selection
    EXPECT_EQ(dialog.ListGetSelection(1000), -1);
    handler.calls.clear();
    EXPECT_TRUE(dialog.SelectListItem(1000, 0));
    EXPECT_FALSE(dialog.SelectListItem(1000, 2));
    EXPECT_EQ(handler.calls, std::vector<std::string>{"command 1000/1"});
    dialog.ProgressSetPosition(1003, 140);
    EXPECT_EQ(dialog.Control(1003)->position, 100);
    EXPECT_FALSE(dialog.Click(1004)) << "disabled";
    EXPECT_FALSE(dialog.Click(1005)) << "not a button";
    EXPECT_EQ(dialog.MenuText(500), "Hi");
    EXPECT_TRUE(dialog.ChooseMenuCommand(500));
    EXPECT_FALSE(dialog.ChooseMenuCommand(501));
    EXPECT_EQ(handler.calls.back(), "command 500/0");
    EXPECT_EQ(dialog.Caption(), "Form");
    dialog.SetItemText(4242, "x");
    dialog.PressEscape();
  });
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_NE(host.Errors()[0].find("4242"), std::string::npos);
}

TEST_F(SimDialogHostTest, CursorRequestsAndTheMinimizedFace) {
  Recorder handler;
  Run(IDD_FORM_TEST, handler, [&](SimDialog& dialog) {
    dialog.SetWaitCursor(true);
    dialog.MoveMouse();  // default processing puts the arrow back
    EXPECT_EQ(dialog.CursorShown(), Cursor::kArrow);
    handler.setsCursor = true;
    dialog.MoveMouse();
    EXPECT_EQ(dialog.CursorShown(), Cursor::kWait);
    handler.paints = true;
    const int paints = dialog.Paints();
    dialog.SetMinimized(true);
    EXPECT_EQ(dialog.Paints(), paints + 1);
    EXPECT_EQ(dialog.IconDraws(), 1);
    dialog.PressEscape();
  });
}

TEST_F(SimDialogHostTest, NestedDialogsAreOwnedAndTheOwnerTakesNoInputMeanwhile) {
  Recorder outer;
  Recorder inner;
  int ownerTicks = 0;
  bool ownerClickRefused = false;
  outer.onCommand = [&](DialogWindow& window, int id, int) {
    if (id != 1002) return;
    window.SetTimer(1, 1000);
    user.act = [&](SimDialog& top) {
      ownerClickRefused = !top.Owner()->Click(1);
      top.After(3500, [](SimDialog& d) { d.EndDialog(5); });
    };
    EXPECT_EQ(host.RunModal(IDD_PLAIN_TEST, inner), 5);
    window.EndDialog(4);
  };
  outer.onTimer = [&](DialogWindow&, uint32_t) { ++ownerTicks; };
  EXPECT_EQ(Run(IDD_FORM_TEST, outer, [](SimDialog& d) { d.Click(1002); }), 4);
  EXPECT_TRUE(ownerClickRefused);
  EXPECT_EQ(ownerTicks, 3) << "the owner's timer goes on firing under the nested dialog";
  std::vector<std::string> log;
  for (const DialogEvent& event : host.Events()) {
    const char* kinds[] = {"opened", "ended", "box", "abandoned"};
    log.push_back(std::string(kinds[static_cast<int>(event.kind)]) + " " +
                  std::to_string(event.templateId) + "/" + std::to_string(event.ownerTemplateId) +
                  " " + std::to_string(event.result));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"opened 300/0 0", "opened 301/300 0", "ended 301/300 5",
                                           "ended 300/0 4"}));
}

TEST_F(SimDialogHostTest, OwnedMessageBoxesAreRecordedAndAnswered) {
  system.SetResponder([](const MessageBoxCall& call) { return call.type == 1 ? 2 : 1; });
  Recorder handler;
  int answer = 0;
  Run(IDD_FORM_TEST, handler, [&](SimDialog& dialog) {
    answer = dialog.MessageBox("Sure?", "Title", 1);
    dialog.EndDialog(1);
  });
  EXPECT_EQ(answer, 2);
  ASSERT_EQ(system.MessageBoxes().size(), 1u);
  EXPECT_TRUE(system.MessageBoxes()[0].owned);
  EXPECT_EQ(host.Events()[1].kind, DialogEvent::Kind::kMessageBox);
  EXPECT_EQ(host.Events()[1].text, "Sure?");
}

TEST_F(SimDialogHostTest, UnknownTemplatesFailAndAbandonedDialogsEnd) {
  Recorder handler;
  EXPECT_EQ(host.RunModal(999, handler), -1);
  EXPECT_TRUE(handler.calls.empty());
  host.SetIdleLimit(60'000);
  const Millis start = scheduler.Now();
  EXPECT_EQ(host.RunModal(IDD_FORM_TEST, handler), -1);
  EXPECT_EQ(scheduler.Now(), start + 60'000);
  EXPECT_EQ(host.Errors().size(), 2u);
  EXPECT_EQ(host.Events().back().kind, DialogEvent::Kind::kEnded);
}

TEST_F(SimDialogHostTest, ScriptedUserTakesItsStepsAtTheirVirtualTimes) {
  ScriptedUser scripted;
  std::vector<Millis> at;
  auto stamp = [&](SimDialog&) {
    at.push_back(scheduler.Now());
    return true;
  };
  scripted.On(
      IDD_FORM_TEST,
      {{1000, stamp}, {500, ScriptedUser::Click(1004)}, {0, stamp}, {250, ScriptedUser::Escape()}});
  host.SetUser(&scripted);
  Recorder handler;
  const Millis start = scheduler.Now();
  EXPECT_EQ(host.RunModal(IDD_FORM_TEST, handler), 2);
  EXPECT_EQ(at, (std::vector<Millis>{start + 1000, start + 1500}));
  EXPECT_EQ(scheduler.Now(), start + 1750);
  EXPECT_EQ(scripted.Refused(), std::vector<std::string>{"template 300 step 2"});

  // With its one script used, the form takes the script for every opening.
  scripted.OnEvery(IDD_FORM_TEST, {{10, ScriptedUser::Enter()}});
  handler.onCommand = [](DialogWindow& window, int id, int) {
    if (id == 1) window.EndDialog(2);
  };
  EXPECT_EQ(host.RunModal(IDD_FORM_TEST, handler), 2);
  EXPECT_EQ(handler.calls.back(), "command 1/0");
  host.SetIdleLimit(1000);
  host.RunModal(IDD_PLAIN_TEST, handler);
  EXPECT_EQ(scripted.Unscripted(), std::vector<int>{IDD_PLAIN_TEST});
}

TEST_F(SimDialogHostTest, ActionsAtAVirtualTimeGoToTheDialogOnTop) {
  host.At(scheduler.Now() + 100, [](SimDialog&) {});  // no dialog open then
  scheduler.Sleep(200);
  ASSERT_EQ(host.Errors().size(), 1u);
  Recorder handler;
  int seen = 0;
  host.At(scheduler.Now() + 5000, [&](SimDialog& dialog) {
    seen = dialog.TemplateId();
    dialog.PressEscape();
  });
  EXPECT_EQ(host.RunModal(IDD_BARE_TEST, handler), 2);
  EXPECT_EQ(seen, IDD_BARE_TEST);
}

}  // namespace
}  // namespace fwu::sim
