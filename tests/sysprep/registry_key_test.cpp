#include "sysprep/registry_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_registry_store.h"

namespace fwu {
namespace {

using sim::RegistryValue;
using sim::RegOp;
constexpr Handle kHklm = win::kHkeyLocalMachine;

class RegistryKeyTest : public ::testing::Test {
 protected:
  sim::SimRegistryStore store{false};
};

TEST_F(RegistryKeyTest, CloseOnAnEmptyWrapperCallsNothing) {
  RegistryKey key(store);
  EXPECT_EQ(key.CloseKey(), 0);
  EXPECT_EQ(key.CloseKey(), 0);
  EXPECT_TRUE(store.Calls().empty());
}

TEST_F(RegistryKeyTest, AFailedOpenKeepsTheHeldKeyUsable) {
  store.SetValue(kHklm, "A", "v", RegistryValue::Dword(7));
  RegistryKey key(store);
  ASSERT_EQ(key.OpenKey(kHklm, "A", win::kKeyAllAccess), 0);
  const Handle held = key.GetHandle();
  EXPECT_EQ(key.OpenKey(kHklm, "Missing", win::kKeyAllAccess),
            static_cast<int32_t>(win::kErrorFileNotFound));
  EXPECT_EQ(key.GetHandle(), held);
  uint32_t value = 0;
  EXPECT_EQ(key.ReadDword(value, "v"), 0);
  EXPECT_EQ(value, 7u);
}

TEST_F(RegistryKeyTest, ASuccessfulOpenClosesTheHeldKeyAndDestructionClosesTheLast) {
  store.CreateKey(kHklm, "A");
  store.CreateKey(kHklm, "B");
  {
    RegistryKey key(store);
    ASSERT_EQ(key.OpenKey(kHklm, "A", win::kKeyRead), 0);
    uint32_t disposition = 0;
    ASSERT_EQ(key.CreateKey(kHklm, "B", nullptr, win::kRegOptionNonVolatile, win::kKeyAllAccess,
                            nullptr, &disposition),
              0);
    EXPECT_EQ(disposition, win::kRegOpenedExistingKey);
    EXPECT_EQ(store.OpenHandleCount(), 1u);
    // The failure status of that close is what the open reports.
    store.InjectFault({RegOp::CloseKey, "*\\B", "", 1, 1, 6});
    EXPECT_EQ(key.CreateKey(kHklm, "C"), 6);
    EXPECT_TRUE(store.KeyExists(kHklm, "C"));
  }
  EXPECT_EQ(store.OpenHandleCount(), 1u);  // only the handle whose close was made to fail
}

TEST_F(RegistryKeyTest, ReadDwordReadsAtMostFourBytes) {
  store.SetValue(kHklm, "A", "long", RegistryValue::Binary({1, 2, 3, 4, 5}));
  store.SetValue(kHklm, "A", "short", RegistryValue::Binary({0x34, 0x12}));
  store.SetValue(kHklm, "A", "text", RegistryValue::Sz("ab"));  // stored type is ignored
  RegistryKey key(store);
  ASSERT_EQ(key.OpenKey(kHklm, "A", win::kKeyRead), 0);
  uint32_t value = 0xAAAAAAAA;
  EXPECT_EQ(key.ReadDword(value, "long"), static_cast<int32_t>(win::kErrorMoreData));
  EXPECT_EQ(key.ReadDword(value, "short"), 0);
  EXPECT_EQ(value, 0xAAAA1234u);
  EXPECT_EQ(key.ReadDword(value, "text"), 0);
  EXPECT_EQ(value, 0xAA006261u);
}

TEST_F(RegistryKeyTest, StringsAreStoredWithTheirTerminatingZero) {
  RegistryKey key(store);
  ASSERT_EQ(key.CreateKey(kHklm, "A"), 0);
  EXPECT_EQ(key.WriteString("", "empty"), 0);
  EXPECT_EQ(key.WriteString("abc", "text"), 0);
  EXPECT_EQ(key.WriteDword(0x01020304, "number"), 0);
  EXPECT_EQ(store.GetValue(kHklm, "A", "empty"), (RegistryValue{win::kRegSz, {0}}));
  EXPECT_EQ(store.GetValue(kHklm, "A", "text"), RegistryValue::Sz("abc"));
  EXPECT_EQ(store.GetValue(kHklm, "A", "number"), RegistryValue::Dword(0x01020304));

  char buffer[8] = {};
  uint32_t size = 3;
  EXPECT_EQ(key.ReadString(buffer, "text", size), static_cast<int32_t>(win::kErrorMoreData));
  size = sizeof buffer;
  EXPECT_EQ(key.ReadString(buffer, "text", size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(key.RemoveValue("text"), 0);
  EXPECT_EQ(key.RemoveValue("text"), static_cast<int32_t>(win::kErrorFileNotFound));
}

// A tree three levels deep below "Top\Named".
void BuildTree(sim::SimRegistryStore& store) {
  for (const char* path : {"Top\\Named\\A\\A1\\A1x", "Top\\Named\\A\\A2", "Top\\Named\\B"}) {
    store.CreateKey(kHklm, path);
  }
  store.CreateKey(kHklm, "Top\\Sibling");
}

std::vector<std::string> DeletedKeys(const sim::SimRegistryStore& store) {
  std::vector<std::string> deleted;
  for (const auto& call : store.Calls()) {
    if (call.op == RegOp::DeleteKey && call.status == 0) deleted.push_back(call.keyPath);
  }
  return deleted;
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesTheDeepestKeysFirstAndTheNamedKeyLast) {
  for (bool nineX : {false, true}) {
    sim::SimRegistryStore family(nineX);
    BuildTree(family);
    RegistryKey top(family);
    ASSERT_EQ(top.OpenKey(kHklm, "Top", win::kKeyAllAccess), 0);
    EXPECT_EQ(top.DeleteTree("Named"), 0);
    const std::string n = "HKEY_LOCAL_MACHINE\\Top\\Named";
    EXPECT_EQ(DeletedKeys(family),
              (std::vector<std::string>{n + "\\A\\A1\\A1x", n + "\\A\\A1", n + "\\A\\A2", n + "\\A",
                                        n + "\\B", n}));
    EXPECT_EQ(family.SubkeyNames(kHklm, "Top"), std::vector<std::string>{"Sibling"});
    top.CloseKey();
    EXPECT_EQ(family.OpenHandleCount(), 0u);
  }
}

TEST_F(RegistryKeyTest, DeleteTreeStopsAtTheFirstFailure) {
  BuildTree(store);
  store.InjectFault({RegOp::DeleteKey, "*\\A2", "", 1, 1, 5});
  RegistryKey top(store);
  ASSERT_EQ(top.OpenKey(kHklm, "Top", win::kKeyAllAccess), 0);
  EXPECT_EQ(top.DeleteTree("Named"), 5);
  EXPECT_FALSE(store.KeyExists(kHklm, "Top\\Named\\A\\A1"));
  EXPECT_TRUE(store.KeyExists(kHklm, "Top\\Named\\A\\A2"));
  EXPECT_TRUE(store.KeyExists(kHklm, "Top\\Named\\B"));
  top.CloseKey();
  EXPECT_EQ(store.OpenHandleCount(), 0u);
  EXPECT_EQ(top.DeleteTree("Missing"), static_cast<int32_t>(win::kErrorInvalidHandle));
}

// Empty means neither a subkey nor a value; a key whose counts cannot be had is not taken for
// empty (on the NT family a handle without KEY_QUERY_VALUE cannot ask).
TEST(RegistryKeyEmpty, NeitherSubkeyNorValue) {
  struct Case {
    const char* what;
    bool nineX;
    bool subkey;
    bool value;
    uint32_t access;
    bool empty;
  };
  const Case cases[] = {
      {"nothing in it", false, false, false, win::kKeyRead, true},
      {"a subkey", false, true, false, win::kKeyRead, false},
      {"a value", false, false, true, win::kKeyAllAccess, false},
      {"nothing, but no right to ask", false, false, false, sim::kKeyEnumerateSubKeys, false},
      {"nothing, 9x (no rights)", true, false, false, sim::kKeyEnumerateSubKeys, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimRegistryStore store(c.nineX);
    store.CreateKey(win::kHkeyCurrentUser, "Software\\Vendor");
    if (c.subkey) store.CreateKey(win::kHkeyCurrentUser, "Software\\Vendor\\Tool");
    if (c.value)
      store.SetValue(win::kHkeyCurrentUser, "Software\\Vendor", "v", RegistryValue::Dword(1));
    RegistryKey key(store);
    ASSERT_EQ(key.OpenKey(win::kHkeyCurrentUser, "Software\\Vendor", c.access), 0);
    EXPECT_EQ(key.IsEmpty(), c.empty);
  }
  sim::SimRegistryStore store(false);
  RegistryKey none(store);
  EXPECT_FALSE(none.IsEmpty()) << "no key held";
}

}  // namespace
}  // namespace fwu
