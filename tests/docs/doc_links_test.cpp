// The documentation's relative links lead to files that exist and to anchors that their headings
// produce, as GitHub renders them; and the checker itself finds what is broken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "markdown_links.h"

namespace fwu::docs {
namespace {

namespace fs = std::filesystem;

TEST(HeadingAnchor, FollowsGitHubsRule) {
  struct Case {
    const char* heading;
    const char* anchor;
  };
  const Case cases[] = {
      {"Systems", "systems"},
      {"`./run`", "run"},
      {"The simulated PC and `./run`", "the-simulated-pc-and-run"},
      {"Systems: what was checked where", "systems-what-was-checked-where"},
      {"Snake_case and kebab-case stay", "snake_case-and-kebab-case-stay"},
      {"Punctuation (all of it!) goes: a.b, c/d", "punctuation-all-of-it-goes-ab-cd"},
      {"Two  blanks", "two--blanks"},
      {"[A link](other.md) in a heading", "a-link-in-a-heading"},
      {"Version 5.2.0", "version-520"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeadingAnchor(c.heading), c.anchor) << c.heading;
}

TEST(HeadingAnchors, RepeatsAreNumberedAndCodeHoldsNoHeading) {
  const std::set<std::string> anchors = HeadingAnchors(
      "# Title\n"
      "## Notes ##\n"
      "## Notes\n"
      "### Notes\n"
      "```\n"
      "# not a heading, a comment in code\n"
      "```\n"
      "~~~~\n"
      "## fenced too\n"
      "```\n"
      "## still fenced: a shorter or other fence does not close it\n"
      "~~~~\n"
      "#hashtag\n"
      "    # indented code\n"
      "####### seven\n"
      "  ## Indented a little\n");
  EXPECT_EQ(anchors,
            (std::set<std::string>{"title", "notes", "notes-1", "notes-2", "indented-a-little"}));
}

TEST(RelativeLinks, SkipsUrlsCodeAndFences) {
  const std::vector<MarkdownLink> links = RelativeLinks(
      "See [a](docs/a.md), [b](b.md#part \"title\") and [web](https://example.org/x.md).\n"
      "Mail [me](mailto:someone@example.org); in code `[x](gone.md)` is no link.\n"
      "```\n"
      "[y](gone-too.md)\n"
      "```\n"
      "[c](<with blanks.md>) [same file](#top)\n"
      "[ref]: ../up.md\n");
  std::vector<std::string> seen;
  for (const MarkdownLink& link : links)
    seen.push_back(std::to_string(link.line) + " " + link.target);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 docs/a.md", "1 b.md#part", "6 with blanks.md",
                                            "6 #top", "7 ../up.md"}));
}

class BrokenLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("fwu_doc_links_" + std::to_string(::getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "docs");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  fs::path root_;
};

TEST_F(BrokenLinksTest, NamesEveryMissingFileAndAnchorAndNothingElse) {
  Write("README.md",
        "# Front door\n"
        "[guide](docs/guide.md) [part](docs/guide.md#the-part) [self](#front-door)\n"
        "[folder](docs/) [gone](docs/gone.md) [bad part](docs/guide.md#no-part)\n"
        "[bad self](#back-door) [into a folder](docs#x)\n");
  Write("docs/guide.md",
        "# Guide\n"
        "## The part\n"
        "[home](../README.md#front-door) [home, wrong](../README.md#Front-Door)\n");
  const std::vector<std::string> broken =
      BrokenLinks(root_, {"README.md", "docs/guide.md", "docs/missing.md"});
  EXPECT_EQ(broken, (std::vector<std::string>{
                        "README.md:3: docs/gone.md: no such file",
                        "README.md:3: docs/guide.md#no-part: no heading makes the anchor "
                        "\"no-part\"",
                        "README.md:4: #back-door: no heading makes the anchor \"back-door\"",
                        "README.md:4: docs#x: an anchor into a folder",
                        "docs/guide.md:3: ../README.md#Front-Door: no heading makes the anchor "
                        "\"Front-Door\"",
                        "docs/missing.md: cannot be read",
                    }));
}

// The project's own documentation: the README, every file of docs/ and the Wine tests' README.
std::vector<fs::path> ProjectDocuments() {
  const fs::path root = FWU_SOURCE_DIR;
  std::vector<fs::path> files = {"README.md", "tests/windows/README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "docs"))
    if (entry.path().extension() == ".md") files.push_back(fs::relative(entry.path(), root));
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ProjectDocuments, EveryRelativeLinkResolves) {
  const std::vector<fs::path> files = ProjectDocuments();
  ASSERT_GT(files.size(), 2u) << "docs/ holds no Markdown file";
  const std::vector<std::string> broken = BrokenLinks(FWU_SOURCE_DIR, files);
  for (const std::string& line : broken) ADD_FAILURE() << line;
}

TEST(ProjectDocuments, TheReadmeLeadsToEveryFileOfDocs) {
  std::ifstream in(fs::path(FWU_SOURCE_DIR) / "README.md", std::ios::binary);
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> linked;
  for (const MarkdownLink& link : RelativeLinks(readme))
    linked.insert(link.target.substr(0, link.target.find('#')));
  for (const fs::path& file : ProjectDocuments()) {
    const std::string name = file.generic_string();
    if (name.rfind("docs/", 0) != 0) continue;
    EXPECT_EQ(linked.count(name), 1u) << name << " is not linked from README.md";
  }
}

}  // namespace
}  // namespace fwu::docs
