// Exactness tests for the share arithmetic. CyrillicRatio and PercentTextOf are checked bit for bit
// against a reference written here straight from the rule, in exact integer
// arithmetic that shares nothing with share.cpp: a 128-bit quotient and
// remainder, rounded to 64 and then to 53 bits, and the whole decimal expansion
// of the percentage, rounded to 18 significant digits as a digit string. Where
// the target has an x87 FPU, real long double arithmetic is a third witness.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "ruseng/census.h"
#include "share_reference.h"
#include "test_random.h"

#if RUSENG_HAVE_INT128

namespace ruseng {
namespace {

using namespace reference;

std::string Hex(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Checks pairs of counts and ratios against the reference (and the FPU),
// reports the first few mismatches, and counts the pairs where the double
// rounding gives another double than a plain division would.
class TSweep {
 public:
  void Check(std::uint64_t rus, std::uint64_t eng) {
    const double want = ReferenceRatio(rus, eng);
    if (!SameBits(want, SingleRoundedRatio(rus, eng))) ++double_rounding_;
    const double got = CyrillicRatio(rus, eng);
    if (!SameBits(got, want)) Fail(rus, eng, "CyrillicRatio", Hex(got), Hex(want));
#if RUSENG_HAVE_X87
    const double fpu = X87Ratio(rus, eng);
    if (!SameBits(fpu, want)) Fail(rus, eng, "x87 ratio", Hex(fpu), Hex(want));
#endif
    CheckPercent(want);
  }

  void CheckPercent(double ratio) {
    const std::string want = ReferencePercentText(ratio);
    const std::string got = PercentTextOf(ratio);
    if (got != want) Fail(ratio, "PercentTextOf", got, want);
#if RUSENG_HAVE_X87
    const std::string fpu = X87PercentText(ratio);
    if (fpu != want) Fail(ratio, "x87 percent", fpu, want);
#endif
  }

  std::uint64_t DoubleRoundingHits() const { return double_rounding_; }

 private:
  void Fail(std::uint64_t rus, std::uint64_t eng, const char* what, const std::string& got,
            const std::string& want) {
    if (++failures_ <= 10) {
      ADD_FAILURE() << "rus " << rus << ", eng " << eng << ": " << what << " " << got
                    << ", reference " << want;
    }
  }
  void Fail(double ratio, const char* what, const std::string& got, const std::string& want) {
    if (++failures_ <= 10) {
      ADD_FAILURE() << "ratio " << Hex(ratio) << ": " << what << " " << got << ", reference "
                    << want;
    }
  }

  std::uint64_t double_rounding_ = 0;
  int failures_ = 0;
};

using testing_support::TRandom;

struct TRow {
  std::uint64_t rus, eng;
  double ratio;
  const char* percent;
};

TEST(ShareExact, Rows) {
  constexpr std::uint64_t k2To58 = std::uint64_t{1} << 58;
  constexpr std::uint64_t k2To60 = std::uint64_t{1} << 60;
  const TRow rows[] = {
      {0, kMax64, 0.0, "0%"},
      {kMax64, 0, 1.0, "100%"},
      {1, 1999, 0x1.0624dd2f1a9fcp-11, "0%"},
      // 99.95%: a hundred percent with a Latin letter in the text.
      {1999, 1, 0x1.ffbe76c8b4396p-1, "100%"},
      // Exactly 99.5%, but the double lies below.
      {199, 1, 0x1.fd70a3d70a3d7p-1, "99%"},
      // Double rounding: the extended quotient lands on the halfway point
      // between two doubles and goes to the even one, an ulp away from a plain
      // division. 2051 letters is the fewest where this happens.
      {115, 1936, 0x1.cb53c097c7156p-5, "6%"},
      {1999, 56, 0x1.f20c355158d24p-1, "97%"},
      {468700521, 1235697398, 0x1.19983ae839b7p-2, "27%"},
      {8350418285692704815u, 2035159698576750208u, 0x1.9bab1b9225beap-1, "80%"},
      // Below a half by just over 2^-65: the extended quotient is 1/2 - 2^-65,
      // which the double rounds to 1/2.
      {kMax64 / 2, kMax64 / 2 + 1, 0x1p-1, "50%"},
      // Below 1/8 by about 2^-66, under half a double ulp: "13%".
      {k2To60, 7 * k2To60 + 1, 0x1p-3, "13%"},
      // Above 7.5% by 1 / (40 L), yet the double lies below 7.5%: "7%".
      {3 * k2To58 + 1, 37 * k2To58 + 12, 0x1.3333333333333p-4, "7%"},
      // One Latin letter in 2^64 - 1 letters: the share rounds to 1.
      {kMax64 - 1, 1, 1.0, "100%"},
      {1, kMax64 - 1, 0x1p-64, "0%"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "rus " << row.rus << ", eng " << row.eng);
    EXPECT_EQ(Hex(CyrillicRatio(row.rus, row.eng)), Hex(row.ratio));
    EXPECT_EQ(PercentTextOf(row.ratio), row.percent);
    // The witnesses agree with the hand-written values too.
    EXPECT_EQ(Hex(ReferenceRatio(row.rus, row.eng)), Hex(row.ratio));
    EXPECT_EQ(ReferencePercentText(row.ratio), row.percent);
#if RUSENG_HAVE_X87
    EXPECT_EQ(Hex(X87Ratio(row.rus, row.eng)), Hex(row.ratio));
    EXPECT_EQ(X87PercentText(row.ratio), row.percent);
#endif
  }
}

TEST(ShareExact, EveryPairUpTo2000Letters) {
  TSweep sweep;
  for (std::uint64_t letters = 0; letters <= 2000; ++letters) {
    for (std::uint64_t rus = 0; rus <= letters; ++rus) sweep.Check(rus, letters - rus);
  }
  // Double rounding makes a difference only where the 11 bits after the 53rd
  // are 1 followed by ten 0s (or 0 and ten 1s) and nonzero bits follow; with
  // fewer than 2048 letters the remainder cannot stay that small (or large).
  EXPECT_EQ(sweep.DoubleRoundingHits(), 0u);
}

// A million pairs with both counts in [0, 2^bits - 1].
void CheckRandomPairs(int bits, std::uint64_t seed) {
  TRandom random(seed);
  TSweep sweep;
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint64_t rus = random.Next() >> (64 - bits);
    const std::uint64_t eng = random.Next() >> (64 - bits);
    sweep.Check(rus, eng);
  }
  // About one pair in 4096 meets the double rounding (252 and 261 with these
  // seeds); make sure the hard case was exercised.
  EXPECT_GT(sweep.DoubleRoundingHits(), 100u);
  testing::Test::RecordProperty("double_rounding_hits", std::to_string(sweep.DoubleRoundingHits()));
}

TEST(ShareExact, AMillionRandomPairsBelow2To31) { CheckRandomPairs(31, 0x52555345'4E473331); }

TEST(ShareExact, AMillionRandomPairsBelow2To63) { CheckRandomPairs(63, 0x52555345'4E473633); }

// Shares of exactly (2X + 1) / 200, at small and large counts: the double
// falls on either side of X.5 percent, and the text follows the double.
TEST(ShareExact, EveryHalfPercent) {
  TSweep sweep;
  for (std::uint64_t x = 0; x < 100; ++x) {
    for (const std::uint64_t scale : {std::uint64_t{1}, std::uint64_t{1'000'003}, kMax64 / 200}) {
      sweep.Check((2 * x + 1) * scale, (199 - 2 * x) * scale);
    }
  }
}

// The 64 doubles on either side of each X.5 percent boundary. A p below X.5 by
// at most half a unit of its 18th digit would be lifted to X + 1, but no double
// comes that close: the nearest miss is 2^-54 below 10.5, against a half unit
// of 5e-17. So the rule agrees with rounding p half up here, while a shorter
// form (17 digits) would lift the doubles just below.
TEST(ShareExact, DoublesAroundEveryHalfPercent) {
  TSweep sweep;
  int lifted = 0;
  for (int x = 0; x < 100; ++x) {
    double below = (x + 0.5) / 100;
    double above = below;
    for (int step = 0; step < 64; ++step) {
      for (const double ratio : {below, above}) {
        sweep.CheckPercent(ratio);
        if (ReferencePercentText(ratio) != std::to_string(ExactPercentHalfUp(ratio)) + "%") {
          ++lifted;
        }
      }
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1.0);
    }
  }
  EXPECT_EQ(lifted, 0);
}

}  // namespace
}  // namespace ruseng

#else  // no 128-bit integers

TEST(ShareExact, NeedsUnsigned128) { GTEST_SKIP() << "the reference needs unsigned __int128"; }

#endif
