#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ruseng/utf8.h"
#include "test_random.h"

namespace ruseng {
namespace {

// The one decoder's verdict on the whole of `bytes`.
bool DecodesWhole(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size();) {
    const TUtf8Step step = DecodeUtf8Sequence(p + at, bytes.size() - at);
    if (step.length == 0 || step.ill_formed) return false;
    at += step.length;
  }
  return true;
}

struct TValidityCase {
  const char* name;
  std::string_view bytes;
  bool valid;
};

const TValidityCase kCases[] = {
    {"empty", "", true},
    {"ascii", "plain text\r\n", true},
    {"cyrillic", "\xD0\xBF\xD1\x80\xD0\xB8", true},
    {"three bytes", "\xE2\x80\x94", true},
    {"four bytes", "\xF0\x9F\x98\x80", true},
    {"last code point", "\xF4\x8F\xBF\xBF", true},
    {"last before surrogates", "\xED\x9F\xBF", true},
    {"above the last code point", "\xF4\x90\x80\x80", false},
    {"lead F5", "\xF5\x80\x80\x80", false},
    {"byte FF", "\xFF", false},
    {"overlong two", "\xC0\x80", false},
    {"overlong two C1", "\xC1\xBF", false},
    {"overlong three", "\xE0\x9F\xBF", false},
    {"overlong four", "\xF0\x8F\xBF\xBF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"last surrogate", "\xED\xBF\xBF", false},
    {"lone continuation", "\x80", false},
    {"continuation after a pair", "\xD0\xBF\xBF", false},
    {"lead before ASCII",
     "\xD0"
     "a",
     false},
    {"three cut short", "\xE2\x82", false},
    {"four cut short", "\xF0\x9F\x98", false},
    {"lead before a lead", "\xE2\xD0\xBF", false},
};

TEST(Utf8Validity, CasesAtEveryPlaceAroundTheVectors) {
  // Valid text around each case, so that it stands at every place of a
  // vector step and across two of them, and at the very end.
  const std::string around = "\xD1\x91\xD0\x96 ok \xE2\x80\x94";  // 12 bytes
  for (const TValidityCase& c : kCases) {
    EXPECT_EQ(DecodesWhole(c.bytes), c.valid) << c.name;
    for (std::size_t before = 0; before <= 140; ++before) {
      std::string input;
      while (input.size() + around.size() <= before) input += around;
      input.append(before - input.size(), 'x');
      input += c.bytes;
      EXPECT_EQ(IsValidUtf8(input), c.valid) << c.name << " after " << before;
      input += around;
      EXPECT_EQ(IsValidUtf8(input), c.valid) << c.name << " after " << before << ", then more";
    }
  }
}

TEST(Utf8Validity, AgreesWithTheDecoderOnRandomText) {
  // Mostly well-formed pieces, so that a wrong byte is rare and may stand
  // anywhere; runs of ASCII long enough for a whole step of it.
  const std::string_view pieces[] = {
      "a",
      " ",
      "\n",
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-",
      "\xD0\xB0",
      "\xD1\x8F",
      "\xC2\xA0",
      "\xC2\xAB",
      "\xE2\x80\x94",
      "\xEF\xBF\xBD",
      "\xED\x9F\xBF",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF"};
  testing_support::TRandom random(22);
  int invalid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    const std::size_t size = random.Below(300);
    while (input.size() < size) {
      if (random.Below(40) == 0) {
        input += static_cast<char>(0x80 + random.Below(128));
      } else {
        input += pieces[random.Below(std::size(pieces))];
      }
    }
    if (random.Below(8) == 0 && !input.empty()) input.pop_back();
    const bool expected = DecodesWhole(input);
    invalid += !expected;
    ASSERT_EQ(IsValidUtf8(input), expected) << testing::PrintToString(input);
  }
  // Both verdicts are met often.
  EXPECT_GT(invalid, 2000);
  EXPECT_LT(invalid, 18000);
}

// A head of input holds an ill-formed sequence, or only a sequence cut off
// by its end, which the input may finish.
TEST(Utf8Validity, IllFormedInAHead) {
  const struct {
    std::string_view bytes;
    bool ill_formed;
  } rows[] = {
      {"", false},
      {"plain \xD0\xBF\xD1\x80", false},
      {"ends inside a pair \xD0", false},
      {"ends inside four \xF0\x9F\x98", false},
      {"a lead before ASCII \xD0z", true},
      {"a lone continuation \x80 then text", true},
      {"an overlong form \xC0\x80", true},
      {"a surrogate \xED\xA0\x80", true},
      {"ill-formed at the very end \xFF", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(HoldsIllFormedUtf8(row.bytes), row.ill_formed) << testing::PrintToString(row.bytes);
  }
}

// A boundary moves past the continuations (three at most) that follow its
// offset, so that both sides of valid UTF-8 stay valid.
TEST(Utf8Validity, SequenceBoundaryCutsNoValidSequence) {
  const struct {
    std::string_view bytes;
    std::size_t at, boundary;
  } rows[] = {
      {"ab", 1, 1},
      {"ab", 5, 2},
      {"\xD0\xBF\xD1\x80", 1, 2},
      {"\xD0\xBF\xD1\x80", 2, 2},
      {"\xF0\x9F\x98\x80z", 1, 4},
      {"\xF0\x9F\x98\x80z", 3, 4},
      {"\xD0\x80\x80\x80\x80\x80", 1, 4},  // ill-formed: no more than three are passed
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Utf8SequenceBoundary(row.bytes, row.at), row.boundary)
        << testing::PrintToString(row.bytes) << " at " << row.at;
  }
  const std::string valid = "a\xD0\xBF\xE2\x80\x94\xF0\x9F\x98\x80\r\n\xC2\xA0z";
  for (std::size_t at = 0; at <= valid.size(); ++at) {
    const std::size_t cut = Utf8SequenceBoundary(valid, at);
    EXPECT_TRUE(IsValidUtf8(valid.substr(0, cut)) && IsValidUtf8(valid.substr(cut))) << at;
  }
}

}  // namespace
}  // namespace ruseng
