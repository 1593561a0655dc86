// The simulated registry: the in-memory tree behind the advapi32 functions, its call log and
// its injected faults. Its text format is in registry_text_format.cpp.
#include "platform/sim/sim_registry_store.h"

#include <cstring>
#include <iterator>

namespace fwu::sim {

namespace {

constexpr size_t kMaxKeyNameLength = 255;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Registry names compare without regard to case (ASCII letters, as the ANSI registry does).
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const char x = Upper(a[i]);
      const char y = Upper(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
  }
};

bool GlobMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0;
  size_t t = 0;
  size_t starP = std::string::npos;
  size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool PatternMatches(const std::string& pattern, const std::string& text) {
  return pattern.empty() || GlobMatch(pattern, text);
}

// Splits a key path into its names; false when a name is empty (a leading or doubled
// backslash). One trailing backslash is tolerated.
bool SplitPath(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (path.empty()) return true;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      if (current.empty()) return false;
      names.push_back(current);
      current.clear();
    } else {
      current += path[i];
    }
  }
  if (!current.empty()) names.push_back(current);
  return true;
}

std::string ValueNameOf(const char* name) {
  return name == nullptr ? std::string() : name;
}

bool SameName(const std::string& a, const std::string& b) {
  return !NoCaseLess()(a, b) && !NoCaseLess()(b, a);
}

}  // namespace

struct SimRegistryStore::Node {
  std::string name;
  Node* parent = nullptr;
  bool deleted = false;
  std::map<std::string, std::shared_ptr<Node>, NoCaseLess> subkeys;
  std::map<std::string, RegistryValue, NoCaseLess> values;
};

RegistryValue RegistryValue::Sz(const std::string& text) {
  RegistryValue value;
  value.type = win::kRegSz;
  value.data.assign(text.begin(), text.end());
  value.data.push_back(0);
  return value;
}

RegistryValue RegistryValue::Dword(uint32_t number) {
  RegistryValue value;
  value.type = win::kRegDword;
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
  return value;
}

RegistryValue RegistryValue::Binary(std::vector<uint8_t> bytes) {
  RegistryValue value;
  value.type = win::kRegBinary;
  value.data = std::move(bytes);
  return value;
}

const char* RootKeyName(Handle root) {
  switch (root) {
    case win::kHkeyLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case win::kHkeyCurrentUser:
      return "HKEY_CURRENT_USER";
    case win::kHkeyDynData:
      return "HKEY_DYN_DATA";
    default:
      return nullptr;
  }
}

const char* RegOpName(RegOp op) {
  switch (op) {
    case RegOp::OpenKey:
      return "RegOpenKeyEx";
    case RegOp::CreateKey:
      return "RegCreateKeyEx";
    case RegOp::QueryValue:
      return "RegQueryValueEx";
    case RegOp::SetValue:
      return "RegSetValueEx";
    case RegOp::EnumKey:
      return "RegEnumKeyEx";
    case RegOp::QueryInfoKey:
      return "RegQueryInfoKey";
    case RegOp::DeleteKey:
      return "RegDeleteKey";
    case RegOp::DeleteValue:
      return "RegDeleteValue";
    case RegOp::CloseKey:
      return "RegCloseKey";
  }
  return "?";
}

SimRegistryStore::SimRegistryStore(bool nineXFamily, bool wow64View)
    : nineXFamily_(nineXFamily),
      wow64View_(wow64View),
      localMachine_(std::make_shared<Node>()),
      currentUser_(std::make_shared<Node>()) {
  localMachine_->name = RootKeyName(win::kHkeyLocalMachine);
  currentUser_->name = RootKeyName(win::kHkeyCurrentUser);
  if (nineXFamily_) {
    dynData_ = std::make_shared<Node>();
    dynData_->name = RootKeyName(win::kHkeyDynData);
  }
}

SimRegistryStore::~SimRegistryStore() = default;

std::shared_ptr<SimRegistryStore::Node> SimRegistryStore::Root(Handle root) const {
  switch (root) {
    case win::kHkeyLocalMachine:
      return localMachine_;
    case win::kHkeyCurrentUser:
      return currentUser_;
    case win::kHkeyDynData:
      return dynData_;  // null on the NT family
    default:
      return nullptr;
  }
}

bool SimRegistryStore::InView(std::shared_ptr<Node>& node, std::string& subKey,
                              uint32_t access) const {
  std::vector<std::string> names;
  if (!SplitPath(subKey, names)) return false;
  if (!wow64View_ || (access & kKeyWow6464Key) != 0 || names.empty()) return true;
  // The names from HKEY_LOCAL_MACHINE down to the key addressed.
  std::vector<std::string> path;
  const Node* top = node.get();
  for (; top->parent != nullptr; top = top->parent) path.insert(path.begin(), top->name);
  if (top != localMachine_.get()) return true;
  path.insert(path.end(), names.begin(), names.end());
  if (!SameName(path[0], "SOFTWARE") || (path.size() > 1 && SameName(path[1], kWow6432Node)))
    return true;
  path.insert(path.begin() + 1, kWow6432Node);
  node = localMachine_;
  subKey.clear();
  for (const std::string& name : path) subKey += (subKey.empty() ? "" : "\\") + name;
  return true;
}

int32_t SimRegistryStore::Resolve(Handle key, std::shared_ptr<Node>& node, uint32_t& access) const {
  node = Root(key);
  access = win::kKeyAllAccess;
  if (node == nullptr) {
    auto it = handles_.find(key);
    if (it == handles_.end()) return static_cast<int32_t>(win::kErrorInvalidHandle);
    node = it->second.node;
    access = it->second.access;
  }
  if (node->deleted) return kErrorKeyDeleted;
  return 0;
}

std::string SimRegistryStore::FullPath(const Node& node) const {
  std::string path = node.name;
  for (const Node* p = node.parent; p != nullptr; p = p->parent) path = p->name + "\\" + path;
  return path;
}

std::string SimRegistryStore::JoinPath(const std::string& base, const char* subKey) {
  if (subKey == nullptr || *subKey == 0) return base;
  return base + "\\" + subKey;
}

bool SimRegistryStore::Allowed(uint32_t access, uint32_t right) const {
  return nineXFamily_ || (access & right) == right;
}

int32_t SimRegistryStore::Fault(RegOp op, const std::string& keyPath,
                                const std::string& valueName) {
  int32_t status = 0;
  for (auto& state : faults_) {
    const RegistryFault& f = state.fault;
    if (state.removed || f.op != op || !PatternMatches(f.keyPattern, keyPath) ||
        !PatternMatches(f.valuePattern, valueName)) {
      continue;
    }
    ++state.seen;
    const bool inRange =
        state.seen >= f.occurrence && (f.count == 0 || state.seen < f.occurrence + f.count);
    if (inRange && status == 0) status = f.status;
  }
  return status;
}

int32_t SimRegistryStore::Log(RegOp op, const std::string& keyPath, const std::string& valueName,
                              int32_t status) {
  calls_.push_back(RegistryCall{op, keyPath, valueName, status});
  return status;
}

Handle SimRegistryStore::NewHandle(std::shared_ptr<Node> node, uint32_t access) {
  const Handle handle = nextHandle_;
  nextHandle_ += 4;
  handles_[handle] = OpenKeyEntry{std::move(node), access};
  return handle;
}

std::shared_ptr<SimRegistryStore::Node> SimRegistryStore::Find(const std::shared_ptr<Node>& from,
                                                               const std::string& path) const {
  std::vector<std::string> names;
  if (from == nullptr || !SplitPath(path, names)) return nullptr;
  std::shared_ptr<Node> node = from;
  for (const auto& name : names) {
    auto it = node->subkeys.find(name);
    if (it == node->subkeys.end()) return nullptr;
    node = it->second;
  }
  return node;
}

std::shared_ptr<SimRegistryStore::Node> SimRegistryStore::FindOrCreate(
    const std::shared_ptr<Node>& from, const std::string& path) {
  std::vector<std::string> names;
  if (from == nullptr || !SplitPath(path, names)) return nullptr;
  std::shared_ptr<Node> node = from;
  for (const auto& name : names) {
    auto& child = node->subkeys[name];
    if (child == nullptr) {
      child = std::make_shared<Node>();
      child->name = name;
      child->parent = node.get();
    }
    node = child;
  }
  return node;
}

void SimRegistryStore::MarkDeleted(Node& node) {
  node.deleted = true;
  node.parent = nullptr;
  for (auto& [name, child] : node.subkeys) MarkDeleted(*child);
}

int32_t SimRegistryStore::RegOpenKeyEx(Handle parent, const char* subKey, uint32_t access,
                                       Handle& result) {
  result = kNullHandle;
  std::shared_ptr<Node> node;
  uint32_t parentAccess = 0;
  int32_t status = Resolve(parent, node, parentAccess);
  if (status != 0) return Log(RegOp::OpenKey, "", "", status);
  std::string sub = ValueNameOf(subKey);
  const bool wellFormed = InView(node, sub, access);
  const std::string path = JoinPath(FullPath(*node), sub.c_str());
  if ((status = Fault(RegOp::OpenKey, path, "")) != 0) return Log(RegOp::OpenKey, path, "", status);
  if (sub.empty()) {
    result = Root(parent) != nullptr ? parent : NewHandle(node, access);
    return Log(RegOp::OpenKey, path, "", 0);
  }
  if (!wellFormed) return Log(RegOp::OpenKey, path, "", kErrorBadPathname);
  std::shared_ptr<Node> target = Find(node, sub);
  if (target == nullptr) {
    return Log(RegOp::OpenKey, path, "", static_cast<int32_t>(win::kErrorFileNotFound));
  }
  result = NewHandle(target, access);
  return Log(RegOp::OpenKey, path, "", 0);
}

int32_t SimRegistryStore::RegCreateKeyEx(Handle parent, const char* subKey, const char*, uint32_t,
                                         uint32_t access, Handle& result, uint32_t* disposition) {
  result = kNullHandle;
  std::shared_ptr<Node> node;
  uint32_t parentAccess = 0;
  int32_t status = Resolve(parent, node, parentAccess);
  if (status != 0) return Log(RegOp::CreateKey, "", "", status);
  std::string sub = ValueNameOf(subKey);
  const bool wellFormed = InView(node, sub, access);
  const std::string path = JoinPath(FullPath(*node), sub.c_str());
  if ((status = Fault(RegOp::CreateKey, path, "")) != 0) {
    return Log(RegOp::CreateKey, path, "", status);
  }
  std::vector<std::string> names;
  if (!wellFormed || !SplitPath(sub, names)) {
    return Log(RegOp::CreateKey, path, "", kErrorBadPathname);
  }
  for (const auto& name : names) {
    if (name.size() > kMaxKeyNameLength) {
      return Log(RegOp::CreateKey, path, "", static_cast<int32_t>(win::kErrorInvalidParameter));
    }
  }
  std::shared_ptr<Node> existing = Find(node, sub);
  if (existing == nullptr && !Allowed(parentAccess, kKeyCreateSubKey)) {
    return Log(RegOp::CreateKey, path, "", static_cast<int32_t>(win::kErrorAccessDenied));
  }
  std::shared_ptr<Node> target = existing != nullptr ? existing : FindOrCreate(node, sub);
  if (disposition != nullptr) {
    *disposition = existing != nullptr ? win::kRegOpenedExistingKey : win::kRegCreatedNewKey;
  }
  result = (names.empty() && Root(parent) != nullptr) ? parent : NewHandle(target, access);
  return Log(RegOp::CreateKey, path, "", 0);
}

int32_t SimRegistryStore::RegQueryValueEx(Handle key, const char* valueName, uint32_t* type,
                                          uint8_t* data, uint32_t* size) {
  const std::string name = ValueNameOf(valueName);
  std::shared_ptr<Node> node;
  uint32_t access = 0;
  int32_t status = Resolve(key, node, access);
  if (status != 0) return Log(RegOp::QueryValue, "", name, status);
  const std::string path = FullPath(*node);
  if ((status = Fault(RegOp::QueryValue, path, name)) != 0) {
    return Log(RegOp::QueryValue, path, name, status);
  }
  if (!Allowed(access, kKeyQueryValue)) {
    return Log(RegOp::QueryValue, path, name, static_cast<int32_t>(win::kErrorAccessDenied));
  }
  if (data != nullptr && size == nullptr) {
    return Log(RegOp::QueryValue, path, name, static_cast<int32_t>(win::kErrorInvalidParameter));
  }
  auto it = node->values.find(name);
  if (it == node->values.end()) {
    return Log(RegOp::QueryValue, path, name, static_cast<int32_t>(win::kErrorFileNotFound));
  }
  const RegistryValue& value = it->second;
  const auto stored = static_cast<uint32_t>(value.data.size());
  if (type != nullptr) *type = value.type;
  if (data == nullptr) {
    if (size != nullptr) *size = stored;
    return Log(RegOp::QueryValue, path, name, 0);
  }
  if (*size < stored) {
    *size = stored;
    return Log(RegOp::QueryValue, path, name, static_cast<int32_t>(win::kErrorMoreData));
  }
  if (stored != 0) std::memcpy(data, value.data.data(), stored);
  *size = stored;
  return Log(RegOp::QueryValue, path, name, 0);
}

int32_t SimRegistryStore::RegSetValueEx(Handle key, const char* valueName, uint32_t type,
                                        const uint8_t* data, uint32_t size) {
  const std::string name = ValueNameOf(valueName);
  std::shared_ptr<Node> node;
  uint32_t access = 0;
  int32_t status = Resolve(key, node, access);
  if (status != 0) return Log(RegOp::SetValue, "", name, status);
  const std::string path = FullPath(*node);
  if ((status = Fault(RegOp::SetValue, path, name)) != 0) {
    return Log(RegOp::SetValue, path, name, status);
  }
  if (!Allowed(access, kKeySetValue)) {
    return Log(RegOp::SetValue, path, name, static_cast<int32_t>(win::kErrorAccessDenied));
  }
  if (data == nullptr && size != 0) {
    return Log(RegOp::SetValue, path, name, static_cast<int32_t>(win::kErrorInvalidParameter));
  }
  RegistryValue value;
  value.type = type;
  if (size != 0) value.data.assign(data, data + size);
  auto it = node->values.find(name);
  if (it != node->values.end()) {
    it->second = std::move(value);  // the stored name keeps its spelling
  } else {
    node->values.emplace(name, std::move(value));
  }
  return Log(RegOp::SetValue, path, name, 0);
}

int32_t SimRegistryStore::RegEnumKeyEx(Handle key, uint32_t index, char* name,
                                       uint32_t& nameLength) {
  std::shared_ptr<Node> node;
  uint32_t access = 0;
  int32_t status = Resolve(key, node, access);
  if (status != 0) return Log(RegOp::EnumKey, "", "", status);
  const std::string path = FullPath(*node);
  if ((status = Fault(RegOp::EnumKey, path, "")) != 0) return Log(RegOp::EnumKey, path, "", status);
  if (!Allowed(access, kKeyEnumerateSubKeys)) {
    return Log(RegOp::EnumKey, path, "", static_cast<int32_t>(win::kErrorAccessDenied));
  }
  if (index >= node->subkeys.size()) {
    return Log(RegOp::EnumKey, path, "", static_cast<int32_t>(win::kErrorNoMoreItems));
  }
  const std::string& subkey = std::next(node->subkeys.begin(), index)->first;
  if (name == nullptr || nameLength <= subkey.size()) {
    return Log(RegOp::EnumKey, path, "", static_cast<int32_t>(win::kErrorMoreData));
  }
  std::memcpy(name, subkey.c_str(), subkey.size() + 1);
  nameLength = static_cast<uint32_t>(subkey.size());
  return Log(RegOp::EnumKey, path, "", 0);
}

int32_t SimRegistryStore::RegQueryInfoKey(Handle key, uint32_t& subKeyCount, uint32_t& valueCount) {
  std::shared_ptr<Node> node;
  uint32_t access = 0;
  int32_t status = Resolve(key, node, access);
  if (status != 0) return Log(RegOp::QueryInfoKey, "", "", status);
  const std::string path = FullPath(*node);
  if ((status = Fault(RegOp::QueryInfoKey, path, "")) != 0) {
    return Log(RegOp::QueryInfoKey, path, "", status);
  }
  if (!Allowed(access, kKeyQueryValue)) {
    return Log(RegOp::QueryInfoKey, path, "", static_cast<int32_t>(win::kErrorAccessDenied));
  }
  subKeyCount = static_cast<uint32_t>(node->subkeys.size());
  valueCount = static_cast<uint32_t>(node->values.size());
  return Log(RegOp::QueryInfoKey, path, "", 0);
}

int32_t SimRegistryStore::RegDeleteKey(Handle key, const char* subKey) {
  std::shared_ptr<Node> node;
  uint32_t access = 0;
  int32_t status = Resolve(key, node, access);
  if (status != 0) return Log(RegOp::DeleteKey, "", "", status);
  // RegDeleteKeyA asks for no view: a 32-bit program deletes in its own.
  std::string sub = ValueNameOf(subKey);
  const bool wellFormed = InView(node, sub, 0);
  const std::string path = JoinPath(FullPath(*node), sub.c_str());
  if ((status = Fault(RegOp::DeleteKey, path, "")) != 0) {
    return Log(RegOp::DeleteKey, path, "", status);
  }
  if (sub.empty()) {
    return Log(RegOp::DeleteKey, path, "", static_cast<int32_t>(win::kErrorInvalidParameter));
  }
  if (!wellFormed) return Log(RegOp::DeleteKey, path, "", kErrorBadPathname);
  std::shared_ptr<Node> target = Find(node, sub);
  if (target == nullptr) {
    return Log(RegOp::DeleteKey, path, "", static_cast<int32_t>(win::kErrorFileNotFound));
  }
  // The NT family refuses a key that still has subkeys; the 9x family removes them with it.
  if (!nineXFamily_ && !target->subkeys.empty()) {
    return Log(RegOp::DeleteKey, path, "", static_cast<int32_t>(win::kErrorAccessDenied));
  }
  Node* parent = target->parent;
  parent->subkeys.erase(target->name);
  MarkDeleted(*target);
  return Log(RegOp::DeleteKey, path, "", 0);
}

int32_t SimRegistryStore::RegDeleteValue(Handle key, const char* valueName) {
  const std::string name = ValueNameOf(valueName);
  std::shared_ptr<Node> node;
  uint32_t access = 0;
  int32_t status = Resolve(key, node, access);
  if (status != 0) return Log(RegOp::DeleteValue, "", name, status);
  const std::string path = FullPath(*node);
  if ((status = Fault(RegOp::DeleteValue, path, name)) != 0) {
    return Log(RegOp::DeleteValue, path, name, status);
  }
  if (!Allowed(access, kKeySetValue)) {
    return Log(RegOp::DeleteValue, path, name, static_cast<int32_t>(win::kErrorAccessDenied));
  }
  if (node->values.erase(name) == 0) {
    return Log(RegOp::DeleteValue, path, name, static_cast<int32_t>(win::kErrorFileNotFound));
  }
  return Log(RegOp::DeleteValue, path, name, 0);
}

int32_t SimRegistryStore::RegCloseKey(Handle key) {
  if (Root(key) != nullptr) return Log(RegOp::CloseKey, RootKeyName(key), "", 0);
  auto it = handles_.find(key);
  if (it == handles_.end()) {
    return Log(RegOp::CloseKey, "", "", static_cast<int32_t>(win::kErrorInvalidHandle));
  }
  const std::string path = it->second.node->deleted ? "" : FullPath(*it->second.node);
  if (const int32_t status = Fault(RegOp::CloseKey, path, ""); status != 0) {
    return Log(RegOp::CloseKey, path, "", status);
  }
  handles_.erase(it);
  return Log(RegOp::CloseKey, path, "", 0);
}

void SimRegistryStore::CreateKey(Handle root, const std::string& path) {
  FindOrCreate(Root(root), path);
}

void SimRegistryStore::SetValue(Handle root, const std::string& path, const std::string& name,
                                const RegistryValue& value) {
  std::shared_ptr<Node> node = FindOrCreate(Root(root), path);
  if (node == nullptr) return;
  auto it = node->values.find(name);
  if (it != node->values.end()) {
    it->second = value;
  } else {
    node->values.emplace(name, value);
  }
}

void SimRegistryStore::RemoveValue(Handle root, const std::string& path, const std::string& name) {
  if (std::shared_ptr<Node> node = Find(Root(root), path)) node->values.erase(name);
}

void SimRegistryStore::RemoveKey(Handle root, const std::string& path) {
  std::shared_ptr<Node> node = Find(Root(root), path);
  if (node == nullptr || node->parent == nullptr) return;
  node->parent->subkeys.erase(node->name);
  MarkDeleted(*node);
}

bool SimRegistryStore::KeyExists(Handle root, const std::string& path) const {
  return Find(Root(root), path) != nullptr;
}

std::optional<RegistryValue> SimRegistryStore::GetValue(Handle root, const std::string& path,
                                                        const std::string& name) const {
  std::shared_ptr<Node> node = Find(Root(root), path);
  if (node == nullptr) return std::nullopt;
  auto it = node->values.find(name);
  if (it == node->values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SimRegistryStore::SubkeyNames(Handle root, const std::string& path) const {
  std::vector<std::string> names;
  if (std::shared_ptr<Node> node = Find(Root(root), path)) {
    for (const auto& [name, child] : node->subkeys) names.push_back(name);
  }
  return names;
}

RegistrySnapshot SimRegistryStore::Snapshot(Handle root, const std::string& path) const {
  RegistrySnapshot snapshot;
  std::shared_ptr<Node> start = Find(Root(root), path);
  if (start == nullptr) return snapshot;
  std::vector<std::pair<std::string, const Node*>> pending{{"", start.get()}};
  while (!pending.empty()) {
    auto [relative, node] = pending.back();
    pending.pop_back();
    auto& values = snapshot.keys[relative];
    for (const auto& [name, value] : node->values) values.emplace(name, value);
    for (const auto& [name, child] : node->subkeys) {
      pending.emplace_back(relative.empty() ? name : relative + "\\" + name, child.get());
    }
  }
  return snapshot;
}

size_t SimRegistryStore::InjectFault(const RegistryFault& fault) {
  faults_.push_back(FaultState{fault, 0, false});
  return faults_.size() - 1;
}

void SimRegistryStore::RemoveFault(size_t id) {
  if (id < faults_.size()) faults_[id].removed = true;
}

void SimRegistryStore::ClearFaults() {
  faults_.clear();
}

}  // namespace fwu::sim
