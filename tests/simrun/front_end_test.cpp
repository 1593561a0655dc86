// ./run's front-end: its command line, and whole roads walked through its run function.
#include "hosts/sim/front_end.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fwu::sim {
namespace {

TEST(FrontEndOptions, ReadsEveryOption) {
  const FrontEndParse defaults = ParseFrontEndOptions({}, false);
  ASSERT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.machine.os, SimOs::kWindowsXp);
  EXPECT_EQ(defaults.options.machine.drives.size(), 1u);
  EXPECT_EQ(defaults.options.machine.registry, SimRegistry::kTypical);
  EXPECT_EQ(defaults.options.user, UserKind::kAuto) << "standard input is no terminal";
  EXPECT_EQ(ParseFrontEndOptions({}, true).options.user, UserKind::kTerminal);

  const FrontEndParse parsed = ParseFrontEndOptions({"--os",
                                                     "98",
                                                     "--lang=ja",
                                                     "--power",
                                                     "battery",
                                                     "--drive",
                                                     "D:1018:iq",
                                                     "--drive",
                                                     "e:1716:ir",
                                                     "--screen-saver",
                                                     "off",
                                                     "--other-instance",
                                                     "--user",
                                                     "terminal",
                                                     "--press",
                                                     "102:Update Start, cancel@200s",
                                                     "--press",
                                                     "140:#1006",
                                                     "--program-path",
                                                     "C:\\x y.exe",
                                                     "--drive-fault",
                                                     "1:send_diagnostic:7",
                                                     "--drive-fault",
                                                     "0:0x12:2",
                                                     "--registry",
                                                     "prepared"},
                                                    false);
  ASSERT_EQ(parsed.error, "");
  const FrontEndOptions& options = parsed.options;
  EXPECT_EQ(options.machine.os, SimOs::kWindows98);
  EXPECT_EQ(options.machine.codePage, 932);
  EXPECT_EQ(options.machine.power, SimPower::kBattery);
  ASSERT_EQ(options.machine.drives.size(), 2u);
  EXPECT_EQ(options.machine.drives[1].letter, 'E');
  EXPECT_FALSE(options.machine.screenSaverActive);
  EXPECT_TRUE(options.machine.otherInstance);
  EXPECT_EQ(options.user, UserKind::kTerminal);
  EXPECT_EQ(options.machine.programPath, "C:\\x y.exe");
  EXPECT_EQ(options.machine.registry, SimRegistry::kPrepared);
  ASSERT_EQ(options.presses.size(), 2u);
  EXPECT_EQ(options.presses[0].templateId, 102);
  ASSERT_EQ(options.presses[0].steps.size(), 2u);
  EXPECT_EQ(options.presses[0].steps[0].action, "Update Start");
  EXPECT_EQ(options.presses[0].steps[0].delay, 0u);
  EXPECT_EQ(options.presses[0].steps[1].action, "cancel");
  EXPECT_EQ(options.presses[0].steps[1].delay, 200'000u);
  ASSERT_EQ(options.driveFaults.size(), 2u);
  EXPECT_EQ(options.driveFaults[0].drive, 1u);
  EXPECT_EQ(options.driveFaults[0].opcode, 0x1D);
  EXPECT_EQ(options.driveFaults[0].occurrence, 7);
  EXPECT_EQ(options.driveFaults[1].opcode, 0x12);

  const FrontEndParse help = ParseFrontEndOptions({"--help"}, false);
  EXPECT_TRUE(help.options.help);
  EXPECT_NE(help.usage.find("--press"), std::string::npos);
}

TEST(FrontEndOptions, RefusesBadValuesSayingWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* said;  // part of the message
  };
  const Case cases[] = {
      {{"--os", "vista"}, "'vista' is none of"},
      {{"--lang", "fr"}, "--lang"},
      {{"--os"}, "--os"},
      {{"--drive", "D:1016"}, "LETTER:REVISION:HWCODE"},
      {{"--drive", "D:1016:iq", "--drive", "d:1018:iq"}, "given twice"},
      {{"--user", "robot"}, "--user"},
      {{"--press", "131"}, "TEMPLATE:ACTION"},
      {{"--press", "999:OK"}, "no dialog template 999"},
      {{"--press", "131:Maybe"}, "names no button"},
      {{"--press", "131:Agree@soon"}, "delay"},
      {{"--press", "102:#4711"}, "names no button"},
      {{"--drive-fault", "0:FORMAT_UNIT:1"}, "DRIVE:COMMAND:N"},
      {{"--drive-fault", "0:INQUIRY:0"}, "DRIVE:COMMAND:N"},
      {{"--drive-fault", "1:INQUIRY:1"}, "no drive 1"},
      {{"--registry", "clean"}, "--registry"},
      {{"--program-path", ""}, "empty"},
      {{"--bogus"}, "--bogus"},
      {{"stray"}, "stray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const FrontEndParse parsed = ParseFrontEndOptions(c.args, false);
    EXPECT_NE(parsed.error.find(c.said), std::string::npos) << parsed.error;
  }
}

// The roads as ./run walks them, on the auto user: the whole road leaves the registry as it was
// and the drive updated; a machine that needs no change updates in one run, with no restart, and
// keeps the application key.
TEST(FrontEnd, WalksTheWholeRoad) {
  struct Case {
    SimRegistry registry;
    size_t runs;
    int boots;
    std::vector<std::string> registryChanges;
  };
  const Case cases[] = {
      {SimRegistry::kTypical, 2, 2, {}},
      {SimRegistry::kPrepared,
       1,
       0,
       {"key added     HKEY_CURRENT_USER\\Software\\Korvata_ODD",
        "key added     HKEY_CURRENT_USER\\Software\\Korvata_ODD\\QKM4806UP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RegistryName(c.registry));
    FrontEndOptions options;
    options.machine.registry = c.registry;
    std::istringstream in;
    std::ostringstream out;
    const FrontEndReport report = RunFrontEnd(options, in, out);
    const std::string text = out.str();
    SCOPED_TRACE(text);
    ASSERT_EQ(report.runs.size(), c.runs);
    EXPECT_EQ(report.boots, c.boots);
    EXPECT_EQ(report.runs.back().lastDialog, 102);
    EXPECT_EQ(report.registryChanges, c.registryChanges);
    EXPECT_TRUE(report.runValues.empty());
    EXPECT_EQ(report.revisions, std::vector<std::string>{"1018"});
    EXPECT_TRUE(report.screenSaverActive);
    EXPECT_TRUE(report.dialogErrors.empty());
    EXPECT_EQ(FrontEndExitStatus(report), 0);
    for (const char* shown :
         {"00:00 dialog 131 (licence agreement) opens",
          ": the user (auto) presses \"Update Start\"", "progress [#",
          "dialog 136 (completion notice) opens", "the machine stays up: no restart is pending"})
      EXPECT_NE(text.find(shown), std::string::npos) << shown;
    if (c.boots != 0) {
      EXPECT_NE(text.find("00:00 restart 1: the machine boots; HKCU's Run key names QKM4806UP = "
                          "\"C:\\Program Files\\Korvata\\QKM4806UP.exe\""),
                std::string::npos);
      EXPECT_NE(text.find("boot 2 started nothing"), std::string::npos);
    }
  }
}

// The terminal user answers with numbers, and a press list takes the openings it names.
TEST(FrontEnd, TheTerminalAnswersWhatThePressListLeaves) {
  const FrontEndParse parsed =
      ParseFrontEndOptions({"--user", "terminal", "--press", "131:shutdown,Agree@2s"}, false);
  ASSERT_EQ(parsed.error, "");
  std::istringstream in("x\n1\n");  // the confirmation: first a wrong answer, then CANCEL
  std::ostringstream out;
  const FrontEndReport report = RunFrontEnd(parsed.options, in, out);
  const std::string text = out.str();
  SCOPED_TRACE(text);
  ASSERT_EQ(report.runs.size(), 1u);
  EXPECT_EQ(report.runs[0].lastDialog, 140);
  EXPECT_EQ(report.runs[0].lastResult, 2);
  EXPECT_EQ(report.boots, 0);
  EXPECT_TRUE(report.registryChanges.empty());
  for (const char* shown :
       {"answer 0: the session may not end",
        "00:02 dialog 131 (licence agreement): the press list presses \"Agree\"",
        "choices: [1] CANCEL  [2] OK", "no such choice: x",
        "dialog 140 (restart confirmation): the user presses \"CANCEL\""})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

}  // namespace
}  // namespace fwu::sim
