#include "hosts/sim/registry_changes.h"

#include "platform/sim/registry_text_format.h"

namespace fwu::sim {

namespace {

std::string KeyName(const std::string& rootName, const std::string& path) {
  return path.empty() ? rootName : rootName + "\\" + path;
}

std::string ValueName(const std::string& name) {
  return name.empty() ? "@" : "\"" + name + "\"";
}

std::string TextOf(const RegistryValue& value) {
  const std::string text(value.data.begin(), value.data.end());
  return text.substr(0, text.find('\0'));
}

// The journal restore writes a text back with 128 bytes of data and a flag as one byte.
bool SameInJournalForm(const RegistryValue& before, const RegistryValue& after) {
  if (before.type != after.type) return false;
  if (before.type == win::kRegSz) return TextOf(before) == TextOf(after);
  if (before.type == win::kRegBinary)
    return after.data.size() == 1 && !before.data.empty() && before.data[0] == after.data[0];
  return false;
}

}  // namespace

RegistryChanges CompareRegistry(const std::string& rootName, const RegistrySnapshot& before,
                                const RegistrySnapshot& after) {
  using Values = std::map<std::string, RegistryValue>;
  RegistryChanges result;
  std::vector<std::string>& lines = result.changes;
  auto addValue = [&](const char* what, const std::string& key, const std::string& name,
                      const RegistryValue& value) {
    lines.push_back(std::string(what) + " " + KeyName(rootName, key) + ": " + ValueName(name) +
                    "=" + RegistryValueText(value));
  };

  // Both maps are ordered by path: walk them side by side.
  auto old = before.keys.begin();
  auto now = after.keys.begin();
  while (old != before.keys.end() || now != after.keys.end()) {
    const bool onlyOld =
        now == after.keys.end() || (old != before.keys.end() && old->first < now->first);
    const bool onlyNew =
        old == before.keys.end() || (now != after.keys.end() && now->first < old->first);
    if (onlyOld) {
      lines.push_back("key removed   " + KeyName(rootName, old->first));
      ++old;
      continue;
    }
    if (onlyNew) {
      lines.push_back("key added     " + KeyName(rootName, now->first));
      for (const auto& [name, value] : now->second)
        addValue("value added  ", now->first, name, value);
      ++now;
      continue;
    }
    const Values& was = old->second;
    const Values& is = now->second;
    for (const auto& [name, value] : was) {
      auto match = is.find(name);
      if (match == is.end()) {
        addValue("value removed", old->first, name, value);
      } else if (match->second == value) {
        continue;
      } else if (SameInJournalForm(value, match->second)) {
        const std::string form =
            value.type == win::kRegSz
                ? "\"" + TextOf(value) + "\", " + std::to_string(value.data.size()) + " -> " +
                      std::to_string(match->second.data.size()) + " bytes of data"
                : RegistryValueText(value) + " -> " + RegistryValueText(match->second);
        result.restoredInJournalForm.push_back(KeyName(rootName, old->first) + ": " +
                                               ValueName(name) + " " + form);
      } else {
        lines.push_back("value changed " + KeyName(rootName, old->first) + ": " + ValueName(name) +
                        " " + RegistryValueText(value) + " -> " + RegistryValueText(match->second));
      }
    }
    for (const auto& [name, value] : is)
      if (was.count(name) == 0) addValue("value added  ", now->first, name, value);
    ++old;
    ++now;
  }
  return result;
}

}  // namespace fwu::sim
