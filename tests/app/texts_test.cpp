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
  const std::string caution(Text(TextId::NoticeCaution, 0));
  EXPECT_EQ(caution.substr(0, 13), "[ CAUTION ]\r\n");
  EXPECT_EQ(caution.find("\\"), std::string::npos);
  EXPECT_EQ(caution.substr(caution.size() - 53),
            "\r\nThis could result in a loss of drive functionality.");
}

TEST(Texts, JapaneseOnlyUnderCodePage932WithEnglishWhereThereIsNoTwin) {
  EXPECT_EQ(Text(TextId::StatusScanComplete, 932), "スキャン終了。");
  EXPECT_EQ(Text(TextId::StatusScanComplete, 936), "Scan Complete.");
  EXPECT_EQ(Text(TextId::StatusScanComplete, 0), "Scan Complete.");
  // Captions stay English in both languages.
  EXPECT_EQ(Text(TextId::AppTitle, 932), "Firmware Update Utility");
  EXPECT_EQ(EnglishText(TextId::NoticeCancel), "CANCEL");
  EXPECT_EQ(Text(TextId::NoticeCancel, 932), "キャンセル");
}

}  // namespace
}  // namespace fwu
