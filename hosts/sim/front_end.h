// ./run's front-end: builds the simulated PC from the options, lets the user start the program,
// boots the machine while a restart is pending (each boot starts what HKCU's Run key names), and
// prints the whole road: the machine, every dialog as it opens and changes, every message box,
// every restart, and at the end where each run stopped and what the machine is left with.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "hosts/sim/front_end_options.h"

namespace fwu::sim {

// Boots after which the front-end stops even when another restart is pending.
inline constexpr int kBootLimit = 5;

struct RunRecord {
  std::string startedBy;  // "the user", "boot 1 through the Run value "QKM4806UP""
  Millis started = 0;
  Millis ended = 0;
  ProgramRun run;
  // The last dialog of the run that no other dialog owned, and its modal result; 0: none.
  int lastDialog = 0;
  int lastResult = 0;
  bool restartRequested = false;
};

struct FrontEndReport {
  std::vector<RunRecord> runs;
  int boots = 0;
  bool bootLimitReached = false;
  // CompareRegistry of each root against the machine's start; empty: nothing changed.
  std::vector<std::string> registryChanges;
  std::vector<std::string> restoredInJournalForm;
  // "NAME = DATA" of each value of HKCU's Run key at the end.
  std::vector<std::string> runValues;
  // Each drive's revision at the end, in the order of the options.
  std::vector<std::string> revisions;
  bool screenSaverActive = false;
  // What the dialog manager refused or ignored (see SimDialogHost::Errors).
  std::vector<std::string> dialogErrors;
};

// Runs the road; the terminal user reads `in`; everything is printed to `out`.
FrontEndReport RunFrontEnd(const FrontEndOptions& options, std::istream& in, std::ostream& out);
// 0 when the machine stayed up at the end, 1 when the boot limit stopped the road.
int FrontEndExitStatus(const FrontEndReport& report);

}  // namespace fwu::sim
