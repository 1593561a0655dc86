#include "platform/sim/sim_dialog_host.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace fwu::sim {

SimDialogHost::SimDialogHost(VirtualScheduler& scheduler, SimSystemServices& system,
                             const dialogs::ResourceScript& resources)
    : scheduler_(scheduler), system_(system), resources_(resources) {}

SimDialogHost::~SimDialogHost() {
  for (VirtualScheduler::EventId id : scheduled_) scheduler_.Cancel(id);
}

void SimDialogHost::Record(DialogEvent::Kind kind, const SimDialog& dialog, int result,
                           std::string text) {
  events_.push_back(DialogEvent{kind, dialog.TemplateId(),
                                dialog.Owner() != nullptr ? dialog.Owner()->TemplateId() : 0,
                                result, std::move(text), scheduler_.Now()});
}

std::vector<int> SimDialogHost::Opened() const {
  std::vector<int> opened;
  for (const DialogEvent& event : events_)
    if (event.kind == DialogEvent::Kind::kOpened) opened.push_back(event.templateId);
  return opened;
}

SimDialog* SimDialogHost::BySerial(uint64_t serial) const {
  for (SimDialog* dialog : stack_)
    if (dialog->serial_ == serial) return dialog;
  return nullptr;
}

void SimDialogHost::Post(uint64_t serial, std::function<void(SimDialog&)> run) {
  tasks_.push_back(Task{serial, std::move(run)});
}

void SimDialogHost::ScheduleTask(Millis at, uint64_t serial, std::function<void(SimDialog&)> run) {
  auto id = std::make_shared<VirtualScheduler::EventId>(0);
  *id = scheduler_.Schedule(at, [this, id, serial, run = std::move(run)]() mutable {
    scheduled_.erase(*id);
    uint64_t target = serial;
    if (target == 0) {
      // For the dialog on top when it is due.
      if (stack_.empty()) {
        Error("an action was due at " + std::to_string(scheduler_.Now()) +
              " ms with no dialog open");
        return;
      }
      target = stack_.back()->serial_;
    }
    Post(target, std::move(run));
  });
  scheduled_.insert(*id);
}

void SimDialogHost::At(Millis at, std::function<void(SimDialog&)> action) {
  ScheduleTask(at, 0, std::move(action));
}

bool SimDialogHost::RunNextTask() {
  while (!tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    SimDialog* dialog = BySerial(task.serial);
    if (dialog == nullptr || dialog->ending_) {
      ++dropped_;
      continue;
    }
    task.run(*dialog);
    return true;
  }
  return false;
}

bool SimDialogHost::PaintPending() {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    SimDialog& dialog = **it;
    if (!dialog.paintPending_ || dialog.ending_) continue;
    dialog.Paint();
    if (!dialog.shown_) {
      dialog.shown_ = true;
      if (user_ != nullptr && !dialog.ending_) user_->DialogShown(dialog);
    }
    return true;
  }
  return false;
}

bool SimDialogHost::FireDueTimer() {
  SimDialog* owner = nullptr;
  uint32_t timerId = 0;
  Millis earliest = 0;
  for (SimDialog* dialog : stack_) {
    if (dialog->ending_) continue;
    for (const auto& [id, timer] : dialog->timers_) {
      if (timer.due > scheduler_.Now()) continue;
      if (owner == nullptr || timer.due < earliest) {
        owner = dialog;
        timerId = id;
        earliest = timer.due;
      }
    }
  }
  if (owner == nullptr) return false;
  // A timer that fell behind fires once, then keeps its period from now.
  SimDialog::Timer& timer = owner->timers_[timerId];
  timer.due = scheduler_.Now() + timer.period;
  owner->Dispatch(wm::kTimer, timerId, 0);
  return true;
}

std::optional<Millis> SimDialogHost::NextTimerDue() const {
  std::optional<Millis> next;
  for (const SimDialog* dialog : stack_) {
    if (dialog->ending_) continue;
    for (const auto& [id, timer] : dialog->timers_)
      if (!next || timer.due < *next) next = timer.due;
  }
  return next;
}

bool SimDialogHost::TakeTimerFailure() {
  if (timerFailures_ == 0) return false;
  if (timerFailures_ > 0) --timerFailures_;
  return true;
}

int SimDialogHost::RunModal(int templateId, DialogHandler& handler) {
  if (poweredOff_) return -1;
  const dialogs::DialogTemplate* source = resources_.FindDialog(templateId);
  if (source == nullptr) {
    Error("no dialog template " + std::to_string(templateId));
    return -1;
  }
  std::unique_ptr<SimDialog> owned(new SimDialog(*this, *source, handler, Top(), nextSerial_++));
  SimDialog& dialog = *owned;
  stack_.push_back(&dialog);
  Record(DialogEvent::Kind::kOpened, dialog, 0);
  dialog.Initialise();

  // The modal loop: queued messages and actions first, then paint, then timers; otherwise wait
  // in virtual time for the next of them.
  Millis lastInput = scheduler_.Now();
  while (!dialog.ending_) {
    if (poweredOff_) {
      // The window goes with the process, whose other threads run out first.
      const VirtualScheduler::ThreadId self = scheduler_.Current();
      scheduler_.WaitUntil([this, self] { return scheduler_.OthersDone(self); });
      dialog.ending_ = true;
      dialog.result_ = -1;
      break;
    }
    if (RunNextTask()) {
      lastInput = scheduler_.Now();
      Notify();
      continue;
    }
    if (PaintPending() || FireDueTimer()) {
      Notify();
      continue;
    }
    const Millis idleEnd = lastInput + idleLimit_;
    if (scheduler_.Now() >= idleEnd) {
      Error("dialog " + std::to_string(templateId) + " was abandoned: nobody acted on it for " +
            std::to_string(idleLimit_) + " ms");
      dialog.EndDialog(-1);
      Record(DialogEvent::Kind::kAbandoned, dialog, -1);
      break;
    }
    Millis deadline = idleEnd;
    if (const std::optional<Millis> due = NextTimerDue()) deadline = std::min(deadline, *due);
    scheduler_.WaitUntil([this] { return poweredOff_ || !tasks_.empty(); }, &deadline);
  }
  Record(DialogEvent::Kind::kEnded, dialog, dialog.result_);
  stack_.pop_back();
  Notify();
  return dialog.result_;
}

}  // namespace fwu::sim
