// The registry editor's text format: parsing keys and values into a store, and writing values
// and snapshots out.
#include "platform/sim/registry_text_format.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace fwu::sim {

namespace {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string HexBytes(const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out += ',';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  size_t i = 0;
  auto skipSpaces = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  for (;;) {
    skipSpaces();
    if (i >= text.size()) return true;
    if (i + 2 > text.size()) return false;
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    skipSpaces();
    if (i >= text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(const std::string& text, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') return false;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == '\\' && pos + 1 < text.size()) {
      out += text[++pos];
    } else if (text[pos] == '"') {
      ++pos;
      return true;
    } else {
      out += text[pos];
    }
  }
  return false;
}

bool ParseValue(const std::string& text, RegistryValue& value) {
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    std::string s;
    if (!ParseQuoted(text, pos, s) || pos != text.size()) return false;
    value = RegistryValue::Sz(s);
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    const std::string digits = text.substr(6);
    if (digits.size() != 8) return false;
    uint32_t number = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    value = RegistryValue::Dword(number);
    return true;
  }
  uint32_t type = win::kRegBinary;
  size_t colon = 0;
  if (text.rfind("hex:", 0) == 0) {
    colon = 3;
  } else if (text.rfind("hex(", 0) == 0) {
    const size_t close = text.find("):", 4);
    if (close == std::string::npos || close == 4) return false;
    type = 0;
    for (size_t i = 4; i < close; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return false;
      type = type * 16 + static_cast<uint32_t>(d);
    }
    colon = close + 1;
  } else {
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ParseHexBytes(text.substr(colon + 1), bytes)) return false;
  value.type = type;
  value.data = std::move(bytes);
  return true;
}

}  // namespace

std::string RegistryValueText(const RegistryValue& value) {
  const auto& d = value.data;
  if (value.type == win::kRegSz && !d.empty() && d.back() == 0 &&
      std::memchr(d.data(), 0, d.size()) == &d.back()) {
    return Quote(std::string(d.begin(), d.end() - 1));
  }
  if (value.type == win::kRegDword && d.size() == 4) {
    char buffer[16];
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | d[static_cast<size_t>(i)];
    std::snprintf(buffer, sizeof buffer, "dword:%08x", n);
    return buffer;
  }
  if (value.type == win::kRegBinary) return "hex:" + HexBytes(d);
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
  return prefix + HexBytes(d);
}

std::string RegistryValueLine(const std::string& name, const RegistryValue& value) {
  return (name.empty() ? std::string("@") : Quote(name)) + "=" + RegistryValueText(value);
}

std::string RegistrySnapshotText(const RegistrySnapshot& snapshot) {
  std::string out;
  for (const auto& [path, values] : snapshot.keys) {
    out += "[" + path + "]\n";
    for (const auto& [name, value] : values) out += RegistryValueLine(name, value) + "\n";
  }
  return out;
}

bool ImportRegistryText(SimRegistryStore& store, const std::string& text, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  Handle root = kNullHandle;
  std::string keyPath;
  bool inKey = false;
  auto fail = [&](const char* reason) {
    if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + reason;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';') continue;
    line = line.substr(first);
    if (line[0] == '[') {
      if (line.back() != ']') return fail("key line without ']'");
      const std::string full = line.substr(1, line.size() - 2);
      const size_t slash = full.find('\\');
      const std::string rootName = full.substr(0, slash);
      root = kNullHandle;
      for (Handle candidate : {win::kHkeyLocalMachine, win::kHkeyCurrentUser, win::kHkeyDynData}) {
        if (rootName == RootKeyName(candidate)) root = candidate;
      }
      // A root key the store's family lacks (HKEY_DYN_DATA on the NT family) does not exist.
      if (root == kNullHandle || !store.KeyExists(root, "")) return fail("unknown root key");
      keyPath = slash == std::string::npos ? "" : full.substr(slash + 1);
      store.CreateKey(root, keyPath);
      if (!store.KeyExists(root, keyPath)) return fail("bad key path");
      inKey = true;
      continue;
    }
    if (!inKey) return fail("value before any key");
    std::string name;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
      return fail("bad value name");
    }
    if (pos >= line.size() || line[pos] != '=') return fail("'=' expected");
    RegistryValue value;
    if (!ParseValue(line.substr(pos + 1), value)) return fail("bad value data");
    store.SetValue(root, keyPath, name, value);
  }
  return true;
}

// The members and operators that tests and the simulated PC reach the format through.

bool SimRegistryStore::Import(const std::string& text, std::string* error) {
  return ImportRegistryText(*this, text, error);
}

std::string RegistrySnapshot::ToText() const {
  return RegistrySnapshotText(*this);
}

std::ostream& operator<<(std::ostream& out, const RegistryValue& value) {
  return out << RegistryValueText(value);
}

std::ostream& operator<<(std::ostream& out, const RegistrySnapshot& snapshot) {
  return out << "\n" << RegistrySnapshotText(snapshot);
}

}  // namespace fwu::sim
