#include "tests/windows/registry/registry_listing.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/sim/registry_text_format.h"

namespace fwu::wine {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool SplitRegistryPath(const std::string& full, Handle& root, std::string& path) {
  const size_t slash = full.find('\\');
  const std::string name = full.substr(0, slash);
  path = slash == std::string::npos ? "" : full.substr(slash + 1);
  for (Handle candidate : {win::kHkeyLocalMachine, win::kHkeyCurrentUser, win::kHkeyDynData}) {
    if (name == sim::RootKeyName(candidate)) {
      root = candidate;
      return true;
    }
  }
  return false;
}

std::string ListRegistry(const sim::SimRegistryStore& store,
                         const std::vector<std::string>& subtrees) {
  using Values = std::vector<std::pair<std::string, sim::RegistryValue>>;
  std::vector<std::pair<std::string, Values>> keys;
  for (const std::string& subtree : subtrees) {
    Handle root = kNullHandle;
    std::string path;
    if (!SplitRegistryPath(subtree, root, path)) continue;
    for (const auto& [relative, values] : store.Snapshot(root, path).keys) {
      Values sorted(values.begin(), values.end());
      std::sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& b) { return Lower(a.first) < Lower(b.first); });
      keys.emplace_back(relative.empty() ? subtree : subtree + "\\" + relative, std::move(sorted));
    }
  }
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return Lower(a.first) < Lower(b.first); });
  std::string out;
  for (const auto& [key, values] : keys) {
    out += "[" + key + "]\n";
    for (const auto& [name, value] : values) out += sim::RegistryValueLine(name, value) + "\n";
  }
  return out;
}

}  // namespace fwu::wine
