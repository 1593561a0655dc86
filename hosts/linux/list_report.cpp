#include "hosts/linux/list_report.h"

#include <algorithm>

#include "hosts/linux/request_failure_text.h"

namespace fwu::linux_tool {

namespace {

// Display width of UTF-8 text: two columns for a wide (CJK) character.
size_t Width(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    width += length >= 3 ? 2 : 1;
    i += length;
  }
  return width;
}

std::string JsonOrNull(const std::string& text) {
  return text.empty() ? std::string("null") : JsonString(text);
}

std::string FailedCommand(const DriveRow& row) {
  if (!row.failure) return "";
  return row.failure->open ? "open" : CommandName(row.failure->opcode);
}

}  // namespace

DriveStatus StatusOf(QualifyOutcome outcome) {
  switch (outcome) {
    case QualifyOutcome::kUpdateAllowed:
      return DriveStatus::kUpdateNeeded;
    case QualifyOutcome::kUpdateNotNeeded:
      return DriveStatus::kCurrent;
    case QualifyOutcome::kFirmwareNotSupported:
      return DriveStatus::kFirmwareNotSupported;
    case QualifyOutcome::kNotSupported:
      break;
  }
  return DriveStatus::kNotSupported;
}

const char* StatusName(DriveStatus status) {
  switch (status) {
    case DriveStatus::kUpdateNeeded:
      return "update-needed";
    case DriveStatus::kCurrent:
      return "current";
    case DriveStatus::kFirmwareNotSupported:
      return "firmware-not-supported";
    case DriveStatus::kPermissionNeeded:
      return "permission-needed";
    case DriveStatus::kNoAnswer:
      return "no-answer";
    case DriveStatus::kInUse:
      return "in-use";
    case DriveStatus::kNotSupported:
      break;
  }
  return "not-supported";
}

std::string StatusText(const ToolText& text, const DriveRow& row) {
  switch (row.status) {
    case DriveStatus::kUpdateNeeded:
      return text(TextId::LinuxStatusUpdateNeeded, {row.bankVersion});
    case DriveStatus::kCurrent:
      return text(TextId::StatusUpdateNotNeeded);
    case DriveStatus::kFirmwareNotSupported:
      return text(TextId::StatusFirmwareNotSupported);
    case DriveStatus::kPermissionNeeded:
      return text(TextId::LinuxStatusPermissionNeeded,
                  {row.failure ? FailedCommandName(text, *row.failure) : ""});
    case DriveStatus::kNoAnswer:
      return text(TextId::LinuxStatusNoAnswer,
                  {row.failure ? FailedCommandName(text, *row.failure) : ""});
    case DriveStatus::kInUse:
      return text(TextId::LinuxDriveInUse);
    case DriveStatus::kNotSupported:
      break;
  }
  return text(TextId::StatusNotSupport);
}

std::vector<std::string> TableLines(const ToolText& text, const std::vector<DriveRow>& rows) {
  std::vector<std::vector<std::string>> cells{
      {text(TextId::LinuxColumnDevice), text(TextId::LinuxColumnVendor),
       text(TextId::LinuxColumnModel), text(TextId::LinuxColumnRevision),
       text(TextId::LinuxColumnHardwareCode), text(TextId::LinuxColumnStatus)}};
  const auto shown = [](const std::string& value) { return value.empty() ? "-" : value; };
  for (const auto& row : rows) {
    cells.push_back({row.device, shown(row.vendor), shown(row.model), shown(row.revision),
                     shown(row.hardwareCode), StatusText(text, row)});
  }
  std::vector<size_t> widths(cells[0].size(), 0);
  for (const auto& line : cells) {
    for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], Width(line[c]));
  }
  std::vector<std::string> lines;
  for (const auto& line : cells) {
    std::string out;
    for (size_t c = 0; c < line.size(); ++c) {
      out += line[c];
      if (c + 1 < line.size()) out += std::string(widths[c] - Width(line[c]) + 2, ' ');
    }
    lines.push_back(out);
  }
  return lines;
}

std::string JsonDocument(const std::vector<DriveRow>& rows) {
  std::string out = "{\"version\": " + std::to_string(kJsonVersion) + ", \"drives\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const DriveRow& row = rows[i];
    out += i == 0 ? "\n" : ",\n";
    out += "  {\"device\": " + JsonString(row.device) + ", \"vendor\": " + JsonOrNull(row.vendor) +
           ", \"model\": " + JsonOrNull(row.model) + ", \"revision\": " + JsonOrNull(row.revision) +
           ", \"hardwareCode\": " + JsonOrNull(row.hardwareCode) +
           ", \"status\": " + JsonString(StatusName(row.status)) +
           ", \"needsUpdate\": " + (row.status == DriveStatus::kUpdateNeeded ? "true" : "false") +
           ", \"newRevision\": " + JsonOrNull(row.bankVersion) +
           ", \"command\": " + JsonOrNull(FailedCommand(row)) + "}";
  }
  out += rows.empty() ? "]}" : "\n]}";
  return out;
}

}  // namespace fwu::linux_tool
