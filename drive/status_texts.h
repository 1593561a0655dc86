// The texts that say why a drive command failed: table lookups with their fallbacks, the error
// texts each transport composes, the operating system's wording of an error code, and the
// warning box for an ASPI request status without a text of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "drive/message_table.h"

namespace fwu {

class SystemServices;

// Table text, or "Unknown Ha status:%02X" when the table does not list the code (0 included).
std::string HostAdapterStatusText(uint8_t code);
// Table text (kAspiTargetStatusTable or kPassThroughTargetStatusTable), or
// "Unknown Target status:%02X".
std::string TargetStatusText(MessageTable table, uint8_t code);
// Table text, or the table's default "Timeout." for a code it does not list (0 included).
std::string RequestStatusText(uint8_t code);

// " %02X-%02X (%02X)" with ASC, ASCQ and sense byte 19 of fixed-format sense data. A byte that
// the kept sense data does not reach shows as 00.
std::string CheckConditionDetail(std::span<const uint8_t> sense);

// The system's text for an error code (80-byte buffer), or "Format message failed.  Error: %d\n"
// with the code of that failure.
inline constexpr uint32_t kSystemErrorTextCapacity = 80;
std::string SystemErrorText(SystemServices& system, uint32_t code);

// What the ASPI transport knows about its last request.
struct AspiRequestOutcome {
  uint8_t status = 0;
  uint8_t hostAdapterStatus = 0;
  uint8_t targetStatus = 0;
  std::span<const uint8_t> sense;
};

// Request statuses with a detail text of their own; every other status (but 04h, which is
// described by the adapter and target statuses) gets "ASPI Error" and the warning box.
struct AspiStatusDetail {
  uint8_t status;
  const char* text;
};
inline constexpr std::array kAspiStatusDetails{
    AspiStatusDetail{0x00, "Aspi Timeout Error."},
    AspiStatusDetail{0x02, "Aborted."},
    AspiStatusDetail{0x03, "Failed Abort."},
    AspiStatusDetail{0x81, "Invalid Ha."},
    AspiStatusDetail{0x82, "No Device."},
    AspiStatusDetail{0xE0, "Invalid SRB."},
    AspiStatusDetail{0xE4, "Faild Initailize."},
    AspiStatusDetail{0xE5, "Aspi is busy."},
    AspiStatusDetail{0xFD, "This target is executing now."},
    AspiStatusDetail{0xFE, "Memory Allocation Error."},
    AspiStatusDetail{0xFF, "Data Compare Error."},
};

// "<commandName> Status : <detail>", without side effects.
std::string AspiErrorText(const std::string& commandName, const AspiRequestOutcome& outcome);
// True for the statuses that AspiErrorText words as "ASPI Error".
bool NeedsAspiWarningBox(uint8_t status);
// "Aspi Error : <RequestStatusText>": exclamation sound, then a modal box with the exclamation
// icon, OK and the program's caption. Its answer is ignored.
void ShowAspiWarningBox(SystemServices& system, uint8_t status);
// The ASPI transport's errorText for a failed request; shows the warning box when the status
// has no detail of its own.
std::string ComposeAspiErrorText(SystemServices& system, const std::string& commandName,
                                 const AspiRequestOutcome& outcome);

// The pass-through transport's errorText for a non-zero SCSI status: CheckConditionDetail for
// CHECK CONDITION, otherwise the pass-through target status text.
std::string ComposePassThroughErrorText(uint8_t scsiStatus, std::span<const uint8_t> sense);

// The pass-through transport's texts for a device it cannot open and for a request the storage
// driver refuses, each followed by the system's text of the code.
std::string HandleErrorText(SystemServices& system, uint32_t code);
std::string RequestRefusedText(SystemServices& system, uint32_t code);

}  // namespace fwu
