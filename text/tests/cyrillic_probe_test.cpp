// The detector's probe: the vector routine against the plain one.
#include "cyrillic_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "ruseng/cyrillic_detector.h"

#include "test_random.h"

namespace ruseng {
namespace {

using cyrillic_probe::FieldsPlain;
using cyrillic_probe::kFieldBits;
using cyrillic_probe::kMostBytes;

std::uint64_t Field(std::uint64_t fields, std::size_t k) {
  return (fields >> (kFieldBits * k)) & ((1U << kFieldBits) - 1);
}

// What the fields hold, on a few rows: а in Windows-1251 is р in CP866 and
// ISO-8859-5 and а in Mac Cyrillic; 0xC1 is а in KOI8-R alone.
TEST(CyrillicProbe, CountsEachCandidatesLowerCaseLetters) {
  const struct {
    std::string_view bytes;
    unsigned letters[kCyrillicEncodings];
    unsigned high;
  } rows[] = {
      {"", {0, 0, 0, 0, 0}, 0},
      {"plain ASCII text", {0, 0, 0, 0, 0}, 0},
      {"\xE0\xE0 \xE0", {3, 0, 3, 3, 3}, 3},
      {"\xC1", {0, 1, 0, 0, 0}, 1},
  };
  for (const auto& row : rows) {
    const std::uint64_t fields =
        FieldsPlain(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size());
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      EXPECT_EQ(Field(fields, e), row.letters[e]) << testing::PrintToString(row.bytes) << " " << e;
    }
    EXPECT_EQ(Field(fields, kCyrillicEncodings), row.high) << testing::PrintToString(row.bytes);
  }
}

// Every byte at every place of probes of every size, and random probes, with
// high bytes just past the end that no routine may count.
TEST(CyrillicProbe, VectorRoutineAgreesWithThePlainOne) {
  const cyrillic_probe::TFields vector = cyrillic_probe::VectorFields();
  if (!vector) GTEST_SKIP() << "no vector probe on this CPU";
  std::string bytes(2 * kMostBytes, '\xFF');
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t size = 0; size <= kMostBytes; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (unsigned b = 0; b < 256; ++b) {
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), 'a');
        bytes[at] = static_cast<char>(b);
        ASSERT_EQ(vector(p, size), FieldsPlain(p, size)) << size << " " << at << " " << b;
      }
    }
  }
  testing_support::TRandom random(27);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t size = random.Below(kMostBytes + 1);
    for (std::size_t k = 0; k < size; ++k) {
      bytes[k] = static_cast<char>(random.Below(2) ? 0x80 + random.Below(128) : random.Below(128));
    }
    ASSERT_EQ(vector(p, size), FieldsPlain(p, size)) << testing::PrintToString(bytes.substr(0, size));
  }
}

}  // namespace
}  // namespace ruseng
