// Every dialog of the program on the simulated dialog manager: the shutdown guard while it is
// shown and after it has ended, Esc and Enter, and the texts of the licence and the notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/about_dialog.h"
#include "app/license_dialog.h"
#include "app/notice_dialog.h"
#include "app/update_dialog.h"
#include "dialog_fixture.h"
#include "platform/sim/dialog_templates.h"
#include "resources/resource.h"

namespace fwu {
namespace {

using sim::ScriptedUser;
using sim::SimDialog;

constexpr int kJapanese = 932;

// Bytes of a UTF-8 text in the ANSI code page: one for ASCII, two for every other character
// (the double-byte characters of code page 932).
size_t AnsiLength(const std::string& text) {
  size_t length = 0;
  for (unsigned char c : text) {
    if (c < 0x80) {
      ++length;
    } else if ((c & 0xC0) != 0x80) {
      length += 2;  // the first byte of a multi-byte character
    }
  }
  return length;
}

// One dialog of the program as its caller shows it.
struct Subject {
  std::string name;
  int templateId;
  int codePage;
  std::function<int(DialogFixture&)> run;  // its modal result
  std::vector<int> exits;                  // the buttons that end it; 0: Esc
};

std::vector<Subject> EveryDialog() {
  std::vector<Subject> all;
  for (const NoticeTemplate& notice : NoticeTemplates()) {
    const int codePage = notice.japanese ? kJapanese : 0;
    all.push_back(
        {"notice " + std::to_string(notice.templateId), notice.templateId, codePage,
         [which = notice.notice, codePage](DialogFixture& fixture) {
           NoticeDialog dialog(which, codePage);
           return dialog.Run(fixture.Host());
         },
         notice.hasCancel ? std::vector<int>{1, IDC_NOTICE_CANCEL_BUTTON} : std::vector<int>{1}});
  }
  for (int codePage : {0, kJapanese}) {
    all.push_back({"licence " + std::to_string(codePage),
                   IDD_LICENSE,
                   codePage,
                   [codePage](DialogFixture& fixture) {
                     LicenseDialog dialog(codePage);
                     return dialog.Run(fixture.Host());
                   },
                   {1, 2, 0}});
  }
  all.push_back({"about",
                 IDD_ABOUT,
                 0,
                 [](DialogFixture& fixture) {
                   AboutDialog dialog;
                   return dialog.Run(fixture.Host());
                 },
                 {1, 0}});
  all.push_back({"update",
                 IDD_UPDATE,
                 0,
                 [](DialogFixture& fixture) {
                   UpdateDialog dialog(fixture.GetPlatform(), fixture.access, 0);
                   return dialog.Run(fixture.Host());
                 },
                 {IDC_UPDATE_CANCEL}});
  return all;
}

// Runs a dialog with `steps` as the user's script for it; its modal result.
int RunWith(DialogFixture& fixture, const Subject& subject, std::vector<ScriptedUser::Step> steps) {
  fixture.user.On(subject.templateId, std::move(steps));
  const int result = subject.run(fixture);
  EXPECT_EQ(fixture.Host().Errors(), std::vector<std::string>{});
  return result;
}

struct Query {
  const char* what;
  uint32_t message;
  uintptr_t wParam;
  std::optional<intptr_t> refusal;  // none: the dialog lets it pass
};

const Query kQueries[] = {
    {"shutdown or logoff query", win::kWmQueryEndSession, 0, 0},
    {"end of session", win::kWmEndSession, 1, 0},
    {"suspend query", win::kWmPowerBroadcast, win::kPbtApmQuerySuspend, win::kBroadcastQueryDeny},
    {"standby query", win::kWmPowerBroadcast, win::kPbtApmQueryStandby, win::kBroadcastQueryDeny},
    {"suspend request", win::kWmPower, win::kPwrSuspendRequest, win::kPwrFail},
    {"suspend notification", win::kWmPowerBroadcast, 4 /* PBT_APMSUSPEND */, std::nullopt},
    {"resume notification", win::kWmPowerBroadcast, 7 /* PBT_APMRESUMESUSPEND */, std::nullopt},
    {"resume request", win::kWmPower, 2 /* PWR_SUSPENDRESUME */, std::nullopt},
};

// While a dialog is shown it refuses shutdown, logoff and suspend; once it has ended (its window
// still there until the modal loop returns) it answers none of them.
TEST(ShutdownGuard, EveryDialogRefusesWhileShownAndNotAfterItEnded) {
  for (const Subject& subject : EveryDialog()) {
    for (int exit : subject.exits) {
      SCOPED_TRACE(subject.name + ", leaving with " + std::to_string(exit));
      DialogFixture fixture(MachineWith({{'D', "1016", "iq"}}, subject.codePage));
      std::vector<sim::MessageAnswer> shown, ended;
      bool stayedOpen = false;
      RunWith(fixture, subject,
              {{0, [&](SimDialog& d) {
                  for (const Query& query : kQueries)
                    shown.push_back(d.SendMessage(query.message, query.wParam, 0));
                  stayedOpen = !d.Ending();
                  if (exit == 0) {
                    d.PressEscape();
                  } else {
                    d.Click(exit);
                  }
                  for (const Query& query : kQueries)
                    ended.push_back(d.SendMessage(query.message, query.wParam, 0));
                  return d.Ending();
                }}});
      EXPECT_TRUE(stayedOpen);
      ASSERT_EQ(shown.size(), std::size(kQueries));
      ASSERT_EQ(ended.size(), std::size(kQueries));
      for (size_t i = 0; i < std::size(kQueries); ++i) {
        SCOPED_TRACE(kQueries[i].what);
        EXPECT_EQ(shown[i].byFilter, kQueries[i].refusal.has_value());
        if (kQueries[i].refusal) {
          EXPECT_EQ(shown[i].result, *kQueries[i].refusal);
        }
        EXPECT_FALSE(ended[i].byFilter);
      }
    }
  }
}

// Esc ends only the licence and the About box; Enter presses the default button, which is "Not
// Agree" on the licence, CANCEL on the restart confirmation and on the update dialog.
TEST(Dialogs, EscAndEnterOnEveryDialog) {
  struct Expected {
    std::optional<int> escape;  // none: Esc leaves the dialog open
    int enter;
  };
  auto expectedFor = [](int templateId) -> Expected {
    switch (templateId) {
      case IDD_ABOUT:
        return {2, 1};
      case IDD_LICENSE:
        return {2, 2};
      case IDD_NOTICE_RESTART_CONFIRMATION:
      case IDD_NOTICE_RESTART_CONFIRMATION_JA:
        return {std::nullopt, 2};
      default:  // the other notices, and the update dialog whose CANCEL ends it with 1
        return {std::nullopt, 1};
    }
  };
  for (const Subject& subject : EveryDialog()) {
    SCOPED_TRACE(subject.name);
    const Expected expected = expectedFor(subject.templateId);
    {
      DialogFixture fixture(MachineWith({{'D', "1016", "iq"}}, subject.codePage));
      bool openAfterEscape = false;
      const int result =
          RunWith(fixture, subject,
                  {{0, ScriptedUser::Escape()}, {1, [&](SimDialog& d) {
                                                   openAfterEscape = true;
                                                   d.EndDialog(-7);  // the test's own way out
                                                   return true;
                                                 }}});
      EXPECT_EQ(openAfterEscape, !expected.escape.has_value());
      EXPECT_EQ(result, expected.escape.value_or(-7));
    }
    DialogFixture fixture(MachineWith({{'D', "1016", "iq"}}, subject.codePage));
    EXPECT_EQ(RunWith(fixture, subject, {{0, ScriptedUser::Enter()}}), expected.enter);
  }
}

TEST(LicenseDialog, FocusTabAndTheWaysOut) {
  const std::vector<Subject> every = EveryDialog();
  const Subject& licence = *std::find_if(every.begin(), every.end(), [](const Subject& s) {
    return s.templateId == IDD_LICENSE && s.codePage == 0;
  });
  struct Case {
    const char* what;
    std::vector<ScriptedUser::Step> steps;
    int result;
  };
  std::vector<int> focus;
  auto noteFocus = [&](SimDialog& d) {
    focus.push_back(d.FocusId());
    return true;
  };
  const Case cases[] = {
      {"Agree", {{0, ScriptedUser::Click(1)}}, 1},
      {"Not Agree", {{0, ScriptedUser::Click(2)}}, 2},
      {"the close box", {{0, ScriptedUser::CloseBox()}}, 2},
      {"another program's close request",
       {{0,
         [](SimDialog& d) {
           d.SendClose();
           return true;
         }}},
       2},
      {"Enter on the text",
       {{0, noteFocus},
        {0, ScriptedUser::Tab()},
        {0, noteFocus},
        {0, ScriptedUser::Tab()},
        {0, noteFocus},
        {0, ScriptedUser::Tab()},
        {0, ScriptedUser::Enter()}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogFixture fixture;
    EXPECT_EQ(RunWith(fixture, licence, c.steps), c.result);
  }
  // "Not Agree" first; "Agree" is no tab stop, so Tab moves between "Not Agree" and the text.
  EXPECT_EQ(focus, (std::vector<int>{2, IDC_LICENSE_TEXT, 2}));
}

TEST(LicenseDialog, TextsOfBothLanguages) {
  struct Case {
    int codePage;
    const char* agree;
    const char* notAgree;
    size_t modelMentions;
    size_t lines;  // CR LF separated, the empty ones after the last CR LF included
    const char* ending;
  };
  const Case cases[] = {
      {0, "Agree", "Not Agree", 2, 18, "countries.\r\n"},
      {kJapanese, "合意する", "合意しない", 1, 18, "登録商標です。\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    DialogFixture fixture(MachineWith({{'D', "1016", "iq"}}, c.codePage));
    LicenseDialog dialog(c.codePage);
    fixture.user.On(IDD_LICENSE,
                    {{0, [&](SimDialog& d) {
                        EXPECT_EQ(d.Caption(), "Firmware Update Utility For  DVD-ROM QK-M4806");
                        EXPECT_EQ(d.GetItemText(1), c.agree);
                        EXPECT_EQ(d.GetItemText(2), c.notAgree);
                        EXPECT_EQ(d.GetItemText(IDC_LICENSE_TEXT), dialog.LicenseText());
                        return d.Click(1);
                      }}});
    ASSERT_EQ(dialog.Run(fixture.Host()), 1);
    const std::string& text = dialog.LicenseText();
    size_t mentions = 0;
    for (size_t at = text.find("\"DVD-ROM QK-M4806\""); at != std::string::npos;
         at = text.find("\"DVD-ROM QK-M4806\"", at + 1))
      ++mentions;
    EXPECT_EQ(mentions, c.modelMentions);
    EXPECT_EQ(text.find("%s"), std::string::npos);
    size_t lines = 1;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
      ++lines;
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(text.ends_with(c.ending));
    EXPECT_NE(text.find("Korvata Corporation"), std::string::npos);
    EXPECT_LT(AnsiLength(text), 2000u) << "the read-back limit";
  }
}

// Each notice shows the text its template holds under the English caption;
// the restart confirmation shows the caller's text and has CANCEL.
TEST(NoticeDialog, TextsCaptionAndButtons) {
  const dialogs::ResourceScript& resources = dialogs::ProgramResources();
  for (const NoticeTemplate& notice : NoticeTemplates()) {
    SCOPED_TRACE(notice.templateId);
    const dialogs::DialogTemplate* source = resources.FindDialog(notice.templateId);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->Find(notice.textControlId), nullptr);
    const int codePage = notice.japanese ? kJapanese : 0;
    DialogFixture fixture(MachineWith({{'D', "1016", "iq"}}, codePage));
    NoticeDialog dialog(notice.notice, codePage);
    EXPECT_EQ(dialog.TemplateId(), notice.templateId);
    const std::string callersText = "Restart?\r\nSecond line.";
    if (notice.hasCancel) dialog.SetNoticeText(callersText);
    std::string shown, caption;
    fixture.user.On(notice.templateId,
                    {{0, [&](SimDialog& d) {
                        shown = d.GetItemText(notice.textControlId);
                        caption = d.Caption();
                        return d.Click(notice.hasCancel ? IDC_NOTICE_CANCEL_BUTTON : 1);
                      }}});
    EXPECT_EQ(dialog.Run(fixture.Host()), notice.hasCancel ? 2 : 1);
    EXPECT_TRUE(dialog.MayClose());
    const std::string& templateText = source->Find(notice.textControlId)->text;
    EXPECT_EQ(shown, notice.hasCancel ? callersText : templateText);
    if (!notice.hasCancel) {
      EXPECT_EQ(dialog.NoticeText(), templateText) << "read back after OK";
    }
    EXPECT_EQ(caption, "Firmware Update Utility");
    EXPECT_EQ(fixture.Host().Errors(), std::vector<std::string>{});
  }
}

TEST(AboutDialog, ShowsTheModel) {
  DialogFixture fixture;
  AboutDialog dialog;
  fixture.user.On(IDD_ABOUT, {{0, [](SimDialog& d) {
                                 EXPECT_EQ(d.GetItemText(IDC_UPDATE_VERSION), "DVD-ROM QK-M4806");
                                 EXPECT_FALSE(d.Control(IDC_CURRENT_VERSION)->visible);
                                 EXPECT_EQ(d.GetItemText(IDC_CURRENT_VERSION), "");
                                 EXPECT_EQ(d.Caption(), "About  Firmware Update Utility");
                                 return d.Click(1);
                               }}});
  EXPECT_EQ(dialog.Run(fixture.Host()), 1);
}

}  // namespace
}  // namespace fwu
