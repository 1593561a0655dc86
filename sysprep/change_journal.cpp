// Writing, numbering and reading back the entries of the change journal.
#include "sysprep/change_journal.h"

#include <algorithm>
#include <cstring>

#include "platform/number_text.h"
#include "sysprep/change_tables.h"
#include "sysprep/little_endian.h"
#include "sysprep/registry_values.h"
#include "sysprep/subkey_visit.h"

namespace fwu {

namespace {

// A new entry looks this far past the expected number for a name that is not yet taken.
constexpr int kEntryNameAttempts = 1000;

constexpr int32_t kSuccess = 0;

// The number of an entry key's name: optional leading spaces, then decimal digits only, of a
// number 1 to kMaxJournalEntries; 0 for any other name.
int EntryNumberOf(const char* name) {
  size_t i = 0;
  while (name[i] == ' ') ++i;
  if (name[i] == 0) return 0;
  int number = 0;
  for (; name[i] != 0; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
    if (number > kMaxJournalEntries) return 0;
  }
  return number;
}

// Reads a REG_SZ that, with its terminating zero, fits `capacity` bytes.
bool ReadEntryText(RegistryKey& key, const char* name, uint32_t capacity, std::string& text) {
  std::string buffer(capacity, '\0');
  uint32_t size = capacity;
  uint32_t type = 0;
  if (key.Store().RegQueryValueEx(key.GetHandle(), name, &type,
                                  reinterpret_cast<uint8_t*>(buffer.data()), &size) != kSuccess ||
      type != win::kRegSz || std::memchr(buffer.data(), 0, size) == nullptr) {
    return false;
  }
  text = TextOf(buffer.data(), size);
  return true;
}

// Reads a REG_DWORD of exactly 4 bytes.
bool ReadEntryNumber(RegistryKey& key, const char* name, uint32_t& value) {
  uint8_t data[4] = {};
  uint32_t size = sizeof data;
  uint32_t type = 0;
  if (key.Store().RegQueryValueEx(key.GetHandle(), name, &type, data, &size) != kSuccess ||
      type != win::kRegDword || size != sizeof data) {
    return false;
  }
  value = LoadLittleEndian32(data);
  return true;
}

}  // namespace

ChangeJournal::ChangeJournal(RegistryStore& registry, const std::string& applicationName)
    : registry_(registry), profile_(registry, applicationName) {}

std::string ChangeJournal::KeyPath() const {
  return profile_.SectionPath(kJournalSection);
}

std::string ChangeJournal::EntryName(int number) {
  return DecimalText(number, 3);
}

// Numbering past the entries still present means that an entry left over from a partial
// restore is never overwritten, and that the journal's name order stays the order in which the
// changes were made.
void ChangeJournal::StartNumbering(int changeCount) {
  int highest = std::clamp(changeCount, 0, kMaxJournalEntries);
  VisitSubkeys(registry_, win::kHkeyCurrentUser, KeyPath().c_str(),
               [&](RegistryKey&, const char* name) {
                 const int number = EntryNumberOf(name);
                 if (number > highest) highest = number;
               });
  nextEntry_ = highest + 1;
}

bool ChangeJournal::Record(const std::string& path, const char* name, uint32_t type,
                           uint32_t oldNumber, const std::string& oldText) {
  // An entry that the restore could not read back would keep the old value out of reach.
  if (!Fits(path, kEntryKeyPathCapacity) || !Fits(name, kEntryValueNameCapacity) ||
      (type == kJournalText && !Fits(oldText, kEntryTextCapacity))) {
    return false;
  }
  RegistryKey entry(registry_);
  std::string section;
  int number = nextEntry_;
  for (int attempt = 0;; ++attempt, ++number) {
    if (attempt == kEntryNameAttempts || number > kMaxJournalEntries) return false;
    section = std::string(kJournalSection) + "\\" + EntryName(number);
    uint32_t disposition = 0;
    if (profile_.OpenSection(section, entry, &disposition) != kSuccess) return false;
    if (disposition == win::kRegCreatedNewKey) break;
    entry.CloseKey();  // a name still in use: its values are not ours to overwrite
  }
  const bool complete =
      entry.WriteString(path.c_str(), kEntryKeyPathValue) == kSuccess &&
      entry.WriteString(name, kEntryValueNameValue) == kSuccess &&
      entry.WriteDword(type, kEntryTypeValue) == kSuccess &&
      (type == kJournalText ? entry.WriteString(oldText.c_str(), kEntryOldValue)
                            : entry.WriteDword(oldNumber, kEntryOldValue)) == kSuccess;
  entry.CloseKey();
  if (!complete) {
    profile_.DeleteSection(section);
    return false;
  }
  nextEntry_ = number + 1;
  return true;
}

std::optional<int> ChangeJournal::CountEntries() const {
  RegistryKey journal(registry_);
  const int32_t opened = journal.OpenKey(win::kHkeyCurrentUser, KeyPath().c_str(), win::kKeyRead);
  if (opened == static_cast<int32_t>(win::kErrorFileNotFound)) return 0;
  if (opened != kSuccess) return std::nullopt;
  int count = 0;
  for (uint32_t index = 0;; ++index) {
    char name[kVisitNameCapacity];
    uint32_t length = kVisitNameCapacity;
    const int32_t status = registry_.RegEnumKeyEx(journal.GetHandle(), index, name, length);
    if (status == static_cast<int32_t>(win::kErrorNoMoreItems)) return count;
    // Any other failure leaves the rest of the journal unseen.
    if (status != kSuccess) return std::nullopt;
    if (EntryNumberOf(name) == 0) continue;
    RegistryKey entry(registry_);
    uint32_t size = 0;
    if (entry.OpenKey(journal.GetHandle(), name, win::kKeyRead) != kSuccess) return std::nullopt;
    const int32_t value =
        registry_.RegQueryValueEx(entry.GetHandle(), kEntryOldValue, nullptr, nullptr, &size);
    if (value == kSuccess) {
      ++count;
    } else if (value != static_cast<int32_t>(win::kErrorFileNotFound)) {
      return std::nullopt;
    }
  }
}

int ChangeJournal::ReadOutstandingCount() {
  uint32_t stored = 0;
  const int32_t status = profile_.ReadInt("", kChangedValue, stored);
  std::optional<int> count;
  if (status == static_cast<int32_t>(win::kErrorFileNotFound)) {
    count = 0;
  } else if (status == kSuccess && stored <= static_cast<uint32_t>(kMaxJournalEntries)) {
    count = static_cast<int>(stored);
  }
  const std::optional<int> entries = CountEntries();
  if (!count) return entries.value_or(0);
  return entries ? std::max(*count, *entries) : *count;
}

std::optional<RecordedChange> ChangeJournal::ReadEntry(RegistryKey& entry) {
  RecordedChange change;
  if (!ReadEntryText(entry, kEntryKeyPathValue, kEntryKeyPathCapacity, change.keyPath) ||
      !ReadEntryText(entry, kEntryValueNameValue, kEntryValueNameCapacity, change.valueName) ||
      !ReadEntryNumber(entry, kEntryTypeValue, change.type)) {
    return std::nullopt;
  }
  switch (change.type) {
    case kJournalText:
      if (!ReadEntryText(entry, kEntryOldValue, kEntryTextCapacity, change.oldText)) {
        return std::nullopt;
      }
      break;
    case kJournalByteFlag:
    case kJournalNumber:
      if (!ReadEntryNumber(entry, kEntryOldValue, change.oldNumber)) return std::nullopt;
      if (change.type == kJournalByteFlag && change.oldNumber > 0xFF) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  return change;
}

}  // namespace fwu
