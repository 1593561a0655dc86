#include "app/text_format.h"

namespace fwu {

std::string FormatEach(std::string_view text, std::string_view argument) {
  constexpr std::string_view kPlaceholder = "%s";
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(kPlaceholder); at != std::string_view::npos;
       at = text.find(kPlaceholder, from)) {
    result.append(text.substr(from, at - from));
    result.append(argument);
    from = at + kPlaceholder.size();
  }
  result.append(text.substr(from));
  return result;
}

}  // namespace fwu
