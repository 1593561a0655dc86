// What the simulated PC does on the start a Wine case gives its prefix, for the Wine cases to
// compare with what the prefix then holds (native build: build/native/tests/fwu_road_prediction).
//
//   fwu_road_prediction --os 98|xp --lang en|ja --drive LETTER:REVISION:HWCODE[/fail-page=N]
//       --registry START --update start|cancel --during FILE --after FILE SUBTREE...
//   fwu_road_prediction --typical 98|xp
//
// The second form prints the registry the simulated PC of that family starts with (whose disc
// drive settings need the preparation road), for a case to give its prefix the same.
//
// The machine's registry holds, in every SUBTREE, what the listing START (written by the Wine
// cases' regtool from the prefix before the first start) says. A user who wants the update agrees
// to the licence, confirms the restart, presses OK on every notice, and in the update dialog
// presses "Update Start" or CANCEL. The machine runs the program, boots while a restart is pending
// (each boot starting what the Run values name), and writes the SUBTREEs' listing when the
// close-applications notice opens (--during; empty when it never does) and at the end (--after).
// The road it took is printed. Exit status 0, or 2 with a message for bad arguments.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/sim/sim_machine.h"
#include "hosts/sim/typical_registries.h"
#include "platform/sim/scripted_user.h"
#include "resources/resource.h"
#include "tests/windows/registry/registry_listing.h"
#include "tests/windows/stand_ins/stand_in_firmware.h"

namespace {

using fwu::sim::ScriptedUser;

struct Arguments {
  fwu::sim::SimMachineOptions options;
  int failingPage = 0;
  std::string registry;
  bool startUpdate = true;
  std::string during;
  std::string after;
  std::vector<std::string> subtrees;
};

int Usage(const std::string& why) {
  std::cerr << "fwu_road_prediction: " << why
            << "\nusage: fwu_road_prediction --os 98|xp --lang en|ja --drive SPEC --registry FILE"
               " --update start|cancel --during FILE --after FILE SUBTREE...\n";
  return 2;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

const char* TemplateName(int id) {
  switch (id) {
    case IDD_LICENSE:
      return "licence";
    case IDD_NOTICE_RESTART_CONFIRMATION:
    case IDD_NOTICE_RESTART_CONFIRMATION_JA:
      return "restart confirmation";
    case IDD_NOTICE_CLOSE_APPLICATIONS:
    case IDD_NOTICE_CLOSE_APPLICATIONS_JA:
      return "close-applications notice";
    case IDD_UPDATE:
      return "update dialog";
    case IDD_NOTICE_CAUTION:
    case IDD_NOTICE_CAUTION_JA:
      return "caution notice";
    case IDD_NOTICE_UPDATE_COMPLETE:
    case IDD_NOTICE_UPDATE_COMPLETE_JA:
      return "completion notice";
    case IDD_NOTICE_RESTART_ON_CANCEL:
    case IDD_NOTICE_RESTART_ON_CANCEL_JA:
      return "restart notice";
    default:
      return "dialog";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  a.options.drives.clear();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--typical") {
    const auto os = fwu::sim::ParseOsName(args[1]);
    if (!os) return Usage("unknown system " + args[1]);
    std::cout << (fwu::sim::IsNineXFamily(*os) ? fwu::sim::kWindows98Registry
                                               : fwu::sim::kWindowsXpRegistry);
    return 0;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg.rfind("--", 0) != 0) {
      a.subtrees.push_back(arg);
      continue;
    }
    if (!hasValue) return Usage(arg + " needs a value");
    const std::string value = args[++i];
    if (arg == "--os") {
      const auto os = fwu::sim::ParseOsName(value);
      if (!os) return Usage("unknown system " + value);
      a.options.os = *os;
    } else if (arg == "--lang") {
      if (value != "en" && value != "ja") return Usage("unknown language " + value);
      a.options.codePage = value == "ja" ? 932 : 0;
    } else if (arg == "--drive") {
      const size_t slash = value.find('/');
      const auto drive = fwu::sim::ParseDriveConfig(value.substr(0, slash));
      if (!drive) return Usage("bad drive " + value);
      if (slash != std::string::npos) {
        const std::string option = value.substr(slash + 1);
        if (option.size() != 11 || option.rfind("fail-page=", 0) != 0 || option[10] < '1' ||
            option[10] > '4')
          return Usage("bad drive option " + option);
        a.failingPage = option[10] - '0';
      }
      a.options.drives.push_back(*drive);
    } else if (arg == "--registry") {
      a.registry = value;
    } else if (arg == "--update") {
      if (value != "start" && value != "cancel") return Usage("--update is start or cancel");
      a.startUpdate = value == "start";
    } else if (arg == "--during") {
      a.during = value;
    } else if (arg == "--after") {
      a.after = value;
    } else {
      return Usage("unknown option " + arg);
    }
  }
  if (a.options.drives.size() != 1 || a.registry.empty() || a.during.empty() || a.after.empty() ||
      a.subtrees.empty())
    return Usage("one drive, --registry, --during, --after and the subtrees are needed");
  const std::string problem = fwu::sim::ValidateOptions(a.options);
  if (!problem.empty()) return Usage(problem);
  const auto startRegistry = ReadFile(a.registry);
  if (!startRegistry) return Usage("cannot read " + a.registry);

  fwu::sim::SimMachine machine(a.options);
  fwu::sim::SimRegistryStore& registry = machine.Registry();
  for (const std::string& subtree : a.subtrees) {
    fwu::Handle root = fwu::kNullHandle;
    std::string path;
    if (!fwu::wine::SplitRegistryPath(subtree, root, path) || path.empty())
      return Usage("bad subtree " + subtree);
    registry.RemoveKey(root, path);
  }
  std::string error;
  if (!registry.Import(*startRegistry, &error)) return Usage(a.registry + ": " + error);

  // The drive takes the program's banks as the stand-ins' drives do.
  fwu::stand_in::StandInFirmware firmware("");
  firmware.Attach(machine.Drive(0), "prediction", a.failingPage);

  std::string during;
  ScriptedUser user;
  user.OnEvery(IDD_LICENSE, {{0, ScriptedUser::Click(fwu::win::kIdOk)}});
  for (int notice :
       {IDD_NOTICE_RESTART_CONFIRMATION, IDD_NOTICE_RESTART_CONFIRMATION_JA, IDD_NOTICE_CAUTION,
        IDD_NOTICE_CAUTION_JA, IDD_NOTICE_UPDATE_COMPLETE, IDD_NOTICE_UPDATE_COMPLETE_JA,
        IDD_NOTICE_RESTART_ON_CANCEL, IDD_NOTICE_RESTART_ON_CANCEL_JA})
    user.OnEvery(notice, {{0, ScriptedUser::Click(fwu::win::kIdOk)}});
  for (int notice : {IDD_NOTICE_CLOSE_APPLICATIONS, IDD_NOTICE_CLOSE_APPLICATIONS_JA}) {
    user.OnEvery(notice, {{0, [&](fwu::sim::SimDialog& dialog) {
                             during = fwu::wine::ListRegistry(registry, a.subtrees);
                             return dialog.Click(fwu::win::kIdOk);
                           }}});
  }
  user.OnEvery(IDD_UPDATE,
               {{1000, ScriptedUser::Click(a.startUpdate ? IDC_UPDATE_START : IDC_UPDATE_CANCEL)}});
  machine.Dialogs().SetUser(&user);

  size_t seen = 0;
  auto report = [&](const std::string& run, int status) {
    std::cout << run << ": exit status " << status << "; shown:";
    const std::vector<int> opened = machine.Dialogs().Opened();
    for (; seen < opened.size(); ++seen) std::cout << " " << TemplateName(opened[seen]) << ";";
    std::cout << (machine.RestartPending() ? " restart requested\n" : " no restart\n");
  };
  report("first start", machine.RunProgram().exitStatus);
  for (int boot = 1; boot <= 4 && machine.RestartPending(); ++boot) {
    const fwu::sim::BootReport started = machine.Boot();
    if (started.starts.empty()) std::cout << "boot " << boot << ": nothing started\n";
    for (const auto& start : started.starts)
      if (start.run)
        report("boot " + std::to_string(boot) + ", " + start.valueName, start.run->exitStatus);
  }
  std::cout << "drive revision: " << machine.Drive(0).Identity().revision << "\n";
  for (const std::string& refused : user.Refused()) std::cout << "refused: " << refused << "\n";

  if (!WriteFile(a.during, during) ||
      !WriteFile(a.after, fwu::wine::ListRegistry(registry, a.subtrees)))
    return Usage("cannot write the listings");
  return 0;
}
