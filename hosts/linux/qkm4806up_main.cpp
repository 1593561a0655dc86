// qkm4806up: the firmware update of the drive on Linux, from the command line.
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <string>

#include "hosts/linux/exit_status.h"
#include "hosts/linux/tool.h"

#ifndef FWU_SLEEP_DIVISOR
#define FWU_SLEEP_DIVISOR 1
#endif

namespace {

std::string ExitStatusHelp() {
  std::string text = "Exit status:\n";
  for (const auto& entry : fwu::linux_tool::kExitStatusTexts) {
    text +=
        "  " + std::to_string(fwu::linux_tool::Code(entry.status)) + "  " + entry.meaning + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fwu::linux_tool;
  std::setlocale(LC_ALL, "");
  CLI::App app{"Firmware update of the KORVATA DVD-ROM QK-M4806 over SG_IO (Ver.5.2.0)",
               "qkm4806up"};
  app.footer(ExitStatusHelp() +
             "\nDevices: every /dev/sr* and /dev/sg* (QKM4806UP_DEVICES=path,path to name them).");
  app.set_version_flag("--version", "qkm4806up 5.2.0");

  ListOptions listOptions;
  UpdateOptions updateOptions;
  std::string device;
  auto* list = app.add_subcommand("list",
                                  "List the drives found and whether each needs the update "
                                  "(the default)");
  list->add_flag("--json", listOptions.json, "Print the list as JSON");
  auto* update = app.add_subcommand("update", "Update the drive's firmware");
  auto* deviceOption =
      update->add_option("DEVICE", device, "The drive's device (default: the first that needs it)");
  update->add_flag("-y,--yes", updateOptions.yes, "Do not ask for confirmation");
  app.require_subcommand(0, 1);
  app.add_flag("--json", listOptions.json, "With no command: list as JSON");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return Code(ExitStatus::kUsage);
  }

  const SystemFiles files = SystemFiles::FromEnvironment();
  if (update->parsed()) {
    // An empty DEVICE (an unset "$DEV") names no drive; it never means "the first that needs it".
    if (deviceOption->count() > 0 && device.empty()) {
      std::fprintf(stderr,
                   "qkm4806up update: DEVICE is empty. Name the drive's device, or leave "
                   "DEVICE out to update the first drive that needs it.\n");
      return Code(ExitStatus::kUsage);
    }
    if (!device.empty()) updateOptions.device = device;
    return Code(RunUpdate(files, updateOptions, FWU_SLEEP_DIVISOR));
  }
  return Code(RunList(files, listOptions, FWU_SLEEP_DIVISOR));
}
