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

// Every record of every kind opens with its type and the format's version.
TEST(Output, RecordsStartWithTheirTypeAndVersion) {
  TJsonRecordLine line("line");
  line.String("file", "a\"b").Number("line", 3).Null("encoding").Counts({.eng = 1, .rus = 3});
  EXPECT_EQ(line.Line(), R"({"type":"line","version":1,"file":"a\"b","line":3,"encoding":null,)"
                         R"("eng":1,"rus":3,"znak":0,"mathz":0,"probel":0,"length":4,"ratio":0.75,)"
                         R"("percent":"75%"})"
                         "\n");
  EXPECT_EQ(JsonErrorLine("f", "Is a directory"),
            R"({"type":"error","version":1,"file":"f","message":"Is a directory"})"
            "\n");
  EXPECT_TRUE(JsonLine({.file = "f"}).starts_with(R"({"type":"file","version":1,"file":"f",)"));
  EXPECT_TRUE(JsonLine({.files = 2}).starts_with(R"({"type":"total","version":1,"files":2,)"));
}

TEST(Output, EndsACutOffMixedWordWithAnEllipsis) {
  const TMixedWord word{.line = 2, .column = 3, .word = "\xE0z", .truncated = true};
  EXPECT_EQ(MixedWordLine("f", word, false), "f:2:3: \xD0\xB0z\xE2\x80\xA6\n");
  EXPECT_EQ(MixedWordLine("f", word, true), "f:2:3: \xE0z\x85\r\n");
}

}  // namespace
}  // namespace ruseng::cli
