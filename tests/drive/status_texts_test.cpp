#include "drive/status_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu {
namespace {

std::array<uint8_t, 24> Sense(uint8_t asc, uint8_t ascq, uint8_t byte19) {
  std::array<uint8_t, 24> sense{};
  sense[0] = 0x70;
  sense[2] = 0x05;
  sense[12] = asc;
  sense[13] = ascq;
  sense[19] = byte19;
  return sense;
}

TEST(MessageTables, EveryTableEndsWithItsTerminatorAndHasUniqueCodes) {
  const MessageTable tables[] = {kRequestStatusTable, kHostAdapterStatusTable,
                                 kAspiTargetStatusTable, kPassThroughTargetStatusTable};
  for (const MessageTable table : tables) {
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back().code, 0);
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_NE(std::memchr(table[i].text, '\0', kMessageTextSize), nullptr);
      if (i + 1 == table.size()) continue;
      EXPECT_NE(table[i].code, 0);
      for (size_t j = i + 1; j + 1 < table.size(); ++j) {
        EXPECT_NE(table[i].code, table[j].code);
      }
    }
  }
}

TEST(StatusTexts, LookupsWithFallbackAndDefault) {
  struct Case {
    std::string actual;
    std::string expected;
  };
  const Case cases[] = {
      {HostAdapterStatusText(0x11), "Selection timeout."},
      {HostAdapterStatusText(0x14), "Phase Error."},
      {HostAdapterStatusText(0x09), "Unknown Ha status:09"},
      {HostAdapterStatusText(0x00), "Unknown Ha status:00"},
      {HostAdapterStatusText(0xAB), "Unknown Ha status:AB"},
      {TargetStatusText(kAspiTargetStatusTable, 0x18), "Request Conflict."},
      {TargetStatusText(kPassThroughTargetStatusTable, 0x18), "Reservation Conflict."},
      {TargetStatusText(kAspiTargetStatusTable, 0x28), "Unknown Target status:28"},
      {TargetStatusText(kPassThroughTargetStatusTable, 0x28), "Queue Full."},
      {TargetStatusText(kPassThroughTargetStatusTable, 0x00), "Unknown Target status:00"},
      {RequestStatusText(0xE5), "ASPI is busy."},
      {RequestStatusText(0xE6), "Buffer size is too big."},
      {RequestStatusText(0x80), "Timeout."},
      {RequestStatusText(0x00), "Timeout."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(StatusTexts, CheckConditionDetailShowsByte19OnlyWhenKept) {
  const auto sense = Sense(0x3A, 0x01, 0xC4);
  EXPECT_EQ(CheckConditionDetail(sense), " 3A-01 (C4)");
  // Fourteen sense bytes do not reach byte 19.
  EXPECT_EQ(CheckConditionDetail(std::span<const uint8_t>(sense.data(), 14)), " 3A-01 (00)");
  EXPECT_EQ(CheckConditionDetail({}), " 00-00 (00)");
}

class AspiTextTest : public ::testing::Test {
 protected:
  sim::VirtualScheduler scheduler;
  sim::SystemState state;
  sim::SimSystemServices system{scheduler, state};
};

TEST_F(AspiTextTest, ComposedTexts) {
  const auto sense = Sense(0x24, 0x00, 0x00);
  struct Case {
    const char* name;
    AspiRequestOutcome outcome;
    std::string text;
    std::string box;  // empty: no box
  };
  const Case cases[] = {
      {"Inquiry", {0x04, 0x00, 0x02, sense}, "Inquiry Status : Check Condition. 24-00 (00)", ""},
      {"Send Diagnostic", {0x00, 0, 0, {}}, "Send Diagnostic Status : Aspi Timeout Error.", ""},
      {"Inquiry", {0x04, 0x09, 0x02, sense}, "Inquiry Status : Unknown Ha status:09", ""},
      {"Inquiry", {0x04, 0x11, 0, {}}, "Inquiry Status : Selection timeout.", ""},
      {"Inquiry", {0x04, 0, 0x08, sense}, "Inquiry Status : Target Busy.", ""},
      {"Inquiry", {0x04, 0, 0x18, {}}, "Inquiry Status : Request Conflict.", ""},
      {"Inquiry", {0x04, 0, 0x40, {}}, "Inquiry Status : Unknown Target status:40", ""},
      {"Inquiry", {0x04, 0, 0, {}}, "Inquiry Status : Scsi Error.", ""},
      {"Inquiry", {0x02, 0, 0, {}}, "Inquiry Status : Aborted.", ""},
      {"Inquiry", {0x03, 0, 0, {}}, "Inquiry Status : Failed Abort.", ""},
      {"Inquiry", {0x81, 0, 0, {}}, "Inquiry Status : Invalid Ha.", ""},
      {"Inquiry", {0x82, 0, 0, {}}, "Inquiry Status : No Device.", ""},
      {"Inquiry", {0xE0, 0, 0, {}}, "Inquiry Status : Invalid SRB.", ""},
      {"Inquiry", {0xE4, 0, 0, {}}, "Inquiry Status : Faild Initailize.", ""},
      {"Inquiry", {0xE5, 0, 0, {}}, "Inquiry Status : Aspi is busy.", ""},
      {"Inquiry", {0xFD, 0, 0, {}}, "Inquiry Status : This target is executing now.", ""},
      {"Inquiry", {0xFE, 0, 0, {}}, "Inquiry Status : Memory Allocation Error.", ""},
      {"Inquiry", {0xFF, 0, 0, {}}, "Inquiry Status : Data Compare Error.", ""},
      {"Inquiry", {0x80, 0, 0, {}}, "Inquiry Status : ASPI Error", "Aspi Error : Timeout."},
      {"Read(Group1)(10)(1)",
       {0xE6, 0, 0, {}},
       "Read(Group1)(10)(1) Status : ASPI Error",
       "Aspi Error : Buffer size is too big."},
      {"", {0xE1, 0, 0, {}}, " Status : ASPI Error", "Aspi Error : Timeout."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t boxes = system.MessageBoxes().size();
    const size_t beeps = system.Beeps().size();
    EXPECT_EQ(ComposeAspiErrorText(system, c.name, c.outcome), c.text);
    if (c.box.empty()) {
      EXPECT_EQ(system.MessageBoxes().size(), boxes);
      EXPECT_EQ(system.Beeps().size(), beeps);
      continue;
    }
    ASSERT_EQ(system.MessageBoxes().size(), boxes + 1);
    const auto& box = system.MessageBoxes().back();
    EXPECT_EQ(box.text, c.box);
    EXPECT_EQ(box.caption, "Firmware Update Utility");
    EXPECT_EQ(box.type, 0x30u);
    ASSERT_EQ(system.Beeps().size(), beeps + 1);
    EXPECT_EQ(system.Beeps().back(), 0x30u);
  }
}

TEST_F(AspiTextTest, WarningBoxAnswerDoesNotChangeTheText) {
  system.SetResponder([](const sim::MessageBoxCall&) { return win::kIdCancel; });
  EXPECT_EQ(ComposeAspiErrorText(system, "Inquiry", {0x80, 0, 0, {}}),
            "Inquiry Status : ASPI Error");
}

TEST(PassThroughTexts, ComposedTexts) {
  const auto sense = Sense(0x3A, 0x00, 0x00);
  EXPECT_EQ(ComposePassThroughErrorText(0x02, sense), " 3A-00 (00)");
  EXPECT_EQ(ComposePassThroughErrorText(0x08, sense), "Target Busy.");
  EXPECT_EQ(ComposePassThroughErrorText(0x40, sense), "Unknown Target status:40");
  EXPECT_EQ(ComposePassThroughErrorText(0x22, {}), "Command Terminated.");
}

TEST_F(AspiTextTest, SystemErrorTextAndItsFailure) {
  EXPECT_EQ(SystemErrorText(system, 5), "Access is denied.\r\n");
  // The system has no text for the code.
  EXPECT_EQ(SystemErrorText(system, 4242), "Format message failed.  Error: 317\n");
  // The text does not fit into the 80-byte buffer.
  EXPECT_EQ(SystemErrorText(system, 1784), "Format message failed.  Error: 122\n");
}

TEST_F(AspiTextTest, HandleErrorTextFollowsTheCodePage) {
  EXPECT_EQ(HandleErrorText(system, 2),
            "Get Handle Error: 2\nThe system cannot find the file "
            "specified.\r\n");
  state.codePage = 932;
  EXPECT_EQ(HandleErrorText(system, 2),
            "ハンドル取得に失敗しました: 2\nThe system cannot find the file specified.\r\n");
  EXPECT_EQ(RequestRefusedText(system, 21),
            "Error opening . Error: 21\nThe device is not ready.\r\n");
}

}  // namespace
}  // namespace fwu
