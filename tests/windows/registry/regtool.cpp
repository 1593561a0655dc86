// The Wine cases' hands on a prefix's registry, beside what `wine regedit` can do:
//
//   regtool import FILE          writes the keys and values of FILE (the registry editor's text
//                                format, as the simulated PC reads it) into the registry,
//                                HKEY_DYN_DATA included, which Wine's regedit does not import
//   regtool list FILE SUBTREE... writes every key and value of each subtree (a full path such as
//                                HKEY_CURRENT_USER\Software\Korvata_ODD) to FILE, in the
//                                listing form of registry_listing.h
//
// Exit status 0 on success; 1, with the reason on standard error, otherwise.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/registry_text_format.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/registry/registry_listing.h"

namespace {

using fwu::sim::RegistryValue;
using fwu::sim::SimRegistryStore;

int Fail(const std::string& text) {
  const std::string line = "regtool: " + text + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
  return 1;
}

// One open key of the system's registry, closed when it goes.
class OpenedKey {
 public:
  OpenedKey() = default;
  ~OpenedKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  HKEY* Receive() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

HKEY RootOf(fwu::Handle root) {
  if (root == fwu::win::kHkeyLocalMachine) return HKEY_LOCAL_MACHINE;
  if (root == fwu::win::kHkeyCurrentUser) return HKEY_CURRENT_USER;
  return HKEY_DYN_DATA;
}

// One key's values and subkeys, read from the system into the store.
bool ReadTree(SimRegistryStore& store, fwu::Handle root, HKEY key, const std::string& path) {
  store.CreateKey(root, path);
  for (DWORD index = 0;; ++index) {
    char name[16384];
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    DWORD size = 0;
    LONG status = ::RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return false;
    RegistryValue value;
    value.type = type;
    value.data.resize(size);
    nameLength = sizeof name;
    status = ::RegEnumValueA(key, index, name, &nameLength, nullptr, &type,
                             value.data.empty() ? nullptr : value.data.data(), &size);
    if (status != ERROR_SUCCESS) return false;
    value.data.resize(size);
    store.SetValue(root, path, std::string(name, nameLength), value);
  }
  for (DWORD index = 0;; ++index) {
    char name[512];
    DWORD nameLength = sizeof name;
    LONG status =
        ::RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return false;
    OpenedKey child;
    if (::RegOpenKeyExA(key, name, 0, KEY_READ, child.Receive()) != ERROR_SUCCESS) return false;
    const std::string childPath = path.empty() ? name : path + "\\" + name;
    if (!ReadTree(store, root, child.Get(), childPath)) return false;
  }
  return true;
}

int List(const std::string& file, const std::vector<std::string>& subtrees) {
  SimRegistryStore store(true);
  for (const std::string& subtree : subtrees) {
    fwu::Handle root = fwu::kNullHandle;
    std::string path;
    if (!fwu::wine::SplitRegistryPath(subtree, root, path)) return Fail("no such root: " + subtree);
    OpenedKey key;
    if (::RegOpenKeyExA(RootOf(root), path.empty() ? nullptr : path.c_str(), 0, KEY_READ,
                        key.Receive()) != ERROR_SUCCESS)
      continue;  // a subtree that does not exist lists nothing
    if (!ReadTree(store, root, key.Get(), path)) return Fail("cannot read " + subtree);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << fwu::wine::ListRegistry(store, subtrees);
  out.flush();
  return out ? 0 : Fail("cannot write " + file);
}

int Import(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("cannot read " + file);
  std::ostringstream text;
  text << in.rdbuf();
  SimRegistryStore store(true);
  std::string error;
  if (!fwu::sim::ImportRegistryText(store, text.str(), &error)) return Fail(file + ": " + error);
  for (fwu::Handle root :
       {fwu::win::kHkeyLocalMachine, fwu::win::kHkeyCurrentUser, fwu::win::kHkeyDynData}) {
    for (const auto& [path, values] : store.Snapshot(root).keys) {
      if (path.empty() && values.empty()) continue;
      OpenedKey key;
      if (::RegCreateKeyExA(RootOf(root), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.Receive(), nullptr) != ERROR_SUCCESS)
        return Fail("cannot create " + std::string(fwu::sim::RootKeyName(root)) + "\\" + path);
      for (const auto& [name, value] : values) {
        if (::RegSetValueExA(key.Get(), name.c_str(), 0, value.type, value.data.data(),
                             static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS)
          return Fail("cannot write " + path + " " + name);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "import") return Import(args[1]);
  if (args.size() >= 3 && args[0] == "list")
    return List(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  return Fail("usage: regtool import FILE | regtool list FILE SUBTREE...");
}
