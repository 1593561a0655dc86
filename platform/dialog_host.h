// Modal dialogs from a template id, driven by a handler object that reaches its window only
// through DialogWindow. The same handlers run on a real window and on the simulated one.
#pragma once

#include <cstdint>
#include <string>

namespace fwu {

namespace win {
inline constexpr uint32_t kWmQueryEndSession = 0x0011;
inline constexpr uint32_t kWmEndSession = 0x0016;
inline constexpr uint32_t kWmPower = 0x0048;
inline constexpr uint32_t kWmPowerBroadcast = 0x0218;
inline constexpr uintptr_t kPbtApmQuerySuspend = 0;
inline constexpr uintptr_t kPbtApmQueryStandby = 1;
inline constexpr intptr_t kBroadcastQueryDeny = 0x424D5144;
inline constexpr uintptr_t kPwrSuspendRequest = 1;
inline constexpr intptr_t kPwrFail = -1;
}  // namespace win

// Window operations a dialog's logic uses. Texts are UTF-8; the Win32 host converts them to the
// ANSI code page at the boundary.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  virtual void SetWindowText(const std::string& text) = 0;
  virtual void SetItemText(int id, const std::string& text) = 0;
  virtual std::string GetItemText(int id) = 0;
  virtual void EnableItem(int id, bool enable) = 0;
  virtual void ShowItem(int id, bool show) = 0;
  virtual void SetMenuItemText(int commandId, const std::string& text) = 0;
  // The window's large and small icons := the program's icon (resource 128).
  virtual void SetProgramIcon() = 0;

  // Drop-down list.
  virtual void ListReset(int id) = 0;
  virtual int ListAddString(int id, const std::string& text) = 0;
  virtual int ListGetSelection(int id) = 0;  // -1 when none
  virtual void ListSetSelection(int id, int index) = 0;

  // Progress bar.
  virtual void ProgressSetRange(int id, int low, int high) = 0;
  virtual void ProgressSetPosition(int id, int position) = 0;

  // Timers fire OnTimer on the dialog's (main) thread. False when the timer cannot be made.
  virtual bool SetTimer(uint32_t timerId, uint32_t milliseconds) = 0;
  virtual void KillTimer(uint32_t timerId) = 0;

  // A message box owned by this dialog; returns the button pressed (IDOK 1, IDCANCEL 2, ...).
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t type) = 0;
  // Ends the modal run with this result once the current handler returns.
  virtual void EndDialog(int result) = 0;
  // Redraw the window at once.
  virtual void Repaint() = 0;
  // On: the wait cursor is shown (and kept while the handler's cursor request asks for it);
  // off: the normal arrow.
  virtual void SetWaitCursor(bool on) = 0;
  virtual bool IsMinimized() = 0;
  // Draw the program icon centred in the client area (the minimized window's face).
  virtual void DrawIconCentred() = 0;
};

// Handlers of one dialog. Each default does what the dialog manager does by default.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;

  // After the controls exist and hold their template texts; the focus then goes to the first
  // tab stop. Default: nothing.
  virtual void OnInitDialog(DialogWindow& /*window*/) {}
  // WM_COMMAND of a control or menu item other than the cancel command (id 2). Default: nothing.
  virtual void OnCommand(DialogWindow& /*window*/, int /*id*/, int /*notifyCode*/) {}
  // WM_TIMER. Default: nothing.
  virtual void OnTimer(DialogWindow& /*window*/, uint32_t /*timerId*/) {}
  // A close request to the window (WM_CLOSE: the close box, or another program). After it the
  // host does the default: the cancel command, when control 2 is missing or enabled.
  virtual void OnClose(DialogWindow& /*window*/) {}
  // The cancel command (Esc, control 2, or the close request's default). Default: nothing.
  virtual void OnCancel(DialogWindow& /*window*/) {}
  // WM_PAINT. True when the handler painted; false: default painting.
  virtual bool OnPaint(DialogWindow& /*window*/) { return false; }
  // WM_SETCURSOR. True when the handler set the cursor itself; false: default processing.
  virtual bool OnSetCursor(DialogWindow& /*window*/) { return false; }
  // Every message, before anything else. True when answered here, with the answer in result
  // (which the host returns to the sender). Default: not answered.
  virtual bool PreFilterMessage(DialogWindow& /*window*/, uint32_t /*message*/,
                                uintptr_t /*wParam*/, intptr_t /*lParam*/, intptr_t& /*result*/) {
    return false;
  }
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  // Runs the dialog of a template id modally, owned by the dialog shown now (none: no owner);
  // returns its modal result, -1 when it cannot be created.
  virtual int RunModal(int templateId, DialogHandler& handler) = 0;
};

}  // namespace fwu
