#include "sysprep/application_profile.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_registry_store.h"

namespace fwu {
namespace {

using sim::RegistryValue;
constexpr Handle kHkcu = win::kHkeyCurrentUser;

TEST(ApplicationProfile, ReadingChangedCreatesTheKeyChainAndYieldsZero) {
  sim::SimRegistryStore store(false);
  ApplicationProfile profile(store, "QKM4806UP");
  EXPECT_EQ(profile.ApplicationKeyPath(), "Software\\Korvata_ODD\\QKM4806UP");
  EXPECT_FALSE(store.KeyExists(kHkcu, "Software\\Korvata_ODD"));
  EXPECT_EQ(profile.ReadChanged(), 0u);
  EXPECT_TRUE(store.KeyExists(kHkcu, "Software\\Korvata_ODD\\QKM4806UP"));
  EXPECT_EQ(profile.WriteChanged(3), 0);
  EXPECT_EQ(store.GetValue(kHkcu, "Software\\Korvata_ODD\\QKM4806UP", "Changed"),
            RegistryValue::Dword(3));
  EXPECT_EQ(profile.ReadChanged(), 3u);
  EXPECT_EQ(store.OpenHandleCount(), 0u);
}

TEST(ApplicationProfile, SectionsAreSubkeysOfTheApplicationKey) {
  sim::SimRegistryStore store(false);
  ApplicationProfile profile(store, "App");
  EXPECT_EQ(profile.WriteProfileString("Change\\  1", "SubKey_Name", "X"), 0);
  EXPECT_EQ(profile.WriteProfileInt("Change\\  1", "Value_Type", 4), 0);
  EXPECT_EQ(store.GetValue(kHkcu, "Software\\Korvata_ODD\\App\\Change\\  1", "SubKey_Name"),
            RegistryValue::Sz("X"));
  EXPECT_EQ(profile.GetProfileInt("Change\\  1", "Value_Type", 0), 4u);
  EXPECT_EQ(profile.DeleteSection("Change\\  1"), 0);
  EXPECT_FALSE(store.KeyExists(kHkcu, "Software\\Korvata_ODD\\App\\Change\\  1"));
}

TEST(ApplicationProfile, ANumberOfTheWrongTypeOrSizeIsReportedAndYieldsTheDefault) {
  sim::SimRegistryStore store(false);
  ApplicationProfile profile(store, "App");
  const char* key = "Software\\Korvata_ODD\\App";
  for (const RegistryValue& damaged :
       {RegistryValue::Sz("5"), RegistryValue::Binary({5, 0, 0, 0}), RegistryValue{4, {5, 0}},
        RegistryValue{4, {5, 0, 0, 0, 0}}}) {
    store.SetValue(kHkcu, key, "Changed", damaged);
    uint32_t value = 77;
    EXPECT_EQ(profile.ReadInt("", "Changed", value), kProfileValueDamaged);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(profile.ReadChanged(), 0u);
  }
}

}  // namespace
}  // namespace fwu
