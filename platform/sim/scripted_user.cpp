#include "platform/sim/scripted_user.h"

#include <utility>

namespace fwu::sim {

ScriptedUser& ScriptedUser::On(int templateId, std::vector<Step> steps) {
  scripts_[templateId].push_back(std::move(steps));
  return *this;
}

ScriptedUser& ScriptedUser::OnEvery(int templateId, std::vector<Step> steps) {
  everyTime_[templateId] = std::move(steps);
  return *this;
}

void ScriptedUser::DialogShown(SimDialog& dialog) {
  std::shared_ptr<const std::vector<Step>> steps;
  if (auto it = scripts_.find(dialog.TemplateId()); it != scripts_.end() && !it->second.empty()) {
    steps = std::make_shared<const std::vector<Step>>(std::move(it->second.front()));
    it->second.pop_front();
  } else if (auto every = everyTime_.find(dialog.TemplateId()); every != everyTime_.end()) {
    steps = std::make_shared<const std::vector<Step>>(every->second);
  } else {
    unscripted_.push_back(dialog.TemplateId());
    return;
  }
  RunFrom(dialog, std::move(steps), 0);
}

void ScriptedUser::RunFrom(SimDialog& dialog, std::shared_ptr<const std::vector<Step>> steps,
                           size_t next) {
  if (next >= steps->size()) return;
  const Millis delay = (*steps)[next].delay;
  dialog.After(delay, [this, steps, next](SimDialog& target) {
    if (!(*steps)[next].action(target))
      refused_.push_back("template " + std::to_string(target.TemplateId()) + " step " +
                         std::to_string(next + 1));
    if (!target.Ending()) RunFrom(target, steps, next + 1);
  });
}

ScriptedUser::Action ScriptedUser::Click(int id) {
  return [id](SimDialog& dialog) { return dialog.Click(id); };
}
ScriptedUser::Action ScriptedUser::Enter() {
  return [](SimDialog& dialog) { return dialog.PressEnter(); };
}
ScriptedUser::Action ScriptedUser::Escape() {
  return [](SimDialog& dialog) { return dialog.PressEscape(); };
}
ScriptedUser::Action ScriptedUser::Tab() {
  return [](SimDialog& dialog) { return dialog.PressTab(); };
}
ScriptedUser::Action ScriptedUser::CloseBox() {
  return [](SimDialog& dialog) { return dialog.ClickCloseBox(); };
}
ScriptedUser::Action ScriptedUser::Select(int listId, int index) {
  return [listId, index](SimDialog& dialog) { return dialog.SelectListItem(listId, index); };
}
ScriptedUser::Action ScriptedUser::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return [message, wParam, lParam](SimDialog& dialog) {
    dialog.SendMessage(message, wParam, lParam);
    return true;
  };
}

}  // namespace fwu::sim
