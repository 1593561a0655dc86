#include "hosts/sim/front_end_user.h"

#include <charconv>
#include <iostream>
#include <set>

#include "platform/dialog_host.h"
#include "platform/sim/dialog_templates.h"
#include "resources/resource.h"

namespace fwu::sim {

namespace {

struct Button {
  int id;
  const char* label;
};

// The buttons of a message box type, the first being the one a user who wants the update takes.
std::vector<Button> ButtonsOf(uint32_t type) {
  switch (type & 0xF) {
    case 1:
      return {{1, "OK"}, {2, "Cancel"}};
    case 2:
      return {{4, "Retry"}, {3, "Abort"}, {5, "Ignore"}};
    case 3:
      return {{6, "Yes"}, {7, "No"}, {2, "Cancel"}};
    case 4:
      return {{6, "Yes"}, {7, "No"}};
    case 5:
      return {{4, "Retry"}, {2, "Cancel"}};
    default:
      return {{1, "OK"}};
  }
}

bool Usable(const ControlState* control) {
  return control != nullptr && control->visible && control->enabled;
}

// A choice number typed at the terminal: 1 to count, else 0.
size_t ChoiceNumber(const std::string& reply, size_t count) {
  size_t number = 0;
  const auto [end, error] = std::from_chars(reply.data(), reply.data() + reply.size(), number);
  if (error != std::errc() || end != reply.data() + reply.size() || number > count) return 0;
  return number;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The dialog's drop-down list, if it has one.
const ControlState* ListOf(const SimDialog& dialog) {
  for (const ControlState& control : dialog.Controls())
    if (control.windowClass == dialogs::kComboBoxClass) return &control;
  return nullptr;
}

// Clicking a button, by its current label.
std::function<bool(SimDialog&, std::string&)> ClickOn(int id) {
  return [id](SimDialog& dialog, std::string&) { return dialog.Click(id); };
}

}  // namespace

FrontEndUser::FrontEndUser(ScreenLog& log, SimDialogHost& host, UserKind kind,
                           const std::vector<PressScript>& presses, std::istream& in, bool echo)
    : log_(log), host_(host), kind_(kind), in_(in), echo_(echo) {
  for (const PressScript& script : presses) presses_[script.templateId].push_back(script);
}

std::vector<PressScript> FrontEndUser::Unused() const {
  std::vector<PressScript> unused;
  for (const auto& [id, scripts] : presses_)
    unused.insert(unused.end(), scripts.begin(), scripts.end());
  return unused;
}

FrontEndUser::Seat& FrontEndUser::SeatOf(const SimDialog& dialog) {
  return seats_[&dialog];
}

void FrontEndUser::Prune() {
  const std::vector<SimDialog*>& open = host_.OpenDialogs();
  const std::set<const SimDialog*> alive(open.begin(), open.end());
  for (auto it = seats_.begin(); it != seats_.end();)
    it = alive.count(it->first) != 0 ? std::next(it) : seats_.erase(it);
}

void FrontEndUser::DialogShown(SimDialog& dialog) {
  Prune();
  log_.Observe();
  Seat& seat = SeatOf(dialog);
  seat = Seat{};
  auto scripts = presses_.find(dialog.TemplateId());
  if (scripts != presses_.end() && !scripts->second.empty()) {
    auto script = std::make_shared<const PressScript>(std::move(scripts->second.front()));
    scripts->second.pop_front();
    if (scripts->second.empty()) presses_.erase(scripts);
    seat.busy = true;
    RunScript(dialog, std::move(script), 0);
    return;
  }
  Decide(dialog);
}

void FrontEndUser::RunScript(SimDialog& dialog, std::shared_ptr<const PressScript> script,
                             size_t step) {
  dialog.After(script->steps[step].delay, [this, script, step](SimDialog& target) {
    const std::string& spelled = script->steps[step].action;
    const std::optional<Choice> choice = Resolve(target, spelled);
    if (choice) {
      Take(target, *choice, "the press list");
    } else {
      log_.Line(DialogTitle(target.TemplateId()) + ": the press list's " + Quoted(spelled) +
                " names nothing the dialog shows; skipped");
    }
    if (target.Ending()) return;
    if (step + 1 < script->steps.size()) {
      RunScript(target, script, step + 1);
      return;
    }
    // The press list is done with this dialog; whoever answers the rest takes over.
    SeatOf(target).busy = false;
    Decide(target);
  });
}

void FrontEndUser::Consider() {
  Prune();
  SimDialog* top = host_.Top();
  if (top == nullptr || top->Ending() || top->Paints() == 0) return;
  auto it = seats_.find(top);
  if (it == seats_.end() || it->second.busy) return;
  if (DrawDialog(*top) == it->second.considered) return;
  Decide(*top);
}

void FrontEndUser::Decide(SimDialog& dialog) {
  Seat& seat = SeatOf(dialog);
  if (seat.busy || dialog.Ending()) return;
  seat.considered = DrawDialog(dialog);
  const bool asks = kind_ == UserKind::kTerminal && !inputEnded_;
  const std::optional<Choice> choice = asks ? AskTerminal(dialog, seat) : AutoChoice(dialog, seat);
  if (!choice) return;
  // Typed at the terminal, unless its input ended while it asked.
  const bool typed = asks && !inputEnded_;
  seat.busy = true;
  dialog.After(0, [this, choice = *choice, typed](SimDialog& target) {
    SeatOf(target).busy = false;
    Take(target, choice, typed ? "the user" : "the user (auto)");
    if (target.Ending() || choice.waits) return;
    Seat& after = SeatOf(target);
    if (DrawDialog(target) != after.considered) return;  // the next look decides
    // Nothing changed: the terminal asks again; the auto user tries again a little later.
    if (kind_ == UserKind::kTerminal && !inputEnded_) {
      after.lastOffer.clear();
      Decide(target);
      return;
    }
    if (++after.retries > kRetries) {
      log_.Note("(the auto user gives up on this dialog)");
      return;
    }
    after.busy = true;
    target.After(kRetryMs, [this](SimDialog& again) {
      SeatOf(again).busy = false;
      Decide(again);
    });
  });
}

void FrontEndUser::Take(SimDialog& dialog, const Choice& choice, const std::string& who) {
  log_.Line(DialogTitle(dialog.TemplateId()) + ": " + who + " " + choice.label);
  std::string note;
  const bool taken = choice.act(dialog, note);
  if (!note.empty()) log_.Note(note);
  if (!taken) log_.Note("the dialog does not take it");
}

std::optional<FrontEndUser::Choice> FrontEndUser::AutoChoice(SimDialog& dialog, Seat& seat) const {
  if (dialog.TemplateId() == IDD_UPDATE) {
    // Update Start when the selected drive needs the update; else another drive; else CANCEL,
    // which is also the way out after a failure. While the update runs, wait.
    const ControlState* start = dialog.Control(IDC_UPDATE_START);
    if (Usable(start)) return Choice{"presses " + Quoted(start->text), ClickOn(IDC_UPDATE_START)};
    const ControlState* list = dialog.Control(IDC_DRIVE_LIST);
    if (Usable(list)) {
      seat.tried.insert(list->selection);
      for (int entry = 0; entry < static_cast<int>(list->items.size()); ++entry) {
        if (seat.tried.count(entry) != 0) continue;
        return Choice{"selects entry " + std::to_string(entry) + " of the list",
                      [entry](SimDialog& target, std::string&) {
                        return target.SelectListItem(IDC_DRIVE_LIST, entry);
                      }};
      }
    }
    const ControlState* cancel = dialog.Control(IDC_UPDATE_CANCEL);
    if (Usable(cancel))
      return Choice{"presses " + Quoted(cancel->text), ClickOn(IDC_UPDATE_CANCEL)};
    return std::nullopt;
  }
  // Agree, OK: button 1 wherever it can be pressed, else the Enter key.
  const ControlState* ok = dialog.Control(win::kIdOk);
  if (Usable(ok)) return Choice{"presses " + Quoted(ok->text), ClickOn(win::kIdOk)};
  return Choice{"presses Enter",
                [](SimDialog& target, std::string&) { return target.PressEnter(); }};
}

std::optional<FrontEndUser::Choice> FrontEndUser::Resolve(const SimDialog& dialog,
                                                          const std::string& spelled) const {
  const std::optional<PressTarget> target = ParsePressAction(spelled);
  if (!target) return std::nullopt;
  using Kind = PressTarget::Kind;
  switch (target->kind) {
    case Kind::kLabel: {
      const std::vector<ControlState>& controls = dialog.Controls();
      const dialogs::DialogTemplate& source = dialog.Template();
      for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].windowClass != dialogs::kButtonClass) continue;
        const bool named = NormalizedAction(controls[i].text) == target->label ||
                           (i < source.controls.size() &&
                            NormalizedAction(source.controls[i].text) == target->label);
        if (named) return Choice{"presses " + Quoted(controls[i].text), ClickOn(controls[i].id)};
      }
      if (source.menuId != 0) {
        if (const dialogs::MenuTemplate* menu =
                dialogs::ProgramResources().FindMenu(source.menuId)) {
          for (const dialogs::MenuItem& item : menu->items) {
            const std::string shown = dialog.MenuText(item.command);
            if (NormalizedAction(item.text) != target->label &&
                NormalizedAction(shown) != target->label)
              continue;
            const int command = item.command;
            return Choice{
                "chooses the menu item " + Quoted(shown),
                [command](SimDialog& on, std::string&) { return on.ChooseMenuCommand(command); }};
          }
        }
      }
      return std::nullopt;
    }
    case Kind::kControl: {
      const ControlState* control = dialog.Control(target->number);
      if (control == nullptr) return std::nullopt;
      return Choice{"presses " + (control->text.empty() ? "#" + std::to_string(control->id)
                                                        : Quoted(control->text)),
                    ClickOn(control->id)};
    }
    case Kind::kSelect: {
      const ControlState* list = ListOf(dialog);
      if (list == nullptr) return std::nullopt;
      const int id = list->id;
      const int entry = target->number;
      return Choice{
          "selects entry " + std::to_string(entry) + " of the list",
          [id, entry](SimDialog& on, std::string&) { return on.SelectListItem(id, entry); }};
    }
    case Kind::kEnter:
      return Choice{"presses Enter", [](SimDialog& on, std::string&) { return on.PressEnter(); }};
    case Kind::kEscape:
      return Choice{"presses Esc", [](SimDialog& on, std::string&) { return on.PressEscape(); }};
    case Kind::kTab:
      return Choice{"presses Tab", [](SimDialog& on, std::string&) { return on.PressTab(); }};
    case Kind::kClose:
      if (dialog.Template().HasSystemMenu())
        return Choice{"clicks the close box",
                      [](SimDialog& on, std::string&) { return on.ClickCloseBox(); }};
      return Choice{"asks the window to close (WM_CLOSE; it has no close box)",
                    [](SimDialog& on, std::string&) {
                      on.SendClose();
                      return true;
                    }};
    case Kind::kShutdown:
      return Choice{"shuts Windows down: may the session end? (WM_QUERYENDSESSION)",
                    [](SimDialog& on, std::string& note) {
                      const MessageAnswer answer = on.SendMessage(win::kWmQueryEndSession, 0, 0);
                      note = answer.result == 0 ? "answer 0: the session may not end"
                                                : "answer " + std::to_string(answer.result) +
                                                      ": the session may end (the simulated "
                                                      "PC does not end it)";
                      return true;
                    }};
    case Kind::kSuspend:
      return Choice{"suspends: may the machine suspend? (WM_POWERBROADCAST, PBT_APMQUERYSUSPEND)",
                    [](SimDialog& on, std::string& note) {
                      const MessageAnswer answer =
                          on.SendMessage(win::kWmPowerBroadcast, win::kPbtApmQuerySuspend, 0);
                      note = answer.result == win::kBroadcastQueryDeny
                                 ? "answer BROADCAST_QUERY_DENY: the machine may not suspend"
                                 : "answer " + std::to_string(answer.result) +
                                       ": the machine may suspend (the simulated PC does not)";
                      return true;
                    }};
    case Kind::kWait:
      return Choice{"waits", [](SimDialog&, std::string&) { return true; }, true};
  }
  return std::nullopt;
}

bool FrontEndUser::ReadLine(std::string& line) {
  if (inputEnded_ || !std::getline(in_, line)) {
    if (!inputEnded_) log_.Out() << "\n";
    if (!inputEnded_) log_.Note("(standard input ended: the auto user goes on)");
    inputEnded_ = true;
    return false;
  }
  // A terminal shows what was typed; a file or pipe does not.
  if (echo_) log_.Out() << line << "\n";
  return true;
}

std::optional<FrontEndUser::Choice> FrontEndUser::AskTerminal(SimDialog& dialog, Seat& seat) {
  // The buttons that can be pressed, numbered; the list's entries when there is a choice.
  std::vector<const ControlState*> buttons;
  for (const ControlState& control : dialog.Controls())
    if (control.pushButton && Usable(&control)) buttons.push_back(&control);
  const ControlState* list = ListOf(dialog);
  const bool listChoice = Usable(list) && list->items.size() > 1;
  // With nothing to press (the update running), the user waits.
  if (buttons.empty() && !listChoice) return std::nullopt;

  std::string offer;
  for (size_t i = 0; i < buttons.size(); ++i)
    offer += "[" + std::to_string(i + 1) + "] " + buttons[i]->text + "  ";
  if (listChoice) offer += "select 0.." + std::to_string(list->items.size() - 1) + "  ";
  if (dialog.Template().menuId != 0) {
    if (const dialogs::MenuTemplate* menu =
            dialogs::ProgramResources().FindMenu(dialog.Template().menuId)) {
      for (const dialogs::MenuItem& item : menu->items)
        offer += NormalizedAction(item.text) + " (menu)  ";
    }
  }
  offer += "enter esc tab close shutdown suspend wait";
  if (offer == seat.lastOffer) return std::nullopt;
  seat.lastOffer = offer;

  const std::optional<Choice> fallback = AutoChoice(dialog, seat);
  while (true) {
    log_.Note("choices: " + offer +
              (fallback ? "  (empty line: " + fallback->label + ")" : std::string()));
    log_.Out() << "      > " << std::flush;
    std::string reply;
    if (!ReadLine(reply)) return fallback;
    while (!reply.empty() && (reply.back() == ' ' || reply.back() == '\r')) reply.pop_back();
    if (reply.empty()) {
      if (fallback) return fallback;
      continue;
    }
    if (const size_t number = ChoiceNumber(reply, buttons.size()); number != 0) {
      const ControlState& button = *buttons[number - 1];
      return Choice{"presses " + Quoted(button.text), ClickOn(button.id)};
    }
    if (std::optional<Choice> choice = Resolve(dialog, reply)) return choice;
    log_.Note("no such choice: " + reply);
  }
}

int FrontEndUser::AnswerMessageBox(const MessageBoxCall& call) {
  log_.Observe();
  const SimDialog* owner = call.owned ? host_.Top() : nullptr;
  log_.Line("message box" +
            (owner != nullptr ? " of " + DialogTitle(owner->TemplateId()) : std::string()));
  const std::vector<Button> buttons = ButtonsOf(call.type);
  std::vector<std::string> labels;
  for (const Button& button : buttons) labels.push_back(button.label);
  log_.Draw(DrawMessageBox(call.caption, call.text, labels));
  size_t taken = 0;
  bool typed = false;
  if (kind_ == UserKind::kTerminal && !inputEnded_ && buttons.size() > 1) {
    std::string offer;
    for (size_t i = 0; i < buttons.size(); ++i)
      offer += "[" + std::to_string(i + 1) + "] " + buttons[i].label + "  ";
    while (true) {
      log_.Note("choices: " + offer + "(empty line: " + buttons[0].label + ")");
      log_.Out() << "      > " << std::flush;
      std::string reply;
      if (!ReadLine(reply) || reply.empty()) break;
      if (const size_t number = ChoiceNumber(reply, buttons.size()); number != 0) {
        taken = number - 1;
        typed = true;
        break;
      }
      log_.Note("no such choice: " + reply);
    }
  }
  log_.Note(std::string(typed ? "the user" : "the user (auto)") + " presses " +
            Quoted(buttons[taken].label));
  return buttons[taken].id;
}

}  // namespace fwu::sim
