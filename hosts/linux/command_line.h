// qkm4806up's command line (CLI11), in the language of the messages: its help, its usage errors
// (one message on standard error, exit status 2), and the command and options it asks for.
#pragma once

#include <optional>
#include <string>

#include "hosts/linux/tool.h"
#include "hosts/linux/tool_text.h"

namespace fwu::linux_tool {

struct CommandLine {
  bool update = false;  // the update command; else the list
  ListOptions list;
  UpdateOptions updateOptions;
  std::string device;  // DEVICE as given
  bool deviceGiven = false;
};

struct CommandLineParse {
  std::optional<CommandLine> line;  // nullopt: the run ends with `exitCode`
  int exitCode = 0;                 // 0 after --help or --version, 2 for a usage error
};

CommandLineParse ParseCommandLine(int argc, const char* const* argv, const ToolText& text);

}  // namespace fwu::linux_tool
