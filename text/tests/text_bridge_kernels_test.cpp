// Every vector path of TextFromUnicode against the scalar one, and the set of
// NFC-inert units that lets a conversion skip NFC.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bridge_paths.h"
#include "ruseng/kernels.h"
#include "ruseng/text_bridge.h"

namespace ruseng {

void PrintTo(const TBridgePath& path, std::ostream* os) { *os << path.name; }

namespace {

const TBridgePath& ScalarPath() { return SupportedBridgePaths().front(); }

// Characters of every kind the conversion tells apart. Those after the
// first kInertKinds are not NFC-inert, so a text that holds one is composed.
const std::u16string kKinds[] = {
    u"a",
    u"Z",
    u" ",
    u"\t",
    u"\r",
    u"\n",
    u"\r\n",
    u"\u2028",
    u"\u2029",
    u"Ж",
    u"я",
    u"Ё",
    u"ё",
    u"\u00A0",
    u"«",
    u"—",
    u"№",
    u"€",
    u"Ґ",
    u"é",
    u"\u0080",
    u"\u0098",
    u"\u04FF",
    u"\u2030",
    std::u16string(1, u'\0'),
    u"\u007F",
    // Not inert:
    u"\u0301",
    u"\u0306",
    u"日",
    u"\uFFFD",
    u"\U0001F600",
    u"\xD800",
    u"\xDC00",
    u"\u212A",
};
constexpr std::size_t kInertKinds = 26;

// Random UTF-16 of `size` units from the first `kinds` of kKinds; a kind of
// two units may be cut at the end.
std::u16string RandomUnits(std::size_t size, std::size_t kinds, std::mt19937& gen) {
  std::u16string text;
  while (text.size() < size) text += kKinds[gen() % kinds];
  text.resize(size);
  return text;
}

// Copies `units` to an offset of `alignment` units from a 64-byte boundary.
class TAlignedUnits {
 public:
  TAlignedUnits(const std::u16string& units, std::size_t alignment) : storage_(units.size() + 64) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    char16_t* start = storage_.data() + (64 - address % 64) % 64 / 2 + alignment;
    std::copy(units.begin(), units.end(), start);
    view_ = std::u16string_view(start, units.size());
  }
  std::u16string_view View() const { return view_; }

 private:
  std::vector<char16_t> storage_;
  std::u16string_view view_;
};

class BridgePathTest : public testing::TestWithParam<TBridgePath> {
 protected:
  void ExpectSameAsScalar(std::u16string_view unicode) {
    const TTextConversion want = TextFromUnicodeWith(ScalarPath(), unicode);
    const TTextConversion got = TextFromUnicodeWith(GetParam(), unicode);
    ASSERT_EQ(got.text, want.text) << "size " << unicode.size();
    ASSERT_EQ(got.replaced, want.replaced) << "size " << unicode.size();
  }
};

INSTANTIATE_TEST_SUITE_P(Supported, BridgePathTest,
                         testing::ValuesIn(SupportedBridgePaths().begin(),
                                           SupportedBridgePaths().end()),
                         [](const testing::TestParamInfo<TBridgePath>& row) {
                           return std::string(row.param.name);
                         });

TEST_P(BridgePathTest, RandomTextAtEveryLengthAndAlignment) {
  std::mt19937 gen(2024);
  for (std::size_t size = 0; size <= 200; ++size) {
    for (std::size_t alignment = 0; alignment < 32; ++alignment) {
      SCOPED_TRACE(testing::Message() << "alignment " << alignment);
      for (const std::size_t kinds : {kInertKinds, std::size(kKinds)}) {
        const TAlignedUnits text(RandomUnits(size, kinds, gen), alignment);
        ExpectSameAsScalar(text.View());
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Mostly plain text with a rare other character, so that the vector blocks
// meet it at every position.
TEST_P(BridgePathTest, RareCharactersAtEveryPosition) {
  std::mt19937 gen(7);
  for (int round = 0; round < 2000; ++round) {
    std::u16string units = RandomUnits(300, 2, gen);  // 'a' and 'Z'
    const std::size_t spots = 1 + gen() % 3;
    for (std::size_t s = 0; s < spots; ++s) {
      const std::u16string& kind = kKinds[gen() % std::size(kKinds)];
      units.replace(gen() % units.size(), kind.size(), kind);
    }
    units.resize(300);
    ExpectSameAsScalar(units);
    if (HasFatalFailure()) return;
  }
}

// Long runs of one kind: far beyond any lane counter and vector block, and
// line breaks dense enough to outgrow the buffer guessed up front.
TEST_P(BridgePathTest, LongRunsOfOneKind) {
  for (const std::u16string& kind : kKinds) {
    std::u16string text;
    for (std::size_t k = 0; k < 100003 / kind.size(); ++k) text += kind;
    SCOPED_TRACE(testing::Message() << "kind U+" << std::hex << int{kind[0]});
    ExpectSameAsScalar(text);
  }
}

// Two-unit characters cut by the blocks and the runs of units the
// conversion hands to its vector routine at a time.
TEST_P(BridgePathTest, PairsAcrossBlocksAndRuns) {
  for (const std::u16string pair : {u"\r\n", u"\U0001F600", u"\u0418\u0306"}) {
    for (const std::size_t at : {15u, 16u, 31u, 32u, 16383u, 16384u, 32767u}) {
      std::u16string units(at + 40, u'x');
      units.replace(at, 2, pair);
      SCOPED_TRACE(testing::Message() << "at " << at);
      ExpectSameAsScalar(units);
    }
  }
}

// A mark after long plain text: only its stretch is composed, and the
// letter before it is taken back into the stretch.
TEST_P(BridgePathTest, LateMarkComposesWithTheLetterBeforeIt) {
  std::u16string text;
  for (int i = 0; i < 20000; ++i) text += u"Ив";
  text += u"\u0418\u0306";
  std::string want;
  for (int i = 0; i < 20000; ++i) want += "\xC8\xE2";
  const TTextConversion got = TextFromUnicodeWith(GetParam(), text);
  EXPECT_EQ(got.text, want + "\xC9");
  EXPECT_EQ(got.replaced, 0u);
}

TEST(BridgePathChoice, FollowsTheCensusKernel) {
  // Under AVX-512, which has no path of its own here, the fastest serves.
  EXPECT_EQ(ActiveBridgePath().name,
            ActiveKernel().name == "avx512" ? SupportedBridgePaths().back().name : ActiveKernel().name);
  if (const char* forced = std::getenv("RUSENG_KERNEL")) {
    if (std::string_view(forced) == "scalar") {
      EXPECT_EQ(ActiveBridgePath().ConvertRun, nullptr);
    }
  }
}

// The conversion skips NFC for a text of NFC-inert units only; a unit wrongly
// held inert would leave a text uncomposed. Each must be a starter that is
// its own NFC with a boundary before it (Hangul syllables compose from jamo
// U+1161-U+1175 and U+11A8-U+11C2, none inert).
TEST(NfcInert, EveryInertUnitIsAStarterThatNothingComposesWith) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (!IsNfcInert(c)) continue;
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned{c});
    const UChar alone = static_cast<UChar>(c);
    EXPECT_TRUE(unorm2_isNormalized(nfc, &alone, 1, &status));
    EXPECT_EQ(u_getCombiningClass(static_cast<UChar32>(c)), 0);
    EXPECT_TRUE(unorm2_hasBoundaryBefore(nfc, static_cast<UChar32>(c)));
    EXPECT_FALSE(c >= 0x1161 && c <= 0x11C2);
    EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF);
  }
  // The line and paragraph separators a text edit holds are inert.
  EXPECT_TRUE(IsNfcInert(0x2028) && IsNfcInert(0x2029));
}

}  // namespace
}  // namespace ruseng
