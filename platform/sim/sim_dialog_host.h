// The simulated PC's dialog manager: runs modal dialogs made from the program's templates on the
// virtual clock, fires their timers in virtual time, tells the user of each dialog shown, and
// lets a test or a scripted user act on the dialog on top.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/sim/dialog_templates.h"
#include "platform/sim/sim_dialog.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/sim_user.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu::sim {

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
