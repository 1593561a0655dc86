// The relative links of Markdown files, and the anchors their headings produce, as GitHub renders
// them: for checking that the documentation's links lead somewhere.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fwu::docs {

struct MarkdownLink {
  int line = 0;
  std::string target;  // as written: a path, a path with "#anchor", or "#anchor" alone
};

// The anchor GitHub gives a heading's text: lower case, each space a '-', ASCII punctuation
// dropped except '-' and '_'; code spans and links count by their text.
std::string HeadingAnchor(std::string_view headingText);

// The anchors of every ATX heading outside fenced code, a repeated one with "-1", "-2", ...
std::set<std::string> HeadingAnchors(std::string_view markdown);

// Inline links and reference definitions outside fenced code and code spans, whose target is
// neither a URL with a scheme nor an e-mail address.
std::vector<MarkdownLink> RelativeLinks(std::string_view markdown);

// One line for each link of `files` (paths under `root`) that reaches a file or folder that does
// not exist, or an anchor that no heading of its target produces, as "FILE:LINE: TARGET: why".
// A file that cannot be read is one line too.
std::vector<std::string> BrokenLinks(const std::filesystem::path& root,
                                     const std::vector<std::filesystem::path>& files);

}  // namespace fwu::docs
