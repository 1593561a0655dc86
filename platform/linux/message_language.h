// The language of the messages, as POSIX and GNU gettext choose it: the locale of the messages is
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty; unless that locale is C
// or POSIX, LANGUAGE (a colon-separated list such as "ja:en") is honoured first, and its first
// entry for which the program has a table decides. The program has English and Japanese texts;
// Japanese is the code page 932 of the Windows program.
#pragma once

#include <functional>
#include <string>

namespace fwu::linux_platform {

// 932 for Japanese, 0 for English; `variable` reads the environment (nullptr: unset).
int MessageCodePage(const std::function<const char*(const char*)>& variable);

}  // namespace fwu::linux_platform
