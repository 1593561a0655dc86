#include "registry_fixtures.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/sim/typical_registries.h"

namespace fwu::test {

namespace {

std::unique_ptr<sim::SimRegistryStore> Make(bool nineX, const char* text) {
  auto store = std::make_unique<sim::SimRegistryStore>(nineX);
  std::string error;
  EXPECT_TRUE(store->Import(text, &error)) << error;
  if (!nineX) {
    // The class key's "Properties" subkey grants no write access, even to administrators.
    store->InjectFault({sim::RegOp::OpenKey, "HKEY_LOCAL_MACHINE\\*\\Properties", "", 1, 0,
                        static_cast<int32_t>(win::kErrorAccessDenied)});
  }
  return store;
}

}  // namespace

std::unique_ptr<sim::SimRegistryStore> MakeXpRegistry() {
  return Make(false, sim::kWindowsXpRegistry);
}
std::unique_ptr<sim::SimRegistryStore> Make98Registry() {
  return Make(true, sim::kWindows98Registry);
}

}  // namespace fwu::test
