// What differs between two snapshots of the simulated registry, as lines for ./run's summary.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/sim_registry_store.h"

namespace fwu::sim {

struct RegistryChanges {
  // Keys and values added, removed or changed, in key order: "key added     ROOT\path",
  // "value added   ROOT\path: "name"=dword:00000001", "value changed ROOT\path: "name" OLD ->
  // NEW", and the same for removed. The values of an added key follow it; a removed key stands
  // for its values.
  std::vector<std::string> changes;
  // Values that hold what they held before in the form the journal restore writes it back: the
  // same text with a longer data length, or the same first byte of a flag, alone. They count as
  // unchanged: "ROOT\path: "name" OLD -> NEW".
  std::vector<std::string> restoredInJournalForm;
};

// From `before` to `after`, both taken of the root `rootName` (e.g. "HKEY_CURRENT_USER").
RegistryChanges CompareRegistry(const std::string& rootName, const RegistrySnapshot& before,
                                const RegistrySnapshot& after);

}  // namespace fwu::sim
