#include "output.h"

#include <gtest/gtest.h>

namespace ruseng::cli {
namespace {

TEST(Output, EscapesJsonStrings) {
  EXPECT_EQ(JsonString("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(JsonString("\n\t\x01\x1F"), R"("\n\t\u0001\u001f")");
  EXPECT_EQ(JsonString("\xD0\xB2\xF0\x9F\x98\x80"), "\"\xD0\xB2\xF0\x9F\x98\x80\"");
  EXPECT_EQ(JsonString("a\xFF"
                       "b"),
            R"("a\ufffdb")");
  EXPECT_EQ(JsonString("a\xE2\x82"), R"("a\ufffd")");  // cut off at the end: one
}

TEST(Output, WritesTheRatioInItsShortestRoundTripForm) {
  struct TRow {
    TCounts counts;
    std::string_view ratio;
  };
  const TRow rows[] = {
      {{.eng = 2, .rus = 1}, "0.3333333333333333"},
      {{.eng = 1, .rus = 1}, "0.5"},
      {{.rus = 3}, "1"},
      {{}, "0"},
      {{.eng = 199, .rus = 1}, "0.005"},
  };
  for (const TRow& row : rows) {
    const std::string line = JsonLine({.counts = row.counts});
    EXPECT_NE(line.find(",\"ratio\":" + std::string(row.ratio) + ","), std::string::npos) << line;
  }
}

TEST(Output, EndsACutOffMixedWordWithAnEllipsis) {
  const TMixedWord word{.line = 2, .column = 3, .word = "\xE0z", .truncated = true};
  EXPECT_EQ(MixedWordLine("f", word, false), "f:2:3: \xD0\xB0z\xE2\x80\xA6\n");
  EXPECT_EQ(MixedWordLine("f", word, true), "f:2:3: \xE0z\x85\r\n");
}

}  // namespace
}  // namespace ruseng::cli
