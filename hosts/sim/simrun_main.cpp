// Runs the program once on a simulated PC described by the command line, printing every message
// box as it is shown and, at the end, the state of the machine that matters.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/sim/sim_machine.h"

namespace {

using fwu::sim::SimMachineOptions;

constexpr int kExitBadOption = 2;

const char kUsage[] =
    "usage: ./run [options]\n"
    "  --os 98|me|nt4|2000|xp           system (default xp)\n"
    "  --lang en|ja                     ja: ANSI code page 932 (default en)\n"
    "  --power mains|battery|unknown    AC line status 1, 0 or 255 (default mains)\n"
    "  --drive LETTER:REVISION:HWCODE   an optical drive, repeatable, in order (default "
    "D:1016:iq);\n"
    "                                   on 98 and me at host adapter 0, target ids 0, 1, ...\n"
    "  --screen-saver on|off            screen saver active at start (default on)\n"
    "  --other-instance                 another instance already holds the single-instance mutex\n"
    "  --user auto|terminal             who answers the dialogs: auto wants the update;\n"
    "                                   default terminal when standard input is one, else auto\n"
    "  --help                           this text\n";

enum class User { kAuto, kTerminal };

struct FrontEndOptions {
  SimMachineOptions machine;
  User user = User::kAuto;
  bool help = false;
};

struct ParseResult {
  FrontEndOptions options;
  std::string error;
};

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result;
  FrontEndOptions& options = result.options;
  options.user = isatty(STDIN_FILENO) ? User::kTerminal : User::kAuto;
  bool drivesGiven = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const size_t equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    auto needValue = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      result.error = "option " + name + " needs a value";
      return std::nullopt;
    };
    auto bad = [&](const std::string& given) {
      result.error = "bad value for " + name + ": '" + given + "'";
      return result;
    };

    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--other-instance") {
      options.machine.otherInstance = true;
    } else if (name == "--os") {
      auto given = needValue();
      if (!given) return result;
      auto os = fwu::sim::ParseOsName(*given);
      if (!os) return bad(*given);
      options.machine.os = *os;
    } else if (name == "--lang") {
      auto given = needValue();
      if (!given) return result;
      if (*given == "en") {
        options.machine.codePage = 0;
      } else if (*given == "ja") {
        options.machine.codePage = 932;
      } else {
        return bad(*given);
      }
    } else if (name == "--power") {
      auto given = needValue();
      if (!given) return result;
      auto power = fwu::sim::ParsePowerName(*given);
      if (!power) return bad(*given);
      options.machine.power = *power;
    } else if (name == "--drive") {
      auto given = needValue();
      if (!given) return result;
      auto drive = fwu::sim::ParseDriveConfig(*given);
      if (!drive) {
        result.error = "bad value for --drive: '" + *given +
                       "' (expected LETTER:REVISION:HWCODE, for example D:1016:iq)";
        return result;
      }
      if (!drivesGiven) options.machine.drives.clear();
      drivesGiven = true;
      options.machine.drives.push_back(*drive);
    } else if (name == "--screen-saver") {
      auto given = needValue();
      if (!given) return result;
      if (*given != "on" && *given != "off") return bad(*given);
      options.machine.screenSaverActive = *given == "on";
    } else if (name == "--user") {
      auto given = needValue();
      if (!given) return result;
      if (*given == "auto") {
        options.user = User::kAuto;
      } else if (*given == "terminal") {
        options.user = User::kTerminal;
      } else {
        return bad(*given);
      }
    } else {
      result.error = "unknown option '" + args[i] + "'";
      return result;
    }
  }
  result.error = fwu::sim::ValidateOptions(options.machine);
  return result;
}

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

// Prints a text with its CR LF line breaks as lines, indented.
void PrintText(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      std::cout << "  | " << line << "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  std::cout << "  | " << line << "\n";
}

int Answer(const fwu::sim::MessageBoxCall& call, User user) {
  std::cout << "[message box] \"" << call.caption << "\"" << (call.owned ? " (owned)" : "") << "\n";
  PrintText(call.text);
  const std::vector<Button> buttons = ButtonsOf(call.type);
  if (user == User::kTerminal) {
    std::cout << "  buttons:";
    for (size_t i = 0; i < buttons.size(); ++i)
      std::cout << " [" << i + 1 << "] " << buttons[i].label;
    std::cout << "  (Enter: " << buttons[0].label << ") > " << std::flush;
    std::string reply;
    if (std::getline(std::cin, reply)) {
      for (size_t i = 0; i < buttons.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        if (reply == number || reply == buttons[i].label) {
          std::cout << "  -> " << buttons[i].label << "\n";
          return buttons[i].id;
        }
      }
    }
  }
  std::cout << "  -> " << buttons[0].label << "\n";
  return buttons[0].id;
}

void PrintMachine(fwu::sim::SimMachine& machine) {
  const SimMachineOptions& options = machine.Options();
  const fwu::OsVersionInfo version = fwu::sim::VersionOf(options.os);
  const bool nineX = fwu::sim::IsNineXFamily(options.os);
  std::cout << "simulated PC: " << fwu::sim::OsDisplayName(options.os) << " (version "
            << version.majorVersion << "." << version.minorVersion << ", " << (nineX ? "9x" : "NT")
            << " family), code page " << options.codePage << ", AC line status "
            << int{fwu::sim::PowerStatusOf(options.power).acLineStatus} << ", screen saver "
            << (options.screenSaverActive ? "on" : "off")
            << (options.otherInstance ? ", another instance running" : "") << "\n";
  for (size_t i = 0; i < machine.DriveCount(); ++i) {
    const fwu::sim::DriveIdentity& identity = machine.Drive(i).Identity();
    std::cout << "  drive ";
    if (nineX) {
      std::cout << "host adapter 0, target " << i;
    } else {
      std::cout << options.drives[i].letter;
    }
    std::cout << ": \"" << identity.vendor << identity.product << "\" revision "
              << identity.revision << ", hardware code " << identity.hardwareCode << "\n";
  }
  if (machine.DriveCount() == 0) std::cout << "  no optical drive\n";
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "fwu_simrun: " << parsed.error << "\n(--help lists the options)\n";
    return kExitBadOption;
  }
  if (parsed.options.help) {
    std::cout << kUsage;
    return 0;
  }

  fwu::sim::SimMachine machine(parsed.options.machine);
  const User user = parsed.options.user;
  machine.System().SetResponder(
      [user](const fwu::sim::MessageBoxCall& call) { return Answer(call, user); });
  PrintMachine(machine);
  std::cout << "program started\n";

  const fwu::ProgramRun run = machine.RunProgram();

  std::cout << "program ended: " << fwu::StartupOutcomeName(run.outcome) << "\n";
  if (run.outcome == fwu::StartupOutcome::kHandedOverToRoads)
    std::cout << "  a drive needs the update; the run stops at the hand-over to the update roads,"
                 " which are not built yet\n";
  std::cout << "  exit status " << run.exitStatus << "\n"
            << "  screen saver " << (machine.State().screenSaverActive ? "on" : "off") << "\n"
            << "  restart requested: " << (machine.RestartStatus().restartPending ? "yes" : "no")
            << "\n";
  for (size_t i = 0; i < machine.DriveCount(); ++i)
    std::cout << "  drive " << i << " revision " << machine.Drive(i).Identity().revision << "\n";
  return 0;
}
