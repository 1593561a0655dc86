// The program's own resource script holds every template as the program's dialogs need it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/dialog_templates.h"
#include "resources/resource.h"

namespace fwu::dialogs {
namespace {

using Rect = std::array<int, 4>;

Rect RectOf(const ControlTemplate& c) {
  return {c.x, c.y, c.cx, c.cy};
}

const DialogTemplate& Dialog(int id) {
  static const DialogTemplate kNone;
  const DialogTemplate* dialog = ProgramResources().FindDialog(id);
  EXPECT_NE(dialog, nullptr) << "dialog " << id;
  return dialog != nullptr ? *dialog : kNone;
}

// What a control must be; an empty rectangle is left to the script.
struct Expected {
  int id;
  std::string_view windowClass;
  std::string_view text;
  Rect rect;
  bool visible = true;
  bool enabled = true;
  bool tabStop = false;
  bool defaultButton = false;
};

void ExpectControl(const DialogTemplate& dialog, const Expected& e) {
  SCOPED_TRACE("dialog " + std::to_string(dialog.id) + ", control " + std::to_string(e.id));
  const ControlTemplate* c = dialog.Find(e.id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->windowClass, e.windowClass);
  EXPECT_EQ(c->text, e.text);
  if (e.rect != Rect{}) {
    EXPECT_EQ(RectOf(*c), e.rect);
  }
  EXPECT_EQ(c->Visible(), e.visible);
  EXPECT_EQ(c->Enabled(), e.enabled);
  EXPECT_EQ(c->TabStop(), e.tabStop);
  EXPECT_EQ(c->IsDefaultButton(), e.defaultButton);
}

// Ids of the template's controls, in template order.
std::vector<int> Order(const DialogTemplate& dialog) {
  std::vector<int> ids;
  for (const ControlTemplate& c : dialog.controls) ids.push_back(c.id);
  return ids;
}

// Window styles that tell the dialogs apart: pop-up, caption, modal frame, system menu; and
// centred on the screen, where users look for a program's dialogs.
void ExpectFrame(const DialogTemplate& dialog, bool systemMenu) {
  SCOPED_TRACE("dialog " + std::to_string(dialog.id));
  EXPECT_TRUE(dialog.style & style::kDsCenter);
  EXPECT_TRUE(dialog.style & style::kWsPopup);
  EXPECT_EQ(dialog.style & style::kWsCaption, style::kWsCaption);
  EXPECT_TRUE(dialog.style & style::kDsModalFrame);
  EXPECT_EQ(dialog.HasSystemMenu(), systemMenu);
}

// The dialog manager's ids of OK and of the cancel command.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

constexpr std::string_view kJapaneseFont = "ＭＳ Ｐゴシック";

TEST(ProgramResources, ReadsWithoutError) {
  const ResourceScript& resources = ProgramResources();
  EXPECT_EQ(resources.error, "");
  EXPECT_EQ(resources.icons, std::vector<int>{IDI_PROGRAM});
  EXPECT_EQ(resources.manifests, std::vector<int>{1});
  std::vector<int> ids;
  for (const DialogTemplate& d : resources.dialogs) ids.push_back(d.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids,
            (std::vector<int>{100, 102, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141}));
}

TEST(ProgramResources, UpdateDialog) {
  const DialogTemplate& d = Dialog(IDD_UPDATE);
  EXPECT_EQ((Rect{d.x, d.y, d.cx, d.cy}), (Rect{0, 0, 310, 106}));
  EXPECT_EQ(d.fontName, "FixedSys");
  EXPECT_EQ(d.fontSize, 14);
  EXPECT_EQ(d.language, kLangEnglishUs);
  ExpectFrame(d, false);
  EXPECT_TRUE(d.style & style::kDsCenter);
  EXPECT_EQ(d.menuId, IDR_UPDATE_MENU);

  const Expected controls[] = {
      {1000, kComboBoxClass, "", {134, 7, 169, 95}, true, true, true},
      {104, kStaticClass, "CD-Drive", {67, 7, 65, 11}},
      {103, kStaticClass, "", {8, 36, 58, 24}},
      {115, kStaticClass, "", {5, 79, 172, 9}},
      {1012, kProgressClass, "", {4, 90, 300, 10}},
      {1006, kButtonClass, "Update Start", {185, 67, 77, 17}, true, false, true},
      {1007, kButtonClass, "CANCEL", {268, 67, 36, 17}, true, true, true, true},
      {1004, kEditClass, "", {}, false, true, true},
      {1005, kEditClass, "", {}, false, true, true},
      {1008, kEditClass, "", {}, false, true, true},
      {1010, kEditClass, "", {}, false, true, true},
      {1011, kEditClass, "", {}, false, true, true},
      {2, kButtonClass, "", {}, false, false, true},
  };
  std::vector<int> order;
  for (const Expected& e : controls) {
    ExpectControl(d, e);
    order.push_back(e.id);
  }
  // The controls keep their order (the hidden captions, id -1, left out).
  std::vector<int> ids = Order(d);
  std::erase(ids, -1);
  EXPECT_EQ(ids, order);

  const ControlTemplate* list = d.Find(IDC_DRIVE_LIST);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->style & 0x0003u, style::kCbsDropDownList);
  EXPECT_TRUE(list->style & style::kWsVScroll);
  EXPECT_FALSE(list->style & 0x0100u);  // CBS_SORT: the drives stay in scan order
  EXPECT_EQ(d.Find(IDC_DRIVE_LABEL)->style & 0x1Fu, style::kSsRight);
  for (int id : {IDC_CURRENT_VERSION, IDC_UPDATE_VERSION}) {
    EXPECT_TRUE(d.Find(id)->style & style::kEsReadOnly) << id;
  }

  std::vector<std::string> hidden;
  for (const ControlTemplate& c : d.controls) {
    if (c.id == -1) {
      EXPECT_FALSE(c.Visible()) << c.text;
      hidden.push_back(c.text);
    }
  }
  EXPECT_EQ(hidden, (std::vector<std::string>{"Current Firmware Version", "Update Firmware Ver."}));

  const MenuTemplate* menu = ProgramResources().FindMenu(IDR_UPDATE_MENU);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 1u);
  EXPECT_EQ(menu->items[0].command, 32772);
}

TEST(ProgramResources, AboutDialog) {
  const DialogTemplate& d = Dialog(IDD_ABOUT);
  EXPECT_EQ(d.caption, "About  Firmware Update Utility");
  EXPECT_EQ(d.language, kLangEnglishUs);
  ExpectControl(d, {kIdOk, kButtonClass, "OK", {}, true, true, true, true});
  ExpectControl(d, {1005, kEditClass, "", {}, true, true, true});
  ExpectControl(d, {1004, kEditClass, "", {}, false, true, true});
  EXPECT_TRUE(d.Find(1005)->style & style::kEsReadOnly);

  std::vector<std::pair<std::string, bool>> statics;  // text, visible
  for (const ControlTemplate& c : d.controls) {
    if (c.windowClass == kStaticClass) statics.emplace_back(c.text, c.Visible());
  }
  EXPECT_EQ(statics, (std::vector<std::pair<std::string, bool>>{{"128", true},
                                                                {"Firmware Update Utility", true},
                                                                {"Ver.5.2.0", true},
                                                                {"Firm Version", false}}));
  EXPECT_EQ(d.controls.at(0).style & 0x1Fu, style::kSsIcon);
}

TEST(ProgramResources, LicenseDialog) {
  const DialogTemplate& d = Dialog(IDD_LICENSE);
  EXPECT_EQ((Rect{d.x, d.y, d.cx, d.cy}), (Rect{0, 0, 310, 152}));
  EXPECT_EQ(d.fontName, "FixedSys");
  EXPECT_EQ(d.fontSize, 14);
  ExpectFrame(d, true);
  EXPECT_EQ(Order(d), (std::vector<int>{1, 2, 1004}));
  ExpectControl(d, {1, kButtonClass, "Agree", {185, 137, 50, 14}, true, true, false, false});
  ExpectControl(d, {2, kButtonClass, "Not Agree", {258, 137, 50, 14}, true, true, true, true});
  ExpectControl(d, {1004, kEditClass, "", {1, 4, 307, 130}, true, true, true});
  const uint32_t edit = d.Find(IDC_LICENSE_TEXT)->style;
  for (uint32_t bit : {style::kEsMultiLine, style::kEsReadOnly, style::kWsVScroll, style::kWsBorder,
                       style::kEsNoHideSel}) {
    EXPECT_EQ(edit & bit, bit) << std::hex << bit;
  }
}

struct Notice {
  int id;
  bool japanese;
  std::array<int, 2> size;
  Rect ok;
  std::optional<Rect> cancel;
  Rect hidden;
  int textId;
  Rect textRect;
  std::string_view text;
  std::string_view hiddenLabel;
};

const Notice kNotices[] = {
    {132,
     false,
     {171, 51},
     {58, 30, 50, 14},
     {},
     {149, 32, 15, 12},
     102,
     {7, 3, 154, 24},
     "Please Close ALL applications before applying firmware update.",
     "Button1"},
    {135,
     true,
     {167, 58},
     {56, 37, 50, 14},
     {},
     {127, 39, 12, 12},
     108,
     {9, 7, 151, 26},
     "ファームウェアのアップデートを行う前にアプリケーションを全て終了して下さい。",
     "Button1"},
    {133,
     false,
     {122, 48},
     {36, 27, 50, 14},
     {},
     {93, 33, 13, 8},
     109,
     {7, 7, 108, 16},
     "The system must now restart.",
     "Button1"},
    {134,
     true,
     {147, 50},
     {46, 29, 50, 14},
     {},
     {120, 30, 20, 13},
     110,
     {7, 7, 133, 17},
     "設定を元に戻しシステムを再起動します。",
     "Button1"},
    {136,
     false,
     {167, 55},
     {57, 34, 50, 14},
     {},
     {148, 34, 12, 14},
     111,
     {7, 7, 153, 24},
     "Firmware Update Complete. The system must now restart.",
     ""},
    {137,
     true,
     {167, 58},
     {58, 37, 50, 14},
     {},
     {149, 37, 11, 14},
     112,
     {7, 7, 153, 26},
     "ファームウェアのアップデートが終了しました。\r\n設定を元に戻し、再起動します。",
     ""},
    {138,
     false,
     {179, 87},
     {63, 66, 50, 14},
     {},
     {162, 66, 10, 14},
     113,
     {7, 7, 165, 52},
     "[ CAUTION ]\r\nThe firmware update may take about 3 minutes to complete.\r\nDo NOT run "
     "applications or restart your computer until the update is complete.\r\nThis could result "
     "in a loss of drive functionality.",
     ""},
    {139,
     true,
     {198, 79},
     {72, 58, 50, 14},
     {},
     {171, 58, 20, 14},
     114,
     {7, 7, 184, 45},
     "[ 警告 ]\r\nファームウェアのアップデートには約3 "
     "分間かかります。\r\nアップデート中は他のアプリケーションの実行や、パソコンを終了・"
     "再起動させることは絶対に行わないでください。\r\nCD ドライブが故障するおそれがあります。",
     ""},
    {140,
     false,
     {187, 80},
     {34, 58, 47, 15},
     Rect{104, 58, 47, 15},
     {168, 59, 6, 14},
     105,
     {7, 7, 173, 45},
     "",
     ""},
    {141,
     true,
     {187, 82},
     {29, 61, 49, 14},
     Rect{105, 61, 49, 14},
     {171, 61, 9, 14},
     106,
     {7, 7, 173, 47},
     "",
     ""},
};

TEST(ProgramResources, Notices) {
  for (const Notice& n : kNotices) {
    const DialogTemplate& d = Dialog(n.id);
    SCOPED_TRACE("notice " + std::to_string(n.id));
    EXPECT_EQ((std::array{d.cx, d.cy}), n.size);
    EXPECT_EQ(d.language, n.japanese ? kLangJapanese : kLangEnglishUs);
    EXPECT_EQ(d.fontName, n.japanese ? kJapaneseFont : "Arial");
    EXPECT_EQ(d.fontSize, 10);
    EXPECT_EQ(d.caption, "");
    EXPECT_EQ(d.menuId, 0);
    ExpectFrame(d, false);

    ExpectControl(d, {kIdOk, kButtonClass, "OK", n.ok, true, true, true, !n.cancel});
    ExpectControl(d, {kIdCancel, kButtonClass, n.hiddenLabel, n.hidden, false, false, true});
    ExpectControl(d, {n.textId, kStaticClass, n.text, n.textRect});
    const ControlTemplate* text = d.Find(n.textId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->style & 0x1Fu, style::kSsLeft);
    if (n.cancel) {
      ExpectControl(d, {IDC_NOTICE_CANCEL_BUTTON, kButtonClass,
                        n.japanese ? "キャンセル" : "CANCEL", *n.cancel, true, true, true, true});
      EXPECT_EQ(Order(d), (std::vector<int>{IDC_NOTICE_CANCEL_BUTTON, kIdOk, kIdCancel, n.textId}));
    } else {
      EXPECT_EQ(Order(d), (std::vector<int>{kIdOk, kIdCancel, n.textId}));
    }
  }
}

TEST(ProgramResources, StringTableNamesTheNotices) {
  EXPECT_EQ(ProgramResources().strings, (std::map<int, std::string>{{102, "warning"},
                                                                    {105, "reboot"},
                                                                    {106, "rebootj"},
                                                                    {108, "warningj"},
                                                                    {109, "cancel"},
                                                                    {110, "cancelj"},
                                                                    {111, "end"},
                                                                    {112, "endj"},
                                                                    {113, "start"},
                                                                    {114, "startj"}}));
}

}  // namespace
}  // namespace fwu::dialogs
