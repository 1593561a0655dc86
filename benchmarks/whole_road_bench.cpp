// The whole update road on the simulated PC, in wall time: the preparation run, its restart, the
// run that the restart starts (update, restore, clean-up), the last restart.
#include <benchmark/benchmark.h>

#include "app/notice_dialog.h"
#include "hosts/sim/sim_machine.h"
#include "platform/sim/scripted_user.h"
#include "resources/resource.h"

namespace {

using fwu::sim::ScriptedUser;
using fwu::sim::SimOs;

// A user who wants the update: agrees, confirms, presses OK on every notice and "Update Start".
void WalkTheWholeRoad(SimOs os, benchmark::State& state) {
  fwu::sim::SimMachineOptions options;
  options.os = os;
  options.drives = {{'D', "1016", "iq"}};
  fwu::sim::SimMachine machine(options);
  ScriptedUser user;
  user.OnEvery(IDD_LICENSE, {{0, ScriptedUser::Click(1)}});
  for (const fwu::NoticeTemplate& notice : fwu::NoticeTemplates())
    user.OnEvery(notice.templateId, {{0, ScriptedUser::Click(1)}});
  user.OnEvery(IDD_UPDATE, {{1000, ScriptedUser::Click(IDC_UPDATE_START)}});
  machine.Dialogs().SetUser(&user);

  machine.RunProgram();
  machine.Boot();
  machine.Boot();
  if (machine.Drive(0).Identity().revision != "1018")
    state.SkipWithError("the road did not update");
}

void BM_WholeRoad(benchmark::State& state) {
  const auto os = static_cast<SimOs>(state.range(0));
  for (auto _ : state) WalkTheWholeRoad(os, state);
}
BENCHMARK(BM_WholeRoad)
    ->Arg(static_cast<int>(SimOs::kWindowsXp))
    ->Arg(static_cast<int>(SimOs::kWindows98))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
