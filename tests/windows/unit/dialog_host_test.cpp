// The Win32 dialog host against the system's dialog manager, with the program's compiled
// templates: owners of nested dialogs, results, a handler that fails, paint, cursor, owned
// message boxes. The templates themselves, focus, keys and the guard's answers are checked by
// tests/windows/dialog_check.
#include <functional>
#include <stdexcept>
#include <string>

#include "check.h"
#include "platform/win32/win_dialog_host.h"
#include "platform/win32/win_dialog_window.h"
#include "platform/win32/windows_api.h"

namespace {

using fwu::DialogWindow;
using fwu::win32::WinDialogHost;
using fwu::win32::WinDialogWindow;

constexpr int kAbout = 100;
constexpr int kNotice = 132;
constexpr uint32_t kTimer = 7;

HWND HandleOf(DialogWindow& window) {
  auto* real = dynamic_cast<WinDialogWindow*>(&window);
  return real != nullptr ? real->Handle() : nullptr;
}

// A handler whose handlers are set by the test.
struct ScriptedHandler : fwu::DialogHandler {
  std::function<void(DialogWindow&)> init;
  std::function<void(DialogWindow&, uint32_t)> timer;
  std::function<bool(DialogWindow&)> paint;
  std::function<bool(DialogWindow&)> cursor;
  int cancels = 0;

  void OnInitDialog(DialogWindow& window) override {
    if (init) init(window);
  }
  void OnTimer(DialogWindow& window, uint32_t id) override {
    if (timer) timer(window, id);
  }
  bool OnPaint(DialogWindow& window) override { return paint ? paint(window) : false; }
  bool OnSetCursor(DialogWindow& window) override { return cursor ? cursor(window) : false; }
  void OnCancel(DialogWindow&) override { ++cancels; }
};

}  // namespace

TEST(DialogHostEndsWithTheGivenResultAndRefusesAnUnknownTemplate) {
  WinDialogHost host;
  ScriptedHandler handler;
  handler.init = [](DialogWindow& window) { window.EndDialog(42); };
  CHECK_EQ(host.RunModal(kNotice, handler), 42);
  ScriptedHandler unused;
  CHECK_EQ(host.RunModal(4242, unused), -1);
}

TEST(DialogHostOwnsANestedDialogByTheOneShownAndNoneOtherwise) {
  WinDialogHost host;
  HWND outer = nullptr;
  HWND outerOwner = reinterpret_cast<HWND>(1);
  HWND innerOwner = nullptr;
  bool outerDisabled = false;
  int innerResult = 0;
  ScriptedHandler inner;
  inner.init = [&](DialogWindow& window) {
    innerOwner = ::GetWindow(HandleOf(window), GW_OWNER);
    outerDisabled = ::IsWindowEnabled(outer) == 0;
    window.EndDialog(2);
  };
  ScriptedHandler handler;
  handler.init = [&](DialogWindow& window) {
    outer = HandleOf(window);
    outerOwner = ::GetWindow(outer, GW_OWNER);
    innerResult = host.RunModal(kNotice, inner);
    window.EndDialog(1);
  };
  CHECK_EQ(host.RunModal(kAbout, handler), 1);
  CHECK(outer != nullptr);
  CHECK(outerOwner == nullptr);
  CHECK(innerOwner == outer);
  CHECK(outerDisabled);  // modal to its owner
  CHECK_EQ(innerResult, 2);
}

// A handler that fails by an exception of its own, or by one of the library's checks (which the
// program's run-time pieces throw, hosts/win32/run_time_pieces.cpp).
TEST(DialogHostStopsAFailingHandlerAtTheDialogProcedure) {
  const std::function<void()> failures[] = {
      [] { throw std::runtime_error("a handler that fails"); },
      [] {
        const std::string text("short");
        CHECK(text.at(text.size() + 1) != 'x');  // out of range: never compared
      },
  };
  for (const std::function<void()>& failure : failures) {
    WinDialogHost host;
    int ticks = 0;
    ScriptedHandler handler;
    handler.init = [](DialogWindow& window) { window.SetTimer(kTimer, 10); };
    handler.timer = [&](DialogWindow& window, uint32_t) {
      if (++ticks == 1) failure();
      window.KillTimer(kTimer);
      window.EndDialog(5);
    };
    CHECK_EQ(host.RunModal(kNotice, handler), 5);
    CHECK_EQ(ticks, 2);
  }
}

TEST(DialogHostValidatesWhatTheHandlerPaintsAndLeavesTheRestToTheDefault) {
  WinDialogHost host;
  int paints = 0;
  bool handlerPaints = true;
  bool validatedByHandler = false;
  bool validatedByDefault = false;
  ScriptedHandler handler;
  handler.paint = [&](DialogWindow& window) {
    ++paints;
    if (handlerPaints) window.DrawIconCentred();
    return handlerPaints;
  };
  handler.init = [&](DialogWindow& window) { window.SetTimer(kTimer, 10); };
  handler.timer = [&](DialogWindow& window, uint32_t) {
    HWND dialog = HandleOf(window);
    // The modal loop shows the dialog once its queue is first empty; a tick already due by then
    // (a loaded machine) comes first, and a hidden window gets no paint.
    if (!::IsWindowVisible(dialog)) return;
    handlerPaints = true;
    ::InvalidateRect(dialog, nullptr, TRUE);
    ::UpdateWindow(dialog);
    validatedByHandler = ::GetUpdateRect(dialog, nullptr, FALSE) == 0;
    handlerPaints = false;
    ::InvalidateRect(dialog, nullptr, TRUE);
    ::UpdateWindow(dialog);
    validatedByDefault = ::GetUpdateRect(dialog, nullptr, FALSE) == 0;
    window.KillTimer(kTimer);
    window.EndDialog(1);
  };
  CHECK_EQ(host.RunModal(kNotice, handler), 1);
  CHECK(paints >= 2);
  CHECK(validatedByHandler);
  CHECK(validatedByDefault);
}

TEST(DialogHostAnswersTheCursorRequestWhenTheHandlerSetTheWaitCursor) {
  WinDialogHost host;
  bool wait = false;
  LRESULT handled = 0;
  HCURSOR shown = nullptr;
  HCURSOR shownByDefault = nullptr;
  ScriptedHandler handler;
  handler.cursor = [&](DialogWindow& window) {
    if (!wait) return false;
    window.SetWaitCursor(true);
    return true;
  };
  handler.init = [&](DialogWindow& window) { window.SetTimer(kTimer, 10); };
  handler.timer = [&](DialogWindow& window, uint32_t) {
    HWND dialog = HandleOf(window);
    const LPARAM request = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    wait = true;
    handled = ::SendMessageA(dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog), request);
    shown = ::GetCursor();
    wait = false;
    ::SendMessageA(dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog), request);
    shownByDefault = ::GetCursor();  // the default processing: the class's arrow
    window.KillTimer(kTimer);
    window.EndDialog(1);
  };
  CHECK_EQ(host.RunModal(kNotice, handler), 1);
  CHECK_EQ(handled, static_cast<LRESULT>(TRUE));
  CHECK(shown == ::LoadCursorA(nullptr, IDC_WAIT));
  CHECK(shownByDefault == ::LoadCursorA(nullptr, IDC_ARROW));
}

TEST(DialogHostMessageBoxIsOwnedByTheDialog) {
  WinDialogHost host;
  HWND dialog = nullptr;
  HWND boxOwner = nullptr;
  std::string boxText;
  int answer = 0;
  ScriptedHandler handler;
  handler.init = [&](DialogWindow& window) {
    dialog = HandleOf(window);
    window.SetTimer(kTimer, 50);
    answer = window.MessageBox("Box text", "Box caption", MB_OK);
    window.KillTimer(kTimer);
    window.EndDialog(1);
  };
  // The box's own loop runs the dialog's timer: find the box, then press its OK.
  handler.timer = [&](DialogWindow&, uint32_t) {
    HWND box = ::FindWindowA(nullptr, "Box caption");
    if (box == nullptr) return;
    boxOwner = ::GetWindow(box, GW_OWNER);
    char text[64] = {};
    ::GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
    boxText = text;
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
  };
  CHECK_EQ(host.RunModal(kNotice, handler), 1);
  CHECK(boxOwner != nullptr && boxOwner == dialog);
  CHECK_EQ(boxText, std::string("Box text"));
  CHECK_EQ(answer, IDOK);
}
