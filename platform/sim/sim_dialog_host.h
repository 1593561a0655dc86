// The simulated PC's dialog manager: modal dialogs made from the program's templates, run on the
// virtual clock. It keeps every control's state, follows the dialog manager's rules for focus,
// Tab, Enter, Esc and the close request, fires timers in virtual time, and lets a test or a
// scripted user act on the dialog on top and read what it shows.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/sim/dialog_templates.h"
#include "platform/sim/sim_system_services.h"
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
inline constexpr uint32_t kTimer = 0x0113;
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

// What happened to the dialogs, in order.
struct DialogEvent {
  enum class Kind {
    kOpened,      // result unused
    kEnded,       // result: the modal result
    kMessageBox,  // text: the box's text; result: the button pressed
    kAbandoned,   // nobody acted on the dialog for the host's idle limit; it ended with -1
  };
  Kind kind = Kind::kOpened;
  int templateId = 0;
  int ownerTemplateId = 0;  // 0: no owner
  int result = 0;
  std::string text;
  Millis time = 0;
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

// Whoever sits in front of the simulated PC.
class SimUser {
 public:
  virtual ~SimUser() = default;
  // A dialog has been shown: initialised, focused and painted once. The user may act at once or
  // arrange actions for later (SimDialog::After).
  virtual void DialogShown(SimDialog& dialog) = 0;
};

// A user who follows a script for each opening of a template: the steps run in order, each
// `delay` after the previous one has been taken (the first after the dialog was shown). A step
// that opens another dialog returns when that one has ended; the next step waits for it.
class ScriptedUser : public SimUser {
 public:
  // True when the action could be taken.
  using Action = std::function<bool(SimDialog&)>;
  struct Step {
    Millis delay = 0;
    Action action;
  };

  // The script for the next opening of `templateId` not yet scripted.
  ScriptedUser& On(int templateId, std::vector<Step> steps);
  // The script for every opening of `templateId` for which On left none.
  ScriptedUser& OnEvery(int templateId, std::vector<Step> steps);
  void DialogShown(SimDialog& dialog) override;
  // Templates that opened with no script left for them, in order.
  const std::vector<int>& Unscripted() const { return unscripted_; }
  // Steps that could not be taken, as "template T step N".
  const std::vector<std::string>& Refused() const { return refused_; }

  // Common actions.
  static Action Click(int id);
  static Action Enter();
  static Action Escape();
  static Action Tab();
  static Action CloseBox();
  static Action Select(int listId, int index);
  static Action Send(uint32_t message, uintptr_t wParam, intptr_t lParam);

 private:
  void RunFrom(SimDialog& dialog, std::shared_ptr<const std::vector<Step>> steps, size_t next);

  std::map<int, std::deque<std::vector<Step>>> scripts_;
  std::map<int, std::vector<Step>> everyTime_;
  std::vector<int> unscripted_;
  std::vector<std::string> refused_;
};

class SimDialogHost : public DialogHost {
 public:
  // A dialog nobody acts on for this long (virtual time) is abandoned.
  static constexpr Millis kDefaultIdleLimit = 24ull * 3600 * 1000;

  SimDialogHost(VirtualScheduler& scheduler, SimSystemServices& system,
                const dialogs::ResourceScript& resources);
  // Cancels the actions still scheduled.
  ~SimDialogHost() override;
  SimDialogHost(const SimDialogHost&) = delete;
  SimDialogHost& operator=(const SimDialogHost&) = delete;

  int RunModal(int templateId, DialogHandler& handler) override;

  // Null: nobody acts on the dialogs (tests then act through At and SimDialog::After).
  void SetUser(SimUser* user) { user_ = user; }
  // Runs `action` at virtual time `at` on the dialog then on top; with none open the action is
  // dropped and an error recorded.
  void At(Millis at, std::function<void(SimDialog&)> action);

  // The dialogs open now, the first at the bottom.
  const std::vector<SimDialog*>& OpenDialogs() const { return stack_; }
  SimDialog* Top() const { return stack_.empty() ? nullptr : stack_.back(); }
  const std::vector<DialogEvent>& Events() const { return events_; }
  // The templates opened so far, in order.
  std::vector<int> Opened() const;
  // What the program or a script did that a real dialog manager would refuse or ignore
  // silently (an unknown template or control, an action with no dialog open); empty normally.
  const std::vector<std::string>& Errors() const { return errors_; }
  // Actions given to SimDialog::After whose dialog had ended when they were due.
  int DroppedActions() const { return dropped_; }

  // The PC's power goes off: every open dialog ends with -1, with nothing more dispatched to it,
  // as soon as the process's other threads have ended (they go with it), and no dialog opens
  // (RunModal returns -1) until PowerOn. May be called from any simulated thread.
  void PowerOff() { poweredOff_ = true; }
  void PowerOn() { poweredOff_ = false; }
  bool PoweredOff() const { return poweredOff_; }

  // The next `count` SetTimer calls fail (-1: every one from now on; 0: none).
  void FailTimers(int count) { timerFailures_ = count; }
  void SetIdleLimit(Millis limit) { idleLimit_ = limit; }
  // Called after each step of a modal loop that may have changed what a dialog shows (a queued
  // action or message, a paint, a timer) and after a dialog has ended; for a front-end that
  // draws the dialogs as they change. It runs on the dialog's thread and must not act on a
  // dialog directly (SimDialog::After queues an action).
  void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  VirtualScheduler& Scheduler() { return scheduler_; }

 private:
  friend class SimDialog;
  struct Task {
    uint64_t serial = 0;  // the dialog it is for
    std::function<void(SimDialog&)> run;
  };

  void Error(std::string what) { errors_.push_back(std::move(what)); }
  void Record(DialogEvent::Kind kind, const SimDialog& dialog, int result, std::string text = {});
  SimDialog* BySerial(uint64_t serial) const;
  // Queues a task from any simulated thread; the modal loop runs it.
  void Post(uint64_t serial, std::function<void(SimDialog&)> run);
  void ScheduleTask(Millis at, uint64_t serial, std::function<void(SimDialog&)> run);
  bool RunNextTask();
  bool PaintPending();
  bool FireDueTimer();
  std::optional<Millis> NextTimerDue() const;
  bool TakeTimerFailure();
  void Notify() {
    if (observer_) observer_();
  }

  VirtualScheduler& scheduler_;
  SimSystemServices& system_;
  const dialogs::ResourceScript& resources_;
  SimUser* user_ = nullptr;
  std::vector<SimDialog*> stack_;
  std::deque<Task> tasks_;
  std::set<VirtualScheduler::EventId> scheduled_;
  std::vector<DialogEvent> events_;
  std::vector<std::string> errors_;
  uint64_t nextSerial_ = 1;
  int timerFailures_ = 0;
  int dropped_ = 0;
  Millis idleLimit_ = kDefaultIdleLimit;
  std::function<void()> observer_;
  bool poweredOff_ = false;
};

}  // namespace fwu::sim
