#include "platform/sim/sim_dialog.h"

#include <algorithm>
#include <utility>

#include "platform/sim/sim_dialog_host.h"

namespace fwu::sim {

namespace {

constexpr int kIdOk = 1;
// What normal processing answers where the dialog does not: a session may end, a suspend may go
// ahead; everything else 0.
intptr_t DefaultAnswer(uint32_t message) {
  switch (message) {
    case win::kWmQueryEndSession:
    case win::kWmPowerBroadcast:
      return 1;
    default:
      return 0;
  }
}

uintptr_t CommandWParam(int id, int notifyCode) {
  return (static_cast<uintptr_t>(notifyCode & 0xFFFF) << 16) | static_cast<uintptr_t>(id & 0xFFFF);
}

}  // namespace

SimDialog::SimDialog(SimDialogHost& host, const dialogs::DialogTemplate& source,
                     DialogHandler& handler, SimDialog* owner, uint64_t serial)
    : host_(host),
      source_(source),
      handler_(handler),
      owner_(owner),
      serial_(serial),
      thread_(host.scheduler_.Current()),
      caption_(source.caption) {
  for (const dialogs::ControlTemplate& control : source.controls) {
    ControlState state;
    state.id = control.id;
    state.windowClass = control.windowClass;
    state.text = control.text;
    state.visible = control.Visible();
    state.enabled = control.Enabled();
    state.tabStop = control.TabStop();
    state.pushButton = control.IsPushButton();
    state.defaultButton = control.IsDefaultButton();
    controls_.push_back(std::move(state));
  }
  if (source.menuId != 0) {
    if (const dialogs::MenuTemplate* menu = host.resources_.FindMenu(source.menuId)) {
      for (const dialogs::MenuItem& item : menu->items) menu_[item.command] = item.text;
    } else {
      host.Error("dialog " + std::to_string(source.id) + ": menu " + std::to_string(source.menuId) +
                 " is not in the resources");
    }
  }
}

ControlState* SimDialog::Find(int id, const char* operation) {
  for (ControlState& control : controls_)
    if (control.id == id) return &control;
  host_.Error("dialog " + std::to_string(source_.id) + ": " + operation + " on control " +
              std::to_string(id) + ", which the template does not have");
  return nullptr;
}

const ControlState* SimDialog::Control(int id) const {
  for (const ControlState& control : controls_)
    if (control.id == id) return &control;
  return nullptr;
}

bool SimDialog::OnDialogThread(const char* operation) {
  if (host_.scheduler_.Current() == thread_) return true;
  host_.Error("dialog " + std::to_string(source_.id) + ": " + operation +
              " from a simulated thread other than the dialog's");
  return false;
}

bool SimDialog::OnTop() const {
  return host_.Top() == this;
}

bool SimDialog::TakesInput(const char* operation) {
  return OnDialogThread(operation) && OnTop() && !ending_;
}

int SimDialog::FocusId() const {
  return focus_ < 0 ? 0 : controls_[static_cast<size_t>(focus_)].id;
}

std::string SimDialog::MenuText(int commandId) const {
  auto it = menu_.find(commandId);
  return it == menu_.end() ? std::string() : it->second;
}

void SimDialog::SetWindowText(const std::string& text) {
  caption_ = text;
}

void SimDialog::SetItemText(int id, const std::string& text) {
  if (ControlState* control = Find(id, "SetItemText")) control->text = text;
}

std::string SimDialog::GetItemText(int id) {
  ControlState* control = Find(id, "GetItemText");
  if (control == nullptr) return {};
  // A drop-down list's text is its selected entry.
  if (control->windowClass == dialogs::kComboBoxClass) {
    if (control->selection < 0) return {};
    return control->items[static_cast<size_t>(control->selection)];
  }
  return control->text;
}

void SimDialog::DropFocusFrom(int id) {
  // A control that is disabled or hidden loses the focus, and no other control takes it.
  if (FocusId() == id) focus_ = -1;
}

void SimDialog::EnableItem(int id, bool enable) {
  ControlState* control = Find(id, "EnableItem");
  if (control == nullptr) return;
  control->enabled = enable;
  if (!enable) DropFocusFrom(id);
}

void SimDialog::ShowItem(int id, bool show) {
  ControlState* control = Find(id, "ShowItem");
  if (control == nullptr) return;
  control->visible = show;
  if (!show) DropFocusFrom(id);
}

void SimDialog::SetMenuItemText(int commandId, const std::string& text) {
  auto it = menu_.find(commandId);
  if (it == menu_.end()) {
    host_.Error("dialog " + std::to_string(source_.id) + ": no menu command " +
                std::to_string(commandId));
    return;
  }
  it->second = text;
}

void SimDialog::ListReset(int id) {
  ControlState* control = Find(id, "ListReset");
  if (control == nullptr) return;
  control->items.clear();
  control->selection = -1;
}

int SimDialog::ListAddString(int id, const std::string& text) {
  ControlState* control = Find(id, "ListAddString");
  if (control == nullptr || control->windowClass != dialogs::kComboBoxClass) return -1;
  control->items.push_back(text);
  return static_cast<int>(control->items.size()) - 1;
}

int SimDialog::ListGetSelection(int id) {
  ControlState* control = Find(id, "ListGetSelection");
  return control == nullptr ? -1 : control->selection;
}

void SimDialog::ListSetSelection(int id, int index) {
  ControlState* control = Find(id, "ListSetSelection");
  if (control == nullptr) return;
  // An index outside the list leaves it without a selection.
  const bool inside = index >= 0 && static_cast<size_t>(index) < control->items.size();
  control->selection = inside ? index : -1;
}

void SimDialog::ProgressSetRange(int id, int low, int high) {
  ControlState* control = Find(id, "ProgressSetRange");
  if (control == nullptr) return;
  control->rangeLow = low;
  control->rangeHigh = high;
  control->position = std::clamp(control->position, low, std::max(low, high));
}

void SimDialog::ProgressSetPosition(int id, int position) {
  ControlState* control = Find(id, "ProgressSetPosition");
  if (control == nullptr) return;
  control->position =
      std::clamp(position, control->rangeLow, std::max(control->rangeLow, control->rangeHigh));
}

bool SimDialog::SetTimer(uint32_t timerId, uint32_t milliseconds) {
  if (host_.TakeTimerFailure()) return false;
  const Millis period = std::max<Millis>(milliseconds, 1);
  timers_[timerId] = Timer{static_cast<uint32_t>(period), host_.scheduler_.Now() + period};
  return true;
}

void SimDialog::KillTimer(uint32_t timerId) {
  timers_.erase(timerId);
}

int SimDialog::MessageBox(const std::string& text, const std::string& caption, uint32_t type) {
  const int pressed = host_.system_.OwnedMessageBox(text, caption, type);
  host_.Record(DialogEvent::Kind::kMessageBox, *this, pressed, text);
  return pressed;
}

void SimDialog::EndDialog(int result) {
  ending_ = true;
  result_ = result;
}

void SimDialog::Repaint() {
  // A window not shown yet, or hidden as it ends, paints nothing; the first paint follows the
  // initialisation.
  if (!visible_ || ending_) return;
  Paint();
}

void SimDialog::SetWaitCursor(bool on) {
  cursor_ = on ? Cursor::kWait : Cursor::kArrow;
}

void SimDialog::Paint() {
  paintPending_ = false;
  Dispatch(wm::kPaint, 0, 0);
}

MessageAnswer SimDialog::Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t filtered = 0;
  if (handler_.PreFilterMessage(*this, message, wParam, lParam, filtered)) return {filtered, true};
  MessageAnswer answer{DefaultAnswer(message), false};
  switch (message) {
    case wm::kInitDialog:
      handler_.OnInitDialog(*this);
      break;
    case wm::kCommand: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      const int notifyCode = static_cast<int>((wParam >> 16) & 0xFFFF);
      if (id == wm::kIdCancel) {
        handler_.OnCancel(*this);
      } else {
        handler_.OnCommand(*this, id, notifyCode);
      }
      break;
    }
    case wm::kTimer:
      handler_.OnTimer(*this, static_cast<uint32_t>(wParam));
      break;
    case wm::kClose: {
      handler_.OnClose(*this);
      // Default processing: the cancel command, when control 2 is missing or enabled.
      const ControlState* cancel = Control(wm::kIdCancel);
      if (cancel == nullptr || cancel->enabled)
        PostMessage(wm::kCommand, CommandWParam(wm::kIdCancel, wm::kBnClicked), 0);
      break;
    }
    case wm::kSysCommand:
      // The default processing of SC_CLOSE (the close box, Alt+F4, or another program) is the
      // close request, whether or not the window shows a close box.
      if ((wParam & 0xFFF0) == wm::kScClose) return Dispatch(wm::kClose, 0, 0);
      break;
    case wm::kPaint:
      ++paints_;
      handler_.OnPaint(*this);
      break;
    case wm::kSetCursor:
      if (!handler_.OnSetCursor(*this)) cursor_ = Cursor::kArrow;
      answer.result = 1;
      break;
    default:
      break;
  }
  return answer;
}

void SimDialog::Command(int id, int notifyCode) {
  Dispatch(wm::kCommand, CommandWParam(id, notifyCode), 0);
}

bool SimDialog::CanTakeFocus(const ControlState& control) const {
  return control.visible && control.enabled && control.tabStop;
}

void SimDialog::Initialise() {
  Dispatch(wm::kInitDialog, 0, 0);
  // The focus goes to the first visible, enabled tab stop in template order.
  focus_ = -1;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (CanTakeFocus(controls_[i])) {
      focus_ = static_cast<int>(i);
      break;
    }
  }
  visible_ = true;
  paintPending_ = true;
}

bool SimDialog::Click(int id) {
  if (!TakesInput("Click")) return false;
  const ControlState* control = Control(id);
  if (control == nullptr || control->windowClass != dialogs::kButtonClass || !control->visible ||
      !control->enabled)
    return false;
  if (control->pushButton) focus_ = static_cast<int>(control - controls_.data());
  Command(id, wm::kBnClicked);
  return true;
}

bool SimDialog::PressEnter() {
  if (!TakesInput("PressEnter")) return false;
  // The push button with the focus, else the template's default button, else IDOK.
  int target = kIdOk;
  const ControlState* focused = focus_ < 0 ? nullptr : &controls_[static_cast<size_t>(focus_)];
  if (focused != nullptr && focused->pushButton) {
    target = focused->id;
  } else {
    for (const ControlState& control : controls_) {
      if (control.defaultButton) {
        target = control.id;
        break;
      }
    }
  }
  const ControlState* button = Control(target);
  if (button != nullptr ? !button->enabled : target != kIdOk) return false;
  Command(target, wm::kBnClicked);
  return true;
}

bool SimDialog::PressEscape() {
  if (!TakesInput("PressEscape")) return false;
  // While control 2 exists and is disabled, Esc is no cancel command: the dialog manager beeps.
  const ControlState* cancel = Control(wm::kIdCancel);
  if (cancel != nullptr && !cancel->enabled) {
    host_.system_.MessageBeep(0);
    return false;
  }
  Command(wm::kIdCancel, wm::kBnClicked);
  return true;
}

bool SimDialog::PressTab(bool backwards) {
  if (!TakesInput("PressTab")) return false;
  const int count = static_cast<int>(controls_.size());
  if (count == 0) return false;
  int at = focus_;
  for (int step = 0; step < count; ++step) {
    if (at < 0) {
      at = backwards ? count - 1 : 0;
    } else {
      at = (at + (backwards ? count - 1 : 1)) % count;
    }
    if (CanTakeFocus(controls_[static_cast<size_t>(at)])) {
      focus_ = at;
      return true;
    }
  }
  return false;
}

bool SimDialog::ClickCloseBox() {
  if (!TakesInput("ClickCloseBox") || !source_.HasSystemMenu()) return false;
  Dispatch(wm::kClose, 0, 0);
  return true;
}

bool SimDialog::SelectListItem(int listId, int index) {
  if (!TakesInput("SelectListItem")) return false;
  ControlState* control = nullptr;
  for (ControlState& candidate : controls_)
    if (candidate.id == listId) control = &candidate;
  if (control == nullptr || control->windowClass != dialogs::kComboBoxClass || !control->visible ||
      !control->enabled || index < 0 || static_cast<size_t>(index) >= control->items.size())
    return false;
  control->selection = index;
  focus_ = static_cast<int>(control - controls_.data());
  Command(listId, wm::kCbnSelChange);
  return true;
}

bool SimDialog::ChooseMenuCommand(int commandId) {
  if (!TakesInput("ChooseMenuCommand") || menu_.count(commandId) == 0) return false;
  Command(commandId, 0);
  return true;
}

bool SimDialog::SetMinimized(bool minimized) {
  if (!OnDialogThread("SetMinimized") || ending_) return false;
  minimized_ = minimized;
  Paint();
  return true;
}

bool SimDialog::MoveMouse() {
  if (!OnDialogThread("MoveMouse") || ending_) return false;
  Dispatch(wm::kSetCursor, 0, 0);
  return true;
}

MessageAnswer SimDialog::SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!OnDialogThread("SendMessage")) return {};
  return Dispatch(message, wParam, lParam);
}

void SimDialog::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  host_.Post(serial_, [message, wParam, lParam](SimDialog& dialog) {
    dialog.Dispatch(message, wParam, lParam);
  });
}

void SimDialog::After(Millis delay, std::function<void(SimDialog&)> action) {
  host_.ScheduleTask(host_.scheduler_.Now() + delay, serial_, std::move(action));
}

}  // namespace fwu::sim
