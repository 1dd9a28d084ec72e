#include "record_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ruseng/census.h"

namespace ruseng::cli {
namespace {

TEST(RecordFormat, NumbersAtEveryNumberOfDigits) {
  // Each power of ten, one less and one more, up to the largest value.
  for (std::uint64_t power = 1;; power *= 10) {
    for (const std::uint64_t value : {power - 1, power, power + 1}) {
      char buffer[24];
      EXPECT_EQ(std::string(buffer, PutNumber(buffer, value)), std::to_string(value));
    }
    if (power > UINT64_MAX / 10) break;
  }
  char buffer[24];
  EXPECT_EQ(std::string(buffer, PutNumber(buffer, UINT64_MAX)), "18446744073709551615");
}

TEST(RecordFormat, CountingNumbersAcrossEveryNumberOfDigits) {
  // From below each power of ten to past it, one step at a time.
  for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    const std::uint64_t first = power > 3 ? power - 3 : 0;
    TCountingNumber number(first);
    for (std::uint64_t value = first; value <= power + 3; ++value, number.Next()) {
      char buffer[32];
      EXPECT_EQ(std::string(buffer, number.Put(buffer)), std::to_string(value));
    }
  }
}

TEST(RecordFormat, CountingNumbersRisingByStepsAcrossEveryNumberOfDigits) {
  // From below each power of ten to past it by steps of each size about
  // the four digits a step rewrites, and steps back and far ahead.
  for (std::uint64_t power = 1; power <= UINT64_MAX / 100; power *= 10) {
    for (const std::uint64_t step : {0u, 1u, 7u, 71u, 9999u, 10000u, 10001u, 123456u}) {
      const std::uint64_t first = power > 3 * step + 3 ? power - 3 * step - 3 : 0;
      TCountingNumber number(first);
      for (std::uint64_t value = first; value <= power + 3 * step + 3; value += step + 1) {
        number.MoveTo(value);
        char buffer[32];
        ASSERT_EQ(std::string(buffer, number.Put(buffer)), std::to_string(value)) << step;
      }
    }
  }
  const struct {
    std::uint64_t from, to;
  } jumps[] = {{99'999, 100'000},   {99'999, 109'998}, {100'000, 99'999},
               {19'999, 20'000},    {10'000, 9'999},   {0, 10'000},
               {9'990, 10'001},     {1'099'999, 1'100'001}, {UINT64_MAX - 5, UINT64_MAX}};
  for (const auto& jump : jumps) {
    TCountingNumber number(jump.from);
    number.MoveTo(jump.to);
    char buffer[32];
    EXPECT_EQ(std::string(buffer, number.Put(buffer)), std::to_string(jump.to)) << jump.from;
  }
}

TEST(RecordFormat, BatchesWrittenAsEachRecordAlone) {
  // A batch numbered on from 9,998 across 10,000, its offsets rising by
  // steps below and past 10^4 and across a new digit, some records left
  // out: each passing record as it is written alone.
  std::vector<TRecord> records;
  const std::uint64_t steps[] = {0, 71, 9'999, 10'000, 1, 123'456, 99'999'000, 3};
  std::uint64_t offset = 99'990;
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    offset += steps[k];
    records.push_back({.number = 9'998 + k,
                       .offset = offset,
                       .size = 5,
                       .end_size = 1,
                       .counts = {.eng = k, .rus = 100 - k, .znak = 2}});
  }
  const std::vector<std::uint8_t> some = {1, 0, 1, 1, 0, 1, 0, 1};
  for (const bool json : {true, false}) {
    for (const char table : {'\0', ','}) {
      const TRecordWriter writer("name", json, "", table);
      for (const bool all : {true, false}) {
        std::string alone;
        for (std::size_t k = 0; k < records.size(); ++k) {
          if (all || some[k]) writer.Append(records[k], alone);
        }
        std::string batch(records.size() * writer.MaxRecordSize(), '\0');
        const std::span<const std::uint8_t> passes =
            all ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(some);
        batch.resize(static_cast<std::size_t>(writer.PutRecords(records, passes, batch.data()) -
                                              batch.data()));
        EXPECT_EQ(batch, alone) << json << " " << table << " " << all;
      }
    }
  }
}

TEST(RecordFormat, RecordsWithHeadsOfEveryLength) {
  // Names of every length up to 300: heads shorter than each size of copy
  // (64, 128 and the 256-byte block, as long with a name of 212) and longer.
  const TRecord record{.number = 12,
                       .offset = 3400,
                       .size = 9,
                       .end_size = 1,
                       .counts = {.eng = 1, .rus = 2, .znak = 3, .mathz = 4, .probel = 5}};
  for (std::size_t name_size = 0; name_size <= 300; ++name_size) {
    const std::string name(name_size, 'n');
    std::string out = "before\n";
    TRecordWriter(name, true).Append(record, out);
    EXPECT_EQ(out,
              "before\n{\"type\":\"line\",\"version\":1,\"file\":\"" + name +
                  "\",\"line\":12,\"offset\":3400,\"eng\":1,\"rus\":2,\"znak\":3,\"mathz\":4,"
                  "\"probel\":5,\"length\":15,\"ratio\":0.6666666666666666,\"percent\":\"67%\"}\n")
        << name_size;
    out.clear();
    TRecordWriter(name, false).Append(record, out);
    EXPECT_EQ(out, name + ":12\t1\t2\t3\t4\t5\t15\t67%\n") << name_size;
  }
}


// The counts of a record as the plain rules write them: std::to_string for
// each number, the ratio by std::to_chars and the percentage by
// PercentTextOf.
std::string PlainJsonCounts(const TCounts& c) {
  const double ratio = CyrillicRatio(c.rus, c.eng);
  char ratio_text[32];
  const auto [end, ec] = std::to_chars(ratio_text, ratio_text + sizeof ratio_text, ratio);
  return ",\"eng\":" + std::to_string(c.eng) + ",\"rus\":" + std::to_string(c.rus) +
         ",\"znak\":" + std::to_string(c.znak) + ",\"mathz\":" + std::to_string(c.mathz) +
         ",\"probel\":" + std::to_string(c.probel) + ",\"length\":" +
         std::to_string(c.Length()) + ",\"ratio\":" + std::string(ratio_text, end) +
         ",\"percent\":\"" + PercentTextOf(ratio) + "\"";
}

TEST(RecordFormat, CountsAndSharesAtTheEdgesOfTheirTexts) {
  // Counts at the edges of the one-copy texts of values below 100 and of
  // each number writer; shares of one alphabet, none, and of the smallest
  // and largest ratios apart from 0 and 1.
  const std::uint64_t values[] = {0,          1,           9,           10,
                                  99,         100,         101,         99'999'999,
                                  100'000'000, 9'999'999'999, 10'000'000'000, UINT64_MAX / 8};
  for (const std::uint64_t rus : values) {
    for (const std::uint64_t eng : values) {
      for (const std::uint64_t other : {std::uint64_t{0}, std::uint64_t{99}, std::uint64_t{100}}) {
        const TCounts counts{.eng = eng, .rus = rus, .znak = other, .mathz = other + 1, .probel = 7};
        char buffer[kJsonCountsSize];
        EXPECT_EQ(std::string(buffer, PutJsonCounts(buffer, counts)), PlainJsonCounts(counts))
            << rus << " " << eng << " " << other;
        const TShareTexts& texts = ShareTextsOf(rus, eng);
        const std::string plain = PlainJsonCounts(counts);
        EXPECT_EQ(std::string(texts.Percent()), PercentTextOf(CyrillicRatio(rus, eng)));
        EXPECT_EQ(",\"ratio\":" + std::string(texts.Ratio()) + ",\"percent\":\"" +
                      std::string(texts.Percent()) + "\"",
                  plain.substr(plain.find(",\"ratio\":")));
      }
    }
  }
}

TEST(RecordFormat, ShareTextsKeptPerPairAcrossCollisions) {
  // More pairs than the texts kept, each asked for twice apart: every
  // answer is that of its own pair, not of one that took its slot.
  for (int round = 0; round < 2; ++round) {
    for (std::uint64_t rus = 1; rus < 120; ++rus) {
      for (std::uint64_t eng = 1; eng < 60; ++eng) {
        const TShareTexts& texts = ShareTextsOf(rus, eng);
        ASSERT_EQ(std::string(texts.Percent()), PercentTextOf(CyrillicRatio(rus, eng)))
            << rus << " " << eng;
        char ratio_text[32];
        const auto [end, ec] =
            std::to_chars(ratio_text, ratio_text + sizeof ratio_text, CyrillicRatio(rus, eng));
        ASSERT_EQ(std::string(texts.Ratio()), std::string(ratio_text, end)) << rus << " " << eng;
      }
    }
  }
}

TEST(RecordFormat, SeparatedRecordsAtTheEdgesOfTheirTexts) {
  // Tab-separated and table rows, counts below and past 100.
  const TRecord record{.number = 1'000'000'000,
                       .offset = 12'345'678'901,
                       .size = 9,
                       .end_size = 1,
                       .counts = {.eng = 99, .rus = 100, .znak = 0, .mathz = 9, .probel = 10}};
  std::string out;
  TRecordWriter("f", false).Append(record, out);
  EXPECT_EQ(out, "f:1000000000\t99\t100\t0\t9\t10\t218\t50%\n");
  out.clear();
  TRecordWriter("f", false, "", ',').Append(record, out);
  EXPECT_EQ(out, "f,1000000000,99,100,0,9,10,218,0.5025125628140703,50%\n");
  out.clear();
  TRecordWriter("f", false, "", '\t').Append(record, out);
  EXPECT_EQ(out, "f\t1000000000\t99\t100\t0\t9\t10\t218\t0.5025125628140703\t50%\n");
  out.clear();
  TRecordWriter("f", true).Append(record, out);
  EXPECT_EQ(out,
            "{\"type\":\"line\",\"version\":1,\"file\":\"f\",\"line\":1000000000,"
            "\"offset\":12345678901" +
                PlainJsonCounts(record.counts) + "}\n");
}

}  // namespace
}  // namespace ruseng::cli
