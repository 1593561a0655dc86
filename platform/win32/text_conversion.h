// Conversions between the program's UTF-8 texts and the system's code pages, at the boundary of
// the A functions.
#pragma once

#include <string>

namespace fwu::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD, as MultiByteToWideChar makes them.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Between UTF-8 and a code page (CP_ACP by default). Characters that the code page lacks become
// its default character.
std::string Utf8ToCodePage(const std::string& text, unsigned codePage = 0);
std::string CodePageToUtf8(const std::string& text, unsigned codePage = 0);

}  // namespace fwu::win32
