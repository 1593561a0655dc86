// The command line of ./run's front-end: the simulated PC to build, who answers its dialogs, what
// a scripted user presses in which dialog, and the faults a road needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/sim/sim_machine.h"
#include "platform/sim/drive_fault_spec.h"

namespace fwu::sim {

// Who answers the dialogs a press list leaves to them: a user who wants the update, or the person
// at the terminal.
enum class UserKind { kAuto, kTerminal };

// One step a scripted user takes in a dialog: `action` as spelled on the command line (a button's
// label or "#id", a key, a request; PressActionHelp lists them), `delay` after the previous step
// (the first: after the dialog is shown).
struct PressStep {
  Millis delay = 0;
  std::string action;
};

// The steps for one opening of a template: each --press names the next opening of its template.
struct PressScript {
  int templateId = 0;
  std::vector<PressStep> steps;
};

// The drive fails one command: the `occurrence`-th command with this operation code it receives,
// counted over all runs, ends as the fault's kind says (without one: CHECK CONDITION, hardware
// error); the drive is given in the order of --drive. The same text form as the boundary drive's.
using DriveFaultOption = DriveFaultSpec;

struct FrontEndOptions {
  SimMachineOptions machine;
  UserKind user = UserKind::kAuto;
  std::vector<PressScript> presses;
  std::vector<DriveFaultOption> driveFaults;
  bool help = false;
  // The terminal user's replies are printed: standard input is no terminal that shows them.
  bool echoInput = false;
};

struct FrontEndParse {
  FrontEndOptions options;
  std::string error;  // empty when the command line was read
  std::string usage;  // the help text
};

// `stdinIsTerminal` gives --user its default (terminal when it is one, else auto).
FrontEndParse ParseFrontEndOptions(const std::vector<std::string>& args, bool stdinIsTerminal);

// "TEMPLATE:STEP[,STEP...]", a STEP being ACTION[@DELAY] with DELAY in ms, s (the default) or m,
// for example "102:Update Start,CANCEL@200s". Empty error on success.
std::optional<PressScript> ParsePressScript(std::string_view text, std::string& error);
// "DRIVE:COMMAND:N[:KIND]", for example "0:SEND_DIAGNOSTIC:4" or "0:INQUIRY:2:busy"; COMMAND by
// name or as 0x1D (platform/sim/drive_fault_spec.h).
std::optional<DriveFaultOption> ParseDriveFault(std::string_view text, std::string& error);

// The name of an operation code the front-end knows ("SEND_DIAGNOSTIC"), else its hex form.
std::string CommandName(uint8_t opcode);

// A label or keyword as the press list compares it: lower case, without blanks, '-' or '_'.
std::string NormalizedAction(std::string_view action);

// What a press step's action names.
struct PressTarget {
  enum class Kind {
    kLabel,     // the button (or menu item) with this label, as normalized
    kControl,   // "#1006": the button with this id
    kSelect,    // "select 1": that entry of the dialog's drop-down list (from 0)
    kEnter,     // the Enter key
    kEscape,    // the Esc key
    kTab,       // the Tab key
    kClose,     // a close request: the close box, or WM_CLOSE where there is none
    kShutdown,  // Windows asks whether the session may end (WM_QUERYENDSESSION)
    kSuspend,   // Windows asks whether it may suspend (WM_POWERBROADCAST, PBT_APMQUERYSUSPEND)
    kWait,      // nothing
  };
  Kind kind = Kind::kLabel;
  std::string label;
  int number = 0;  // the id or the entry
};
std::optional<PressTarget> ParsePressAction(std::string_view action);
// The lines of the help text that list the actions.
extern const char kPressActionHelp[];

}  // namespace fwu::sim
