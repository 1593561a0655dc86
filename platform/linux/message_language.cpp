#include "platform/linux/message_language.h"

#include <string_view>

namespace fwu::linux_platform {

namespace {

enum class Table { kNone, kEnglish, kJapanese };

// The table for one locale or language name: "ja", "ja_JP.UTF-8", "en_GB", "C"...
Table TableOf(std::string_view name) {
  const std::string_view language = name.substr(0, name.find_first_of("_.@"));
  if (language == "ja") return Table::kJapanese;
  if (language == "en" || language == "C" || language == "POSIX") return Table::kEnglish;
  return Table::kNone;
}

}  // namespace

int MessageCodePage(const std::function<const char*(const char*)>& variable) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = variable(name);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  const bool plain = locale.empty() || locale == "C" || locale == "POSIX" ||
                     locale.starts_with("C.") || locale.starts_with("POSIX.");
  if (const char* list = variable("LANGUAGE"); list != nullptr && *list != '\0' && !plain) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const Table table = TableOf(rest.substr(0, colon));
      if (table != Table::kNone) return table == Table::kJapanese ? 932 : 0;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  return TableOf(locale) == Table::kJapanese ? 932 : 0;
}

}  // namespace fwu::linux_platform
