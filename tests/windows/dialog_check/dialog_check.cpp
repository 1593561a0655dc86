// Opens every dialog of the program through the Win32 dialog host, with the program's compiled
// resources, and checks the real dialog against the resource script the build compiled:
//
//   at initialisation  caption, frame and system menu, client size, centring, font, menu;
//                      every control in template order with its id, class, text, position,
//                      visibility, enabled state, tab stop and button kind
//   once it is shown   the focus on the first tab stop, the default button, the shutdown and
//                      suspend queries refused (from this thread and from another one), what
//                      Enter, Esc and a close request make the dialog manager send, the queries
//                      passed once the handler stops guarding, the host's window operations
//   at the end         a picture of the dialog, with the texts the program puts in at
//                      initialisation, and the modal result
//
// One line per check ("ok" or "FAIL"), then a count; exit status 1 when a check failed.
//
//   dialog_check.exe PICTURE-FOLDER [TEMPLATE-ID ...]   (default: every template)
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drive/drive_identity.h"
#include "platform/sim/dialog_templates.h"
#include "platform/win32/text_conversion.h"
#include "platform/win32/win_dialog_host.h"
#include "platform/win32/win_dialog_window.h"
#include "platform/win32/win_system_services.h"
#include "platform/win32/windows_api.h"
#include "texts.h"
#include "tools/uidriver/screen_picture.h"

// After windows.h, which it builds on.
#include <commctrl.h>

namespace {

using fwu::TextId;
using fwu::dialogs::ControlTemplate;
using fwu::dialogs::DialogTemplate;
using fwu::win32::CodePageToUtf8;
using fwu::win32::Utf8ToCodePage;
using fwu::win32::Utf8ToWide;
using fwu::win32::WideToUtf8;

constexpr int kAllTemplates[] = {100, 102, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141};
constexpr uint32_t kStepTimer = 1;
constexpr uint32_t kStepMilliseconds = 100;

// ---- checks ------------------------------------------------------------------------------------

int passedChecks = 0;
int failedChecks = 0;

void Report(bool ok, int dialog, const std::string& what, const std::string& detail = {}) {
  (ok ? passedChecks : failedChecks) += 1;
  std::printf("%s %d: %s%s%s\n", ok ? "ok  " : "FAIL", dialog, what.c_str(),
              detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
}

// Collects the differences of one check; the check passes when there are none.
class Differences {
 public:
  template <typename T>
  void Expect(const char* name, const T& actual, const T& expected) {
    if (actual == expected) return;
    Add(std::string(name) + " " + Show(actual) + ", expected " + Show(expected));
  }
  void Add(const std::string& difference) {
    if (!text_.empty()) text_ += "; ";
    text_ += difference;
  }
  bool None() const { return text_.empty(); }
  const std::string& Text() const { return text_; }

 private:
  static std::string Show(const std::string& value) { return "\"" + value + "\""; }
  static std::string Show(bool value) { return value ? "yes" : "no"; }
  static std::string Show(long value) { return std::to_string(value); }
  static std::string Show(int value) { return std::to_string(value); }
  static std::string Show(unsigned value) { return std::to_string(value); }

  std::string text_;
};

// ---- what the real window shows ----------------------------------------------------------------

// A window's text as the A functions give it, in UTF-8.
std::string TextOf(HWND window) {
  const int length = ::GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  const int copied = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return CodePageToUtf8(text);
}

// A text of the script as the ANSI code page holds it: the dialog manager makes an A dialog's
// controls with their texts in that code page, so characters it lacks are lost (a Japanese
// template on an English system).
std::string AsAnsiHoldsIt(const std::string& text) {
  return CodePageToUtf8(Utf8ToCodePage(text));
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

bool SameClass(const std::string& actual, const std::string& expected) {
  if (actual.size() != expected.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(actual[i])) !=
        std::tolower(static_cast<unsigned char>(expected[i]))) {
      return false;
    }
  }
  return true;
}

// The dialog's controls in their order (the order the dialog manager made them in, which is
// the tab order).
std::vector<HWND> ControlsOf(HWND dialog) {
  std::vector<HWND> controls;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    controls.push_back(child);
  }
  return controls;
}

// Place and size in pixels, each converted on its own as the dialog manager converts them (the
// right edge is not the converted x + cx).
struct Placement {
  long x, y, width, height;
};

Placement DialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy) {
  RECT area{x, y, cx, cy};
  ::MapDialogRect(dialog, &area);
  return {area.left, area.top, area.right, area.bottom};
}

Placement PlacementOf(HWND dialog, HWND control) {
  RECT area{};
  ::GetWindowRect(control, &area);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

// The font the system made for the template's font, and the dialog's base units: where a system
// lacks the font, the dialog's size follows the one it takes instead.
std::string FontMade(HWND dialog, HFONT font) {
  HDC dc = ::GetDC(dialog);
  HGDIOBJ old = ::SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  ::GetTextFaceW(dc, LF_FACESIZE, face);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(dialog, dc);
  RECT units{4, 8, 0, 0};
  ::MapDialogRect(dialog, &units);
  return "font made: \"" + WideToUtf8(face) + "\", height " + std::to_string(metrics.tmHeight) +
         ", average width " + std::to_string(metrics.tmAveCharWidth) + "; base units " +
         std::to_string(units.left) + " x " + std::to_string(units.top);
}

LONG StyleOf(HWND window) {
  return ::GetWindowLongA(window, GWL_STYLE);
}

// The control the dialog manager gives the focus to: the first visible, enabled tab stop.
int FirstTabStop(const DialogTemplate& dialog) {
  for (size_t i = 0; i < dialog.controls.size(); ++i) {
    const ControlTemplate& control = dialog.controls[i];
    if (control.TabStop() && control.Visible() && control.Enabled()) return static_cast<int>(i);
  }
  return -1;
}

const ControlTemplate* DefaultButton(const DialogTemplate& dialog) {
  for (const ControlTemplate& control : dialog.controls) {
    if (control.IsDefaultButton()) return &control;
  }
  return nullptr;
}

// Control ids compared in their low 16 bits: a DIALOG template keeps no more (-1 reads back as
// 65535), a DIALOGEX template keeps 32.
int ControlId(int id) {
  return static_cast<uint16_t>(id);
}

// ---- the texts the program puts in at initialisation -------------------------------------------

std::string WithModel(std::string_view text) {
  std::string out(text);
  const std::string model(fwu::kDriveModel);
  for (size_t at = out.find("%s"); at != std::string::npos; at = out.find("%s", at)) {
    out.replace(at, 2, model);
    at += model.size();
  }
  return out;
}

struct ProgramText {
  int dialog;
  int control;  // 0: the caption
  TextId text;
  int codePage;        // -1: the system's; else the template's language
  bool model = false;  // the drive's model instead of the text
};

constexpr int kSystem = -1;
constexpr ProgramText kProgramTexts[] = {
    {100, 1005, TextId::AppTitle, kSystem, true},
    {102, 0, TextId::DialogCaption, kSystem},
    {102, 104, TextId::DialogDriveLabel, kSystem},
    {102, 115, TextId::StatusScanComplete, kSystem},
    {102, 1006, TextId::DialogUpdateStart, kSystem},
    {102, 1007, TextId::DialogCancel, kSystem},
    {131, 0, TextId::LicenseCaption, kSystem},
    {131, 1, TextId::LicenseAgree, kSystem},
    {131, 2, TextId::LicenseNotAgree, kSystem},
    {132, 0, TextId::AppTitle, 0},
    {133, 0, TextId::AppTitle, 0},
    {134, 0, TextId::AppTitle, 932},
    {135, 0, TextId::AppTitle, 932},
    {136, 0, TextId::AppTitle, 0},
    {137, 0, TextId::AppTitle, 932},
    {138, 0, TextId::AppTitle, 0},
    {139, 0, TextId::AppTitle, 932},
    {140, 0, TextId::AppTitle, 0},
    {140, 105, TextId::RestartConfirmation, 0},
    {141, 0, TextId::AppTitle, 932},
    {141, 106, TextId::RestartConfirmation, 932},
};

// ---- one dialog --------------------------------------------------------------------------------

struct QueryFromAnotherThread {
  HWND dialog;
  UINT message;
  WPARAM wParam;
  DWORD_PTR answer = 12345;
  bool answered = false;
};

DWORD WINAPI SendQuery(LPVOID parameter) {
  auto* query = static_cast<QueryFromAnotherThread*>(parameter);
  query->answered = ::SendMessageTimeoutA(query->dialog, query->message, query->wParam, 0,
                                          SMTO_NORMAL, 5000, &query->answer) != 0;
  return 0;
}

// A query sent as another program's thread sends it; this thread answers it while it waits.
QueryFromAnotherThread AskFromAnotherThread(HWND dialog, UINT message, WPARAM wParam) {
  QueryFromAnotherThread query{dialog, message, wParam};
  DWORD id = 0;
  HANDLE thread = ::CreateThread(nullptr, 0, SendQuery, &query, 0, &id);
  if (thread == nullptr) return query;
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < 10000) {
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &thread, FALSE, 1000, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0) break;
    MSG pending{};
    ::PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE);  // answers the messages sent to us
  }
  ::WaitForSingleObject(thread, 10000);
  ::CloseHandle(thread);
  return query;
}

void PressKey(HWND target, WPARAM key) {
  ::PostMessageA(target, WM_KEYDOWN, key, 1);
  ::PostMessageA(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

class CheckingHandler : public fwu::DialogHandler {
 public:
  CheckingHandler(const DialogTemplate& dialog, int codePage, std::wstring picture)
      : template_(dialog), codePage_(codePage), picture_(std::move(picture)) {}

  // Answers like the shutdown guard while guarding.
  bool PreFilterMessage(fwu::DialogWindow&, uint32_t message, uintptr_t wParam, intptr_t,
                        intptr_t& result) override {
    if (!guarding_) return false;
    namespace win = fwu::win;
    if (message == win::kWmQueryEndSession || message == win::kWmEndSession) {
      result = 0;
      return true;
    }
    if (message == win::kWmPowerBroadcast &&
        (wParam == win::kPbtApmQuerySuspend || wParam == win::kPbtApmQueryStandby)) {
      result = win::kBroadcastQueryDeny;
      return true;
    }
    if (message == win::kWmPower && wParam == win::kPwrSuspendRequest) {
      result = win::kPwrFail;
      return true;
    }
    return false;
  }

  void OnInitDialog(fwu::DialogWindow& window) override {
    auto* real = dynamic_cast<fwu::win32::WinDialogWindow*>(&window);
    Report(real != nullptr && real->Handle() != nullptr, Id(), "the host's window has a handle");
    if (real == nullptr || real->Handle() == nullptr) {
      window.EndDialog(-2);
      return;
    }
    dialog_ = real->Handle();
    CheckFrame();
    CheckControls();
    if (!window.SetTimer(kStepTimer, kStepMilliseconds)) {
      Report(false, Id(), "timer", "SetTimer failed");
      window.EndDialog(-2);
    }
  }

  void OnCommand(fwu::DialogWindow&, int id, int notifyCode) override {
    commands_.push_back(id);
    notifyCodes_.push_back(notifyCode);
  }
  void OnCancel(fwu::DialogWindow&) override { ++cancels_; }
  void OnClose(fwu::DialogWindow&) override { ++closes_; }

  void OnTimer(fwu::DialogWindow& window, uint32_t timerId) override {
    if (timerId != kStepTimer) return;
    switch (++step_) {
      case 1:
        // In front, as the window of a program started from the desktop is.
        ::SetForegroundWindow(dialog_);
        CheckShown();
        CheckGuard();
        expectedEnter_ = ExpectedEnterCommand();
        ClearEvents();
        PressKey(::GetFocus(), VK_RETURN);
        break;
      case 2:
        CheckEnter();
        ClearEvents();
        PressKey(::GetFocus(), VK_ESCAPE);
        break;
      case 3:
        CheckCommands(
            CancelAccepted() ? "Esc: the cancel command" : "Esc: nothing, control 2 is disabled",
            {}, CancelAccepted() ? 1 : 0, 0);
        ClearEvents();
        ::SendMessageA(dialog_, WM_CLOSE, 0, 0);
        break;
      case 4:
        CheckCommands(CancelAccepted() ? "a close request: OnClose, then the cancel command"
                                       : "a close request: OnClose only, control 2 is disabled",
                      {}, CancelAccepted() ? 1 : 0, 1);
        ClearEvents();
        CheckGuardOff();
        FillAsTheProgramDoes(window);
        window.Repaint();
        // The frame too (the caption has changed); the picture is taken after a pause, once
        // everything has reached the screen.
        ::RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
        break;
      case 8:
        window.KillTimer(kStepTimer);
        SavePicture();
        window.EndDialog(1);
        break;
      default:
        break;
    }
  }

 private:
  int Id() const { return template_.id; }

  // Esc and a close request are cancel commands unless control 2 exists and is disabled.
  bool CancelAccepted() const {
    const ControlTemplate* cancel = template_.Find(2);
    return cancel == nullptr || cancel->Enabled();
  }

  HWND ControlAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < controls_.size() ? controls_[index] : nullptr;
  }

  void CheckFrame() {
    Differences differences;
    const LONG style = StyleOf(dialog_);
    const LONG exStyle = ::GetWindowLongA(dialog_, GWL_EXSTYLE);
    differences.Expect("caption", TextOf(dialog_), AsAnsiHoldsIt(template_.caption));
    differences.Expect("caption bar", (style & WS_CAPTION) == WS_CAPTION,
                       (template_.style & WS_CAPTION) == WS_CAPTION);
    differences.Expect("system menu", (style & WS_SYSMENU) != 0, template_.HasSystemMenu());
    differences.Expect("modal frame", (exStyle & WS_EX_DLGMODALFRAME) != 0,
                       (template_.style & DS_MODALFRAME) != 0);
    Report(differences.None(), Id(), "caption, frame and system menu", differences.Text());

    Differences size;
    RECT client{};
    ::GetClientRect(dialog_, &client);
    const Placement expected = DialogUnitsToPixels(dialog_, 0, 0, template_.cx, template_.cy);
    size.Expect("client width", client.right, expected.width);
    size.Expect("client height", client.bottom, expected.height);
    Report(size.None(), Id(),
           "client area " + std::to_string(template_.cx) + " x " + std::to_string(template_.cy) +
               " dialog units",
           size.Text());

    // Where the dialog manager put the window: DS_CENTER centres it in the screen's work area
    // (to a pixel, as the halves round); without it the template's 0, 0 is the top left corner
    // of the screen, or of the owner's client area.
    RECT frame{};
    RECT work{};
    ::GetWindowRect(dialog_, &frame);
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const long offsetX = (frame.left - work.left) - (work.right - frame.right);
    const long offsetY = (frame.top - work.top) - (work.bottom - frame.bottom);
    const bool centred = offsetX >= -1 && offsetX <= 1 && offsetY >= -1 && offsetY <= 1;
    std::printf("info %d: window at %ld, %ld, %ld x %ld on a work area of %ld x %ld\n", Id(),
                frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                work.right - work.left, work.bottom - work.top);
    if (template_.style & DS_CENTER) {
      Report(centred, Id(), "centred on the screen",
             "off centre by " + std::to_string(offsetX / 2) + ", " + std::to_string(offsetY / 2) +
                 " pixels");
    }

    Differences font;
    auto handle = reinterpret_cast<HFONT>(::SendMessageA(dialog_, WM_GETFONT, 0, 0));
    LOGFONTW logical{};
    if (handle == nullptr || ::GetObjectW(handle, sizeof(logical), &logical) == 0) {
      font.Add("the dialog has no font");
    } else {
      font.Expect("face", WideToUtf8(logical.lfFaceName), template_.fontName);
      HDC screen = ::GetDC(nullptr);
      const long height = -::MulDiv(template_.fontSize, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
      ::ReleaseDC(nullptr, screen);
      font.Expect("height", static_cast<long>(logical.lfHeight), height);
    }
    Report(font.None(), Id(),
           "font \"" + template_.fontName + "\" " + std::to_string(template_.fontSize),
           font.Text());
    if (handle != nullptr) std::printf("info %d: %s\n", Id(), FontMade(dialog_, handle).c_str());

    Differences menu;
    HMENU bar = ::GetMenu(dialog_);
    const fwu::dialogs::MenuTemplate* menuTemplate =
        template_.menuId != 0 ? fwu::dialogs::ProgramResources().FindMenu(template_.menuId)
                              : nullptr;
    menu.Expect("menu bar", bar != nullptr, template_.menuId != 0);
    if (template_.menuId != 0 && menuTemplate == nullptr) menu.Add("the script has no such menu");
    if (bar != nullptr && menuTemplate != nullptr) {
      for (const fwu::dialogs::MenuItem& item : menuTemplate->items) {
        char text[256] = {};
        ::GetMenuStringA(bar, static_cast<UINT>(item.command), text, sizeof(text), MF_BYCOMMAND);
        menu.Expect(("command " + std::to_string(item.command)).c_str(), CodePageToUtf8(text),
                    AsAnsiHoldsIt(item.text));
      }
    }
    Report(menu.None(), Id(), template_.menuId != 0 ? "menu" : "no menu", menu.Text());
  }

  void CheckControls() {
    controls_ = ControlsOf(dialog_);
    Report(controls_.size() == template_.controls.size(), Id(),
           std::to_string(template_.controls.size()) + " controls",
           controls_.size() == template_.controls.size()
               ? ""
               : "the window has " + std::to_string(controls_.size()));
    for (size_t i = 0; i < template_.controls.size() && i < controls_.size(); ++i) {
      CheckControl(template_.controls[i], controls_[i], i);
    }
  }

  void CheckControl(const ControlTemplate& control, HWND window, size_t index) {
    Differences differences;
    const std::string windowClass = ClassOf(window);
    const LONG style = StyleOf(window);
    differences.Expect("id", ControlId(::GetDlgCtrlID(window)), ControlId(control.id));
    if (!SameClass(windowClass, control.windowClass)) {
      differences.Add("class \"" + windowClass + "\", expected \"" + control.windowClass + "\"");
    }
    const bool iconStatic =
        SameClass(control.windowClass, std::string(fwu::dialogs::kStaticClass)) &&
        (control.style & 0x1F) == fwu::dialogs::style::kSsIcon;
    if (iconStatic) {
      differences.Expect("has its icon", ::SendMessageA(window, STM_GETICON, 0, 0) != 0, true);
    } else {
      differences.Expect("text", TextOf(window), AsAnsiHoldsIt(control.text));
    }
    differences.Expect("visible", (style & WS_VISIBLE) != 0, control.Visible());
    differences.Expect("enabled", ::IsWindowEnabled(window) != 0, control.Enabled());
    differences.Expect("tab stop", (style & WS_TABSTOP) != 0, control.TabStop());
    if (control.IsPushButton() || SameClass(windowClass, "Button")) {
      differences.Expect("default button", (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON,
                         control.IsDefaultButton());
    }
    const Placement expected =
        DialogUnitsToPixels(dialog_, control.x, control.y, control.cx, control.cy);
    const Placement actual = PlacementOf(dialog_, window);
    differences.Expect("x", actual.x, expected.x);
    differences.Expect("y", actual.y, expected.y);
    // An icon takes its icon's size; a drop-down list's template height is its dropped height.
    const bool list = SameClass(control.windowClass, std::string(fwu::dialogs::kComboBoxClass));
    if (!iconStatic) differences.Expect("width", actual.width, expected.width);
    if (!iconStatic && !list) differences.Expect("height", actual.height, expected.height);
    Report(differences.None(), Id(),
           "control " + std::to_string(index + 1) + " (id " + std::to_string(control.id) + ", " +
               control.windowClass + ")",
           differences.Text());
  }

  void CheckShown() {
    Report(::IsWindowVisible(dialog_) != 0, Id(), "the dialog is shown");
    const int first = FirstTabStop(template_);
    HWND focus = ::GetFocus();
    std::string detail;
    if (focus != ControlAt(first)) {
      detail =
          focus == nullptr ? "no focus" : "focus on id " + std::to_string(::GetDlgCtrlID(focus));
    }
    Report(first >= 0 && focus == ControlAt(first), Id(),
           first >= 0 ? "focus on the first tab stop (id " +
                            std::to_string(template_.controls[first].id) + ")"
                      : "focus: the template has no tab stop",
           detail);

    const ControlTemplate* button = DefaultButton(template_);
    const LRESULT defId = ::SendMessageA(dialog_, DM_GETDEFID, 0, 0);
    const bool hasDefault = HIWORD(defId) == DC_HASDEFID;
    if (button != nullptr) {
      Report(hasDefault && LOWORD(defId) == ControlId(button->id), Id(),
             "default button (DM_GETDEFID) is id " + std::to_string(button->id),
             hasDefault ? "id " + std::to_string(LOWORD(defId)) : "none");
    } else {
      Report(false, Id(), "the template has no default button");
    }
  }

  void CheckGuard() {
    namespace win = fwu::win;
    struct Query {
      const char* name;
      UINT message;
      WPARAM wParam;
      LRESULT refusal;
    };
    const Query queries[] = {
        {"WM_QUERYENDSESSION refused with 0", WM_QUERYENDSESSION, 0, 0},
        {"WM_ENDSESSION answered with 0", WM_ENDSESSION, 0, 0},
        {"WM_POWERBROADCAST PBT_APMQUERYSUSPEND denied", WM_POWERBROADCAST, PBT_APMQUERYSUSPEND,
         BROADCAST_QUERY_DENY},
        {"WM_POWERBROADCAST PBT_APMQUERYSTANDBY denied", WM_POWERBROADCAST, PBT_APMQUERYSTANDBY,
         BROADCAST_QUERY_DENY},
        {"WM_POWER PWR_SUSPENDREQUEST answered PWR_FAIL", WM_POWER, PWR_SUSPENDREQUEST, PWR_FAIL},
    };
    static_assert(BROADCAST_QUERY_DENY == win::kBroadcastQueryDeny);
    for (const Query& query : queries) {
      const LRESULT answer = ::SendMessageA(dialog_, query.message, query.wParam, 0);
      Report(answer == query.refusal, Id(), query.name, "answer " + std::to_string(answer));
    }
    const LRESULT other = ::SendMessageA(dialog_, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
    // Passed on to the default processing, whose answer is the system's: not a denial.
    Report(other != BROADCAST_QUERY_DENY, Id(), "WM_POWERBROADCAST PBT_APMPOWERSTATUSCHANGE passes",
           "answer " + std::to_string(other));
    const QueryFromAnotherThread query = AskFromAnotherThread(dialog_, WM_QUERYENDSESSION, 0);
    Report(query.answered && query.answer == 0, Id(),
           "WM_QUERYENDSESSION from another thread refused with 0",
           query.answered ? "answer " + std::to_string(query.answer) : "no answer");
  }

  void CheckGuardOff() {
    guarding_ = false;
    const LRESULT endSession = ::SendMessageA(dialog_, WM_QUERYENDSESSION, 0, 0);
    Report(endSession != 0, Id(), "not guarding: WM_QUERYENDSESSION no longer refused",
           "answer " + std::to_string(endSession));
    const QueryFromAnotherThread query =
        AskFromAnotherThread(dialog_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND);
    Report(query.answered && query.answer != static_cast<DWORD_PTR>(BROADCAST_QUERY_DENY), Id(),
           "not guarding: PBT_APMQUERYSUSPEND from another thread no longer denied",
           query.answered ? "answer " + std::to_string(query.answer) : "no answer");
  }

  // Enter: the push button with the focus, else the default button.
  int ExpectedEnterCommand() const {
    const int first = FirstTabStop(template_);
    if (first >= 0 && template_.controls[first].IsPushButton()) {
      return template_.controls[first].id;
    }
    const ControlTemplate* button = DefaultButton(template_);
    return button != nullptr ? button->id : IDOK;
  }

  void CheckEnter() {
    const std::string name = "Enter presses id " + std::to_string(expectedEnter_);
    if (expectedEnter_ == IDCANCEL) {
      CheckCommands(name + ", the cancel command", {}, 1, 0);
    } else {
      CheckCommands(name, {expectedEnter_}, 0, 0);
    }
  }

  void CheckCommands(const std::string& name, const std::vector<int>& commands, int cancels,
                     int closes) {
    Differences differences;
    std::string seen;
    for (int id : commands_) seen += (seen.empty() ? "" : ",") + std::to_string(id);
    std::string wanted;
    for (int id : commands) wanted += (wanted.empty() ? "" : ",") + std::to_string(id);
    differences.Expect("commands", seen, wanted);
    differences.Expect("cancel commands", cancels_, cancels);
    differences.Expect("close requests", closes_, closes);
    for (int code : notifyCodes_) differences.Expect("notification", code, BN_CLICKED);
    Report(differences.None(), Id(), name, differences.Text());
  }

  void ClearEvents() {
    commands_.clear();
    notifyCodes_.clear();
    cancels_ = 0;
    closes_ = 0;
  }

  // The texts the program sets when the dialog starts, so that the picture shows the dialog as a
  // user meets it; each is read back through the host.
  void FillAsTheProgramDoes(fwu::DialogWindow& window) {
    Differences differences;
    for (const ProgramText& entry : kProgramTexts) {
      if (entry.dialog != Id()) continue;
      const int codePage = entry.codePage == kSystem ? codePage_ : entry.codePage;
      const std::string text =
          entry.model ? std::string(fwu::kDriveModel) : WithModel(fwu::Text(entry.text, codePage));
      // What the ANSI code page can hold of it.
      const std::string shown = CodePageToUtf8(Utf8ToCodePage(text));
      if (entry.control == 0) {
        window.SetWindowText(text);
        differences.Expect("caption", CodePageToUtf8(AnsiTextOf(dialog_)), shown);
      } else {
        window.SetItemText(entry.control, text);
        differences.Expect(("text of " + std::to_string(entry.control)).c_str(),
                           window.GetItemText(entry.control), shown);
      }
    }
    if (Id() == 102) ExerciseUpdateDialogOperations(window, differences);
    Report(differences.None(), Id(), "the host's window operations", differences.Text());
  }

  static std::string AnsiTextOf(HWND window) {
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof(text));
    return text;
  }

  void ExerciseUpdateDialogOperations(fwu::DialogWindow& window, Differences& differences) {
    HMENU bar = ::GetMenu(dialog_);
    MENUITEMINFOA before{};
    before.cbSize = sizeof(before);
    before.fMask = MIIM_TYPE;
    ::GetMenuItemInfoA(bar, 32772, FALSE, &before);
    const std::string about(fwu::Text(TextId::DialogAboutMenu, codePage_));
    window.SetMenuItemText(32772, about);
    char menuText[256] = {};
    ::GetMenuStringA(bar, 32772, menuText, sizeof(menuText), MF_BYCOMMAND);
    differences.Expect("menu text", CodePageToUtf8(menuText),
                       CodePageToUtf8(Utf8ToCodePage(about)));
    MENUITEMINFOA after{};
    after.cbSize = sizeof(after);
    after.fMask = MIIM_TYPE;
    ::GetMenuItemInfoA(bar, 32772, FALSE, &after);
    differences.Expect("menu item type", static_cast<unsigned>(after.fType),
                       static_cast<unsigned>(before.fType));

    window.SetProgramIcon();
    differences.Expect("large icon", ::SendMessageA(dialog_, WM_GETICON, ICON_BIG, 0) != 0, true);
    differences.Expect("small icon", ::SendMessageA(dialog_, WM_GETICON, ICON_SMALL, 0) != 0, true);

    window.ProgressSetRange(1012, 0, 100);
    window.ProgressSetPosition(1012, 2);
    differences.Expect("progress position",
                       static_cast<int>(::SendDlgItemMessageA(dialog_, 1012, PBM_GETPOS, 0, 0)), 2);
    differences.Expect(
        "progress upper bound",
        static_cast<int>(::SendDlgItemMessageA(dialog_, 1012, PBM_GETRANGE, FALSE, 0)), 100);

    window.ListReset(1000);
    differences.Expect("selection of the empty list", window.ListGetSelection(1000), -1);
    differences.Expect("first entry's index",
                       window.ListAddString(1000, "D:   KORVATA DVD-ROM QK-M4806"), 0);
    differences.Expect("second entry's index",
                       window.ListAddString(1000, "E:   KORVATA DVD-ROM QK-M4806"), 1);
    window.ListSetSelection(1000, 0);
    differences.Expect("selection", window.ListGetSelection(1000), 0);
    differences.Expect(
        "entries", static_cast<int>(::SendDlgItemMessageA(dialog_, 1000, CB_GETCOUNT, 0, 0)), 2);

    window.EnableItem(1006, true);
    differences.Expect("1006 enabled", ::IsWindowEnabled(::GetDlgItem(dialog_, 1006)) != 0, true);
    window.EnableItem(1006, false);
    differences.Expect("1006 disabled", ::IsWindowEnabled(::GetDlgItem(dialog_, 1006)) != 0, false);
    window.ShowItem(1004, true);
    differences.Expect("1004 shown", ::IsWindowVisible(::GetDlgItem(dialog_, 1004)) != 0, true);
    window.ShowItem(1004, false);
    differences.Expect("1004 hidden", ::IsWindowVisible(::GetDlgItem(dialog_, 1004)) != 0, false);
    differences.Expect("minimized", window.IsMinimized(), false);
  }

  void SavePicture() {
    RECT area{};
    ::GetWindowRect(dialog_, &area);
    const std::string error =
        fwu::tools::SaveScreenPicture(area.left, area.top, area.right, area.bottom, picture_);
    Report(error.empty(), Id(), "picture " + WideToUtf8(picture_), error);
  }

  const DialogTemplate& template_;
  int codePage_;
  std::wstring picture_;
  HWND dialog_ = nullptr;
  std::vector<HWND> controls_;
  bool guarding_ = true;
  int step_ = 0;
  int expectedEnter_ = 0;
  std::vector<int> commands_;
  std::vector<int> notifyCodes_;
  int cancels_ = 0;
  int closes_ = 0;
};

std::wstring PicturePath(const std::string& folder, int templateId) {
  return Utf8ToWide(CodePageToUtf8(folder) + "\\dialog-" + std::to_string(templateId) + ".png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialog_check PICTURE-FOLDER [TEMPLATE-ID ...]\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<int> templates;
  for (int i = 2; i < argc; ++i) templates.push_back(std::atoi(argv[i]));
  if (templates.empty()) templates.assign(std::begin(kAllTemplates), std::end(kAllTemplates));

  const fwu::dialogs::ResourceScript& script = fwu::dialogs::ProgramResources();
  Report(script.error.empty(), 0, "the resource script reads", script.error);
  fwu::win32::WinSystemServices system;
  const int codePage = system.GetMultibyteCodePage();
  std::printf("code page %u, multibyte code page %d\n", ::GetACP(), codePage);

  fwu::win32::WinDialogHost host;
  for (int id : templates) {
    const DialogTemplate* dialog = script.FindDialog(id);
    if (dialog == nullptr) {
      Report(false, id, "the script has the template");
      continue;
    }
    CheckingHandler handler(*dialog, codePage, PicturePath(folder, id));
    const int result = host.RunModal(id, handler);
    Report(result == 1, id, "the dialog ends with the result it was given",
           "result " + std::to_string(result));
  }
  std::printf("dialogs: %d passed, %d failed\n", passedChecks, failedChecks);
  std::fflush(stdout);
  return failedChecks == 0 ? 0 : 1;
}
