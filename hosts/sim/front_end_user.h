// The user in front of ./run's simulated PC: follows the press list for the openings it names,
// and otherwise (also once a press list's steps are done and its dialog is still open) acts as
// the user kind says: auto walks the road that wants the update, terminal asks at each dialog.
// Every action is printed through the screen log before it is taken.
#pragma once

#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/sim/front_end_options.h"
#include "hosts/sim/screen_log.h"
#include "platform/sim/sim_dialog_host.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/sim_user.h"

namespace fwu::sim {

class FrontEndUser : public SimUser {
 public:
  // An auto user tries again after this long when its action changed nothing (a CANCEL refused
  // while the worker still writes).
  static constexpr Millis kRetryMs = 30'000;
  // Tries in one dialog, after which the auto user leaves it alone.
  static constexpr int kRetries = 20;

  // `echo`: print each line read, as the input is no terminal that shows it.
  FrontEndUser(ScreenLog& log, SimDialogHost& host, UserKind kind,
               const std::vector<PressScript>& presses, std::istream& in, bool echo);

  void DialogShown(SimDialog& dialog) override;
  // After each step of a modal loop: the user looks at the dialog on top again when what it
  // shows changed since the user last looked, and may act on it.
  void Consider();
  // Answers a message box: prints it and the button taken.
  int AnswerMessageBox(const MessageBoxCall& call);
  // Press list entries whose template did not open (often enough).
  std::vector<PressScript> Unused() const;

 private:
  struct Choice {
    std::string label;  // as printed: "presses \"Agree\""
    // Takes the action; false when it could not be taken. May set a note to print after it.
    std::function<bool(SimDialog&, std::string& note)> act;
    bool waits = false;  // "wait": nothing until the dialog changes
  };
  struct Seat {
    bool busy = false;      // a press list or an action is under way
    Picture considered;     // what the dialog showed when the user last looked
    std::string lastOffer;  // the terminal's choices last offered
    std::set<int> tried;    // list entries the auto user has looked at
    int retries = 0;        // tries that changed nothing
  };

  Seat& SeatOf(const SimDialog& dialog);
  void Prune();
  void RunScript(SimDialog& dialog, std::shared_ptr<const PressScript> script, size_t step);
  void Decide(SimDialog& dialog);
  void Take(SimDialog& dialog, const Choice& choice, const std::string& who);
  std::optional<Choice> AutoChoice(SimDialog& dialog, Seat& seat) const;
  // None: wait for the dialog to change.
  std::optional<Choice> AskTerminal(SimDialog& dialog, Seat& seat);
  // The action a press list or the terminal spells, in this dialog; none when it names nothing.
  std::optional<Choice> Resolve(const SimDialog& dialog, const std::string& spelled) const;
  bool ReadLine(std::string& line);

  ScreenLog& log_;
  SimDialogHost& host_;
  UserKind kind_;
  std::istream& in_;
  bool echo_;
  bool inputEnded_ = false;
  std::map<int, std::deque<PressScript>> presses_;
  std::map<const SimDialog*, Seat> seats_;
};

}  // namespace fwu::sim
