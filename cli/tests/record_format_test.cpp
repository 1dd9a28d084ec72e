#include "record_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

TEST(RecordFormat, RecordsWithHeadsOfEveryLength) {
  // Names that make the JSON head shorter than the block it is copied
  // from, as long (256 bytes with a name of 212) and longer.
  const TRecord record{.number = 12,
                       .offset = 3400,
                       .size = 9,
                       .end_size = 1,
                       .counts = {.eng = 1, .rus = 2, .znak = 3, .mathz = 4, .probel = 5}};
  for (const std::size_t name_size : {0u, 1u, 200u, 211u, 212u, 213u, 300u}) {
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

}  // namespace
}  // namespace ruseng::cli
