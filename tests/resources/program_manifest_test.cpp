// The program's manifest asks for an administrator's rights and names the systems from Vista on,
// and holds nothing else: no element that would change the program on Windows XP (the version 6
// common controls, a DPI setting) and no form that XP refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Element {
  std::string path;  // the names from the root down, "assembly/trustInfo/security"
  std::map<std::string, std::string> attributes;
};

// The elements of an XML text in document order; comments and the declaration are passed over.
// Enough for the manifest: no CDATA, no entities. Sets `error` on text it does not understand.
std::vector<Element> Elements(const std::string& text, std::string& error) {
  std::vector<Element> elements;
  std::vector<std::string> open;
  size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    if (text.compare(pos, 4, "<!--") == 0) {
      pos = text.find("-->", pos);
      if (pos == std::string::npos) break;
      continue;
    }
    const size_t end = text.find('>', pos);
    if (end == std::string::npos) {
      error = "a tag is not closed";
      break;
    }
    std::string tag = text.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (tag.empty() || tag[0] == '?') continue;
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1))
        error = "</" + tag.substr(1) + "> unmatched";
      if (!open.empty()) open.pop_back();
      continue;
    }
    const bool empty = tag.back() == '/';
    if (empty) tag.pop_back();
    const size_t nameEnd = tag.find_first_of(" \t\r\n");
    const std::string name = tag.substr(0, nameEnd);
    Element element;
    for (const std::string& outer : open) element.path += outer + "/";
    element.path += name;
    for (size_t at = nameEnd; at != std::string::npos && at < tag.size();) {
      at = tag.find_first_not_of(" \t\r\n", at);
      if (at == std::string::npos) break;
      const size_t equals = tag.find("=\"", at);
      const size_t close = equals == std::string::npos ? equals : tag.find('"', equals + 2);
      if (close == std::string::npos) {
        error = "an attribute of <" + name + "> is not understood";
        break;
      }
      element.attributes[tag.substr(at, equals - at)] = tag.substr(equals + 2, close - equals - 2);
      at = close + 1;
    }
    elements.push_back(element);
    if (!empty) open.push_back(name);
  }
  if (error.empty() && !open.empty()) error = "<" + open.back() + "> is not closed";
  return elements;
}

TEST(ProgramManifest, AsksForAdministratorsAndNamesTheSystemsAndNothingElse) {
  std::ifstream file(FWU_PROGRAM_MANIFEST, std::ios::binary);
  ASSERT_TRUE(file) << FWU_PROGRAM_MANIFEST;
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  std::string error;
  const std::vector<Element> elements = Elements(text, error);
  ASSERT_EQ(error, "");

  const std::string trust = "assembly/trustInfo/security/requestedPrivileges";
  const std::string os = "assembly/compatibility/application/supportedOS";
  std::vector<std::string> paths;
  for (const Element& element : elements) paths.push_back(element.path);
  // Exactly these: a dependency, dpiAware or any other setting would show up here.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "assembly", "assembly/assemblyIdentity", "assembly/description",
                       "assembly/trustInfo", "assembly/trustInfo/security", trust,
                       trust + "/requestedExecutionLevel", "assembly/compatibility",
                       "assembly/compatibility/application", os, os, os, os, os}));
  ASSERT_EQ(elements.size(), paths.size());

  std::map<std::string, const Element*> byPath;
  std::vector<std::string> systems;
  for (const Element& element : elements) {
    byPath[element.path] = &element;
    if (element.path == os) systems.push_back(element.attributes.at("Id"));
    for (const auto& [name, value] : element.attributes)
      EXPECT_NE(name.rfind("xmlns:", 0), 0u) << "a prefixed namespace on <" << element.path << ">";
  }
  EXPECT_EQ(byPath.at("assembly")->attributes,
            (std::map<std::string, std::string>{{"xmlns", "urn:schemas-microsoft-com:asm.v1"},
                                                {"manifestVersion", "1.0"}}));
  // Windows XP needs the identity's type, name and version.
  const auto& identity = byPath.at("assembly/assemblyIdentity")->attributes;
  EXPECT_EQ(identity.at("type"), "win32");
  EXPECT_FALSE(identity.at("name").empty());
  EXPECT_EQ(identity.at("processorArchitecture"), "x86");
  EXPECT_FALSE(identity.at("version").empty());
  // XP refuses trustInfo in the manifest's own namespace; one namespace, declared once.
  EXPECT_EQ(byPath.at("assembly/trustInfo")->attributes,
            (std::map<std::string, std::string>{{"xmlns", "urn:schemas-microsoft-com:asm.v2"}}));
  EXPECT_EQ(byPath.at(trust + "/requestedExecutionLevel")->attributes,
            (std::map<std::string, std::string>{{"level", "requireAdministrator"},
                                                {"uiAccess", "false"}}));
  EXPECT_EQ(byPath.at("assembly/compatibility")->attributes,
            (std::map<std::string, std::string>{
                {"xmlns", "urn:schemas-microsoft-com:compatibility.v1"}}));
  EXPECT_EQ(systems, (std::vector<std::string>{
                         "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                         "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                         "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                         "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
                     }));
}

}  // namespace
