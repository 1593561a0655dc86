// The advapi32 registry through WinRegistryStore: status codes, enumeration after a deletion,
// value sizes, and the root keys the program uses.
#include <cstring>
#include <string>

#include "check.h"
#include "platform/win32/win_registry_store.h"
#include "platform/win32/windows_api.h"

using fwu::Handle;
using fwu::win32::WinRegistryStore;
namespace win = fwu::win;

namespace {

std::string TestKeyName() {
  return "Software\\FwuWin32Test" + std::to_string(::GetCurrentProcessId());
}

// A test key under HKCU with three subkeys, removed again at the end.
struct TestKey {
  WinRegistryStore store;
  Handle key = 0;
  TestKey() {
    uint32_t disposition = 0;
    store.RegCreateKeyEx(win::kHkeyCurrentUser, TestKeyName().c_str(), nullptr, 0,
                         win::kKeyAllAccess, key, &disposition);
    for (const char* name : {"  1", "  2", "  3"}) {
      Handle child = 0;
      store.RegCreateKeyEx(key, name, nullptr, 0, win::kKeyAllAccess, child, nullptr);
      store.RegCloseKey(child);
    }
  }
  ~TestKey() {
    for (const char* name : {"  1", "  2", "  3", "  4"}) {
      Handle child = 0;
      if (store.RegOpenKeyEx(key, name, win::kKeyAllAccess, child) == 0) {
        store.RegDeleteKey(child, "deep");
        store.RegCloseKey(child);
      }
      store.RegDeleteKey(key, name);
    }
    store.RegCloseKey(key);
    store.RegDeleteKey(win::kHkeyCurrentUser, TestKeyName().c_str());
  }
};

}  // namespace

TEST(CreateReportsNewThenExisting) {
  WinRegistryStore store;
  TestKey test;
  Handle again = 0;
  uint32_t disposition = 0;
  CHECK_EQ(store.RegCreateKeyEx(win::kHkeyCurrentUser, TestKeyName().c_str(), nullptr, 0,
                                win::kKeyAllAccess, again, &disposition),
           0);
  CHECK_EQ(disposition, win::kRegOpenedExistingKey);
  CHECK_EQ(store.RegCloseKey(again), 0);
  Handle missing = 0;
  CHECK_EQ(store.RegOpenKeyEx(test.key, "no such key", win::kKeyRead, missing),
           static_cast<int32_t>(win::kErrorFileNotFound));
}

TEST(EnumerationClosesTheGapAfterADeletion) {
  TestKey test;
  char name[256];
  uint32_t length = sizeof name;
  CHECK_EQ(test.store.RegEnumKeyEx(test.key, 0, name, length), 0);
  CHECK_EQ(std::string(name), std::string("  1"));
  CHECK_EQ(length, 3u);
  CHECK_EQ(test.store.RegDeleteKey(test.key, name), 0);
  length = sizeof name;
  CHECK_EQ(test.store.RegEnumKeyEx(test.key, 0, name, length), 0);
  CHECK_EQ(std::string(name), std::string("  2"));
  length = sizeof name;
  CHECK_EQ(test.store.RegEnumKeyEx(test.key, 2, name, length),
           static_cast<int32_t>(win::kErrorNoMoreItems));
}

TEST(ValuesKeepTheirSizesAndTypes) {
  TestKey test;
  const uint32_t number = 0x12345678;
  CHECK_EQ(test.store.RegSetValueEx(test.key, "Changed", win::kRegDword,
                                    reinterpret_cast<const uint8_t*>(&number), 4),
           0);
  uint32_t read = 0;
  uint32_t type = 0;
  uint32_t size = 4;
  CHECK_EQ(test.store.RegQueryValueEx(test.key, "Changed", &type, reinterpret_cast<uint8_t*>(&read),
                                      &size),
           0);
  CHECK_EQ(read, number);
  CHECK_EQ(type, win::kRegDword);

  const char text[] = "C:\\Program Files\\Korvata\\QKM4806UP.exe";
  CHECK_EQ(test.store.RegSetValueEx(test.key, "Path", win::kRegSz,
                                    reinterpret_cast<const uint8_t*>(text), sizeof text),
           0);
  // Too small a buffer: ERROR_MORE_DATA and the size needed.
  uint8_t small[4];
  size = sizeof small;
  CHECK_EQ(test.store.RegQueryValueEx(test.key, "Path", &type, small, &size),
           static_cast<int32_t>(win::kErrorMoreData));
  CHECK_EQ(size, static_cast<uint32_t>(sizeof text));

  const uint8_t flag = 1;
  CHECK_EQ(test.store.RegSetValueEx(test.key, "Flag", win::kRegBinary, &flag, 1), 0);
  read = 0xFFFFFFFF;
  size = 4;
  CHECK_EQ(test.store.RegQueryValueEx(test.key, "Flag", nullptr, reinterpret_cast<uint8_t*>(&read),
                                      &size),
           0);
  CHECK_EQ(size, 1u);
  CHECK_EQ(read & 0xFF, 1u);

  CHECK_EQ(test.store.RegDeleteValue(test.key, "Flag"), 0);
  CHECK_EQ(test.store.RegDeleteValue(test.key, "Flag"),
           static_cast<int32_t>(win::kErrorFileNotFound));
  test.store.RegDeleteValue(test.key, "Changed");
  test.store.RegDeleteValue(test.key, "Path");
}

TEST(KeyOpenedForReadingCanDeleteASubkey) {
  TestKey test;
  Handle reader = 0;
  CHECK_EQ(
      test.store.RegOpenKeyEx(win::kHkeyCurrentUser, TestKeyName().c_str(), win::kKeyRead, reader),
      0);
  CHECK_EQ(test.store.RegDeleteKey(reader, "  3"), 0);
  test.store.RegCloseKey(reader);
}

TEST(KeyWithSubkeysIsRefusedOnTheNtFamilyAndRemovedOn9x) {
  TestKey test;
  Handle child = 0;
  CHECK_EQ(test.store.RegOpenKeyEx(test.key, "  2", win::kKeyAllAccess, child), 0);
  Handle deep = 0;
  CHECK_EQ(test.store.RegCreateKeyEx(child, "deep", nullptr, 0, win::kKeyAllAccess, deep, nullptr),
           0);
  test.store.RegCloseKey(deep);
  test.store.RegCloseKey(child);
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  ::GetVersionExA(&version);
  const int32_t status = test.store.RegDeleteKey(test.key, "  2");
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    CHECK(status != 0);
  } else {
    CHECK_EQ(status, 0);
    Handle gone = 0;
    CHECK(test.store.RegOpenKeyEx(test.key, "  2", win::kKeyRead, gone) != 0);
  }
}

TEST(DynamicDataRootCanBeOpened) {
  WinRegistryStore store;
  Handle key = 0;
  const int32_t status = store.RegCreateKeyEx(win::kHkeyDynData, "FwuWin32Test", nullptr, 0,
                                              win::kKeyAllAccess, key, nullptr);
  CHECK_EQ(status, 0);
  if (status == 0) {
    const uint32_t value = 1;
    CHECK_EQ(store.RegSetValueEx(key, "Probe", win::kRegDword,
                                 reinterpret_cast<const uint8_t*>(&value), 4),
             0);
    store.RegCloseKey(key);
    store.RegDeleteKey(win::kHkeyDynData, "FwuWin32Test");
  }
}
