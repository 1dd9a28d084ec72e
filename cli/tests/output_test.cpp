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

// As GNU coreutils 9 print names in their messages (ls, wc): quoted only
// when a control character or an ill-formed byte would garble the line.
// Each row is what `ls --quoting-style=shell-escape` prints for it.
TEST(Output, QuotesNamesAsCoreutilsDo) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"plain.txt", "plain.txt"},
      {"with space's.txt", "with space's.txt"},  // printable: left alone
      {"\xD0\xB6.txt", "\xD0\xB6.txt"},
      {"", ""},
      {"new\nline.txt", "'new'$'\\n''line.txt'"},
      {"a\tb", "'a'$'\\t''b'"},
      {"\n", "''$'\\n'"},
      {"a\n\r", "'a'$'\\n\\r'"},
      {"bad\xFF", "'bad'$'\\377'"},
      {"\x01\x7F", "''$'\\001\\177'"},
      {"a\n'b", "'a'$'\\n'\\''b'"},
      {"\xC2\x85", "''$'\\302\\205'"},   // U+0085, a C1 control
      {"\xD0\xB6\xD0", "'\xD0\xB6'$'\\320'"},  // a sequence cut off at the end
  };
  for (const auto& [name, quoted] : rows) EXPECT_EQ(QuotedName(name), quoted) << name;
}

TEST(Output, WritesNamesThatAreNotUtf8AsTheirBytes) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64(std::string_view("\xFF\xFE\xFD\x00", 4)), "//79AA==");
  EXPECT_TRUE(JsonLine({.file = "a\nb"}).starts_with(R"({"type":"file","version":1,"file":"a\nb",)"));
  EXPECT_TRUE(JsonLine({.file = "a\xFF"}).starts_with(
      R"({"type":"file","version":1,"file":{"bytes":"Yf8="},)"));
  EXPECT_EQ(JsonErrorLine("\xE9t\xE9", "gone"),
            R"({"type":"error","version":1,"file":{"bytes":"6XTp"},"message":"gone"})"
            "\n");
}

TEST(Output, ReadsBase64BackAndRefusesWhatIsNotBase64) {
  for (const std::string_view bytes : {"", "f", "fo", "foo", "\xFF\xFE\xFD", "a\xFF" "b\x01"}) {
    EXPECT_EQ(FromBase64(Base64(bytes)), std::string(bytes)) << Base64(bytes);
  }
  EXPECT_EQ(FromBase64("Zm8"), "fo");  // the padding may be left out
  for (const std::string_view text : {"!!", "Z", "Zg=", "Z=g=", "Zg==Zg==", "Zm9v\n", "Zg ="}) {
    EXPECT_FALSE(FromBase64(text).has_value()) << text;
  }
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

TEST(Output, PrintsAFindingAsTextRawAndJson) {
  struct TRow {
    TMixedWord word;
    std::string text, raw, json;
  };
  const TRow rows[] = {
      {{.line = 2, .column = 3, .offset = 9, .word = "\xD0\x9Fp", .suggestion = "\xD0\x9F\xD1\x80"},
       "f:2:3: \xD0\x9Fp (mixed, \xD0\x9F\xD1\x80)\n",
       "f:2:3: \xCFp (mixed, \xCF\xF0)\r\n",
       R"({"type":"mixed","version":1,"file":"f","line":2,"column":3,"offset":9,"word":"Пp","kind":"mixed","suggestion":"Пр"})"
       "\n"},
      // A cut-off word and its suggestion end in "…"; a character with no
      // Windows-1251 form is "?" in raw output.
      {{.line = 1, .column = 1, .offset = std::nullopt, .word = "\xD0\xB0z\xC3\xA9", .truncated = true,
        .suggestion = std::nullopt},
       "f:1:1: \xD0\xB0z\xC3\xA9\xE2\x80\xA6 (mixed)\n", "f:1:1: \xE0z?\x85 (mixed)\r\n",
       R"({"type":"mixed","version":1,"file":"f","line":1,"column":1,"offset":null,"word":"аzé…","kind":"mixed","suggestion":null})"
       "\n"},
      // A letter typed with a combining mark is listed as the one letter
      // the census counts: е and U+0308 are ё.
      {{.line = 1, .column = 1, .offset = 0, .word = "Пpиве\xCC\x88т", .suggestion = "Привёт"},
       "f:1:1: Пpиве\xCC\x88т (mixed, Привёт)\n",
       "f:1:1: \xCFp\xE8\xE2\xB8\xF2 (mixed, \xCF\xF0\xE8\xE2\xB8\xF2)\r\n",
       R"({"type":"mixed","version":1,"file":"f","line":1,"column":1,"offset":0,"word":"Пpивёт","kind":"mixed","suggestion":"Привёт"})"
       "\n"},
      {{.kind = TMixedWordKind::WholeScript, .line = 1, .column = 4, .offset = 3,
        .word = "\xD1\x81\xD0\xBE\xD1\x80", .suggestion = "cop"},
       "f:1:4: \xD1\x81\xD0\xBE\xD1\x80 (whole-script, cop)\n",
       "f:1:4: \xF1\xEE\xF0 (whole-script, cop)\r\n",
       R"({"type":"mixed","version":1,"file":"f","line":1,"column":4,"offset":3,"word":"сор","kind":"whole-script","suggestion":"cop"})"
       "\n"},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(MixedWordLine("f", row.word, false), row.text);
    EXPECT_EQ(MixedWordLine("f", row.word, true), row.raw);
    EXPECT_EQ(MixedWordJsonLine("f", row.word), row.json);
  }
}

}  // namespace
}  // namespace ruseng::cli
