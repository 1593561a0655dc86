// qkm4806up: the firmware update of the drive on Linux, from the command line.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/linux/command_line.h"
#include "hosts/linux/exit_status.h"
#include "hosts/linux/tool.h"
#include "platform/linux/message_language.h"

#ifndef FWU_SLEEP_DIVISOR
#define FWU_SLEEP_DIVISOR 1
#endif

int main(int argc, char** argv) {
  using namespace fwu::linux_tool;
  std::setlocale(LC_ALL, "");
  const ToolText text(
      fwu::linux_platform::MessageCodePage([](const char* name) { return std::getenv(name); }));
  const CommandLineParse parsed = ParseCommandLine(argc, argv, text);
  if (!parsed.line) return parsed.exitCode;
  CommandLine line = *parsed.line;

  const SystemFiles files = SystemFiles::FromEnvironment();
  if (line.update) {
    // An empty DEVICE (an unset "$DEV") names no drive; it never means "the first that needs it".
    if (line.deviceGiven && line.device.empty()) {
      std::fprintf(stderr, "%s\n", text(fwu::TextId::LinuxUsageEmptyDevice).c_str());
      return Code(ExitStatus::kUsage);
    }
    if (!line.device.empty()) line.updateOptions.device = line.device;
    return Code(RunUpdate(files, line.updateOptions, FWU_SLEEP_DIVISOR));
  }
  return Code(RunList(files, line.list, FWU_SLEEP_DIVISOR));
}
