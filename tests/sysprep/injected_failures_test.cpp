// Every registry operation of a preparation and of a restore made to fail, one call at a time:
// no old value may be lost, changeCount must keep counting the entries left, and a later restore
// must give back the original machine.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "journal_view.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/sim/sim_restart.h"
#include "registry_fixtures.h"
#include "sysprep/device_configuration.h"

namespace fwu::test {
namespace {

using sim::RegOp;

struct Scenario {
  const char* name;
  bool xp;
  bool failDuringRestore;  // else during the apply run
};
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class InjectedFailures : public ::testing::TestWithParam<Scenario> {
 protected:
  struct Run {
    std::unique_ptr<sim::SimRegistryStore> registry;
    sim::RestartState restartState;
    sim::SimRestart restart{restartState};
    std::unique_ptr<DeviceConfiguration> config;
    sim::RegistrySnapshot original;
  };

  std::unique_ptr<Run> Start() const {
    auto run = std::make_unique<Run>();
    run->registry = GetParam().xp ? MakeXpRegistry() : Make98Registry();
    run->original = run->registry->Snapshot(win::kHkeyLocalMachine);
    run->config = std::make_unique<DeviceConfiguration>(*run->registry, run->restart, GetParam().xp,
                                                        kAppName);
    if (GetParam().failDuringRestore) run->config->PrepareDeviceConfiguration(1);
    run->registry->ClearCalls();
    return run;
  }

  void RunPhase(Run& run) const {
    if (GetParam().failDuringRestore) {
      run.config->RestoreDeviceConfiguration();
    } else {
      EXPECT_EQ(run.config->PrepareDeviceConfiguration(1), 1);
    }
  }
};

TEST_P(InjectedFailures, NoOldValueIsLost) {
  std::map<RegOp, int> calls;
  {
    auto clean = Start();
    RunPhase(*clean);
    for (const auto& call : clean->registry->Calls()) ++calls[call.op];
  }
  ASSERT_GT(calls[RegOp::SetValue], 0);
  for (const auto& [op, total] : calls) {
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(std::string(sim::RegOpName(op)) + " #" + std::to_string(n));
      auto run = Start();
      const size_t fault = run->registry->InjectFault(
          {op, "", "", n, 1, static_cast<int32_t>(win::kErrorAccessDenied)});
      RunPhase(*run);
      ExpectNothingLost(*run->registry, run->original, run->config->ChangeCount());
      if (op != RegOp::CloseKey) {
        EXPECT_EQ(run->registry->OpenHandleCount(), 0u);
      }

      run->registry->RemoveFault(fault);
      run->config->RestoreDeviceConfiguration();
      EXPECT_EQ(run->config->ChangeCount(), 0);
      EXPECT_TRUE(JournalKeys(*run->registry).empty());
      ExpectNothingLost(*run->registry, run->original, 0);
      if (HasFailure()) return;  // one report per scenario is enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, InjectedFailures,
                         ::testing::Values(Scenario{"XpApply", true, false},
                                           Scenario{"XpRestore", true, true},
                                           Scenario{"Win98Apply", false, false},
                                           Scenario{"Win98Restore", false, true}),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) {
                           return std::string(scenario.param.name);
                         });

}  // namespace
}  // namespace fwu::test
