// The tool's texts: the program's tables in the language of the locale, filled in.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "texts.h"

namespace fwu::linux_tool {

// `text` with each "%s" (and "%d") replaced by the next argument, in order; "\r\n" becomes "\n".
std::string Fill(std::string_view text, std::initializer_list<std::string_view> arguments);

class ToolText {
 public:
  explicit ToolText(int codePage) : codePage_(codePage) {}
  std::string operator()(TextId id, std::initializer_list<std::string_view> arguments = {}) const {
    return Fill(Text(id, codePage_), arguments);
  }
  int CodePage() const { return codePage_; }

 private:
  int codePage_;
};

// A JSON string literal of `text`.
std::string JsonString(std::string_view text);

}  // namespace fwu::linux_tool
