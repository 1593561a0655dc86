#include "platform/sim/command_log.h"

#include <vector>

namespace fwu::sim {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void AppendBytes(std::string& out, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    out += '-';
    return;
  }
  out += std::to_string(bytes.size());
  out += ':';
  AppendHex(out, Fnv1a64(bytes.data(), bytes.size()), 16);
}

const char* DirectionName(DataDirection direction) {
  switch (direction) {
    case DataDirection::kNone:
      return "none";
    case DataDirection::kIn:
      return "in";
    case DataDirection::kOut:
      return "out";
    case DataDirection::kUnspecified:
      return "unspecified";
  }
  return "unspecified";
}

}  // namespace

uint64_t Fnv1a64(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string FormatCommandLine(const CommandRecord& record) {
  std::string line = "cdb=";
  for (uint8_t byte : record.cdb) AppendHex(line, byte, 2);
  // What crosses the bus: a command that moves no bytes has no data phase, whichever direction
  // the host declared for it (Wine carries an unspecified direction of no length as none).
  line += " dir=";
  line += record.transferLength == 0 ? "none" : DirectionName(record.direction);
  line += " len=" + std::to_string(record.transferLength);
  line += " out=";
  AppendBytes(line, record.dataOut);
  line += " in=";
  AppendBytes(line, record.dataIn);
  if (!record.completed) return line + " status=-- sense=- timeout";
  line += " status=";
  AppendHex(line, record.status, 2);
  line += " sense=";
  if (record.status == kScsiCheckCondition) {
    AppendHex(line, record.sense[2] & 0x0F, 1);
    line += '/';
    AppendHex(line, record.sense[12], 2);
    line += '/';
    AppendHex(line, record.sense[13], 2);
  } else {
    line += '-';
  }
  return line;
}

}  // namespace fwu::sim
