// The configuration changes of both families (the 9x steps W1 to W3, the NT-family steps N1 to
// N4), each journalled before it is made, and the hand-over to the restore and the restart.
#include "sysprep/device_configuration.h"

#include <utility>

#include "sysprep/change_tables.h"
#include "sysprep/journal_restore.h"
#include "sysprep/registry_values.h"
#include "sysprep/restart_system.h"
#include "sysprep/subkey_visit.h"

namespace fwu {

namespace {

constexpr uint32_t kHardwareKeyCapacity = 512;
constexpr uint32_t kDriverParameterCapacity = 128;
constexpr uint32_t kClassCapacity = 128;

constexpr int32_t kSuccess = 0;

// Reads a number of at most 4 bytes, whatever its stored type; false when it is absent or
// longer.
bool ReadNumber(RegistryKey& key, const char* name, uint32_t& value) {
  uint32_t read = 0;
  if (key.ReadDword(read, name) != kSuccess) return false;
  value = read;
  return true;
}

// The DriverParameter test: the character two places after the first "0x" (or the second
// character when there is none) must be '0'.
bool DriverParameterNeedsChange(const std::string& text) {
  const size_t found = text.find("0x");
  const size_t position = found == std::string::npos ? 1 : found + 2;
  return position >= text.size() || text[position] != '0';
}

}  // namespace

DeviceConfiguration::DeviceConfiguration(RegistryStore& registry, Restart& restart, bool isNtFamily,
                                         std::string applicationName)
    : registry_(registry),
      restart_(restart),
      isNtFamily_(isNtFamily),
      applicationName_(std::move(applicationName)),
      journal_(registry_, applicationName_) {}

int DeviceConfiguration::PrepareDeviceConfiguration(uint8_t apply) {
  apply_ = apply == 1;
  needed_ = 0;
  if (apply_) journal_.StartNumbering(changeCount_);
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
  WriteByteFlag(key, name, 0);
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
  if (!journal_.Record(path, name, type, oldNumber, oldText)) return false;
  ++changeCount_;
  return true;
}

void DeviceConfiguration::RestoreDeviceConfiguration() {
  changeCount_ = RestoreJournal(registry_, journal_, isNtFamily_, changeCount_);
}

void DeviceConfiguration::RestartSystem() {
  fwu::RestartSystem(restart_, isNtFamily_);
}

}  // namespace fwu
