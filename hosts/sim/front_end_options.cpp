#include "hosts/sim/front_end_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "platform/sim/dialog_templates.h"

namespace fwu::sim {

namespace {

struct KeywordRecord {
  const char* name;  // normalized
  PressTarget::Kind kind;
};

constexpr std::array kKeywords{
    KeywordRecord{"enter", PressTarget::Kind::kEnter},
    KeywordRecord{"esc", PressTarget::Kind::kEscape},
    KeywordRecord{"escape", PressTarget::Kind::kEscape},
    KeywordRecord{"tab", PressTarget::Kind::kTab},
    KeywordRecord{"close", PressTarget::Kind::kClose},
    KeywordRecord{"shutdown", PressTarget::Kind::kShutdown},
    KeywordRecord{"suspend", PressTarget::Kind::kSuspend},
    KeywordRecord{"wait", PressTarget::Kind::kWait},
};

// A press step waits at most a day of virtual time.
constexpr Millis kLongestDelay = 24ull * 3600 * 1000;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::optional<int> Number(std::string_view text, int base = 10) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<Millis> ParseDelay(std::string_view text) {
  Millis unit = 1000;
  if (text.ends_with("ms")) {
    unit = 1;
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
  } else if (text.ends_with("m")) {
    unit = 60'000;
    text.remove_suffix(1);
  }
  const std::optional<int> count = Number(text);
  if (!count || *count < 0) return std::nullopt;
  const Millis delay = static_cast<Millis>(*count) * unit;
  if (delay > kLongestDelay) return std::nullopt;
  return delay;
}

// Whether the template has a push button or menu item with this normalized label, or a control
// with this id.
bool TemplateNames(const dialogs::DialogTemplate& source, const PressTarget& target) {
  if (target.kind == PressTarget::Kind::kControl) return source.Find(target.number) != nullptr;
  if (target.kind != PressTarget::Kind::kLabel) return true;
  for (const dialogs::ControlTemplate& control : source.controls)
    if (control.windowClass == dialogs::kButtonClass &&
        NormalizedAction(control.text) == target.label)
      return true;
  if (source.menuId != 0) {
    if (const dialogs::MenuTemplate* menu = dialogs::ProgramResources().FindMenu(source.menuId)) {
      for (const dialogs::MenuItem& item : menu->items)
        if (NormalizedAction(item.text) == target.label) return true;
    }
  }
  return false;
}

// A CLI11 check that runs one of the parsers above.
template <typename Parse>
CLI::Validator Checked(Parse parse) {
  return CLI::Validator(
      [parse](std::string& value) {
        std::string error;
        parse(value, error);
        return error;
      },
      "");
}

}  // namespace

const char kPressActionHelp[] =
    "  ACTION: a button's label (\"Agree\", \"Not Agree\", OK, CANCEL, \"Update Start\"; case, "
    "blanks\n"
    "          and - are ignored) or #ID; about (the menu item); select N (list entry N, from 0);\n"
    "          enter, esc, tab; close (the close box, or WM_CLOSE where there is none);\n"
    "          shutdown, suspend (Windows asks whether it may end the session or suspend); wait.\n"
    "  DELAY:  virtual time after the previous step (the first: after the dialog is shown), in\n"
    "          ms, s (the default) or m, e.g. CANCEL@200s.\n"
    "  Templates: 131 licence; 140/141 restart confirmation; 132/135 close applications;\n"
    "          102 update dialog; 138/139 caution; 136/137 completion; 133/134 restart on\n"
    "          cancel; 100 About (the second of each pair is the Japanese one).\n";

std::string NormalizedAction(std::string_view action) {
  std::string normalized;
  for (char c : action) {
    if (c == ' ' || c == '-' || c == '_') continue;
    normalized += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return normalized;
}

std::optional<PressTarget> ParsePressAction(std::string_view action) {
  const std::string normalized = NormalizedAction(action);
  if (normalized.empty()) return std::nullopt;
  PressTarget target;
  for (const KeywordRecord& keyword : kKeywords) {
    if (normalized == keyword.name) {
      target.kind = keyword.kind;
      return target;
    }
  }
  if (normalized.front() == '#') {
    const std::optional<int> id = Number(std::string_view(normalized).substr(1));
    if (!id) return std::nullopt;
    target.kind = PressTarget::Kind::kControl;
    target.number = *id;
    return target;
  }
  if (normalized.starts_with("select")) {
    const std::optional<int> entry = Number(std::string_view(normalized).substr(6));
    if (!entry || *entry < 0) return std::nullopt;
    target.kind = PressTarget::Kind::kSelect;
    target.number = *entry;
    return target;
  }
  target.kind = PressTarget::Kind::kLabel;
  target.label = normalized;
  return target;
}

std::optional<PressScript> ParsePressScript(std::string_view text, std::string& error) {
  error.clear();
  const size_t colon = text.find(':');
  const std::optional<int> id =
      colon == std::string_view::npos ? std::nullopt : Number(Trim(text.substr(0, colon)));
  if (!id) {
    error = "'" + std::string(text) + "': expected TEMPLATE:ACTION[@DELAY][,...], e.g. 131:Agree";
    return std::nullopt;
  }
  const dialogs::DialogTemplate* source = dialogs::ProgramResources().FindDialog(*id);
  if (source == nullptr) {
    error =
        "'" + std::string(text) + "': the program has no dialog template " + std::to_string(*id);
    return std::nullopt;
  }
  PressScript script;
  script.templateId = *id;
  std::string_view rest = text.substr(colon + 1);
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view step = Trim(rest.substr(0, comma));
    PressStep parsed;
    if (const size_t at = step.rfind('@'); at != std::string_view::npos) {
      const std::optional<Millis> delay = ParseDelay(Trim(step.substr(at + 1)));
      if (!delay) {
        error = "'" + std::string(step) + "': the delay after @ is a number with ms, s or m";
        return std::nullopt;
      }
      parsed.delay = *delay;
      step = Trim(step.substr(0, at));
    }
    const std::optional<PressTarget> target = ParsePressAction(step);
    if (!target || !TemplateNames(*source, *target)) {
      error = "'" + std::string(step) + "' names no button or action of dialog " +
              std::to_string(*id) + " (see --help)";
      return std::nullopt;
    }
    parsed.action = std::string(step);
    script.steps.push_back(std::move(parsed));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return script;
}

std::string CommandName(uint8_t opcode) {
  return DriveCommandName(opcode);
}

std::optional<DriveFaultOption> ParseDriveFault(std::string_view text, std::string& error) {
  DriveFaultSpecParse parsed = ParseDriveFaultSpec(text, FaultSpecForm::kWithDrive);
  error = parsed.error;
  return parsed.spec;
}

FrontEndParse ParseFrontEndOptions(const std::vector<std::string>& args, bool stdinIsTerminal) {
  FrontEndParse result;
  FrontEndOptions& options = result.options;
  options.user = stdinIsTerminal ? UserKind::kTerminal : UserKind::kAuto;
  options.echoInput = !stdinIsTerminal;

  CLI::App app{
      "Runs the program on a simulated PC until the machine stays up: the user starts it, and\n"
      "each restart it asks for boots the machine, which starts what HKCU's Run key names.",
      "./run"};
  app.footer(std::string("--press TEMPLATE:ACTION[@DELAY][,ACTION[@DELAY]...]\n") +
             kPressActionHelp);
  std::string os = OsName(options.machine.os);
  std::string lang = "en";
  std::string power = "mains";
  std::vector<std::string> drives;
  std::string screenSaver = "on";
  std::string user;
  std::vector<std::string> presses;
  std::vector<std::string> faults;
  std::string registry = RegistryName(options.machine.registry);

  const auto member = [](std::initializer_list<const char*> names) {
    std::vector<std::string> list(names.begin(), names.end());
    return CLI::Validator(
        [list](std::string& value) {
          if (std::find(list.begin(), list.end(), value) != list.end()) return std::string();
          std::string known;
          for (const std::string& name : list) known += (known.empty() ? "" : ", ") + name;
          return "'" + value + "' is none of " + known;
        },
        "");
  };
  app.add_option("--os", os, "the system (default xp)")
      ->type_name("98|me|nt4|2000|xp|7|10")
      ->check(member({"98", "me", "nt4", "2000", "xp", "7", "10"}));
  app.add_option("--lang", lang, "ja: ANSI code page 932 (default en)")
      ->type_name("en|ja")
      ->check(member({"en", "ja"}));
  app.add_option("--power", power, "AC line status 1, 0 or 255 (default mains)")
      ->type_name("mains|battery|unknown")
      ->check(member({"mains", "battery", "unknown"}));
  app.add_option("--drive", drives,
                 "an optical drive, repeatable, in order (default D:1016:iq); on 98 and me at "
                 "host adapter 0, target ids 0, 1, ...")
      ->type_name("LETTER:REVISION:HWCODE")
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string& value) {
            return ParseDriveConfig(value)
                       ? std::string()
                       : "'" + value + "': expected LETTER:REVISION:HWCODE, e.g. D:1016:iq";
          },
          ""));
  app.add_option("--screen-saver", screenSaver, "the screen saver at start (default on)")
      ->type_name("on|off")
      ->check(member({"on", "off"}));
  app.add_flag("--other-instance", options.machine.otherInstance,
               "another instance already holds the single-instance mutex");
  app.add_option("--user", user,
                 "who answers what the press list leaves: auto wants the update, terminal asks "
                 "(default terminal when standard input is one, else auto)")
      ->type_name("auto|terminal")
      ->check(member({"auto", "terminal"}));
  app.add_option("--press", presses,
                 "what the user does in the next opening of a dialog template, repeatable (see "
                 "below)")
      ->type_name("TEMPLATE:ACTION[@DELAY],...")
      ->allow_extra_args(false)
      ->check(Checked(ParsePressScript));
  app.add_option("--program-path", options.machine.programPath,
                 "where the program's file lies on the machine (default "
                 "C:\\Program Files\\Korvata\\QKM4806UP.exe)")
      ->type_name("PATH");
  app.add_option("--drive-fault", faults,
                 "drive DRIVE (from 0) fails the Nth command COMMAND it receives, counted over "
                 "all runs (INQUIRY, TEST_UNIT_READY, START_STOP_UNIT, READ_10, "
                 "PREVENT_ALLOW_MEDIUM_REMOVAL, SEND_DIAGNOSTIC, RECEIVE_DIAGNOSTIC_RESULTS or "
                 "0xNN) with KIND: CHECK CONDITION, hardware error (the default), check=K/AA/QQ, "
                 "busy, silent or unit-attention[=AA/QQ]; repeatable")
      ->type_name("DRIVE:COMMAND:N[:KIND]")
      ->allow_extra_args(false)
      ->check(Checked(ParseDriveFault));
  app.add_option("--registry", registry,
                 "typical: disc-drive settings that the update needs changed (default); "
                 "prepared: already as it needs them")
      ->type_name("typical|prepared")
      ->check(member({"typical", "prepared"}));
  result.usage = app.help();

  // CLI11 reads its arguments from the back.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.help = true;
    return result;
  } catch (const CLI::ParseError& failure) {
    result.error = failure.what();
    return result;
  }

  options.machine.os = *ParseOsName(os);
  options.machine.codePage = lang == "ja" ? 932 : 0;
  options.machine.power = *ParsePowerName(power);
  if (!drives.empty()) {
    options.machine.drives.clear();
    for (const std::string& drive : drives)
      options.machine.drives.push_back(*ParseDriveConfig(drive));
  }
  options.machine.screenSaverActive = screenSaver == "on";
  if (!user.empty()) options.user = user == "terminal" ? UserKind::kTerminal : UserKind::kAuto;
  options.machine.registry = *ParseRegistryName(registry);
  std::string error;
  for (const std::string& press : presses)
    options.presses.push_back(*ParsePressScript(press, error));
  for (const std::string& fault : faults) {
    options.driveFaults.push_back(*ParseDriveFault(fault, error));
    if (options.driveFaults.back().drive.value_or(0) >= options.machine.drives.size()) {
      result.error = "--drive-fault: '" + fault + "': there is no drive " +
                     std::to_string(options.driveFaults.back().drive.value_or(0)) +
                     " (drives count from 0, in the order of --drive)";
      return result;
    }
  }
  if (options.machine.programPath.empty()) {
    result.error = "--program-path: the path is empty";
    return result;
  }
  result.error = ValidateOptions(options.machine);
  return result;
}

}  // namespace fwu::sim
