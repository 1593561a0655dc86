// The tokens of a resource script or its header: names, numbers, strings, punctuation, and each
// preprocessor line as one token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fwu::dialogs {

struct Token {
  enum Kind { kEnd, kName, kNumber, kString, kPunct, kDirective };
  Kind kind = kEnd;
  std::string text;  // name, punctuation, string body (escapes resolved) or directive line
  int64_t value = 0;
  int line = 0;
};

// Splits a script into tokens. Comments vanish; a line whose first character is '#' is one
// directive token.
class ResourceScriptLexer {
 public:
  explicit ResourceScriptLexer(std::string_view text);

  // False with the reason in error when the text cannot be split.
  bool Next(Token& token, std::string& error);

 private:
  void SkipSpaceAndComments();
  bool ReadString(Token& token, std::string& error);
  bool ReadNumber(Token& token, std::string& error);

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool atLineStart_ = true;
};

}  // namespace fwu::dialogs
