#include "hosts/sim/front_end.h"

#include <utility>

#include "hosts/sim/front_end_user.h"
#include "hosts/sim/registry_changes.h"
#include "hosts/sim/screen_log.h"
#include "platform/sim/registry_text_format.h"

namespace fwu::sim {

namespace {

const char kLegend[] =
    "pictures: [x] button, [[x]] the default button, (x) disabled, >x< the focus, |x v| a\n"
    "drop-down list, [###.. 40% ...] a progress bar; a cell is 4 by 8 dialog units\n";

std::string DriveName(const SimMachine& machine, size_t index) {
  if (IsNineXFamily(machine.Options().os)) return "host adapter 0, target " + std::to_string(index);
  return std::string(1, machine.Options().drives[index].letter) + ":";
}

void PrintMachine(SimMachine& machine, std::ostream& out) {
  const SimMachineOptions& options = machine.Options();
  const OsVersionInfo version = VersionOf(options.os);
  const bool nineX = IsNineXFamily(options.os);
  out << "simulated PC: " << OsDisplayName(options.os) << " (version " << version.majorVersion
      << "." << version.minorVersion << ", " << (nineX ? "9x" : "NT") << " family), code page "
      << options.codePage << ", AC line status " << int{PowerStatusOf(options.power).acLineStatus}
      << ", screen saver " << (options.screenSaverActive ? "on" : "off")
      << (options.otherInstance ? ", another instance running" : "") << "\n"
      << "  registry: " << RegistryName(options.registry)
      << (options.registry == SimRegistry::kTypical ? " (disc-drive settings need a change)"
                                                    : " (disc-drive settings need no change)")
      << "\n"
      << "  the program's file: " << options.programPath << "\n";
  for (size_t i = 0; i < machine.DriveCount(); ++i) {
    const DriveIdentity& identity = machine.Drive(i).Identity();
    out << "  drive " << DriveName(machine, i) << " \"" << identity.vendor << identity.product
        << "\" revision " << identity.revision << ", hardware code " << identity.hardwareCode
        << "\n";
  }
  if (machine.DriveCount() == 0) out << "  no optical drive\n";
}

// The values of HKCU's Run key, as "NAME = DATA".
std::vector<std::string> RunValues(SimMachine& machine) {
  std::vector<std::string> values;
  const RegistrySnapshot run = machine.Registry().Snapshot(win::kHkeyCurrentUser, kRunKeyPath);
  auto key = run.keys.find("");
  if (key == run.keys.end()) return values;
  for (const auto& [name, value] : key->second) {
    std::string data;
    if (value.type == win::kRegSz) {
      data.assign(value.data.begin(), value.data.end());
      data = data.substr(0, data.find('\0'));
    } else {
      data = RegistryValueText(value);
    }
    values.push_back((name.empty() ? std::string("@") : name) + " = " + data);
  }
  return values;
}

std::string Joined(const std::vector<std::string>& items, const std::string& none) {
  if (items.empty()) return none;
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

std::string Describe(const RunRecord& record) {
  std::string text = StartupOutcomeName(record.run.outcome);
  if (record.lastDialog != 0)
    text += "; the last dialog: " + DialogTitle(record.lastDialog) + ", ended with " +
            std::to_string(record.lastResult);
  text += record.restartRequested ? "; a restart is requested" : "; no restart";
  return text + "; exit status " + std::to_string(record.run.exitStatus);
}

class Road {
 public:
  Road(const FrontEndOptions& options, std::istream& in, std::ostream& out)
      : out_(out),
        machine_(options.machine),
        log_(out, machine_.Dialogs()),
        user_(log_, machine_.Dialogs(), options.user, options.presses, in, options.echoInput) {
    for (const DriveFaultOption& fault : options.driveFaults)
      if (const std::optional<DriveFault> failure = MakeDriveFault(fault))
        machine_.Drive(fault.drive.value_or(0)).AddFault(*failure);
    roots_ = {{win::kHkeyLocalMachine, "HKEY_LOCAL_MACHINE"},
              {win::kHkeyCurrentUser, "HKEY_CURRENT_USER"}};
    if (IsNineXFamily(options.machine.os)) roots_.push_back({win::kHkeyDynData, "HKEY_DYN_DATA"});
    for (const auto& [root, name] : roots_) atStart_.push_back(machine_.Registry().Snapshot(root));
    for (size_t i = 0; i < machine_.DriveCount(); ++i)
      revisionsAtStart_.push_back(machine_.Drive(i).Identity().revision);

    machine_.Dialogs().SetUser(&user_);
    machine_.Dialogs().SetObserver([this] {
      log_.Observe();
      user_.Consider();
    });
    machine_.System().SetResponder(
        [this](const MessageBoxCall& call) { return user_.AnswerMessageBox(call); });
  }

  FrontEndReport Run() {
    PrintMachine(machine_, out_);
    out_ << kLegend;
    log_.Line("the user starts the program");
    Begin();
    const ProgramRun first = machine_.RunProgram();
    End("the user", first);

    while (machine_.RestartPending()) {
      if (report_.boots == kBootLimit) {
        log_.Line("stopped: a restart is still pending after " + std::to_string(kBootLimit) +
                  " boots");
        report_.bootLimitReached = true;
        break;
      }
      const int boot = ++report_.boots;
      const std::string name = "boot " + std::to_string(boot);
      log_.Line("restart " + std::to_string(boot) + ": the machine boots; HKCU's Run key names " +
                Joined(RunValues(machine_), "nothing"));
      Begin();
      const BootReport started = machine_.Boot();
      log_.Observe();
      if (started.starts.empty()) log_.Line(name + " started nothing");
      for (const BootStart& start : started.starts) {
        if (start.run) {
          End(name + " through the Run value \"" + start.valueName + "\"", *start.run);
        } else if (start.blockedForElevation) {
          // Windows Vista and later start no program at logon that asks for administrator
          // rights: the user starts it again.
          log_.Line(name + ": Windows does not start \"" + start.valueName +
                    "\" at logon, as it asks for administrator rights; the user starts the "
                    "program again");
          Begin();
          const ProgramRun again = machine_.RunProgram();
          End("the user, after " + name, again);
        } else if (start.file.empty()) {
          log_.Line(name + ": the Run value \"" + start.valueName + "\" names no file");
        } else {
          log_.Line(name + ": the Run value \"" + start.valueName + "\" starts " + start.file +
                    ", another program");
        }
      }
    }
    if (!report_.bootLimitReached) log_.Line("the machine stays up: no restart is pending");
    Summary();
    return std::move(report_);
  }

 private:
  void Begin() {
    started_ = machine_.Scheduler().Now();
    eventsAtStart_ = machine_.Dialogs().Events().size();
  }

  void End(const std::string& startedBy, const ProgramRun& run) {
    log_.Observe();
    RunRecord record;
    record.startedBy = startedBy;
    record.started = started_;
    record.ended = machine_.Scheduler().Now();
    record.run = run;
    record.restartRequested = machine_.RestartPending();
    const std::vector<DialogEvent>& events = machine_.Dialogs().Events();
    for (size_t i = eventsAtStart_; i < events.size(); ++i) {
      if (events[i].kind != DialogEvent::Kind::kEnded || events[i].ownerTemplateId != 0) continue;
      record.lastDialog = events[i].templateId;
      record.lastResult = events[i].result;
    }
    log_.Line("the program ends: " + Describe(record));
    report_.runs.push_back(record);
  }

  void Summary() {
    for (size_t i = 0; i < roots_.size(); ++i) {
      const RegistryChanges changes = CompareRegistry(
          roots_[i].second, atStart_[i], machine_.Registry().Snapshot(roots_[i].first));
      report_.registryChanges.insert(report_.registryChanges.end(), changes.changes.begin(),
                                     changes.changes.end());
      report_.restoredInJournalForm.insert(report_.restoredInJournalForm.end(),
                                           changes.restoredInJournalForm.begin(),
                                           changes.restoredInJournalForm.end());
    }
    report_.runValues = RunValues(machine_);
    for (size_t i = 0; i < machine_.DriveCount(); ++i)
      report_.revisions.push_back(machine_.Drive(i).Identity().revision);
    report_.screenSaverActive = machine_.State().screenSaverActive != 0;
    report_.dialogErrors = machine_.Dialogs().Errors();

    out_ << "summary\n";
    for (size_t i = 0; i < report_.runs.size(); ++i) {
      const RunRecord& record = report_.runs[i];
      out_ << "  run " << i + 1 << ", started by " << record.startedBy << " at "
           << Clock(record.started) << ", ended " << Clock(record.ended) << ": " << Describe(record)
           << "\n";
    }
    out_ << "  boots: " << report_.boots << (report_.bootLimitReached ? " (the limit)" : "") << "\n"
         << "  screen saver: " << (report_.screenSaverActive ? "on" : "off") << " ("
         << (machine_.Options().screenSaverActive ? "on" : "off") << " at start)\n";
    std::string roots;
    for (const auto& [root, name] : roots_) roots += (roots.empty() ? "" : ", ") + name;
    out_ << "  registry against the machine's start (" << roots << "): ";
    if (report_.registryChanges.empty()) {
      out_ << "nothing changed\n";
    } else {
      out_ << report_.registryChanges.size() << " changes\n";
      for (const std::string& change : report_.registryChanges) out_ << "    " << change << "\n";
    }
    if (!report_.restoredInJournalForm.empty()) {
      out_ << "    put back in the journal's form (the same text, a flag's first byte):\n";
      for (const std::string& value : report_.restoredInJournalForm)
        out_ << "      " << value << "\n";
    }
    out_ << "  Run values: " << Joined(report_.runValues, "none") << "\n";
    for (size_t i = 0; i < report_.revisions.size(); ++i)
      out_ << "  drive " << DriveName(machine_, i) << " revision " << report_.revisions[i] << " ("
           << revisionsAtStart_[i] << " at start)\n";
    for (const PressScript& unused : user_.Unused())
      out_ << "  press list not used: " << DialogTitle(unused.templateId)
           << " did not open for it\n";
    for (const std::string& error : report_.dialogErrors)
      out_ << "  dialog manager: " << error << "\n";
  }

  std::ostream& out_;
  SimMachine machine_;
  ScreenLog log_;
  FrontEndUser user_;
  std::vector<std::pair<Handle, std::string>> roots_;
  std::vector<RegistrySnapshot> atStart_;
  std::vector<std::string> revisionsAtStart_;
  FrontEndReport report_;
  Millis started_ = 0;
  size_t eventsAtStart_ = 0;
};

}  // namespace

FrontEndReport RunFrontEnd(const FrontEndOptions& options, std::istream& in, std::ostream& out) {
  Road road(options, in, out);
  return road.Run();
}

int FrontEndExitStatus(const FrontEndReport& report) {
  return report.bootLimitReached ? 1 : 0;
}

}  // namespace fwu::sim
