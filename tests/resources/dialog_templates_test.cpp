#include "platform/sim/dialog_templates.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace fwu::dialogs {
namespace {

constexpr std::string_view kHeader = R"(// ids
#ifndef SAMPLE_RESOURCE_H
#define SAMPLE_RESOURCE_H
#include <winres.h>
#define IDD_SAMPLE 200
#define IDC_FIELD 1001
#define IDR_SAMPLE_MENU (129)
#define IDC_NEGATIVE (-5)
#endif
)";

ResourceScript Read(std::string_view script) {
  return ParseResourceScript(script, kHeader);
}

// The styles windres writes for each control statement, with and without a style of its own
// (read back from the .res file windres made of this very dialog).
TEST(ParseResourceScript, ControlStylesAreThoseWindresWrites) {
  const ResourceScript read = Read(R"(#include <winres.h>
#include "resource.h"
IDD_SAMPLE DIALOGEX 0, 0, 100, 50
STYLE DS_MODALFRAME | WS_POPUP
FONT 10, "Arial"
BEGIN
  PUSHBUTTON "a", 1, 1, 2, 3, 4
  PUSHBUTTON "b", 2, 1, 2, 3, 4, NOT WS_VISIBLE | WS_DISABLED
  PUSHBUTTON "c", 3, 1, 2, 3, 4, NOT WS_TABSTOP
  DEFPUSHBUTTON "d", 4, 1, 2, 3, 4
  DEFPUSHBUTTON "e", 5, 1, 2, 3, 4, 0
  LTEXT "f", 6, 1, 2, 3, 4
  LTEXT "g", 7, 1, 2, 3, 4, SS_NOPREFIX
  RTEXT "h", 8, 1, 2, 3, 4
  RTEXT "i", 9, 1, 2, 3, 4, NOT WS_VISIBLE
  CTEXT "j", 10, 1, 2, 3, 4
  EDITTEXT 11, 1, 2, 3, 4
  EDITTEXT 12, 1, 2, 3, 4, ES_READONLY | NOT WS_VISIBLE
  EDITTEXT 13, 1, 2, 3, 4, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE
  COMBOBOX 14, 1, 2, 3, 4
  COMBOBOX 15, 1, 2, 3, 4, CBS_DROPDOWNLIST | WS_VSCROLL
  CONTROL "", 16, "msctls_progress32", WS_BORDER, 1, 2, 3, 4
  CONTROL "k", 17, "Static", SS_LEFT | NOT WS_VISIBLE, 1, 2, 3, 4
  ICON 128, 18, 1, 2
  ICON 128, 19, 1, 2, 21, 22, SS_ICON | WS_BORDER
END
)");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.dialogs.size(), 1u);
  const DialogTemplate& dialog = read.dialogs[0];
  EXPECT_EQ(dialog.id, 200);
  EXPECT_EQ(dialog.style, 0x800000C0u);

  struct Case {
    int id;
    std::string_view windowClass;
    uint32_t style;
    uint32_t exStyle;
  };
  const Case cases[] = {
      {1, kButtonClass, 0x50010000, 0},    {2, kButtonClass, 0x48010000, 0},
      {3, kButtonClass, 0x50000000, 0},    {4, kButtonClass, 0x50010001, 0},
      {5, kButtonClass, 0x50010001, 0},    {6, kStaticClass, 0x50020000, 0},
      {7, kStaticClass, 0x50000080, 0},    {8, kStaticClass, 0x50020002, 0},
      {9, kStaticClass, 0x40000002, 0},    {10, kStaticClass, 0x50020001, 0},
      {11, kEditClass, 0x50810000, 0},     {12, kEditClass, 0x40810800, 0},
      {13, kEditClass, 0x50810080, 0x200}, {14, kComboBoxClass, 0x50010001, 0},
      {15, kComboBoxClass, 0x50200003, 0}, {16, kProgressClass, 0x50800000, 0},
      {17, kStaticClass, 0x40000000, 0},   {18, kStaticClass, 0x50000003, 0},
      {19, kStaticClass, 0x50800003, 0},
  };
  ASSERT_EQ(dialog.controls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ControlTemplate& control = dialog.controls[i];
    SCOPED_TRACE(control.id);
    EXPECT_EQ(control.id, cases[i].id);
    EXPECT_EQ(control.windowClass, cases[i].windowClass);
    EXPECT_EQ(control.style, cases[i].style);
    EXPECT_EQ(control.exStyle, cases[i].exStyle);
    EXPECT_EQ(control.x, 1);
    EXPECT_EQ(control.y, 2);
  }
  // An icon control takes its size from the icon; its text is the icon's id.
  EXPECT_EQ(dialog.controls[18].cx, 0);
  EXPECT_EQ(dialog.controls[18].cy, 0);
  EXPECT_EQ(dialog.controls[18].text, "128");
  EXPECT_TRUE(dialog.controls[3].IsDefaultButton());
  EXPECT_TRUE(dialog.controls[3].IsPushButton());
  EXPECT_FALSE(dialog.controls[0].IsDefaultButton());
  EXPECT_FALSE(dialog.controls[5].IsPushButton());
}

TEST(ParseResourceScript, DialogStyleCaptionFontMenuAndLanguage) {
  const ResourceScript read = Read(R"(
LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT
300 DIALOG 10, 20, 30, 40
CAPTION "Plain"
{
}
301 DIALOGEX 0, 0, 1, 1
CAPTION ""
STYLE NOT WS_SYSMENU
EXSTYLE WS_EX_CLIENTEDGE
MENU IDR_SAMPLE_MENU
LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US
FONT 9, "ＭＳ Ｐゴシック", 0, 0, 0x80
BEGIN
END
302 DIALOGEX 0, 0, 1, 1
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
BEGIN
END
)");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.dialogs.size(), 3u);
  const DialogTemplate& plain = read.dialogs[0];
  EXPECT_EQ(plain.style, 0x80C80000u);  // WS_POPUP | WS_BORDER | WS_SYSMENU, and the caption
  EXPECT_EQ(plain.caption, "Plain");
  EXPECT_EQ((std::array{plain.x, plain.y, plain.cx, plain.cy}), (std::array{10, 20, 30, 40}));
  EXPECT_EQ(plain.language, kLangJapanese);
  EXPECT_EQ(plain.menuId, 0);
  EXPECT_TRUE(plain.HasSystemMenu());

  const DialogTemplate& options = read.dialogs[1];
  EXPECT_EQ(options.style, 0x00C00040u);  // STYLE starts from nothing; caption and font add
  EXPECT_EQ(options.exStyle, 0x200u);
  EXPECT_EQ(options.menuId, 129);
  EXPECT_EQ(options.language, kLangEnglishUs);
  EXPECT_EQ(options.fontName, "ＭＳ Ｐゴシック");
  EXPECT_EQ(options.fontSize, 9);
  EXPECT_FALSE(options.HasSystemMenu());

  EXPECT_EQ(read.dialogs[2].style, 0x80C00080u);
  EXPECT_EQ(read.FindDialog(302), &read.dialogs[2]);
  EXPECT_EQ(read.FindDialog(303), nullptr);
}

TEST(ParseResourceScript, StringsTakeTheirEscapes) {
  const ResourceScript read = Read(
      "IDD_SAMPLE DIALOGEX 0, 0, 1, 1\n"
      "BEGIN\n"
      "  LTEXT \"say \"\"hi\"\"\\r\\nnext\\tcol \\\\ end\", IDC_FIELD, 0, 0, 1, 1\n"
      "  CTEXT \"\", IDC_NEGATIVE, -1, 0, 1, 1\n"
      "END\n"
      "STRINGTABLE\n"
      "BEGIN\n"
      "  IDC_FIELD \"one\"\n"
      "  7, \"two\"\n"
      "END\n");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.dialogs.size(), 1u);
  EXPECT_EQ(read.dialogs[0].controls.at(0).text, "say \"hi\"\r\nnext\tcol \\ end");
  EXPECT_EQ(read.dialogs[0].controls.at(0).id, 1001);
  EXPECT_EQ(read.dialogs[0].controls.at(1).text, "");
  EXPECT_EQ(read.dialogs[0].controls.at(1).id, -5);
  EXPECT_EQ(read.dialogs[0].controls.at(1).x, -1);
  EXPECT_EQ(read.strings, (std::map<int, std::string>{{7, "two"}, {1001, "one"}}));
}

TEST(ParseResourceScript, MenusIconsVersionManifestAndComments) {
  const ResourceScript read = Read(R"(/* a comment
   over two lines */
#pragma code_page(65001)
#define IDM_LOCAL 32772
IDR_SAMPLE_MENU MENU
BEGIN
    MENUITEM "About", IDM_LOCAL, HELP  // right end
    MENUITEM SEPARATOR
    MENUITEM "Other", 2, GRAYED, CHECKED
END
130 MENUEX
BEGIN
    MENUITEM "Right", 5, 0x4000
END
128 ICON "program.ico"
CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST "program.manifest"
1 VERSIONINFO
 FILEVERSION 5,2,0,0
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904b0"
        BEGIN
            VALUE "ProductName", "Sample"
        END
    END
END
IDD_SAMPLE DIALOGEX 0, 0, 1, 1
BEGIN
END
)");
  ASSERT_EQ(read.error, "");
  const MenuTemplate* menu = read.FindMenu(129);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(menu->items[0].command, 32772);
  EXPECT_EQ(menu->items[0].text, "About");
  EXPECT_EQ(menu->items[1].command, 2);
  ASSERT_NE(read.FindMenu(130), nullptr);
  EXPECT_EQ(read.FindMenu(130)->items.at(0).text, "Right");
  EXPECT_EQ(read.icons, std::vector<int>{128});
  EXPECT_EQ(read.manifests, std::vector<int>{1});
  ASSERT_EQ(read.dialogs.size(), 1u);  // the version resource and the manifest are passed over
  EXPECT_EQ(read.dialogs[0].id, 200);
}

// A script that does not read names the line it stopped at.
TEST(ParseResourceScript, ErrorsNameTheLine) {
  struct Case {
    std::string_view script;
    std::string_view error;
  };
  const Case cases[] = {
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", IDC_NOWHERE, 0, 0, 1, 1\nEND\n",
       "line 3: unknown name 'IDC_NOWHERE'"},
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\" 5, 0, 0, 1, 1\nEND\n",
       "line 3: expected ',', found '5'"},
      {"\nIDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"open, 5, 0, 0, 1, 1\nEND\n",
       "line 4: string not closed on its line"},
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\\q\", 5, 0, 0, 1, 1\nEND\n",
       "line 3: escape \\q is not understood"},
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\n  CHECKBOX \"a\", 5, 0, 0, 1, 1\nEND\n",
       "line 3: control 'CHECKBOX' not understood"},
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 5, 0, 0, 1, 1\n",
       "line 4: expected a control, found the end of the script"},
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nCLASS \"x\"\nBEGIN\nEND\n",
       "line 2: expected a dialog option or BEGIN, found 'CLASS'"},
      {"#ifdef APSTUDIO_INVOKED\n", "line 1: directive not understood: #ifdef APSTUDIO_INVOKED"},
      {"\n#pragma code_page(932)\n",
       "line 2: the script must be written in code page 65001 (UTF-8)"},
      {"1 ACCELERATORS\nBEGIN\nEND\n", "line 1: resource type 'ACCELERATORS' not understood"},
      {"1 RT_MANIFEST\nBEGIN\nEND\n", "line 2: expected a string, found 'BEGIN'"},
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\nEND\nIDD_SAMPLE DIALOG 0, 0, 1, 1\nBEGIN\nEND\n",
       "line 4: dialog 200 declared twice"},
      {"1 MENU\nBEGIN\n  MENUITEM \"a\", 5, BOLD\nEND\n",
       "line 3: expected a menu item option, found 'BOLD'"},
      {"IDD_SAMPLE DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 5, 0, 0x1G, 1, 1\nEND\n",
       "line 3: number not understood at \"0x1G\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Read(c.script).error, c.error);
  }
  EXPECT_EQ(ParseResourceScript("", "#define 5\n").error,
            "resource header line 1: #define without a name");
  EXPECT_EQ(ParseResourceScript("", "\n#define A B\n").error,
            "resource header line 2: #define A does not name a number");
}

}  // namespace
}  // namespace fwu::dialogs
