#include "platform/sim/resource_script_lexer.h"

#include <cctype>

namespace fwu::dialogs {

ResourceScriptLexer::ResourceScriptLexer(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool ResourceScriptLexer::Next(Token& token, std::string& error) {
  SkipSpaceAndComments();
  token = Token{};
  token.line = line_;
  if (pos_ >= text_.size()) return true;
  const char c = text_[pos_];
  if (c == '#' && atLineStart_) {
    const size_t end = text_.find('\n', pos_);
    token.kind = Token::kDirective;
    token.text = std::string(text_.substr(pos_, end == std::string_view::npos ? end : end - pos_));
    pos_ = end == std::string_view::npos ? text_.size() : end;
    return true;
  }
  atLineStart_ = false;
  if (c == '"') return ReadString(token, error);
  if (std::isdigit(static_cast<unsigned char>(c))) return ReadNumber(token, error);
  if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    const size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    token.kind = Token::kName;
    token.text = std::string(text_.substr(start, pos_ - start));
    return true;
  }
  if (std::string_view(",|(){}+-~").find(c) != std::string_view::npos) {
    token.kind = Token::kPunct;
    token.text = std::string(1, c);
    ++pos_;
    return true;
  }
  error = "unexpected character '" + std::string(1, c) + "'";
  return false;
}

void ResourceScriptLexer::SkipSpaceAndComments() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
      atLineStart_ = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (text_.substr(pos_, 2) == "//") {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (text_.substr(pos_, 2) == "/*") {
      const size_t end = text_.find("*/", pos_ + 2);
      const size_t stop = end == std::string_view::npos ? text_.size() : end + 2;
      for (; pos_ < stop; ++pos_) {
        if (text_[pos_] == '\n') ++line_;
      }
    } else {
      return;
    }
  }
}

bool ResourceScriptLexer::ReadString(Token& token, std::string& error) {
  token.kind = Token::kString;
  ++pos_;
  while (true) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') {
      error = "string not closed on its line";
      return false;
    }
    const char c = text_[pos_++];
    if (c == '"') {
      if (pos_ < text_.size() && text_[pos_] == '"') {
        token.text += '"';
        ++pos_;
        continue;
      }
      return true;
    }
    if (c != '\\') {
      token.text += c;
      continue;
    }
    const char escaped = pos_ < text_.size() ? text_[pos_++] : '\0';
    switch (escaped) {
      case 'r':
        token.text += '\r';
        break;
      case 'n':
        token.text += '\n';
        break;
      case 't':
        token.text += '\t';
        break;
      case '\\':
        token.text += '\\';
        break;
      default:
        error = "escape \\" + std::string(1, escaped) + " is not understood";
        return false;
    }
  }
}

bool ResourceScriptLexer::ReadNumber(Token& token, std::string& error) {
  token.kind = Token::kNumber;
  const size_t start = pos_;
  int base = 10;
  if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
    base = 16;
    pos_ += 2;
  }
  const size_t digits = pos_;
  int64_t value = 0;
  while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
    const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
    const int digit = d <= '9' ? d - '0' : d - 'a' + 10;
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFFFFFFLL) break;
    ++pos_;
  }
  while (pos_ < text_.size() &&
         (text_[pos_] == 'L' || text_[pos_] == 'l' || text_[pos_] == 'U' || text_[pos_] == 'u'))
    ++pos_;
  if (pos_ == digits || value > 0xFFFFFFFFLL ||
      (pos_ < text_.size() &&
       (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))) {
    error =
        "number not understood at \"" + std::string(text_.substr(start, pos_ + 1 - start)) + "\"";
    return false;
  }
  token.value = value;
  token.text = std::string(text_.substr(start, pos_ - start));
  return true;
}

}  // namespace fwu::dialogs
