#include "app/update_dialog_phase.h"

namespace fwu {

namespace {

constexpr uint8_t Bit(UpdateCommand command) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(command));
}

constexpr uint8_t kSelect = Bit(UpdateCommand::kSelectDrive);
constexpr uint8_t kStart = Bit(UpdateCommand::kStart);
constexpr uint8_t kCancel = Bit(UpdateCommand::kCancel);
constexpr uint8_t kAbout = Bit(UpdateCommand::kAbout);
constexpr uint8_t kClose = Bit(UpdateCommand::kClose);
constexpr uint8_t kPoll = Bit(UpdateCommand::kPoll);

struct PhaseRule {
  UpdatePhase phase;
  std::string_view name;
  uint8_t admits;
};

// CANCEL acts only where it is enabled. While a worker runs, the close request and (after the
// give-up) CANCEL only tell the user that the firmware is still being written. Under a notice
// only the notice's own buttons act: nothing here.
constexpr PhaseRule kPhaseRules[] = {
    {UpdatePhase::kChoosing, "choosing", kSelect | kStart | kCancel | kAbout | kClose},
    {UpdatePhase::kStarting, "starting", 0},
    {UpdatePhase::kUpdating, "updating", kClose | kPoll},
    {UpdatePhase::kWatching, "watching", kCancel | kClose | kPoll},
    {UpdatePhase::kFailed, "failed", kCancel | kAbout | kClose},
    {UpdatePhase::kEnding, "ending", 0},
    {UpdatePhase::kUnderCaution, "under the caution notice", 0},
    {UpdatePhase::kUnderClose, "under the close notice", 0},
    {UpdatePhase::kUnderCompletion, "under the completion notice", 0},
    {UpdatePhase::kUnderFailure, "under the failure notice", 0},
    {UpdatePhase::kUnderStillWriting, "under the still-writing notice", 0},
    {UpdatePhase::kUnderAbout, "under the About dialog", 0},
};

const PhaseRule* RuleOf(UpdatePhase phase) {
  for (const PhaseRule& rule : kPhaseRules)
    if (rule.phase == phase) return &rule;
  return nullptr;
}

}  // namespace

bool Admits(UpdatePhase phase, UpdateCommand command) {
  const PhaseRule* rule = RuleOf(phase);
  return rule != nullptr && (rule->admits & Bit(command)) != 0;
}

std::string_view NameOf(UpdatePhase phase) {
  const PhaseRule* rule = RuleOf(phase);
  return rule == nullptr ? std::string_view("?") : rule->name;
}

}  // namespace fwu
