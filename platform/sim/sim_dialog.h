// One open dialog of the simulated PC's dialog manager: every control's state, the dialog
// manager's rules for focus, Tab, Enter, Esc and the close request, and what a test or a scripted
// user may do to it and read from it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/sim/dialog_templates.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu::sim {

using Millis = VirtualScheduler::Millis;

// Window messages the simulated dialog manager dispatches itself, and notification codes.
namespace wm {
inline constexpr uint32_t kPaint = 0x000F;
inline constexpr uint32_t kClose = 0x0010;
inline constexpr uint32_t kSetCursor = 0x0020;
inline constexpr uint32_t kInitDialog = 0x0110;
inline constexpr uint32_t kCommand = 0x0111;
inline constexpr uint32_t kSysCommand = 0x0112;
inline constexpr uint32_t kTimer = 0x0113;
inline constexpr uintptr_t kScClose = 0xF060;
inline constexpr int kBnClicked = 0;
inline constexpr int kCbnSelChange = 1;
inline constexpr int kIdCancel = 2;  // the cancel command
}  // namespace wm

enum class Cursor { kArrow, kWait };

// One control of an open dialog, as the user would see it.
struct ControlState {
  int id = 0;
  std::string windowClass;
  std::string text;
  bool visible = true;
  bool enabled = true;
  bool tabStop = false;
  bool pushButton = false;
  bool defaultButton = false;  // BS_DEFPUSHBUTTON in the template
  // Drop-down list.
  std::vector<std::string> items;
  int selection = -1;
  // Progress bar.
  int rangeLow = 0;
  int rangeHigh = 100;
  int position = 0;
};

// The answer to a message sent to a dialog.
struct MessageAnswer {
  intptr_t result = 0;
  bool byFilter = false;  // answered by the handler's pre-filter rather than normal processing
};

class SimDialogHost;

// The window of one open dialog. The dialog's logic reaches it through DialogWindow; tests and
// scripted users read its state and act on it through the rest. User actions (clicks, keys, list
// choices) reach only the dialog on top that is not ending, as the dialog manager disables the
// owner of a modal dialog and hides a dialog that ends; each returns false when it could not be
// taken. Window messages reach any open dialog. Everything here runs on the dialog's thread: from
// SimUser::DialogShown, from an action given to After or SimDialogHost::At, or from a handler.
class SimDialog : public DialogWindow {
 public:
  // DialogWindow.
  void SetWindowText(const std::string& text) override;
  void SetItemText(int id, const std::string& text) override;
  std::string GetItemText(int id) override;
  void EnableItem(int id, bool enable) override;
  void ShowItem(int id, bool show) override;
  void SetMenuItemText(int commandId, const std::string& text) override;
  void SetProgramIcon() override { hasProgramIcon_ = true; }
  void ListReset(int id) override;
  int ListAddString(int id, const std::string& text) override;
  int ListGetSelection(int id) override;
  void ListSetSelection(int id, int index) override;
  void ProgressSetRange(int id, int low, int high) override;
  void ProgressSetPosition(int id, int position) override;
  bool SetTimer(uint32_t timerId, uint32_t milliseconds) override;
  void KillTimer(uint32_t timerId) override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override;
  void EndDialog(int result) override;
  void Repaint() override;
  void SetWaitCursor(bool on) override;
  bool IsMinimized() override { return minimized_; }
  void DrawIconCentred() override { ++iconDraws_; }

  // What the dialog shows.
  int TemplateId() const { return source_.id; }
  const dialogs::DialogTemplate& Template() const { return source_; }
  const std::string& Caption() const { return caption_; }
  // Null when the template has no such control.
  const ControlState* Control(int id) const;
  const std::vector<ControlState>& Controls() const { return controls_; }
  // 0 while no control has the focus.
  int FocusId() const;
  std::string MenuText(int commandId) const;
  bool HasProgramIcon() const { return hasProgramIcon_; }
  Cursor CursorShown() const { return cursor_; }
  bool HasTimer(uint32_t timerId) const { return timers_.count(timerId) != 0; }
  int Paints() const { return paints_; }
  int IconDraws() const { return iconDraws_; }
  bool OnTop() const;
  bool Ending() const { return ending_; }
  SimDialog* Owner() const { return owner_; }

  // The user.
  bool Click(int id);
  // Enter and Esc return false when they sent no command.
  bool PressEnter();
  bool PressEscape();
  bool PressTab(bool backwards = false);
  // The close box; false where the dialog has no system menu.
  bool ClickCloseBox();
  // Chooses an entry of a drop-down list, which sends CBN_SELCHANGE.
  bool SelectListItem(int listId, int index);
  bool ChooseMenuCommand(int commandId);
  // Minimizes or restores the window, which then paints.
  bool SetMinimized(bool minimized);
  // The mouse moves over the window: a cursor-setting request.
  bool MoveMouse();

  // Another program.
  MessageAnswer SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Queued; dispatched by the modal loop, after what is queued already.
  void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The close request (WM_CLOSE), as the close box or another program sends it.
  MessageAnswer SendClose() { return SendMessage(wm::kClose, 0, 0); }

  // Runs `action` on this dialog after `delay` of virtual time, unless it has ended by then.
  void After(Millis delay, std::function<void(SimDialog&)> action);

 private:
  friend class SimDialogHost;
  struct Timer {
    uint32_t period = 0;
    Millis due = 0;
  };

  SimDialog(SimDialogHost& host, const dialogs::DialogTemplate& source, DialogHandler& handler,
            SimDialog* owner, uint64_t serial);

  ControlState* Find(int id, const char* operation);
  // False, with an error recorded, when called from another simulated thread than the dialog's.
  bool OnDialogThread(const char* operation);
  bool TakesInput(const char* operation);
  // Dispatches a message as the dialog manager does: the pre-filter first, then the handler.
  MessageAnswer Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void Command(int id, int notifyCode);
  void Paint();
  void Initialise();
  bool CanTakeFocus(const ControlState& control) const;
  void DropFocusFrom(int id);

  SimDialogHost& host_;
  const dialogs::DialogTemplate& source_;
  DialogHandler& handler_;
  SimDialog* owner_;
  uint64_t serial_;
  VirtualScheduler::ThreadId thread_;
  std::string caption_;
  std::vector<ControlState> controls_;
  std::map<int, std::string> menu_;  // command -> text
  int focus_ = -1;                   // index into controls_
  std::map<uint32_t, Timer> timers_;
  Cursor cursor_ = Cursor::kArrow;
  bool hasProgramIcon_ = false;
  bool minimized_ = false;
  bool visible_ = false;  // from the end of the initialisation
  bool paintPending_ = false;
  bool shown_ = false;
  bool ending_ = false;
  int result_ = 0;
  int paints_ = 0;
  int iconDraws_ = 0;
};

}  // namespace fwu::sim
