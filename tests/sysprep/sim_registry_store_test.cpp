#include "platform/sim/sim_registry_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fwu::sim {
namespace {

constexpr Handle kHklm = win::kHkeyLocalMachine;
constexpr int32_t kNotFound = static_cast<int32_t>(win::kErrorFileNotFound);
constexpr int32_t kDenied = static_cast<int32_t>(win::kErrorAccessDenied);
constexpr int32_t kMoreData = static_cast<int32_t>(win::kErrorMoreData);
constexpr int32_t kNoMoreItems = static_cast<int32_t>(win::kErrorNoMoreItems);
constexpr int32_t kInvalidHandle = static_cast<int32_t>(win::kErrorInvalidHandle);

std::vector<std::string> Enumerate(SimRegistryStore& store, Handle key) {
  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    char name[64];
    uint32_t length = sizeof name;
    if (store.RegEnumKeyEx(key, i, name, length) != 0) break;
    names.emplace_back(name, length);
  }
  return names;
}

TEST(SimRegistryStore, StatusCodesOfOpenQueryAndEnumerate) {
  SimRegistryStore store(false);
  store.SetValue(kHklm, "A\\B", "Name", RegistryValue::Sz("text"));
  Handle key = 123;
  EXPECT_EQ(store.RegOpenKeyEx(kHklm, "A\\Missing", win::kKeyRead, key), kNotFound);
  EXPECT_EQ(key, kNullHandle);
  ASSERT_EQ(store.RegOpenKeyEx(kHklm, "a\\b", win::kKeyRead, key), 0);  // names ignore case

  uint32_t type = 0;
  uint32_t size = 0;
  EXPECT_EQ(store.RegQueryValueEx(key, "name", &type, nullptr, &size), 0);
  EXPECT_EQ(type, win::kRegSz);
  EXPECT_EQ(size, 5u);
  uint8_t small[4];
  size = sizeof small;
  EXPECT_EQ(store.RegQueryValueEx(key, "Name", nullptr, small, &size), kMoreData);
  EXPECT_EQ(size, 5u);  // the size it needs
  EXPECT_EQ(store.RegQueryValueEx(key, "Other", nullptr, small, &size), kNotFound);

  Handle parent = 0;
  ASSERT_EQ(store.RegOpenKeyEx(kHklm, "A", win::kKeyRead, parent), 0);
  char name[2];
  uint32_t length = sizeof name;
  EXPECT_EQ(store.RegEnumKeyEx(parent, 0, name, length), 0);  // "B" and its zero fit
  EXPECT_EQ(length, 1u);
  length = 1;
  EXPECT_EQ(store.RegEnumKeyEx(parent, 0, name, length), kMoreData);
  length = sizeof name;
  EXPECT_EQ(store.RegEnumKeyEx(parent, 1, name, length), kNoMoreItems);

  EXPECT_EQ(store.RegCloseKey(key), 0);
  EXPECT_EQ(store.RegCloseKey(key), kInvalidHandle);
  EXPECT_EQ(store.RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr), kInvalidHandle);
  EXPECT_EQ(store.RegCloseKey(parent), 0);
  EXPECT_EQ(store.OpenHandleCount(), 0u);
}

TEST(SimRegistryStore, EnumerationIsInNameOrderAndClosesTheGapAfterADeletion) {
  SimRegistryStore store(false);
  for (const char* name : {"b", "C", "A", " 10", "  9"})
    store.CreateKey(kHklm, std::string("K\\") + name);
  Handle key = 0;
  ASSERT_EQ(store.RegOpenKeyEx(kHklm, "K", win::kKeyRead, key), 0);
  EXPECT_EQ(Enumerate(store, key), (std::vector<std::string>{"  9", " 10", "A", "b", "C"}));
  // Deleting through a read-only handle works; the later keys move down by one index.
  ASSERT_EQ(store.RegDeleteKey(key, "A"), 0);
  char name[8];
  uint32_t length = sizeof name;
  ASSERT_EQ(store.RegEnumKeyEx(key, 2, name, length), 0);
  EXPECT_EQ(std::string(name), "b");
  store.RegCloseKey(key);
}

TEST(SimRegistryStore, DeletingAKeyWithSubkeysFollowsTheFamily) {
  for (bool nineX : {false, true}) {
    SCOPED_TRACE(nineX ? "9x" : "NT");
    SimRegistryStore store(nineX);
    store.SetValue(kHklm, "Top\\Mid\\Leaf", "v", RegistryValue::Dword(1));
    Handle leaf = 0;
    ASSERT_EQ(store.RegOpenKeyEx(kHklm, "Top\\Mid\\Leaf", win::kKeyAllAccess, leaf), 0);
    EXPECT_EQ(store.RegDeleteKey(kHklm, "Top\\Mid"), nineX ? 0 : kDenied);
    EXPECT_EQ(store.KeyExists(kHklm, "Top\\Mid\\Leaf"), !nineX);
    // A handle to a key that is gone answers ERROR_KEY_DELETED.
    EXPECT_EQ(store.RegSetValueEx(leaf, "v", win::kRegDword, nullptr, 0),
              nineX ? kErrorKeyDeleted : 0);
    EXPECT_EQ(store.RegCloseKey(leaf), 0);
  }
}

TEST(SimRegistryStore, DynDataExistsOnlyOnThe9xFamily) {
  for (bool nineX : {false, true}) {
    SimRegistryStore store(nineX);
    Handle key = 0;
    EXPECT_EQ(store.RegCreateKeyEx(win::kHkeyDynData, "Config Manager\\Enum", nullptr, 0,
                                   win::kKeyAllAccess, key, nullptr),
              nineX ? 0 : kInvalidHandle);
    if (key != kNullHandle) store.RegCloseKey(key);
  }
}

TEST(SimRegistryStore, TheNtFamilyChecksTheHandlesAccess) {
  for (bool nineX : {false, true}) {
    SimRegistryStore store(nineX);
    store.SetValue(kHklm, "K", "v", RegistryValue::Dword(1));
    Handle key = 0;
    ASSERT_EQ(store.RegOpenKeyEx(kHklm, "K", win::kKeyRead, key), 0);
    const uint8_t byte = 0;
    const int32_t expected = nineX ? 0 : kDenied;
    EXPECT_EQ(store.RegSetValueEx(key, "v", win::kRegBinary, &byte, 1), expected);
    EXPECT_EQ(store.RegDeleteValue(key, "v"), expected);
    Handle child = 0;
    EXPECT_EQ(store.RegCreateKeyEx(key, "New", nullptr, 0, win::kKeyAllAccess, child, nullptr),
              expected);
    if (child != kNullHandle) store.RegCloseKey(child);
    store.RegCloseKey(key);
  }
}

TEST(SimRegistryStore, CreateMakesTheWholeChainAndTellsWhetherTheKeyWasNew) {
  SimRegistryStore store(false);
  Handle key = 0;
  uint32_t disposition = 0;
  ASSERT_EQ(store.RegCreateKeyEx(win::kHkeyCurrentUser, "Software\\V\\App\\Change\\  1", nullptr, 0,
                                 win::kKeyAllAccess, key, &disposition),
            0);
  EXPECT_EQ(disposition, win::kRegCreatedNewKey);
  store.RegCloseKey(key);
  ASSERT_EQ(store.RegCreateKeyEx(win::kHkeyCurrentUser, "software\\v\\app\\change\\  1", nullptr, 0,
                                 win::kKeyAllAccess, key, &disposition),
            0);
  EXPECT_EQ(disposition, win::kRegOpenedExistingKey);
  store.RegCloseKey(key);
  EXPECT_EQ(store.SubkeyNames(win::kHkeyCurrentUser, "Software\\V\\App\\Change"),
            std::vector<std::string>{"  1"});
  EXPECT_EQ(store.RegCreateKeyEx(kHklm, "A\\\\B", nullptr, 0, win::kKeyAllAccess, key, nullptr),
            kErrorBadPathname);
}

// A 32-bit program on 64-bit Windows: HKEY_LOCAL_MACHINE\SOFTWARE is its own part under
// Wow6432Node; SYSTEM and HKEY_CURRENT_USER are shared; KEY_WOW64_64KEY reaches the 64-bit keys.
TEST(SimRegistryStore, TheThirtyTwoBitViewRedirectsSoftwareOnly) {
  struct Case {
    Handle root;
    const char* path;  // opened or created by the program
    uint32_t access;
    const char* reached;  // where the call lands on a 64-bit system
  };
  const Case cases[] = {
      {kHklm, "SOFTWARE\\Korvata", win::kKeyAllAccess, "SOFTWARE\\Wow6432Node\\Korvata"},
      {kHklm, "software\\korvata\\New", win::kKeyRead, "software\\Wow6432Node\\korvata\\New"},
      {kHklm, "SOFTWARE", win::kKeyRead, "SOFTWARE\\Wow6432Node"},
      {kHklm, "SOFTWARE\\Wow6432Node\\Korvata", win::kKeyRead, "SOFTWARE\\Wow6432Node\\Korvata"},
      {kHklm, "SOFTWARE\\Korvata", win::kKeyRead | kKeyWow6464Key, "SOFTWARE\\Korvata"},
      {kHklm, "SOFTWARE2\\Korvata", win::kKeyRead, "SOFTWARE2\\Korvata"},
      {kHklm, "SYSTEM\\CurrentControlSet\\Services\\Cdrom", win::kKeyAllAccess,
       "SYSTEM\\CurrentControlSet\\Services\\Cdrom"},
      {win::kHkeyCurrentUser, "Software\\Korvata_ODD", win::kKeyAllAccess, "Software\\Korvata_ODD"},
  };
  for (bool wow64 : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(wow64 ? "32-bit view: " : "own view: ") + c.path);
      SimRegistryStore store(false, wow64);
      const std::string reached = wow64 ? c.reached : c.path;
      Handle key = 0;
      ASSERT_EQ(store.RegCreateKeyEx(c.root, c.path, nullptr, 0, c.access, key, nullptr), 0);
      store.RegCloseKey(key);
      EXPECT_TRUE(store.KeyExists(c.root, reached));
      EXPECT_EQ(store.Calls().at(0).keyPath, std::string(RootKeyName(c.root)) + "\\" + reached);
      ASSERT_EQ(store.RegOpenKeyEx(c.root, c.path, c.access | win::kKeyAllAccess, key), 0);
      const uint32_t value = 7;
      ASSERT_EQ(store.RegSetValueEx(key, "V", win::kRegDword,
                                    reinterpret_cast<const uint8_t*>(&value), sizeof value),
                0);
      store.RegCloseKey(key);
      EXPECT_EQ(store.GetValue(c.root, reached, "V"), RegistryValue::Dword(7));
    }
  }

  // A handle to the redirected SOFTWARE lists the 32-bit part and opens and deletes below it.
  SimRegistryStore store(false, true);
  store.CreateKey(kHklm, "SOFTWARE\\Only64");
  store.CreateKey(kHklm, "SOFTWARE\\Wow6432Node\\Only32");
  store.CreateKey(kHklm, "SOFTWARE\\Both");
  store.CreateKey(kHklm, "SOFTWARE\\Wow6432Node\\Both");
  Handle software = 0;
  ASSERT_EQ(store.RegOpenKeyEx(kHklm, "SOFTWARE", win::kKeyAllAccess, software), 0);
  EXPECT_EQ(Enumerate(store, software), (std::vector<std::string>{"Both", "Only32"}));
  Handle child = 0;
  EXPECT_EQ(store.RegOpenKeyEx(software, "Only64", win::kKeyRead, child), kNotFound);
  EXPECT_EQ(store.RegDeleteKey(software, "Both"), 0);
  store.RegCloseKey(software);
  EXPECT_TRUE(store.KeyExists(kHklm, "SOFTWARE\\Both"));
  EXPECT_FALSE(store.KeyExists(kHklm, "SOFTWARE\\Wow6432Node\\Both"));
  EXPECT_EQ(store.RegDeleteKey(kHklm, "SOFTWARE\\Only64"), kNotFound) << "deleted in its own view";
  EXPECT_EQ(store.RegOpenKeyEx(kHklm, "SOFTWARE\\Only64", win::kKeyRead | kKeyWow6464Key, child),
            0);
  store.RegCloseKey(child);
  EXPECT_EQ(store.OpenHandleCount(), 0u);
}

TEST(SimRegistryStore, InjectedFaultsHitTheChosenCallsOnly) {
  SimRegistryStore store(false);
  store.SetValue(kHklm, "Dev\\One", "Flag", RegistryValue::Dword(1));
  store.SetValue(kHklm, "Dev\\Two", "Flag", RegistryValue::Dword(2));
  // The second write of "flag" anywhere under Dev fails, and only that one.
  store.InjectFault({RegOp::SetValue, "HKEY_LOCAL_MACHINE\\Dev\\*", "flag", 2, 1, 31});
  std::vector<int32_t> results;
  for (const char* path : {"Dev\\One", "Dev\\Two", "Dev\\One"}) {
    Handle key = 0;
    ASSERT_EQ(store.RegOpenKeyEx(kHklm, path, win::kKeyAllAccess, key), 0);
    const uint8_t byte = 9;
    results.push_back(store.RegSetValueEx(key, "Other", win::kRegBinary, &byte, 1));
    results.push_back(store.RegSetValueEx(key, "Flag", win::kRegBinary, &byte, 1));
    store.RegCloseKey(key);
  }
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 31, 0, 0}));
  EXPECT_EQ(store.GetValue(kHklm, "Dev\\Two", "Flag"), RegistryValue::Dword(2));  // untouched

  const auto& calls = store.Calls();
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[4].op, RegOp::OpenKey);
  EXPECT_EQ(calls[4].keyPath, "HKEY_LOCAL_MACHINE\\Dev\\Two");
  EXPECT_EQ(calls[6].valueName, "Flag");
  EXPECT_EQ(calls[6].status, 31);

  // count 0: every matching call from the chosen one on.
  store.ClearFaults();
  store.InjectFault({RegOp::OpenKey, "*\\Two", "", 1, 0, kDenied});
  for (int i = 0; i < 3; ++i) {
    Handle key = 0;
    EXPECT_EQ(store.RegOpenKeyEx(kHklm, "Dev\\Two", win::kKeyRead, key), kDenied);
  }
}

TEST(SimRegistryStore, ImportsTheExportFormatAndComparesSnapshots) {
  SimRegistryStore store(true);
  std::string error;
  ASSERT_TRUE(store.Import(R"REG(
; comment
[HKEY_LOCAL_MACHINE\A\B]
@="default"
"Text"="quote \" and \\ backslash"
"Number"=dword:0000001f
"Bytes"=hex:01, 00,ff
"Empty"=hex:
"Typed"=hex(7):61,00,00
[HKEY_DYN_DATA\Config Manager\Enum\C1]
)REG",
                           &error))
      << error;
  EXPECT_EQ(store.GetValue(kHklm, "A\\B", ""), RegistryValue::Sz("default"));
  EXPECT_EQ(store.GetValue(kHklm, "A\\B", "Text"), RegistryValue::Sz("quote \" and \\ backslash"));
  EXPECT_EQ(store.GetValue(kHklm, "A\\B", "Number"), RegistryValue::Dword(31));
  EXPECT_EQ(store.GetValue(kHklm, "A\\B", "Bytes"), RegistryValue::Binary({1, 0, 0xff}));
  EXPECT_EQ(store.GetValue(kHklm, "A\\B", "Empty"), RegistryValue::Binary({}));
  EXPECT_EQ(store.GetValue(kHklm, "A\\B", "Typed"), (RegistryValue{7, {0x61, 0, 0}}));
  EXPECT_TRUE(store.KeyExists(win::kHkeyDynData, "Config Manager\\Enum\\C1"));

  const RegistrySnapshot before = store.Snapshot(kHklm, "A");
  EXPECT_EQ(before.keys.size(), 2u);  // "A" itself and "B"
  store.SetValue(kHklm, "A\\B", "Number", RegistryValue::Dword(30));
  EXPECT_NE(store.Snapshot(kHklm, "A"), before);
  store.SetValue(kHklm, "A\\B", "Number", RegistryValue::Dword(31));
  EXPECT_EQ(store.Snapshot(kHklm, "A"), before);
  EXPECT_NE(before.ToText().find("\"Number\"=dword:0000001f"), std::string::npos);

  for (const char* bad : {"\"v\"=dword:1", "[HKEY_LOCAL_MACHINE\\X", "[HKEY_NOWHERE\\X]",
                          "[HKEY_LOCAL_MACHINE\\X]\n\"v\"=hex:1", "[HKEY_LOCAL_MACHINE\\X]\nv=1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(store.Import(bad, &error));
    EXPECT_EQ(error.rfind("line ", 0), 0u);
  }
  SimRegistryStore nt(false);
  EXPECT_FALSE(nt.Import("[HKEY_DYN_DATA\\X]", &error));
}

}  // namespace
}  // namespace fwu::sim
