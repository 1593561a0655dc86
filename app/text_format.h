// Composing the program's texts.
#pragma once

#include <string>
#include <string_view>

namespace fwu {

// `text` with every "%s" replaced by `argument`.
std::string FormatEach(std::string_view text, std::string_view argument);

}  // namespace fwu
