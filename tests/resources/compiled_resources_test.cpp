// What windres makes of the program's script is what the reader reads from it: every dialog,
// control, menu item, string, icon and manifest of the compiled .res file, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/dialog_templates.h"

namespace fwu::dialogs {
namespace {

// Reads the little-endian structures of a .res file; a read past the end sets `bad`.
class ResReader {
 public:
  ResReader(const std::vector<uint8_t>& bytes, size_t begin, size_t end)
      : bytes_(bytes), pos_(begin), end_(end) {}

  uint32_t U16() {
    if (pos_ + 2 > end_) return Bad();
    const uint32_t v = bytes_[pos_] | (bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint32_t U32() { return U16() | (U16() << 16); }
  int S16() { return static_cast<int16_t>(U16()); }
  void Skip(size_t n) { pos_ = std::min(pos_ + n, end_); }
  void Align() { pos_ = std::min((pos_ + 3) & ~size_t{3}, end_); }
  size_t Pos() const { return pos_; }
  bool bad = false;

  // A zero-terminated UTF-16 string as UTF-8, or an ordinal (0xFFFF, id) as "#id".
  std::string SzOrOrd() {
    uint32_t c = U16();
    if (c == 0xFFFF) return "#" + std::to_string(U16());
    std::string out;
    for (; c != 0 && !bad; c = U16()) {
      if (c >= 0xD800 && c < 0xDC00) c = 0x10000 + ((c - 0xD800) << 10) + (U16() - 0xDC00);
      Utf8(c, out);
    }
    return out;
  }
  std::string Utf16(size_t units) {
    std::string out;
    for (size_t i = 0; i < units && !bad; ++i) Utf8(U16(), out);
    return out;
  }

 private:
  uint32_t Bad() {
    bad = true;
    pos_ = end_;
    return 0;
  }
  static void Utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  const std::vector<uint8_t>& bytes_;
  size_t pos_;
  size_t end_;
};

// The class of a control in the reader's spelling: the dialog manager's ordinals by name, and a
// named class as the reader spells it (windres writes names in capitals).
std::string ClassName(const std::string& written) {
  static const std::map<std::string, std::string_view> kOrdinals = {{"#128", kButtonClass},
                                                                    {"#129", kEditClass},
                                                                    {"#130", kStaticClass},
                                                                    {"#133", kComboBoxClass}};
  if (const auto found = kOrdinals.find(written); found != kOrdinals.end())
    return std::string(found->second);
  for (std::string_view known :
       {kButtonClass, kStaticClass, kEditClass, kComboBoxClass, kProgressClass}) {
    if (std::equal(written.begin(), written.end(), known.begin(), known.end(),
                   [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
      return std::string(known);
  }
  return written;
}

DialogTemplate ReadDialogEx(ResReader& r, int id, uint16_t language) {
  DialogTemplate d;
  d.id = id;
  d.language = language;
  EXPECT_EQ(r.U16(), 1u) << "dialog " << id << " is not a DIALOGEX";
  EXPECT_EQ(r.U16(), 0xFFFFu);
  r.U32();  // help id
  d.exStyle = r.U32();
  d.style = r.U32();
  const uint32_t count = r.U16();
  d.x = r.S16();
  d.y = r.S16();
  d.cx = r.S16();
  d.cy = r.S16();
  const std::string menu = r.SzOrOrd();
  d.menuId = menu.empty() ? 0 : std::stoi(menu.substr(1));
  r.SzOrOrd();  // window class
  d.caption = r.SzOrOrd();
  if (d.style & style::kDsSetFont) {
    d.fontSize = static_cast<int>(r.U16());
    r.Skip(4);  // weight, italic, character set
    d.fontName = r.SzOrOrd();
  }
  for (uint32_t i = 0; i < count && !r.bad; ++i) {
    r.Align();
    ControlTemplate c;
    r.U32();  // help id
    c.exStyle = r.U32();
    c.style = r.U32();
    c.x = r.S16();
    c.y = r.S16();
    c.cx = r.S16();
    c.cy = r.S16();
    c.id = static_cast<int>(r.U32());
    c.windowClass = ClassName(r.SzOrOrd());
    c.text = r.SzOrOrd();
    if (!c.text.empty() && c.text[0] == '#') c.text.erase(0, 1);  // an icon's id
    r.Skip(r.U16());                                              // creation data
    d.controls.push_back(c);
  }
  return d;
}

// The resources of a .res file, in the reader's terms; the manifests' bytes go to `manifests`.
ResourceScript ReadRes(const std::vector<uint8_t>& bytes,
                       std::map<int, std::vector<uint8_t>>& manifests) {
  ResourceScript res;
  for (size_t pos = 0; pos + 8 <= bytes.size();) {
    ResReader head(bytes, pos, bytes.size());
    const uint32_t dataSize = head.U32();
    const uint32_t headerSize = head.U32();
    const std::string type = head.SzOrOrd();
    const std::string name = head.SzOrOrd();
    head.Align();
    head.Skip(6);  // data version, memory flags
    const auto language = static_cast<uint16_t>(head.U16());
    const size_t data = pos + headerSize;
    pos = (data + dataSize + 3) & ~size_t{3};
    if (head.bad || data + dataSize > bytes.size()) {
      res.error = "damaged .res file";
      break;
    }
    if (dataSize == 0) continue;
    ResReader r(bytes, data, data + dataSize);
    const int id = name[0] == '#' ? std::stoi(name.substr(1)) : -1;
    if (type == "#5") {
      res.dialogs.push_back(ReadDialogEx(r, id, language));
    } else if (type == "#4") {
      MenuTemplate menu;
      menu.id = id;
      r.U32();                                                // version, header size
      for (uint32_t flags = 0; !(flags & 0x80) && !r.bad;) {  // MF_END
        flags = r.U16();
        MenuItem item;
        item.command = static_cast<int>(r.U16());
        item.text = r.SzOrOrd();
        if (item.command != 0) menu.items.push_back(item);
      }
      res.menus.push_back(menu);
    } else if (type == "#6") {
      for (int i = 0; i < 16; ++i) {
        const uint32_t length = r.U16();
        if (length != 0) res.strings[(id - 1) * 16 + i] = r.Utf16(length);
      }
    } else if (type == "#14") {
      res.icons.push_back(id);
    } else if (type == "#24") {
      res.manifests.push_back(id);
      manifests[id].assign(bytes.begin() + static_cast<long>(data),
                           bytes.begin() + static_cast<long>(data + dataSize));
    }
    if (r.bad) res.error = "damaged resource " + type + " " + name;
  }
  std::sort(res.dialogs.begin(), res.dialogs.end(),
            [](const DialogTemplate& a, const DialogTemplate& b) { return a.id < b.id; });
  return res;
}

void ExpectSameDialog(const DialogTemplate& compiled, const DialogTemplate& read) {
  SCOPED_TRACE("dialog " + std::to_string(read.id));
  EXPECT_EQ(compiled.language, read.language);
  EXPECT_EQ((std::array{compiled.x, compiled.y, compiled.cx, compiled.cy}),
            (std::array{read.x, read.y, read.cx, read.cy}));
  EXPECT_EQ(compiled.style, read.style);
  EXPECT_EQ(compiled.exStyle, read.exStyle);
  EXPECT_EQ(compiled.caption, read.caption);
  EXPECT_EQ(compiled.fontName, read.fontName);
  EXPECT_EQ(compiled.fontSize, read.fontSize);
  EXPECT_EQ(compiled.menuId, read.menuId);
  ASSERT_EQ(compiled.controls.size(), read.controls.size());
  for (size_t i = 0; i < read.controls.size(); ++i) {
    const ControlTemplate& a = compiled.controls[i];
    const ControlTemplate& b = read.controls[i];
    SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(b.id) + ")");
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.windowClass, b.windowClass);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ((std::array{a.x, a.y, a.cx, a.cy}), (std::array{b.x, b.y, b.cx, b.cy}));
    EXPECT_EQ(a.style, b.style) << std::hex << a.style << " " << b.style;
    EXPECT_EQ(a.exStyle, b.exStyle);
  }
}

TEST(CompiledResources, WindresAndTheReaderAgree) {
  if (std::string_view(FWU_PROGRAM_RES).empty()) GTEST_SKIP() << "no windres to compile the script";
  std::ifstream file(FWU_PROGRAM_RES, std::ios::binary);
  ASSERT_TRUE(file) << FWU_PROGRAM_RES;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  std::map<int, std::vector<uint8_t>> manifests;
  const ResourceScript compiled = ReadRes(bytes, manifests);
  ASSERT_EQ(compiled.error, "");

  ResourceScript read = ProgramResources();
  ASSERT_EQ(read.error, "");
  std::sort(read.dialogs.begin(), read.dialogs.end(),
            [](const DialogTemplate& a, const DialogTemplate& b) { return a.id < b.id; });
  ASSERT_EQ(compiled.dialogs.size(), read.dialogs.size());
  for (size_t i = 0; i < read.dialogs.size(); ++i) {
    ASSERT_EQ(compiled.dialogs[i].id, read.dialogs[i].id);
    ExpectSameDialog(compiled.dialogs[i], read.dialogs[i]);
  }
  ASSERT_EQ(compiled.menus.size(), read.menus.size());
  for (size_t i = 0; i < read.menus.size(); ++i) {
    EXPECT_EQ(compiled.menus[i].id, read.menus[i].id);
    ASSERT_EQ(compiled.menus[i].items.size(), read.menus[i].items.size());
    for (size_t j = 0; j < read.menus[i].items.size(); ++j) {
      EXPECT_EQ(compiled.menus[i].items[j].command, read.menus[i].items[j].command);
      EXPECT_EQ(compiled.menus[i].items[j].text, read.menus[i].items[j].text);
    }
  }
  EXPECT_EQ(compiled.strings, read.strings);
  EXPECT_EQ(compiled.icons, read.icons);
  // The manifest is resource 1, the one Windows reads at a program's start, byte for byte.
  EXPECT_EQ(compiled.manifests, read.manifests);
  ASSERT_EQ(compiled.manifests, std::vector<int>{1});
  std::ifstream manifest(FWU_PROGRAM_MANIFEST, std::ios::binary);
  ASSERT_TRUE(manifest) << FWU_PROGRAM_MANIFEST;
  EXPECT_EQ(manifests.at(1), (std::vector<uint8_t>{std::istreambuf_iterator<char>(manifest), {}}));
}

}  // namespace
}  // namespace fwu::dialogs
