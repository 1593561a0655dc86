#include "markdown_links.h"

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace fwu::docs {

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// Tracks fenced code blocks: a fence opens with three or more '`' or '~' (after up to three
// spaces) and closes with a run of the same character at least as long.
class FenceTracker {
 public:
  // True when `line` is code or a fence, so that it holds no heading and no link.
  bool IsCode(std::string_view line) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || indent > 3) return open_ != 0;
    const char c = line[indent];
    if (c == '`' || c == '~') {
      size_t run = 0;
      while (indent + run < line.size() && line[indent + run] == c) ++run;
      if (run >= 3) {
        if (open_ == 0) {
          open_ = c;
          length_ = run;
          return true;
        }
        if (c == open_ && run >= length_ &&
            line.find_first_not_of(' ', indent + run) == std::string_view::npos) {
          open_ = 0;
          return true;
        }
      }
    }
    return open_ != 0;
  }

 private:
  char open_ = 0;
  size_t length_ = 0;
};

// The heading text of an ATX heading line, or nothing.
std::optional<std::string_view> HeadingText(std::string_view line) {
  size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos || at > 3 || line[at] != '#') return std::nullopt;
  size_t hashes = 0;
  while (at + hashes < line.size() && line[at + hashes] == '#') ++hashes;
  if (hashes > 6) return std::nullopt;
  at += hashes;
  if (at < line.size() && line[at] != ' ' && line[at] != '\t') return std::nullopt;
  std::string_view text = line.substr(at);
  // Surrounding blanks, and a closing run of '#' that follows a blank.
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  text = trim(text);
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '#') --end;
  if (end == 0) {
    text = {};
  } else if (end < text.size() && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
    text = trim(text.substr(0, end));
  }
  return text;
}

// Removes code spans (their text stays, as it is not Markdown) and the target part of inline
// links, leaving what a reader sees.
std::string VisibleText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`') continue;
    if (c == ']' && i + 1 < text.size() && text[i + 1] == '(') {
      const size_t close = text.find(')', i + 2);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    if (c == '[' || c == ']') continue;
    out += c;
  }
  return out;
}

// The line with its code spans blanked out, so that nothing in them reads as a link.
std::string WithoutCodeSpans(std::string_view line) {
  std::string out(line);
  size_t at = 0;
  while ((at = out.find('`', at)) != std::string::npos) {
    size_t run = 0;
    while (at + run < out.size() && out[at + run] == '`') ++run;
    const std::string fence(run, '`');
    const size_t close = out.find(fence, at + run);
    if (close == std::string::npos) break;
    for (size_t i = at; i < close + run; ++i) out[i] = ' ';
    at = close + run;
  }
  return out;
}

bool IsExternal(std::string_view target) {
  if (target.rfind("mailto:", 0) == 0) return true;
  const size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(target[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string HeadingAnchor(std::string_view headingText) {
  std::string anchor;
  for (const char c : VisibleText(headingText)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || std::isalnum(u) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(u));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

std::set<std::string> HeadingAnchors(std::string_view markdown) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  FenceTracker fences;
  for (std::string_view line : Lines(markdown)) {
    if (fences.IsCode(line)) continue;
    const std::optional<std::string_view> text = HeadingText(line);
    if (!text) continue;
    const std::string base = HeadingAnchor(*text);
    const int repeats = seen[base]++;
    anchors.insert(repeats == 0 ? base : base + "-" + std::to_string(repeats));
  }
  return anchors;
}

std::vector<MarkdownLink> RelativeLinks(std::string_view markdown) {
  std::vector<MarkdownLink> links;
  FenceTracker fences;
  int number = 0;
  for (std::string_view raw : Lines(markdown)) {
    ++number;
    if (fences.IsCode(raw)) continue;
    const std::string line = WithoutCodeSpans(raw);
    auto add = [&](std::string target) {
      if (target.size() >= 2 && target.front() == '<' && target.back() == '>')
        target = target.substr(1, target.size() - 2);
      if (!target.empty() && !IsExternal(target)) links.push_back({number, std::move(target)});
    };
    // A reference definition: "[label]: target".
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && first <= 3 && line[first] == '[') {
      const size_t close = line.find("]:", first);
      if (close != std::string::npos) {
        std::istringstream rest(line.substr(close + 2));
        std::string target;
        rest >> target;
        add(target);
        continue;
      }
    }
    // Inline links: "](target)" or "](target "title")".
    size_t at = 0;
    while ((at = line.find("](", at)) != std::string::npos) {
      const size_t start = at + 2;
      size_t end = start;
      if (start < line.size() && line[start] == '<') {
        // "<target with blanks>"
        end = line.find('>', start);
        if (end == std::string::npos) break;
        ++end;
      } else {
        while (end < line.size() && line[end] != ')' && line[end] != ' ') ++end;
        if (end >= line.size()) break;
      }
      add(line.substr(start, end - start));
      at = end;
    }
  }
  return links;
}

std::vector<std::string> BrokenLinks(const std::filesystem::path& root,
                                     const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> broken;
  std::map<std::filesystem::path, std::optional<std::set<std::string>>> anchorsOf;
  auto anchors =
      [&](const std::filesystem::path& path) -> const std::optional<std::set<std::string>>& {
    auto it = anchorsOf.find(path);
    if (it == anchorsOf.end()) {
      const std::optional<std::string> text = ReadFile(path);
      it = anchorsOf
               .emplace(path, text ? std::optional(HeadingAnchors(*text))
                                   : std::optional<std::set<std::string>>())
               .first;
    }
    return it->second;
  };
  for (const std::filesystem::path& file : files) {
    const std::filesystem::path source = root / file;
    const std::optional<std::string> text = ReadFile(source);
    if (!text) {
      broken.push_back(file.generic_string() + ": cannot be read");
      continue;
    }
    for (const MarkdownLink& link : RelativeLinks(*text)) {
      const std::string where =
          file.generic_string() + ":" + std::to_string(link.line) + ": " + link.target + ": ";
      const size_t hash = link.target.find('#');
      const std::string path = link.target.substr(0, hash);
      const std::filesystem::path target =
          path.empty() ? source : (source.parent_path() / path).lexically_normal();
      if (!std::filesystem::exists(target)) {
        broken.push_back(where + "no such file");
        continue;
      }
      if (hash == std::string::npos) continue;
      const std::string anchor = link.target.substr(hash + 1);
      if (std::filesystem::is_directory(target)) {
        broken.push_back(where + "an anchor into a folder");
        continue;
      }
      const std::optional<std::set<std::string>>& known = anchors(target);
      if (!known || known->count(anchor) == 0)
        broken.push_back(where + "no heading makes the anchor \"" + anchor + "\"");
    }
  }
  return broken;
}

}  // namespace fwu::docs
