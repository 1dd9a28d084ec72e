// The line-break rule, and the vector counts of the censuses against it.
#include "ruseng/line_breaks.h"

#include <gtest/gtest.h>

#include <string>

#include "breaks_kernel.h"
#include "test_random.h"

namespace ruseng {
namespace {

struct TBreaksCase {
  const char* text;
  std::uint64_t breaks;
};

TEST(LineBreaks, CountLfCrLfAndLoneCrOnceWhereverCut) {
  const TBreaksCase kCases[] = {
      {"", 0},     {"a", 0},      {"\n", 1},     {"\r", 1},           {"\r\n", 1},
      {"\n\r", 2}, {"\r\r\n", 2}, {"\r\n\n", 2}, {"a\r\nb\rc\nd", 3}, {"\n\r\n\r", 3},
  };
  for (const TBreaksCase& row : kCases) {
    const std::string_view text = row.text;
    EXPECT_EQ(TLineBreaks().Count(text), row.breaks) << text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      TLineBreaks breaks;
      const std::uint64_t first = breaks.Count(text.substr(0, cut));
      EXPECT_EQ(first + breaks.Count(text.substr(cut)), row.breaks) << text << ", cut " << cut;
    }
  }
  // In an encoding with other bytes for them.
  EXPECT_EQ(TLineBreaks(0x0D, 0x25).Count("\x0D\x25\x25\n"), 2u);
}

// The portable, AVX2 and AVX-512 builds of the census's count, made line breaks by
// CountFrom, against the scalar count: every length around the blocks and
// vectors, cut into two pieces anywhere.
TEST(LineBreaks, VectorCountsAgreeWithTheScalarCount) {
  testing_support::TRandom random(22);
  const char alphabet[] = {'\r', '\n', 'a', '\x98', '\r', '\n'};
  std::string text(1500, '\0');
  for (char& ch : text) ch = alphabet[random.Below(sizeof alphabet)];
  using TCount = breaks::TBreakCounts (*)(std::string_view);
  std::vector<TCount> counts = {&breaks::CountBreaksPortable, &breaks::CountBreaks};
#ifdef RUSENG_BREAKS_AVX2
  if (__builtin_cpu_supports("avx2")) counts.push_back(&breaks::CountBreaksAvx2);
  if (__builtin_cpu_supports("avx512bw")) counts.push_back(&breaks::CountBreaksAvx512);
#endif
  for (std::size_t size = 0; size < text.size(); size += size < 600 ? 1 : 97) {
    const std::string_view whole = std::string_view(text).substr(0, size);
    const std::uint64_t expected = TLineBreaks().Count(whole);
    for (const TCount count : counts) {
      const std::size_t cut = random.Below(size + 1);
      TLineBreaks breaks;
      std::uint64_t found = 0;
      for (const std::string_view piece : {whole.substr(0, cut), whole.substr(cut)}) {
        const breaks::TBreakCounts c = count(piece);
        found += breaks.CountFrom(c.lf, c.cr, c.cr_lf, piece);
      }
      ASSERT_EQ(found, expected) << "size " << size << ", cut " << cut;
    }
  }
}

}  // namespace
}  // namespace ruseng
