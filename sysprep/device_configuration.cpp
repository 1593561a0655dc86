#include "sysprep/device_configuration.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "sysprep/change_tables.h"
#include "sysprep/little_endian.h"

namespace fwu {

namespace {

constexpr uint32_t kVisitNameCapacity = 512;
constexpr uint32_t kHardwareKeyCapacity = 512;
constexpr uint32_t kDriverParameterCapacity = 128;
constexpr uint32_t kClassCapacity = 128;
constexpr uint32_t kSystemValueCapacity = 512;
// A new entry looks this far past the expected number for a name that is not yet taken.
constexpr int kEntryNameAttempts = 1000;

constexpr int32_t kSuccess = 0;

// The text of a value read into a buffer: the bytes up to the first zero within `size`.
std::string TextOf(const char* buffer, uint32_t size) {
  const void* zero = std::memchr(buffer, 0, size);
  return std::string(buffer, zero != nullptr ? static_cast<const char*>(zero) : buffer + size);
}

// A text value fits a buffer of `capacity` bytes when it and its terminating zero do.
bool Fits(const std::string& text, uint32_t capacity) {
  return text.size() < capacity;
}

// Calls `visit(parent, name)` for each subkey of an open key, from index 0 until the first
// failed enumeration.
template <typename Visitor>
void VisitOpenKey(RegistryKey& key, Visitor&& visit) {
  for (uint32_t index = 0;; ++index) {
    char name[kVisitNameCapacity];
    uint32_t length = kVisitNameCapacity;
    if (key.Store().RegEnumKeyEx(key.GetHandle(), index, name, length) != kSuccess) return;
    visit(key, name);
  }
}

// The same for a key opened here for reading; a key that cannot be opened has no subkeys.
template <typename Visitor>
void VisitSubkeys(RegistryStore& store, Handle root, const char* path, Visitor&& visit) {
  RegistryKey key(store);
  if (key.OpenKey(root, path, win::kKeyRead) != kSuccess) return;
  VisitOpenKey(key, visit);
}

// Reads a number of at most 4 bytes, whatever its stored type; false when it is absent or
// longer.
bool ReadNumber(RegistryKey& key, const char* name, uint32_t& value) {
  uint32_t read = 0;
  if (key.ReadDword(read, name) != kSuccess) return false;
  value = read;
  return true;
}

// A text of a fixed data length: the text, its terminating zero and zero filler.
int32_t WriteFixedText(RegistryKey& key, const char* name, const std::string& text,
                       uint32_t length) {
  uint8_t data[kDriverParameterDataLength] = {};
  static_assert(kDriverParameterDataLength == kEntryTextCapacity);
  if (length > sizeof data || !Fits(text, length)) {
    return static_cast<int32_t>(win::kErrorInvalidParameter);
  }
  std::memcpy(data, text.data(), text.size());
  return key.Store().RegSetValueEx(key.GetHandle(), name, win::kRegSz, data, length);
}

// The DriverParameter test: the character two places after the first "0x" (or the second
// character when there is none) must be '0'.
bool DriverParameterNeedsChange(const std::string& text) {
  const size_t found = text.find("0x");
  const size_t position = found == std::string::npos ? 1 : found + 2;
  return position >= text.size() || text[position] != '0';
}

// The number of an entry key's name: optional leading spaces, then decimal digits only.
int EntryNumberOf(const char* name) {
  size_t i = 0;
  while (name[i] == ' ') ++i;
  if (name[i] == 0) return 0;
  int number = 0;
  for (; name[i] != 0; ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 99'999'999) return 0;
    number = number * 10 + (name[i] - '0');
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

DeviceConfiguration::DeviceConfiguration(RegistryStore& registry, Restart& restart, bool isNtFamily,
                                         std::string applicationName)
    : registry_(registry),
      restart_(restart),
      isNtFamily_(isNtFamily),
      applicationName_(std::move(applicationName)),
      profile_(registry_, applicationName_) {}

std::string DeviceConfiguration::JournalKeyPath() const {
  return profile_.SectionPath(kJournalSection);
}

std::string DeviceConfiguration::EntryName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%3d", number);
  return name;
}

int DeviceConfiguration::PrepareDeviceConfiguration(uint8_t apply) {
  apply_ = apply == 1;
  needed_ = 0;
  if (apply_) nextEntry_ = FirstFreeEntryNumber();
  if (isNtFamily_) {
    ChangeDriverParameters();
    ChangeChannelTimings();
    ChangeCdromAutorun();
  } else {
    ChangeNineXFlags();
  }
  apply_ = false;
  return needed_;
}

// New entries are numbered after both the count and the highest entry still in the journal,
// so that an entry left over from a partial restore is never overwritten and the journal's
// name order stays the order in which the changes were made.
int DeviceConfiguration::FirstFreeEntryNumber() {
  int highest = changeCount_ > 0 ? changeCount_ : 0;
  VisitSubkeys(registry_, win::kHkeyCurrentUser, JournalKeyPath().c_str(),
               [&](RegistryKey&, const char* name) {
                 const int number = EntryNumberOf(name);
                 if (number > highest) highest = number;
               });
  return highest + 1;
}

void DeviceConfiguration::ChangeNineXFlags() {
  const ChangeStep& enumStep = kNineXChangeSteps[0];
  VisitSubkeys(
      registry_, win::kHkeyDynData, kDynEnumPath, [&](RegistryKey& parent, const char* name) {
        RegistryKey node(registry_);
        if (node.OpenKey(parent.GetHandle(), name, win::kKeyAllAccess) != kSuccess) return;
        char buffer[kHardwareKeyCapacity + 1] = {};
        uint32_t size = kHardwareKeyCapacity;
        if (node.ReadString(buffer, kHardwareKeyValue, size) != kSuccess) return;
        const std::string hardwareKey = TextOf(buffer, size);
        if (hardwareKey.compare(0, kScsiHardwarePrefix.size(), kScsiHardwarePrefix) != 0) return;
        const std::string path = std::string(kEnumPathPrefix) + hardwareKey;
        RegistryKey device(registry_);
        if (device.OpenKey(win::kHkeyLocalMachine, path.c_str(), win::kKeyAllAccess) != kSuccess) {
          return;
        }
        for (const char* value : enumStep.valueNames) ClearByteFlag(device, path, value);
      });
  for (size_t step = 1; step < kNineXChangeSteps.size(); ++step) {
    const ChangeStep& classStep = kNineXChangeSteps[step];
    VisitSubkeys(registry_, win::kHkeyLocalMachine, classStep.basePath,
                 [&](RegistryKey&, const char* name) {
                   const std::string path = std::string(classStep.basePath) + "\\" + name;
                   RegistryKey device(registry_);
                   if (device.OpenKey(win::kHkeyLocalMachine, path.c_str(), win::kKeyAllAccess) !=
                       kSuccess) {
                     return;
                   }
                   for (const char* value : classStep.valueNames) {
                     ClearByteFlag(device, path, value);
                   }
                 });
  }
}

void DeviceConfiguration::ClearByteFlag(RegistryKey& key, const std::string& path,
                                        const char* name) {
  // Read into 4 bytes: a value of no bytes leaves the first byte 0.
  uint32_t value = 0;
  if (key.ReadDword(value, name) != kSuccess) return;
  const auto firstByte = static_cast<uint8_t>(value);
  if (firstByte == 0) return;
  needed_ = 1;
  if (!apply_ || !RecordChange(path, name, kJournalByteFlag, firstByte)) return;
  const uint8_t cleared = 0;
  registry_.RegSetValueEx(key.GetHandle(), name, win::kRegBinary, &cleared, 1);
}

void DeviceConfiguration::ChangeDriverParameters() {
  VisitSubkeys(
      registry_, win::kHkeyLocalMachine, kAtapiParametersPath, [&](RegistryKey&, const char* name) {
        const std::string path = std::string(kAtapiParametersPath) + "\\" + name;
        RegistryKey device(registry_);
        if (device.OpenKey(win::kHkeyLocalMachine, path.c_str(), win::kKeyAllAccess) != kSuccess) {
          return;
        }
        char buffer[kDriverParameterCapacity + 1] = {};
        uint32_t size = kDriverParameterCapacity;
        if (device.ReadString(buffer, kDriverParameterValue, size) != kSuccess) return;
        const std::string text = TextOf(buffer, size);
        if (!DriverParameterNeedsChange(text)) return;
        needed_ = 1;
        if (!apply_ || !RecordChange(path, kDriverParameterValue, kJournalText, 0, text)) {
          return;
        }
        WriteFixedText(device, kDriverParameterValue, kDriverParameterNewText,
                       kDriverParameterDataLength);
      });
}

void DeviceConfiguration::ChangeChannelTimings() {
  VisitSubkeys(registry_, win::kHkeyLocalMachine, kControlClassPath,
               [&](RegistryKey&, const char* className) {
                 const std::string classPath = std::string(kControlClassPath) + "\\" + className;
                 RegistryKey classKey(registry_);
                 if (classKey.OpenKey(win::kHkeyLocalMachine, classPath.c_str(), win::kKeyRead) !=
                     kSuccess) {
                   return;
                 }
                 char buffer[kClassCapacity + 1] = {};
                 uint32_t size = kClassCapacity;
                 if (classKey.ReadString(buffer, kClassValue, size) != kSuccess ||
                     TextOf(buffer, size) != kDiskChannelClass) {
                   return;
                 }
                 VisitOpenKey(classKey, [&](RegistryKey&, const char* name) {
                   const std::string path = classPath + "\\" + name;
                   RegistryKey channel(registry_);
                   if (channel.OpenKey(win::kHkeyLocalMachine, path.c_str(), win::kKeyAllAccess) ==
                       kSuccess) {
                     ChangeTimingRules(channel, path);
                   }
                 });
               });
}

void DeviceConfiguration::ChangeTimingRules(RegistryKey& key, const std::string& path) {
  for (const TimingRule& rule : kTimingRules) {
    uint32_t value = 0;
    if (ReadNumber(key, rule.userAllowedValue, value)) {
      if (value <= kTimingAllowedLimit) continue;
      needed_ = 1;
      if (apply_ && RecordChange(path, rule.userAllowedValue, kJournalNumber, value)) {
        key.WriteDword(kTimingAllowedLimit, rule.userAllowedValue);
      }
      continue;
    }
    if (!ReadNumber(key, rule.modeValue, value) || value <= kTimingModeLimit) continue;
    needed_ = 1;
    if (!apply_ || !RecordChange(path, rule.modeValue, kJournalNumber, value)) continue;
    key.WriteDword(kTimingModeLimit, rule.modeValue);
    uint32_t allowed = 0;
    if (ReadNumber(key, rule.allowedValue, allowed) &&
        RecordChange(path, rule.allowedValue, kJournalNumber, allowed)) {
      key.WriteDword(kTimingAllowedLimit, rule.allowedValue);
    }
  }
}

void DeviceConfiguration::ChangeCdromAutorun() {
  RegistryKey key(registry_);
  if (key.OpenKey(win::kHkeyLocalMachine, kCdromServicePath, win::kKeyAllAccess) != kSuccess) {
    return;
  }
  uint32_t value = 0;
  if (!ReadNumber(key, kAutorunValue, value) || value == 0) return;
  needed_ = 1;
  if (apply_ && RecordChange(kCdromServicePath, kAutorunValue, kJournalNumber, value)) {
    key.WriteDword(0, kAutorunValue);
  }
}

bool DeviceConfiguration::RecordChange(const std::string& path, const char* name, uint32_t type,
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
    if (attempt == kEntryNameAttempts) return false;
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
  ++changeCount_;
  nextEntry_ = number + 1;
  return true;
}

void DeviceConfiguration::RestoreDeviceConfiguration() {
  int count = changeCount_;
  RegistryKey journal(registry_);
  if (journal.OpenKey(win::kHkeyCurrentUser, JournalKeyPath().c_str(), win::kKeyRead) == kSuccess) {
    uint32_t index = 0;
    for (;;) {
      char name[kVisitNameCapacity];
      uint32_t length = kVisitNameCapacity;
      if (registry_.RegEnumKeyEx(journal.GetHandle(), index, name, length) != kSuccess) break;
      if (RestoreEntry(journal, name) == RestoreResult::Restored) {
        --count;  // the next entry has moved into this index
      } else {
        ++index;
      }
    }
  }
  changeCount_ = count;
}

DeviceConfiguration::RestoreResult DeviceConfiguration::RestoreEntry(RegistryKey& journal,
                                                                     const char* entryName) {
  RegistryKey entry(registry_);
  if (entry.OpenKey(journal.GetHandle(), entryName, win::kKeyAllAccess) != kSuccess) {
    return RestoreResult::Kept;
  }
  std::string path;
  std::string name;
  uint32_t type = 0;
  std::string oldText;
  uint32_t oldNumber = 0;
  if (!ReadEntryText(entry, kEntryKeyPathValue, kEntryKeyPathCapacity, path) ||
      !ReadEntryText(entry, kEntryValueNameValue, kEntryValueNameCapacity, name) ||
      !ReadEntryNumber(entry, kEntryTypeValue, type)) {
    return RestoreResult::Kept;
  }
  switch (type) {
    case kJournalText:
      if (!ReadEntryText(entry, kEntryOldValue, kEntryTextCapacity, oldText)) {
        return RestoreResult::Kept;
      }
      break;
    case kJournalByteFlag:
    case kJournalNumber:
      if (!ReadEntryNumber(entry, kEntryOldValue, oldNumber)) return RestoreResult::Kept;
      if (type == kJournalByteFlag && oldNumber > 0xFF) return RestoreResult::Kept;
      break;
    default:
      return RestoreResult::Kept;
  }
  // The journal is the user's to write; only what this program's changes can produce goes back
  // under HKEY_LOCAL_MACHINE.
  if (!IsProducibleChange(isNtFamily_, path, name, type)) return RestoreResult::Kept;

  RegistryKey system(registry_);
  if (system.OpenKey(win::kHkeyLocalMachine, path.c_str(), win::kKeyAllAccess) != kSuccess) {
    return RestoreResult::Kept;
  }
  // The recorded value must still exist.
  char current[kSystemValueCapacity];
  uint32_t size = kSystemValueCapacity;
  if (system.ReadString(current, name.c_str(), size) != kSuccess) return RestoreResult::Kept;
  int32_t written = 0;
  if (type == kJournalText) {
    written = WriteFixedText(system, name.c_str(), oldText, kEntryTextCapacity);
  } else if (type == kJournalByteFlag) {
    const auto flag = static_cast<uint8_t>(oldNumber);
    written = registry_.RegSetValueEx(system.GetHandle(), name.c_str(), win::kRegBinary, &flag, 1);
  } else {
    written = system.WriteDword(oldNumber, name.c_str());
  }
  if (written != kSuccess) return RestoreResult::Kept;
  system.CloseKey();
  entry.CloseKey();
  if (journal.DeleteChild(entryName) != kSuccess) return RestoreResult::WrittenBackKept;
  return RestoreResult::Restored;
}

void DeviceConfiguration::RestartSystem() {
  if (isNtFamily_ && !restart_.EnableShutdownPrivilege()) return;
  restart_.RequestReboot();
}

}  // namespace fwu
