#include "progress.h"

#include <gtest/gtest.h>

namespace ruseng::cli {
namespace {

TEST(Progress, LineGivesFilesBytesSpeedAndTimeLeft) {
  struct TRow {
    std::uint64_t done;
    std::optional<std::uint64_t> total;
    std::uint64_t bytes;
    double seconds;
    const char* line;
  };
  const TRow rows[] = {
      {0, 10, 0, 1.0, "ruseng-cli: 0/10 files, 0.0 MB, 0.0 MB/s"},
      {3, 10, 4'500'000'000, 1.5, "ruseng-cli: 3/10 files, 4.5 GB, 3.0 GB/s, 0:04 left"},
      // A slow stream in MB, where a tenth of a GB would say nothing.
      {1, 100, 10'000'000, 2.0, "ruseng-cli: 1/100 files, 10.0 MB, 5.0 MB/s, 3:18 left"},
      {2, std::nullopt, 150'000'000, 2.0, "ruseng-cli: 2 files, 0.1 GB, 75.0 MB/s"},
      {10, 10, 1'000'000'000, 1.0, "ruseng-cli: 10/10 files, 1.0 GB, 1.0 GB/s"},
      // Without the number of inputs (a list, a walk) there is no time left.
      {7, std::nullopt, 2'000'000'000, 4.0, "ruseng-cli: 7 files, 2.0 GB, 0.5 GB/s"},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(TProgress::Line(row.done, row.total, row.bytes, row.seconds), row.line);
  }
}

}  // namespace
}  // namespace ruseng::cli
