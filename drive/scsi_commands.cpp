#include "drive/scsi_commands.h"

#include <cstring>

namespace fwu {

const CommandLayout& LayoutOf(CommandKind kind) {
  for (const auto& layout : kCommandLayouts) {
    if (layout.kind == kind) return layout;
  }
  return kCommandLayouts.front();
}

int BuildCdb(CommandKind kind, const std::array<uint32_t, 4>& arguments, uint8_t* cdb) {
  const CommandLayout& layout = LayoutOf(kind);
  std::memset(cdb, 0, kMaxCdbLength);
  cdb[0] = layout.opcode;
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const CdbField& field = layout.fields[i];
    const uint32_t value = ((arguments[field.argument] >> field.rightShift) & field.mask)
                           << field.leftShift;
    cdb[field.byte] = static_cast<uint8_t>(cdb[field.byte] | (value & 0xFF));
  }
  return layout.cdbLength;
}

}  // namespace fwu
