#include "texts.h"

#include <gtest/gtest.h>

#include <string>

namespace fwu {
namespace {

TEST(Texts, EscapesBlanksAndEmptyTextsSurviveTheTable) {
  EXPECT_EQ(Text(TextId::StatusUpdateAllowed, 0), " ");
  EXPECT_EQ(Text(TextId::MessageErrorPrefix, 0), "");
  EXPECT_EQ(Text(TextId::MessageErrorPrefix, 932), "エラー:");
  EXPECT_EQ(Text(TextId::PassThroughHandleError, 0), "Get Handle Error: %d\n");
  const std::string confirmation(Text(TextId::RestartConfirmation, 0));
  EXPECT_EQ(confirmation.substr(0, 22), "Target drive is found,");
  EXPECT_EQ(confirmation.find("\\"), std::string::npos);
  EXPECT_EQ(confirmation.substr(confirmation.size() - 63),
            "\r\nPlease execute utility after the system restart is completed.");
}

TEST(Texts, JapaneseOnlyUnderCodePage932WithEnglishWhereThereIsNoTwin) {
  EXPECT_EQ(Text(TextId::StatusScanComplete, 932), "スキャン終了。");
  EXPECT_EQ(Text(TextId::StatusScanComplete, 936), "Scan Complete.");
  EXPECT_EQ(Text(TextId::StatusScanComplete, 0), "Scan Complete.");
  // Captions stay English in both languages.
  EXPECT_EQ(Text(TextId::AppTitle, 932), "Firmware Update Utility");
  EXPECT_EQ(EnglishText(TextId::DialogCancel), "CANCEL");
  EXPECT_EQ(Text(TextId::DialogCancel, 932), "中止");
}

}  // namespace
}  // namespace fwu
