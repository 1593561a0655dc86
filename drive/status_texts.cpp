#include "drive/status_texts.h"

#include "platform/number_text.h"
#include "platform/system_services.h"
#include "texts.h"

namespace fwu {

namespace {

constexpr size_t kSenseAscOffset = 12;
constexpr size_t kSenseAscqOffset = 13;
constexpr size_t kSenseDetailOffset = 19;

std::string Hex2(uint8_t value) {
  return HexText(value, 2);
}

uint8_t SenseByte(std::span<const uint8_t> sense, size_t index) {
  return index < sense.size() ? sense[index] : 0;
}

// Replaces the first "%d" of a text template with a code in decimal, as "%d" prints it.
std::string WithDecimal(std::string_view pattern, uint32_t code) {
  std::string text(pattern);
  const auto at = text.find("%d");
  if (at != std::string::npos) {
    text.replace(at, 2, std::to_string(static_cast<int32_t>(code)));
  }
  return text;
}

std::string LookupWithFallback(MessageTable table, uint8_t code, const char* fallback) {
  const MessageRecord* record = FindMessage(table, code);
  if (record != nullptr && record->code != 0) return RecordText(*record);
  std::string text(fallback);
  text += Hex2(code);
  return text;
}

}  // namespace

std::string HostAdapterStatusText(uint8_t code) {
  return LookupWithFallback(kHostAdapterStatusTable, code, "Unknown Ha status:");
}

std::string TargetStatusText(MessageTable table, uint8_t code) {
  return LookupWithFallback(table, code, "Unknown Target status:");
}

std::string RequestStatusText(uint8_t code) {
  const MessageRecord* record = FindMessage(kRequestStatusTable, code);
  return record != nullptr ? RecordText(*record) : std::string();
}

std::string CheckConditionDetail(std::span<const uint8_t> sense) {
  std::string text(1, ' ');
  text += Hex2(SenseByte(sense, kSenseAscOffset));
  text += '-';
  text += Hex2(SenseByte(sense, kSenseAscqOffset));
  text += " (";
  text += Hex2(SenseByte(sense, kSenseDetailOffset));
  text += ')';
  return text;
}

std::string SystemErrorText(SystemServices& system, uint32_t code) {
  std::string text;
  if (system.FormatMessage(code, kSystemErrorTextCapacity, text)) return text;
  return WithDecimal("Format message failed.  Error: %d\n", system.GetLastError());
}

std::string AspiErrorText(const std::string& commandName, const AspiRequestOutcome& outcome) {
  std::string text = commandName + " Status : ";
  if (outcome.status == 0x04) {
    if (outcome.hostAdapterStatus != 0) {
      text += HostAdapterStatusText(outcome.hostAdapterStatus);
    } else if (outcome.targetStatus != 0) {
      text += TargetStatusText(kAspiTargetStatusTable, outcome.targetStatus);
      if (outcome.targetStatus == 0x02) text += CheckConditionDetail(outcome.sense);
    } else {
      text += "Scsi Error.";
    }
    return text;
  }
  for (const auto& detail : kAspiStatusDetails) {
    if (detail.status == outcome.status) return text + detail.text;
  }
  return text + "ASPI Error";
}

bool NeedsAspiWarningBox(uint8_t status) {
  if (status == 0x04) return false;
  for (const auto& detail : kAspiStatusDetails) {
    if (detail.status == status) return false;
  }
  return true;
}

void ShowAspiWarningBox(SystemServices& system, uint8_t status) {
  system.MessageBeep(win::kMbIconExclamation);
  system.MessageBox("Aspi Error : " + RequestStatusText(status),
                    std::string(EnglishText(TextId::AppTitle)),
                    win::kMbIconExclamation | win::kMbOk);
}

std::string ComposeAspiErrorText(SystemServices& system, const std::string& commandName,
                                 const AspiRequestOutcome& outcome) {
  std::string text = AspiErrorText(commandName, outcome);
  if (NeedsAspiWarningBox(outcome.status)) ShowAspiWarningBox(system, outcome.status);
  return text;
}

std::string ComposePassThroughErrorText(uint8_t scsiStatus, std::span<const uint8_t> sense) {
  if (scsiStatus == 0x02) return CheckConditionDetail(sense);
  return TargetStatusText(kPassThroughTargetStatusTable, scsiStatus);
}

std::string HandleErrorText(SystemServices& system, uint32_t code) {
  const auto pattern = Text(TextId::PassThroughHandleError, system.GetMultibyteCodePage());
  return WithDecimal(pattern, code) + SystemErrorText(system, code);
}

std::string RequestRefusedText(SystemServices& system, uint32_t code) {
  return WithDecimal("Error opening . Error: %d\n", code) + SystemErrorText(system, code);
}

}  // namespace fwu
