// What the simulated PC does on the start a Wine case gives its prefix, for the Wine cases to
// compare with what the prefix then holds (native build: build/native/tests/fwu_road_prediction).
//
//   fwu_road_prediction --os 98|me|2000|xp|7|10 --lang en|ja --placeholder LETTER=FILE...
//       [--licence agree|decline] [--confirm ok|cancel] [--select N] [--update start|cancel]
//       [--again] [--commands PREFIX]
//       [--registry START --during FILE --after FILE SUBTREE...]
//   fwu_road_prediction --typical 98|xp
//
// The second form prints the registry the simulated PC of that family starts with (whose disc
// drive settings need the preparation road), for a case to give its prefix the same.
//
// The machine's drives are those the placeholder files of the drive at the system's boundary
// describe (tests/boundary/): identity, faults, a refused page, the controller's maximum
// transfer; on the 9x family at target ids 0, 1, ... in letter order, as the ASPI adapter puts
// them. With --registry its registry holds, in every SUBTREE, what the listing START (written by
// the Wine cases' regtool from the prefix before the first start) says. The user agrees to the
// licence (or declines it), confirms the restart (or cancels it), presses OK on every notice, in
// the update dialog selects entry N of the list when asked and presses "Update Start" or CANCEL
// (CANCEL after a failure). The machine runs the program, boots while a restart is pending (each
// boot starting what the Run values name) and, with --again, starts the program once more, whose
// licence the user declines. It writes the SUBTREEs' listing when the close-applications notice
// opens (--during; empty when it never does) and at the end (--after), and each drive's commands
// as the boundary drive logs them to PREFIX-LETTER.txt. The road it took is printed. Exit status
// 0, or 2 with a message for bad arguments.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/sim/sim_machine.h"
#include "hosts/sim/typical_registries.h"
#include "platform/sim/command_log.h"
#include "platform/sim/drive_fault_spec.h"
#include "platform/sim/scripted_user.h"
#include "resources/resource.h"
#include "tests/boundary/drive/placeholder_config.h"
#include "tests/windows/registry/registry_listing.h"

namespace {

using fwu::sim::ScriptedUser;

// One drive as its placeholder describes it.
struct PlaceholderDrive {
  char letter = 'D';
  fwu::boundary::PlaceholderConfig config;
};

struct Arguments {
  fwu::sim::SimMachineOptions options;
  std::vector<PlaceholderDrive> drives;
  std::string registry;
  bool agree = true;
  bool confirm = true;
  std::optional<int> select;
  bool startUpdate = true;
  bool again = false;
  std::string commands;
  std::string during;
  std::string after;
  std::vector<std::string> subtrees;
};

int Usage(const std::string& why) {
  std::cerr << "fwu_road_prediction: " << why
            << "\nusage: fwu_road_prediction --os SYSTEM --lang en|ja --placeholder LETTER=FILE..."
               " [--licence agree|decline] [--confirm ok|cancel] [--select N]"
               " [--update start|cancel] [--again] [--commands PREFIX]"
               " [--registry FILE --during FILE --after FILE SUBTREE...]\n";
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
    if (arg.rfind("--", 0) != 0) {
      a.subtrees.push_back(arg);
      continue;
    }
    if (arg == "--again") {
      a.again = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage(arg + " needs a value");
    const std::string value = args[++i];
    if (arg == "--os") {
      const auto os = fwu::sim::ParseOsName(value);
      if (!os) return Usage("unknown system " + value);
      a.options.os = *os;
    } else if (arg == "--lang") {
      if (value != "en" && value != "ja") return Usage("unknown language " + value);
      a.options.codePage = value == "ja" ? 932 : 0;
    } else if (arg == "--placeholder") {
      const size_t equals = value.find('=');
      if (equals != 1 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return Usage("--placeholder is LETTER=FILE, not " + value);
      const auto text = ReadFile(value.substr(2));
      if (!text) return Usage("cannot read " + value.substr(2));
      PlaceholderDrive drive;
      drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
      const fwu::boundary::PlaceholderParse parsed = fwu::boundary::ParsePlaceholder(*text);
      if (!parsed.config) return Usage(value.substr(2) + ": " + parsed.error);
      drive.config = *parsed.config;
      a.drives.push_back(drive);
    } else if (arg == "--licence") {
      if (value != "agree" && value != "decline") return Usage("--licence is agree or decline");
      a.agree = value == "agree";
    } else if (arg == "--confirm") {
      if (value != "ok" && value != "cancel") return Usage("--confirm is ok or cancel");
      a.confirm = value == "ok";
    } else if (arg == "--select") {
      if (value.size() != 1 || value[0] < '0' || value[0] > '9') return Usage("bad --select");
      a.select = value[0] - '0';
    } else if (arg == "--update") {
      if (value != "start" && value != "cancel") return Usage("--update is start or cancel");
      a.startUpdate = value == "start";
    } else if (arg == "--commands") {
      a.commands = value;
    } else if (arg == "--registry") {
      a.registry = value;
    } else if (arg == "--during") {
      a.during = value;
    } else if (arg == "--after") {
      a.after = value;
    } else {
      return Usage("unknown option " + arg);
    }
  }
  // The ASPI adapter puts the drives on its bus in letter order; letters are letters.
  std::sort(
      a.drives.begin(), a.drives.end(),
      [](const PlaceholderDrive& x, const PlaceholderDrive& y) { return x.letter < y.letter; });
  for (const PlaceholderDrive& drive : a.drives) {
    fwu::sim::SimDriveConfig config;
    config.letter = drive.letter;
    config.revision = drive.config.identity.revision;
    config.hardwareCode = drive.config.identity.hardwareCode;
    a.options.drives.push_back(config);
  }
  const bool listings = !a.registry.empty();
  if (listings && (a.during.empty() || a.after.empty() || a.subtrees.empty()))
    return Usage("--registry needs --during, --after and the subtrees");
  const std::string problem = fwu::sim::ValidateOptions(a.options);
  if (!problem.empty()) return Usage(problem);

  fwu::sim::SimMachine machine(a.options);
  fwu::sim::SimRegistryStore& registry = machine.Registry();
  if (listings) {
    const auto startRegistry = ReadFile(a.registry);
    if (!startRegistry) return Usage("cannot read " + a.registry);
    for (const std::string& subtree : a.subtrees) {
      fwu::Handle root = fwu::kNullHandle;
      std::string path;
      if (!fwu::wine::SplitRegistryPath(subtree, root, path) || path.empty())
        return Usage("bad subtree " + subtree);
      registry.RemoveKey(root, path);
    }
    std::string error;
    if (!registry.Import(*startRegistry, &error)) return Usage(a.registry + ": " + error);
  }

  // Each drive as its placeholder describes it: its names, its faults (counted over every run, as
  // the boundary drive counts them), the page it refuses, the controller's maximum transfer.
  for (size_t i = 0; i < a.drives.size(); ++i) {
    const fwu::boundary::PlaceholderConfig& config = a.drives[i].config;
    fwu::sim::SimDrive& drive = machine.Drive(i);
    fwu::sim::DriveIdentity& identity = drive.MutableIdentity();
    identity.vendor = config.identity.vendor;
    identity.product = config.identity.product;
    identity.deviceType = config.identity.deviceType;
    for (const fwu::sim::DriveFaultSpec& spec : config.faults)
      if (const auto fault = fwu::sim::MakeDriveFault(spec)) drive.AddFault(*fault);
    machine.DriveUpdate(i).RefuseDataPage(config.refusePage);
    if (!fwu::sim::IsNineXFamily(a.options.os))
      machine.Storage().Letter(a.drives[i].letter).maximumTransferLength = config.maxTransfer;
  }

  std::string during;
  bool afterRoad = false;
  ScriptedUser user;
  user.OnEvery(IDD_LICENSE, {{0, [&](fwu::sim::SimDialog& dialog) {
                                return dialog.Click(a.agree && !afterRoad ? fwu::win::kIdOk
                                                                          : fwu::win::kIdCancel);
                              }}});
  for (int notice : {IDD_NOTICE_RESTART_CONFIRMATION, IDD_NOTICE_RESTART_CONFIRMATION_JA})
    user.OnEvery(
        notice, {{0, ScriptedUser::Click(a.confirm ? fwu::win::kIdOk : IDC_NOTICE_CANCEL_BUTTON)}});
  for (int notice : {IDD_NOTICE_CAUTION, IDD_NOTICE_CAUTION_JA, IDD_NOTICE_UPDATE_COMPLETE,
                     IDD_NOTICE_UPDATE_COMPLETE_JA, IDD_NOTICE_RESTART_ON_CANCEL,
                     IDD_NOTICE_RESTART_ON_CANCEL_JA})
    user.OnEvery(notice, {{0, ScriptedUser::Click(fwu::win::kIdOk)}});
  for (int notice : {IDD_NOTICE_CLOSE_APPLICATIONS, IDD_NOTICE_CLOSE_APPLICATIONS_JA}) {
    user.OnEvery(notice, {{0, [&](fwu::sim::SimDialog& dialog) {
                             if (listings) during = fwu::wine::ListRegistry(registry, a.subtrees);
                             return dialog.Click(fwu::win::kIdOk);
                           }}});
  }
  std::vector<ScriptedUser::Step> update;
  if (a.select) update.push_back({1000, ScriptedUser::Select(IDC_DRIVE_LIST, *a.select)});
  update.push_back(
      {1000, ScriptedUser::Click(a.startUpdate ? IDC_UPDATE_START : IDC_UPDATE_CANCEL)});
  user.OnEvery(IDD_UPDATE, update);
  machine.Dialogs().SetUser(&user);

  size_t seen = 0;
  auto report = [&](const std::string& run, int status) {
    std::cout << run << ": exit status " << status << "; shown:";
    const std::vector<int> opened = machine.Dialogs().Opened();
    for (; seen < opened.size(); ++seen) std::cout << " " << TemplateName(opened[seen]) << ";";
    std::cout << (machine.RestartPending() ? " restart requested\n" : " no restart\n");
  };
  // The case's machine has just been switched on: its drives report the power-on first, as the
  // boundary drive does at its first command.
  for (size_t i = 0; i < machine.DriveCount(); ++i) machine.Drive(i).PowerOn();
  report("first start", machine.RunProgram().exitStatus);
  for (int boot = 1; boot <= 4 && machine.RestartPending(); ++boot) {
    const fwu::sim::BootReport started = machine.Boot();
    if (started.starts.empty()) std::cout << "boot " << boot << ": nothing started\n";
    for (const auto& start : started.starts)
      if (start.run)
        report("boot " + std::to_string(boot) + ", " + start.valueName, start.run->exitStatus);
  }
  if (a.again) {
    afterRoad = true;
    report("a further start", machine.RunProgram().exitStatus);
  }
  for (size_t i = 0; i < a.drives.size(); ++i)
    std::cout << "drive " << a.drives[i].letter << ": revision "
              << machine.Drive(i).Identity().revision << ", " << machine.Drive(i).Log().size()
              << " commands\n";
  for (const std::string& refused : user.Refused()) std::cout << "refused: " << refused << "\n";

  if (listings && (!WriteFile(a.during, during) ||
                   !WriteFile(a.after, fwu::wine::ListRegistry(registry, a.subtrees))))
    return Usage("cannot write the listings");
  if (!a.commands.empty()) {
    for (size_t i = 0; i < a.drives.size(); ++i) {
      std::string lines;
      for (const fwu::sim::CommandRecord& record : machine.Drive(i).Log())
        lines += fwu::sim::FormatCommandLine(record) + "\n";
      if (!WriteFile(a.commands + "-" + a.drives[i].letter + ".txt", lines))
        return Usage("cannot write the commands of drive " + std::string(1, a.drives[i].letter));
    }
  }
  return 0;
}
