#include "hosts/linux/command_line.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "hosts/linux/exit_status.h"

namespace fwu::linux_tool {

namespace {

std::string ExitStatusHelp(const ToolText& text) {
  std::string help = text(TextId::LinuxHelpExitStatus) + "\n";
  for (const auto& entry : kExitStatusTexts) {
    const std::string code = std::to_string(Code(entry.status));
    help +=
        "  " + std::string(code.size() < 2 ? " " : "") + code + "  " + text(entry.meaning) + "\n";
  }
  return help;
}

// The one line a usage error gets: CLI11's own words are English, so the tool words the
// commonest one (an argument it does not take) itself.
std::string UsageErrorText(const ToolText& text, const CLI::ParseError& error) {
  const std::string what = error.what();
  const std::string extras = "The following argument was not expected: ";
  const std::string extrasPlural = "The following arguments were not expected: ";
  std::string detail = what;
  if (what.starts_with(extras)) {
    detail = text(TextId::LinuxUsageUnexpected, {what.substr(extras.size())});
  } else if (what.starts_with(extrasPlural)) {
    detail = text(TextId::LinuxUsageUnexpected, {what.substr(extrasPlural.size())});
  } else if (!detail.empty() && detail.back() != '.') {
    detail += ".";
  }
  return text(TextId::LinuxUsageError, {detail});
}

}  // namespace

CommandLineParse ParseCommandLine(int argc, const char* const* argv, const ToolText& text) {
  CLI::App app{text(TextId::LinuxHelpDescription), "qkm4806up"};
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->label("Usage", text(TextId::LinuxHelpUsage));
  formatter->label("OPTIONS", text(TextId::LinuxHelpOptionsBadge));
  formatter->label("SUBCOMMAND", text(TextId::LinuxHelpCommand));
  formatter->label("SUBCOMMANDS", text(TextId::LinuxHelpCommand));
  formatter->label("Positionals", text(TextId::LinuxHelpPositionals));
  formatter->label("TEXT", "");
  app.formatter(formatter);
  const std::string options = text(TextId::LinuxHelpOptions);
  app.option_defaults()->group(options);
  app.set_help_flag("-h,--help", text(TextId::LinuxHelpHelp))->group(options);
  app.footer(ExitStatusHelp(text) + "\n" + text(TextId::LinuxHelpDevices));
  app.set_version_flag("--version", "qkm4806up 5.2.0", text(TextId::LinuxHelpVersion))
      ->group(options);

  CommandLine line;
  const std::string commands = text(TextId::LinuxHelpCommands);
  auto* list = app.add_subcommand("list", text(TextId::LinuxHelpList))->group(commands);
  list->formatter(formatter);
  list->set_help_flag("-h,--help", text(TextId::LinuxHelpHelp))->group(options);
  list->add_flag("--json", line.list.json, text(TextId::LinuxHelpJson))->group(options);
  auto* update = app.add_subcommand("update", text(TextId::LinuxHelpUpdate))->group(commands);
  update->formatter(formatter);
  update->set_help_flag("-h,--help", text(TextId::LinuxHelpHelp))->group(options);
  update->add_option("DEVICE", line.device, text(TextId::LinuxHelpDevice))->type_name("");
  update->add_flag("-y,--yes", line.updateOptions.yes, text(TextId::LinuxHelpYes))->group(options);
  app.require_subcommand(0, 1);
  app.add_flag("--json", line.list.json, text(TextId::LinuxHelpRootJson))->group(options);

  CommandLineParse result;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return result;
  } catch (const CLI::CallForVersion&) {
    std::cout << "qkm4806up 5.2.0" << std::endl;
    return result;
  } catch (const CLI::ParseError& error) {
    std::cerr << UsageErrorText(text, error) << std::endl;
    result.exitCode = Code(ExitStatus::kUsage);
    return result;
  }
  line.update = update->parsed();
  line.deviceGiven = update->count("DEVICE") > 0;
  result.line = line;
  return result;
}

}  // namespace fwu::linux_tool
