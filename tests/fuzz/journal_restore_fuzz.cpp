// Journal contents through the restore: a typical machine of either family, with a journal (and
// any other keys and values) that the input writes in the registry editor's export format, and a
// registry fault the input may place; then RestoreDeviceConfiguration.
//
// Input, from its front:
//   byte 0      bit 0: the 9x family; bits 1-3: the operation that meets a fault (0: none,
//               then open, query, set, enumerate, delete key, delete value, and open of a key
//               under HKEY_LOCAL_MACHINE only); bits 4-7:
//               the first matching call that fails, less one
//   byte 1      how many matching calls fail in a row (0: every one from then on), modulo 4
//   bytes 2-3   changeCount (little-endian)
//   the rest    registry text, imported over the typical machine (what it cannot read is left
//               out from that line on)
//
// Checked, the restore's promise: under HKEY_LOCAL_MACHINE nothing is written but values that
// the family's change tables name (key path form, value name and the type their entries give),
// no key or value comes or goes, and HKEY_DYN_DATA stays as it was; under HKEY_CURRENT_USER only
// journal entries go, each right after the write-back of its own value; changeCount drops by
// one per entry that went; no key handle stays open.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "hosts/sim/typical_registries.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/sim/sim_restart.h"
#include "sysprep/change_journal.h"
#include "sysprep/change_tables.h"
#include "sysprep/device_configuration.h"

namespace fwu::fuzz {
namespace {

using sim::RegistrySnapshot;
using sim::RegistryValue;
using sim::RegOp;

constexpr const char* kApplicationName = "QKM4806UP";
constexpr std::string_view kLocalMachinePrefix = "HKEY_LOCAL_MACHINE\\";
constexpr std::string_view kCurrentUserPrefix = "HKEY_CURRENT_USER\\";

struct FaultPlace {
  RegOp op;
  const char* keyPattern;
};
constexpr FaultPlace kFaultPlaces[] = {
    {RegOp::OpenKey, ""},
    {RegOp::QueryValue, ""},
    {RegOp::SetValue, ""},
    {RegOp::EnumKey, ""},
    {RegOp::DeleteKey, ""},
    {RegOp::DeleteValue, ""},
    {RegOp::OpenKey, "HKEY_LOCAL_MACHINE\\*"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The journal type that a system value of this registry type comes from; 0 for none.
uint32_t JournalTypeOf(uint32_t registryType) {
  switch (registryType) {
    case win::kRegSz:
      return kJournalText;
    case win::kRegBinary:
      return kJournalByteFlag;
    case win::kRegDword:
      return kJournalNumber;
    default:
      return 0;
  }
}

// IsProducibleChange for a key and value as the registry spells them: it finds keys and values
// whatever their case, so the tables' spelling is put in where the two agree but for case.
bool ProducibleAsStored(bool isNtFamily, const std::string& keyPath, const std::string& valueName,
                        uint32_t journalType) {
  for (const ChangeStep& step : ChangeStepsOf(isNtFamily)) {
    const std::string_view base = step.basePath;
    if (keyPath.size() < base.size() ||
        !SameIgnoringCase(std::string_view(keyPath).substr(0, base.size()), base)) {
      continue;
    }
    const std::string path = std::string(base) + keyPath.substr(base.size());
    for (const char* name : step.valueNames) {
      if (SameIgnoringCase(valueName, name) &&
          IsProducibleChange(isNtFamily, path, name, journalType)) {
        return true;
      }
    }
  }
  return false;
}

// Key paths are compared as the registry compares them, without regard to case.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The value name of a journal entry, as the snapshot before the restore holds it.
std::optional<std::string> EntryValueName(const RegistrySnapshot& currentUser,
                                          const std::string& entryPath) {
  const auto key = currentUser.keys.find(entryPath);
  if (key == currentUser.keys.end()) return std::nullopt;
  // Value names, too, are found whatever their case.
  for (const auto& [name, value] : key->second) {
    if (!SameIgnoringCase(name, kEntryValueNameValue)) continue;
    return std::string(value.data.begin(),
                       std::find(value.data.begin(), value.data.end(), uint8_t{0}));
  }
  return std::nullopt;
}

void CheckLocalMachine(bool isNtFamily, const RegistrySnapshot& before,
                       const RegistrySnapshot& after) {
  FUZZ_CHECK(before.keys.size() == after.keys.size(), "the restore added or removed a key");
  for (const auto& [path, values] : before.keys) {
    const auto now = after.keys.find(path);
    FUZZ_CHECK(now != after.keys.end(), "the restore removed a system key");
    for (const auto& [name, value] : values) {
      FUZZ_CHECK(now->second.count(name) == 1, "the restore removed a system value");
    }
    for (const auto& [name, value] : now->second) {
      const auto old = values.find(name);
      FUZZ_CHECK(old != values.end(), "the restore added a system value");
      if (old->second == value) continue;
      FUZZ_CHECK(ProducibleAsStored(isNtFamily, path, name, JournalTypeOf(value.type)),
                 "the restore wrote a value outside the change tables");
    }
  }
}

// Under HKEY_CURRENT_USER only journal entries go; returns how many.
int CheckCurrentUser(const std::string& journalPath, const RegistrySnapshot& before,
                     const RegistrySnapshot& after) {
  int removed = 0;
  const std::string entryPrefix = journalPath + "\\";
  for (const auto& [path, values] : before.keys) {
    const auto now = after.keys.find(path);
    if (now == after.keys.end()) {
      FUZZ_CHECK(StartsWith(path, entryPrefix), "the restore removed a key beside the journal");
      if (path.find('\\', entryPrefix.size()) == std::string::npos) ++removed;
      continue;
    }
    FUZZ_CHECK(now->second == values, "the restore changed a value of the current user");
  }
  for (const auto& [path, values] : after.keys) {
    FUZZ_CHECK(before.keys.count(path) == 1, "the restore added a key of the current user");
  }
  return removed;
}

// Every successful removal of an entry follows a successful write-back, since the one before,
// of its own value under HKEY_LOCAL_MACHINE; nothing but entries is removed.
void CheckCalls(const sim::SimRegistryStore& store, const std::string& journalPath,
                const RegistrySnapshot& userBefore) {
  const std::string entryPrefix = std::string(kCurrentUserPrefix) + journalPath + "\\";
  std::optional<std::string> written;
  for (const sim::RegistryCall& call : store.Calls()) {
    if (call.status != 0) continue;
    switch (call.op) {
      case RegOp::SetValue:
        FUZZ_CHECK(StartsWith(call.keyPath, kLocalMachinePrefix),
                   "the restore wrote a value outside HKEY_LOCAL_MACHINE");
        written = call.valueName;
        break;
      case RegOp::DeleteKey: {
        FUZZ_CHECK(StartsWith(call.keyPath, entryPrefix), "the restore removed another key");
        const std::optional<std::string> name = EntryValueName(
            userBefore, call.keyPath.substr(std::string_view(kCurrentUserPrefix).size()));
        FUZZ_CHECK(name && written && SameIgnoringCase(*name, *written),
                   "an entry was removed without the write-back of its value");
        written.reset();
        break;
      }
      case RegOp::CreateKey:
      case RegOp::DeleteValue:
        FUZZ_CHECK(false, "the restore created a key or removed a value");
        break;
      default:
        break;
    }
  }
}

void Run(FuzzInput& input) {
  const uint8_t flags = input.Byte();
  const uint8_t faultCount = input.Byte() % 4;
  // The count as the roads keep it: read from "Changed" into a range where the restore's
  // decrements cannot overflow.
  const int changeCount = input.Word();
  const bool nineX = (flags & 0x01) != 0;

  sim::SimRegistryStore store(nineX);
  if (!store.Import(nineX ? sim::kWindows98Registry : sim::kWindowsXpRegistry)) std::abort();
  store.Import(input.Rest());

  const RegistrySnapshot machineBefore = store.Snapshot(win::kHkeyLocalMachine);
  const RegistrySnapshot userBefore = store.Snapshot(win::kHkeyCurrentUser);
  std::optional<RegistrySnapshot> dynDataBefore;
  if (nineX) dynDataBefore = store.Snapshot(win::kHkeyDynData);

  const int faultOp = (flags >> 1) & 0x07;
  if (faultOp != 0) {
    sim::RegistryFault fault;
    fault.op = kFaultPlaces[faultOp - 1].op;
    fault.keyPattern = kFaultPlaces[faultOp - 1].keyPattern;
    fault.occurrence = 1 + (flags >> 4);
    fault.count = faultCount;
    store.InjectFault(fault);
  }

  sim::RestartState restartState;
  sim::SimRestart restart(restartState);
  DeviceConfiguration configuration(store, restart, !nineX, kApplicationName);
  configuration.SetChangeCount(changeCount);
  configuration.RestoreDeviceConfiguration();

  FUZZ_CHECK(store.OpenHandleCount() == 0, "the restore left a key handle open");
  CheckLocalMachine(!nineX, machineBefore, store.Snapshot(win::kHkeyLocalMachine));
  if (dynDataBefore) {
    FUZZ_CHECK(store.Snapshot(win::kHkeyDynData) == *dynDataBefore,
               "the restore changed HKEY_DYN_DATA");
  }
  const std::string journalPath = configuration.JournalKeyPath();
  const int removed =
      CheckCurrentUser(journalPath, userBefore, store.Snapshot(win::kHkeyCurrentUser));
  // A count beyond the journal's range is taken at its bound (a damaged value).
  const int counted = std::clamp(changeCount, 0, kMaxJournalEntries);
  FUZZ_CHECK(configuration.ChangeCount() == counted - removed,
             "changeCount does not drop by one per entry removed");
  CheckCalls(store, journalPath, userBefore);
}

}  // namespace
}  // namespace fwu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fwu::fuzz::FuzzInput input(data, size);
  fwu::fuzz::Run(input);
  return 0;
}
