#include "tests/boundary/drive/placeholder_config.h"

#include <cctype>

#include "platform/sim/command_times_text.h"
#include "tests/boundary/drive/text_number.h"

namespace fwu::boundary {

namespace {

constexpr uint32_t kLargestTransfer = 16u << 20;

std::optional<uint32_t> Number(std::string_view text, int base, uint32_t max) {
  const std::optional<uint64_t> value = TextNumber(text, base, max);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

bool Printable(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

std::string ParseCommandTimes(std::string_view text, sim::CommandTimes& times) {
  if (text == "fast") {
    times = {};
    return {};
  }
  if (text == "real") {
    times = {};
    times.preparePageMs = 3000;
    times.transferPageMs = 4000;
    times.opcodeMs[0x1B] = 1500;
    return {};
  }
  sim::CommandTimes parsed;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (std::string why = sim::AddCommandTime(entry, parsed); !why.empty())
      return entry.find('=') == std::string_view::npos
                 ? "'" + std::string(entry) + "' is not fast, real or KIND=MILLISECONDS"
                 : why;
  }
  times = parsed;
  return {};
}

PlaceholderParse ParsePlaceholder(std::string_view text) {
  PlaceholderParse result;
  PlaceholderConfig config;
  bool haveRevision = false, haveCode = false;
  int number = 0;
  const auto fail = [&](const std::string& why) {
    result.error = "line " + std::to_string(number) + ": " + why;
    return result;
  };
  while (!text.empty() || number == 0) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (line != kPlaceholderHeader)
        return fail(std::string("the first line is not \"") + kPlaceholderHeader + "\"");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return fail("'" + std::string(line) + "' is not key=value");
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    const std::string quoted = "'" + std::string(value) + "'";
    if (key == "revision") {
      if (value.size() != 4 || !Printable(value))
        return fail("revision " + quoted + " is not 4 characters");
      config.identity.revision = value;
      haveRevision = true;
    } else if (key == "hwcode") {
      if (value.size() != 2 || !Printable(value))
        return fail("hwcode " + quoted + " is not 2 characters");
      config.identity.hardwareCode = value;
      haveCode = true;
    } else if (key == "vendor") {
      if (value.size() > 8 || !Printable(value))
        return fail("vendor " + quoted + " is not up to 8 characters");
      config.identity.vendor = value;
    } else if (key == "product") {
      if (value.size() > 16 || !Printable(value))
        return fail("product " + quoted + " is not up to 16 characters");
      config.identity.product = value;
    } else if (key == "devicetype") {
      const auto type = Number(value, 10, 31);
      if (!type) return fail("devicetype " + quoted + " is not 0 to 31");
      config.identity.deviceType = static_cast<uint8_t>(*type);
    } else if (key == "times") {
      if (std::string why = ParseCommandTimes(value, config.times); !why.empty())
        return fail("times: " + why);
    } else if (key == "fault") {
      sim::DriveFaultSpecParse fault =
          sim::ParseDriveFaultSpec(value, sim::FaultSpecForm::kWithoutDrive);
      if (!fault.spec) return fail("fault: " + fault.error);
      config.faults.push_back(*fault.spec);
    } else if (key == "refuse-page") {
      const auto page = Number(value, 10, 4);
      if (!page || *page < 1) return fail("refuse-page " + quoted + " is not 1 to 4");
      config.refusePage = static_cast<int>(*page);
    } else if (key == "max-transfer") {
      const auto bytes = Number(value, 10, kLargestTransfer);
      if (!bytes || *bytes < 512)
        return fail("max-transfer " + quoted + " is not 512 to " +
                    std::to_string(kLargestTransfer));
      config.maxTransfer = *bytes;
    } else if (key == "timeout") {
      if (value == "errno")
        config.timeout = TimeoutReport::kErrno;
      else if (value == "host")
        config.timeout = TimeoutReport::kHost;
      else
        return fail("timeout " + quoted + " is not errno or host");
    } else if (key == "needs-rawio") {
      config.needsRawio.clear();
      for (std::string_view rest = value; !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::optional<uint8_t> opcode = sim::DriveCommandOpcode(name);
        if (!opcode) return fail("needs-rawio: '" + std::string(name) + "' is no command");
        config.needsRawio.push_back(*opcode);
      }
    } else if (key == "installs") {
      if (value.size() != 4 || !Printable(value))
        return fail("installs " + quoted + " is not 4 characters");
      config.installedRevision = value;
    } else if (key == "node") {
      if (value == "sg")
        config.genericNode = true;
      else if (value == "block")
        config.genericNode = false;
      else
        return fail("node " + quoted + " is not sg or block");
    } else {
      return fail("unknown key '" + std::string(key) + "'");
    }
  }
  if (!haveRevision || !haveCode) {
    result.error = haveRevision ? "no hwcode= line" : "no revision= line";
    return result;
  }
  result.config = config;
  return result;
}

}  // namespace fwu::boundary
