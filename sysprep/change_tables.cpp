#include "sysprep/change_tables.h"

#include <array>

namespace fwu {

namespace {

constexpr std::array<const char*, 2> kDynFlagNames{"AutoInsertNotification", "DMACurrentlyUsed"};
constexpr std::array<const char*, 4> kChannelFlagNames{
    "AutoInsertNotificationDrive0", "AutoInsertNotificationDrive1", "IDEDMADRIVE0", "IDEDMADRIVE1"};

constexpr std::array<ChangeStep, 3> kNineXSteps{{
    {"Enum\\SCSI", KeyPathForm::AnyContinued, kDynFlagNames, kJournalByteFlag},
    {"System\\CurrentControlSet\\Services\\Class\\hdc", KeyPathForm::OneSubkey, kChannelFlagNames,
     kJournalByteFlag},
    {"System\\CurrentControlSet\\Services\\Class\\SCSIAdapter", KeyPathForm::OneSubkey,
     kChannelFlagNames, kJournalByteFlag},
}};

constexpr std::array<const char*, 1> kDriverParameterNames{kDriverParameterValue};
constexpr std::array<const char*, 6> kTimingNames{
    "UserMasterDeviceTimingModeAllowed", "MasterDeviceTimingMode", "MasterDeviceTimingModeAllowed",
    "UserSlaveDeviceTimingModeAllowed",  "SlaveDeviceTimingMode",  "SlaveDeviceTimingModeAllowed"};
constexpr std::array<const char*, 1> kAutorunNames{kAutorunValue};

constexpr std::array<ChangeStep, 3> kNtSteps{{
    {kAtapiParametersPath, KeyPathForm::OneSubkey, kDriverParameterNames, kJournalText},
    {kControlClassPath, KeyPathForm::TwoSubkeys, kTimingNames, kJournalNumber},
    {kCdromServicePath, KeyPathForm::Exact, kAutorunNames, kJournalNumber},
}};

constexpr std::array<TimingRule, 2> kTimingRuleTable{{
    {kTimingNames[0], kTimingNames[1], kTimingNames[2]},
    {kTimingNames[3], kTimingNames[4], kTimingNames[5]},
}};

// Names separated by single backslashes, `count` of them, none empty.
bool IsNameSequence(std::string_view rest, int count) {
  int names = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = rest.find('\\', start);
    const std::string_view name = rest.substr(start, end - start);
    if (name.empty()) return false;
    ++names;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names == count;
}

bool PathHasForm(std::string_view path, const ChangeStep& step) {
  const std::string_view base = step.basePath;
  if (path.substr(0, base.size()) != base) return false;
  const std::string_view rest = path.substr(base.size());
  switch (step.form) {
    case KeyPathForm::Exact:
      return rest.empty();
    case KeyPathForm::AnyContinued:
      return true;
    case KeyPathForm::OneSubkey:
      return rest.size() > 1 && rest[0] == '\\' && IsNameSequence(rest.substr(1), 1);
    case KeyPathForm::TwoSubkeys:
      return rest.size() > 1 && rest[0] == '\\' && IsNameSequence(rest.substr(1), 2);
  }
  return false;
}

}  // namespace

const std::span<const ChangeStep> kNineXChangeSteps{kNineXSteps};
const std::span<const ChangeStep> kNtChangeSteps{kNtSteps};
const std::span<const TimingRule> kTimingRules{kTimingRuleTable};

std::span<const ChangeStep> ChangeStepsOf(bool isNtFamily) {
  return isNtFamily ? kNtChangeSteps : kNineXChangeSteps;
}

bool IsProducibleChange(bool isNtFamily, std::string_view keyPath, std::string_view valueName,
                        uint32_t journalType) {
  for (const ChangeStep& step : ChangeStepsOf(isNtFamily)) {
    if (step.journalType != journalType || !PathHasForm(keyPath, step)) continue;
    for (const char* name : step.valueNames) {
      if (valueName == name) return true;
    }
  }
  return false;
}

}  // namespace fwu
