// The text pictures ./run draws of the dialogs, and the wrapping of their static texts.
#include "hosts/sim/dialog_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/notice_dialog.h"
#include "app/update_dialog.h"
#include "drive/drive_access.h"
#include "hosts/sim/sim_machine.h"
#include "resources/resource.h"

namespace fwu::sim {
namespace {

TEST(WrapText, BreaksAtBlanksAndLineEndsAndAnywhereBeforeAWideCharacter) {
  struct Case {
    const char* text;
    size_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"ab  cd", 3, {"ab", "cd"}},                // the blanks at the break go
      {" lead", 10, {" lead"}},                   // a line's leading blank stays
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // a word longer than the line is broken
      {"a\r\nb\n", 5, {"a", "b", ""}},
      {"", 5, {""}},
      {"日本語です", 5, {"日本", "語で", "す"}},
      {"CD ドライブ", 6, {"CD ド", "ライブ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WrapText(c.text, c.width), c.lines);
  }
  EXPECT_EQ(DisplayWidth("aア…"), 4u);
  EXPECT_EQ(DisplayWidth("\xff"), 1u) << "a byte that starts no character is one cell";
}

// Runs a dialog on a simulated PC; `look` sees it once shown and then acts on it.
class PictureTest : public ::testing::Test {
 protected:
  struct User : SimUser {
    std::function<void(SimDialog&)> look;
    void DialogShown(SimDialog& dialog) override { look(dialog); }
  };

  void SetUp() override { machine.Dialogs().SetUser(&user); }

  SimMachine machine;
  User user;
};

TEST_F(PictureTest, NoticesAtTheirPlacesInBothLanguages) {
  struct Case {
    int codePage;
    const char* picture;
  };
  const Case cases[] = {
      {0,
       "+- Firmware Update Utility -----+\n"
       "| The system must now restart.  |\n"
       "|                               |\n"
       "|                               |\n"
       "|                               |\n"
       "|           [[>OK<]]            |\n"
       "|                               |\n"
       "+-------------------------------+\n"},
      {932,
       "+- Firmware Update Utility -----------+\n"
       "| 設定を元に戻しシステムを再起動しま  |\n"
       "| す。                                |\n"
       "|                                     |\n"
       "|                                     |\n"
       "|             [[>OK<]]                |\n"
       "|                                     |\n"
       "|                                     |\n"
       "+-------------------------------------+\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::string drawn;
    user.look = [&](SimDialog& dialog) {
      drawn = DrawDialog(dialog).Text();
      dialog.Click(1);
    };
    NoticeDialog notice(Notice::kRestartOnCancel, c.codePage);
    EXPECT_EQ(notice.Run(machine.Dialogs()), 1);
    EXPECT_EQ(drawn, c.picture);
  }
}

TEST_F(PictureTest, UpdateDialogShowsTheListButtonsMenuAndProgressBar) {
  DriveAccess access(machine.System(), machine.Storage(), machine.Aspi());
  access.SetUsePassThrough(true);
  UpdateDialog update(machine.GetPlatform(), access, 0);
  Picture shown;
  user.look = [&](SimDialog& dialog) {
    shown = DrawDialog(dialog);
    dialog.Click(IDC_UPDATE_CANCEL);
  };
  update.Run(machine.Dialogs());
  const std::string text = shown.Text();
  SCOPED_TRACE(text);
  auto lineWith = [&](const std::string& part) {
    for (const std::string& line : shown.lines)
      if (line.find(part) != std::string::npos) return line;
    return std::string();
  };
  EXPECT_NE(lineWith("About |"), "") << "the menu bar, its item at the right end";
  EXPECT_NE(lineWith("CD-Drive>D:   KORVATA DVD-ROM QK-M4806"), "") << "the list has the focus";
  const std::string buttons = lineWith("[Update Start]");
  EXPECT_NE(buttons.find("[[CANCEL]]"), std::string::npos);
  ASSERT_EQ(shown.progressLines.size(), 1u);
  const std::string& bar = shown.lines[*shown.progressLines.begin()];
  EXPECT_NE(bar.find("[....."), std::string::npos);
  EXPECT_NE(bar.find(" 0% "), std::string::npos);
  for (const char* hidden : {"Current Firmware Version", "Update Firmware Ver."})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

}  // namespace
}  // namespace fwu::sim
