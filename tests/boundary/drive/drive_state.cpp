#include "tests/boundary/drive/drive_state.h"

#include <array>
#include <cctype>
#include <limits>
#include <vector>

#include "tests/boundary/drive/text_number.h"

namespace fwu::boundary {

namespace {

using Stage = sim::SimFirmwareUpdate::Stage;

constexpr std::array<std::pair<Stage, const char*>, 4> kStages{{
    {Stage::kIdle, "idle"},
    {Stage::kPrepared, "prepared"},
    {Stage::kReady, "ready"},
    {Stage::kReceiving, "receiving"},
}};

constexpr char kHex[] = "0123456789abcdef";

std::string Hex(uint8_t byte) {
  return {kHex[byte >> 4], kHex[byte & 0xF]};
}

std::optional<uint64_t> Number(std::string_view text, int base, uint64_t max) {
  return TextNumber(text, base, max);
}

std::optional<bool> Flag(std::string_view text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> HexBytes(std::string_view text) {
  if (text == "-") return std::vector<uint8_t>{};
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto byte = Number(text.substr(i, 2), 16, 0xFF);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*byte));
  }
  return bytes;
}

}  // namespace

std::string FormatDriveState(const DriveState& state) {
  std::string text = std::string(kStateHeader) + "\n";
  text += "revision " + state.revision + "\n";
  text += "boot " + std::to_string(state.boot) + "\n";
  const auto& attention = state.condition.pendingUnitAttention;
  text += "unit-attention " +
          (attention ? Hex(attention->first) + "/" + Hex(attention->second) : std::string("none")) +
          "\n";
  text += std::string("medium ") + (state.condition.hasMedium ? "1" : "0") + "\n";
  text += std::string("prevent-removal ") + (state.condition.preventRemoval ? "1" : "0") + "\n";
  text += "diagnostic-result ";
  if (state.condition.diagnosticResult.empty()) text += "-";
  for (uint8_t byte : state.condition.diagnosticResult) text += Hex(byte);
  text += "\n";
  for (const auto& [stage, name] : kStages)
    if (stage == state.stage) text += std::string("update-stage ") + name + "\n";
  text += "update-chunks " + std::to_string(state.chunks) + "\n";
  for (const auto& [opcode, count] : state.counts)
    text += "count " + Hex(opcode) + " " + std::to_string(count) + "\n";
  return text;
}

DriveStateParse ParseDriveState(std::string_view text) {
  DriveStateParse result;
  DriveState state;
  bool haveRevision = false;
  int number = 0;
  const auto fail = [&](const std::string& why) {
    result.error = "line " + std::to_string(number) + ": " + why;
    return result;
  };
  while (!text.empty() || number == 0) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos && !text.empty()) {
      ++number;
      return fail("cut off (no line end)");
    }
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (number == 1) {
      if (line != kStateHeader)
        return fail(std::string("the first line is not \"") + kStateHeader + "\"");
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
      return fail("'" + std::string(line) + "' is not \"key value\"");
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    const std::string bad = "bad " + std::string(key) + " '" + std::string(value) + "'";
    if (key == "revision") {
      if (value.size() != 4) return fail(bad);
      state.revision = value;
      haveRevision = true;
    } else if (key == "boot") {
      const auto boot = Number(value, 10, std::numeric_limits<uint64_t>::max());
      if (!boot) return fail(bad);
      state.boot = *boot;
    } else if (key == "unit-attention") {
      if (value == "none") {
        state.condition.pendingUnitAttention.reset();
      } else {
        const auto asc = value.size() == 5 && value[2] == '/' ? Number(value.substr(0, 2), 16, 0xFF)
                                                              : std::nullopt;
        const auto ascq = asc ? Number(value.substr(3), 16, 0xFF) : std::nullopt;
        if (!ascq) return fail(bad);
        state.condition.pendingUnitAttention =
            std::make_pair(static_cast<uint8_t>(*asc), static_cast<uint8_t>(*ascq));
      }
    } else if (key == "medium" || key == "prevent-removal") {
      const auto flag = Flag(value);
      if (!flag) return fail(bad);
      (key == "medium" ? state.condition.hasMedium : state.condition.preventRemoval) = *flag;
    } else if (key == "diagnostic-result") {
      auto bytes = HexBytes(value);
      if (!bytes || bytes->size() > 256) return fail(bad);
      state.condition.diagnosticResult = std::move(*bytes);
    } else if (key == "update-stage") {
      bool known = false;
      for (const auto& [stage, name] : kStages)
        if (value == name) {
          state.stage = stage;
          known = true;
        }
      if (!known) return fail(bad);
    } else if (key == "update-chunks") {
      const auto chunks = Number(value, 10, 4);
      if (!chunks) return fail(bad);
      state.chunks = static_cast<uint32_t>(*chunks);
    } else if (key == "count") {
      const auto opcode =
          value.size() > 3 && value[2] == ' ' ? Number(value.substr(0, 2), 16, 0xFF) : std::nullopt;
      const auto count =
          opcode ? Number(value.substr(3), 10, std::numeric_limits<int>::max()) : std::nullopt;
      if (!count) return fail(bad);
      state.counts[static_cast<uint8_t>(*opcode)] = static_cast<int>(*count);
    } else {
      return fail("unknown key '" + std::string(key) + "'");
    }
  }
  if (!haveRevision) {
    result.error = "no revision line";
    return result;
  }
  result.state = state;
  return result;
}

}  // namespace fwu::boundary
