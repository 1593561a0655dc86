#include "platform/win32/text_conversion.h"

#include "platform/win32/windows_api.h"

namespace fwu::win32 {

namespace {

std::wstring ToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  needed = MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), needed);
  wide.resize(needed > 0 ? static_cast<size_t>(needed) : 0);
  return wide;
}

std::string FromWide(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  int needed = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed), '\0');
  needed =
      WideCharToMultiByte(codePage, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
  text.resize(needed > 0 ? static_cast<size_t>(needed) : 0);
  return text;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  return ToWide(text, CP_UTF8);
}

std::string WideToUtf8(const std::wstring& text) {
  return FromWide(text, CP_UTF8);
}

std::string Utf8ToCodePage(const std::string& text, unsigned codePage) {
  return FromWide(ToWide(text, CP_UTF8), codePage);
}

std::string CodePageToUtf8(const std::string& text, unsigned codePage) {
  return FromWide(ToWide(text, codePage), CP_UTF8);
}

}  // namespace fwu::win32
