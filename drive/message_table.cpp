#include "drive/message_table.h"

#include <cstring>

namespace fwu {

const MessageRecord* FindMessage(MessageTable table, uint8_t code) {
  for (const MessageRecord& record : table) {
    if (record.code == code || record.code == 0) return &record;
  }
  return nullptr;
}

std::string RecordText(const MessageRecord& record) {
  const void* end = std::memchr(record.text, '\0', kMessageTextSize);
  const size_t length = end == nullptr
                            ? kMessageTextSize
                            : static_cast<size_t>(static_cast<const char*>(end) - record.text);
  return std::string(record.text, length);
}

}  // namespace fwu
