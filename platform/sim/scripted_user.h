// A simulated user who follows a script of actions for each opening of a dialog template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_dialog.h"
#include "platform/sim/sim_user.h"

namespace fwu::sim {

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

}  // namespace fwu::sim
