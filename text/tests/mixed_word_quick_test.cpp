// Every quick pass of the word finder against the scalar one, at every
// length and alignment, from each state of the stretch before.
#include "mixed_word_quick.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "test_random.h"

namespace ruseng::mixed_words {

void PrintTo(const TQuickPath& path, std::ostream* os) { *os << path.name; }

namespace {

// The pieces a text is made of: each kind the masks tell apart, and the
// bytes beside them that they must not be taken for.
const std::string kFragments[] = {
    "a",
    "Z",
    "q",
    "@",
    "[",
    "`",
    "{",
    "1",
    " ",
    "\t",
    "\n",
    "\r\n",
    "\x1F",
    "\x7F",
    "\xD0\x9F",
    "\xD1\x8F",
    "\xD4\xAF",  // Cyrillic, U+0400-U+052F
    "\xC2\xA0",
    "\xC2\xAB",
    "\xC2\xBB",  // no-break space, « »: signs
    "\xC2\xAA",
    "\xC2\xBA",  // ª º: letters
    "\xE2\x80\x94",
    "\xE2\x80\xA6",  // — …: signs
    "\xE2\x84\x96",  // №: another character
    "\xC3\xA9",
    "\xD5\xA1",
    "\xCF\x80",
    "\xF0\x9F\x98\x80",
    "\xE4\xB8\xAD",
    "\x80",
    "\xFF",  // ill-formed
};

// A text of `count` fragments: words of one script and spaces, with the
// others sparse or dense, so that some blocks pass and some do not.
std::string RandomText(testing_support::TRandom& random, std::size_t count) {
  std::string text;
  const bool russian = random.Below(2) == 0;
  const std::size_t odds = 4 + random.Below(300);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t pick = random.Below(odds);
    if (pick > 2) {
      text += pick % 6 == 0 ? " " : russian ? "\xD0\xBE" : "o";
    } else {
      text += kFragments[random.Below(std::size(kFragments))];
    }
  }
  return text;
}

class QuickPaths : public testing::TestWithParam<TQuickPath> {};

TEST_P(QuickPaths, TakeWhatTheScalarPassTakes) {
  const TQuickPath& path = GetParam();
  testing_support::TRandom random(23);
  for (int round = 0; round < 1500; ++round) {
    // Room before the text for every alignment, and a byte after it.
    const std::string text = RandomText(random, 8 + random.Below(300));
    std::vector<unsigned char> buffer(text.size() + 64 + 1);
    for (std::size_t align = 0; align < 64; align += 1 + random.Below(8)) {
      std::copy(text.begin(), text.end(), buffer.begin() + align);
      const unsigned char* data = buffer.data() + align;
      for (std::size_t size = 0; size <= text.size(); size += 1 + random.Below(16)) {
        for (std::uint8_t before = 0; before < 4; ++before) {
          std::uint8_t expected_scripts = before, scripts = before;
          std::size_t expected_until = 0, until = 0;
          const std::size_t expected =
              QuickPassScalar(data, size, expected_scripts, expected_until);
          ASSERT_EQ(path.take(data, size, scripts, until), expected)
              << "round " << round << ", size " << size << ", align " << align;
          ASSERT_EQ(scripts, expected_scripts) << "round " << round << ", size " << size;
          ASSERT_EQ(until, expected_until) << "round " << round << ", size " << size;
          if (until != 0) {
            ASSERT_GT(until, expected);
          }
        }
      }
    }
  }
}

// Long texts of one script pass whole, and a stretch with letters of both
// scripts stops them at its start.
TEST_P(QuickPaths, StopWhereAStretchHoldsBothScripts) {
  const TQuickPath& path = GetParam();
  for (const std::string& word :
       {std::string("\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE "), std::string("word, "),
        std::string("\xC2\xAB\xD0\xB4\xD0\xB0\xC2\xBB\xE2\x80\x94 ")}) {
    std::string text;
    while (text.size() < 100000) text += word;
    const std::size_t whole = text.size();
    text +=
        "\xD0\xB4"
        "a " +
        word + word + std::string(200, ' ');
    std::uint8_t scripts = 0;
    std::size_t until = 0;
    const std::size_t taken =
        path.take(reinterpret_cast<const unsigned char*>(text.data()), text.size(), scripts, until);
    // Up to the stretch of д and a, which is left to the character pass.
    EXPECT_EQ(taken, whole) << word;
    EXPECT_EQ(until, whole + 3) << word;
    EXPECT_EQ(scripts, 0) << word;
  }
}

INSTANTIATE_TEST_SUITE_P(Supported, QuickPaths, testing::ValuesIn(SupportedQuickPaths()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ruseng::mixed_words
