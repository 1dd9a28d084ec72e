/*
 * Checks how Cyrillic shares round to whole percents, and what empty and one-sided counts give.
 */
#include <gtest/gtest.h>

#include "ruseng/census.h"

namespace ruseng {
namespace {

struct THalfPercent {
  std::uint64_t rus, eng;
  const char* percent;
};

TEST(PercentText, HalfPercentsFallOnTheSideOfTheirDouble) {
  // Exact halves go either way: 3 of 40 is 7.5% and gives 7%, 1 of 40 is 2.5% and gives 3%.
  const THalfPercent rows[] = {
      {1, 7, "13%"}, {3, 5, "38%"}, {3, 37, "7%"}, {1, 39, "3%"}, {39, 1, "97%"}, {1, 199, "1%"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(PercentTextOf(CyrillicRatio(row.rus, row.eng)), row.percent)
        << row.rus << "/" << row.eng;
  }
}

TEST(CyrillicRatio, GuardedCases) {
  EXPECT_EQ(CyrillicRatio(0, 0), 0.0);
  EXPECT_EQ(CyrillicRatio(5, 0), 1.0);
  EXPECT_EQ(CyrillicRatio(0, 5), 0.0);
  EXPECT_EQ(PercentTextOf(0.0), "0%");
  EXPECT_EQ(PercentTextOf(1.0), "100%");
}

}  // namespace
}  // namespace ruseng
