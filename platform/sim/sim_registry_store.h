// The registry of the simulated PC: an in-memory tree behind the advapi32 functions, with the
// Windows status codes, the access rules of the NT family, the key-deletion rule of each family,
// HKEY_DYN_DATA on the 9x family only, the 32-bit program's view of 64-bit Windows, a call log,
// and faults that a test can inject into any chosen operation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace fwu::sim {

inline constexpr int32_t kErrorBadPathname = 161;
inline constexpr int32_t kErrorKeyDeleted = 1018;

// Key access rights checked on the NT family (the 9x registry has no security).
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
// Asks a 32-bit program's open or create on 64-bit Windows for the 64-bit keys.
inline constexpr uint32_t kKeyWow6464Key = 0x0100;

// The key under HKEY_LOCAL_MACHINE\SOFTWARE that holds a 32-bit program's own view of it.
inline constexpr char kWow6432Node[] = "Wow6432Node";

struct RegistryValue {
  uint32_t type = win::kRegNone;
  std::vector<uint8_t> data;

  bool operator==(const RegistryValue&) const = default;

  // REG_SZ with its terminating zero.
  static RegistryValue Sz(const std::string& text);
  static RegistryValue Dword(uint32_t value);
  static RegistryValue Binary(std::vector<uint8_t> bytes);
};
// In the registry editor's value notation (registry_text_format.h), for test messages.
std::ostream& operator<<(std::ostream& out, const RegistryValue& value);

// Every key of a subtree with its values, for comparing whole parts of the registry.
struct RegistrySnapshot {
  // Key path relative to the snapshot's root ("" is the root itself) -> value name -> value.
  std::map<std::string, std::map<std::string, RegistryValue>> keys;

  bool operator==(const RegistrySnapshot&) const = default;
  // The snapshot in the registry editor's text format, one key per block
  // (RegistrySnapshotText of registry_text_format.h).
  std::string ToText() const;
};
std::ostream& operator<<(std::ostream& out, const RegistrySnapshot& snapshot);

enum class RegOp {
  OpenKey,
  CreateKey,
  QueryValue,
  SetValue,
  EnumKey,
  QueryInfoKey,
  DeleteKey,
  DeleteValue,
  CloseKey
};
const char* RegOpName(RegOp op);

// The name that full key paths begin with ("HKEY_LOCAL_MACHINE"); null for a handle that is no
// root key.
const char* RootKeyName(Handle root);

// One call the program made, with the full path of the key it reached
// ("HKEY_LOCAL_MACHINE\SYSTEM\...", after the 32-bit view's redirection); for EnumKey the
// enumerated key, for DeleteKey the deleted one.
struct RegistryCall {
  RegOp op;
  std::string keyPath;
  std::string valueName;  // value operations only
  int32_t status = 0;
};

// Makes matching calls fail with `status` before they have any effect. Patterns are matched
// without regard to case; '*' stands for any run of characters, '?' for one; empty matches all.
struct RegistryFault {
  RegOp op = RegOp::OpenKey;
  std::string keyPattern;
  std::string valuePattern;  // value operations only
  int occurrence = 1;        // the first matching call that fails (1-based)
  int count = 1;             // how many consecutive matching calls fail; 0 = all from then on
  int32_t status = static_cast<int32_t>(win::kErrorAccessDenied);
};

class SimRegistryStore : public RegistryStore {
 public:
  // wow64View: the registry as 64-bit Windows shows it to a 32-bit program. An open, create or
  // delete of a key under HKEY_LOCAL_MACHINE\SOFTWARE reaches the same path under
  // HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node instead, unless an open or create asks for
  // KEY_WOW64_64KEY; HKEY_LOCAL_MACHINE\SYSTEM and HKEY_CURRENT_USER are the same in both views.
  // (The keys that Windows shares between the views inside SOFTWARE are not modelled: all of it
  // is redirected.)
  explicit SimRegistryStore(bool nineXFamily, bool wow64View = false);
  ~SimRegistryStore() override;

  SimRegistryStore(const SimRegistryStore&) = delete;
  SimRegistryStore& operator=(const SimRegistryStore&) = delete;

  int32_t RegOpenKeyEx(Handle parent, const char* subKey, uint32_t access, Handle& result) override;
  int32_t RegCreateKeyEx(Handle parent, const char* subKey, const char* keyClass, uint32_t options,
                         uint32_t access, Handle& result, uint32_t* disposition) override;
  int32_t RegQueryValueEx(Handle key, const char* valueName, uint32_t* type, uint8_t* data,
                          uint32_t* size) override;
  int32_t RegSetValueEx(Handle key, const char* valueName, uint32_t type, const uint8_t* data,
                        uint32_t size) override;
  int32_t RegEnumKeyEx(Handle key, uint32_t index, char* name, uint32_t& nameLength) override;
  int32_t RegQueryInfoKey(Handle key, uint32_t& subKeyCount, uint32_t& valueCount) override;
  int32_t RegDeleteKey(Handle key, const char* subKey) override;
  int32_t RegDeleteValue(Handle key, const char* valueName) override;
  int32_t RegCloseKey(Handle key) override;

  bool NineXFamily() const { return nineXFamily_; }
  bool Wow64View() const { return wow64View_; }

  // Building fixtures and looking at the result, outside the program's view: these neither
  // log calls nor meet injected faults, and see every key where it is stored (no redirection).
  // Paths are relative to a root key; "" is the root.
  void CreateKey(Handle root, const std::string& path);
  void SetValue(Handle root, const std::string& path, const std::string& name,
                const RegistryValue& value);
  void RemoveValue(Handle root, const std::string& path, const std::string& name);
  void RemoveKey(Handle root, const std::string& path);  // with all its subkeys
  bool KeyExists(Handle root, const std::string& path) const;
  std::optional<RegistryValue> GetValue(Handle root, const std::string& path,
                                        const std::string& name) const;
  std::vector<std::string> SubkeyNames(Handle root, const std::string& path) const;
  RegistrySnapshot Snapshot(Handle root, const std::string& path = "") const;

  // Reads keys and values in the registry editor's text format: ImportRegistryText of
  // registry_text_format.h, which defines it.
  bool Import(const std::string& text, std::string* error = nullptr);

  // Returns an id for RemoveFault.
  size_t InjectFault(const RegistryFault& fault);
  void RemoveFault(size_t id);
  void ClearFaults();
  const std::vector<RegistryCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Key handles the program holds open (root keys aside).
  size_t OpenHandleCount() const { return handles_.size(); }

 private:
  struct Node;
  struct OpenKeyEntry {
    std::shared_ptr<Node> node;
    uint32_t access;
  };
  struct FaultState {
    RegistryFault fault;
    int seen = 0;
    bool removed = false;
  };

  std::shared_ptr<Node> Root(Handle root) const;
  // The node and the path below it that `subKey` below `node` names in the program's view:
  // unchanged but where the 32-bit view redirects it. False for a path with an empty name.
  bool InView(std::shared_ptr<Node>& node, std::string& subKey, uint32_t access) const;
  // The node a handle refers to and the access it was opened with; status 0 when usable.
  int32_t Resolve(Handle key, std::shared_ptr<Node>& node, uint32_t& access) const;
  std::string FullPath(const Node& node) const;
  static std::string JoinPath(const std::string& base, const char* subKey);
  bool Allowed(uint32_t access, uint32_t right) const;
  // The injected status for this call, or 0.
  int32_t Fault(RegOp op, const std::string& keyPath, const std::string& valueName);
  int32_t Log(RegOp op, const std::string& keyPath, const std::string& valueName, int32_t status);
  Handle NewHandle(std::shared_ptr<Node> node, uint32_t access);
  std::shared_ptr<Node> Find(const std::shared_ptr<Node>& from, const std::string& path) const;
  std::shared_ptr<Node> FindOrCreate(const std::shared_ptr<Node>& from, const std::string& path);
  static void MarkDeleted(Node& node);

  bool nineXFamily_;
  bool wow64View_;
  std::shared_ptr<Node> localMachine_;
  std::shared_ptr<Node> currentUser_;
  std::shared_ptr<Node> dynData_;  // 9x family only
  std::map<Handle, OpenKeyEntry> handles_;
  Handle nextHandle_ = 0x1000;
  std::vector<FaultState> faults_;
  std::vector<RegistryCall> calls_;
};

}  // namespace fwu::sim
