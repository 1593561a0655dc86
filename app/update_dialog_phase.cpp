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
  uint8_t admits;
};

// CANCEL acts only where it is enabled. While a worker runs, the close request and (after the
// give-up) CANCEL only tell the user that the firmware is still being written. Under a notice
// only the notice's own buttons act: nothing here.
constexpr PhaseRule kPhaseRules[] = {
    {UpdatePhase::kChoosing, kSelect | kStart | kCancel | kAbout | kClose},
    {UpdatePhase::kStarting, 0},
    {UpdatePhase::kUpdating, kClose | kPoll},
    {UpdatePhase::kWatching, kCancel | kClose | kPoll},
    {UpdatePhase::kFailed, kCancel | kAbout | kClose},
    {UpdatePhase::kEnding, 0},
    {UpdatePhase::kUnderCaution, 0},
    {UpdatePhase::kUnderClose, 0},
    {UpdatePhase::kUnderCompletion, 0},
    {UpdatePhase::kUnderFailure, 0},
    {UpdatePhase::kUnderStillWriting, 0},
    {UpdatePhase::kUnderAbout, 0},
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

}  // namespace fwu
