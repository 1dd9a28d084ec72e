#include "ruseng/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/census.h"
#include "test_random.h"

namespace ruseng {

void PrintTo(const TKernel& kernel, std::ostream* os) { *os << kernel.name; }
void PrintTo(const TCounts& c, std::ostream* os) {
  *os << "{eng " << c.eng << ", rus " << c.rus << ", znak " << c.znak << ", mathz " << c.mathz
      << ", probel " << c.probel << "}";
}

namespace {

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  testing_support::TRandom gen(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

// Random bytes that all belong to `cls`.
std::string RandomBytesOfClass(TCharClass cls, std::size_t size, std::uint32_t seed) {
  std::vector<char> members;
  for (int b = 0; b < 256; ++b) {
    if (kCharClassTable[b] == cls) members.push_back(static_cast<char>(b));
  }
  testing_support::TRandom gen(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = members[gen() % members.size()];
  return bytes;
}

// Russian and English prose in Windows-1251 with digits, signs, TAB, CR LF,
// the letter yo (B8, not Cyrillic) and a no-break space (A0).
std::string MixedText(std::size_t size) {
  const std::string_view lines[] = {
      "\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xE5\xF9\xB8 \xFD\xF2\xE8\xF5 \xEC\xFF\xE3\xEA\xE8\xF5 "
      "\xF4\xF0\xE0\xED\xF6\xF3\xE7\xF1\xEA\xE8\xF5 \xE1\xF3\xEB\xEE\xEA, \xE4\xE0 "
      "\xE2\xFB\xEF\xE5\xE9 \xF7\xE0\xFE.\r\n",
      "The quick brown fox jumps over the lazy dog.\r\n",
      "\t2+2=4, (x^2)/3*5-1 \\ 100%;\xA0\xA8\xEB\xEA\xE0 & Tree!\r\n",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += lines[i * 7 % 3];
  text.resize(size);
  return text;
}

// Copies `bytes` to an offset of `alignment` from a 64-byte boundary.
class TAlignedCopy {
 public:
  TAlignedCopy(std::string_view bytes, std::size_t alignment) : storage_(bytes.size() + 128) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    char* start = storage_.data() + ((64 - address % 64) % 64) + alignment;
    std::copy(bytes.begin(), bytes.end(), start);
    view_ = {start, bytes.size()};
  }
  std::string_view View() const { return view_; }

 private:
  std::vector<char> storage_;
  std::string_view view_;
};

class KernelTest : public testing::TestWithParam<TKernel> {};

INSTANTIATE_TEST_SUITE_P(Supported, KernelTest,
                         testing::ValuesIn(SupportedKernels().begin(), SupportedKernels().end()),
                         [](const testing::TestParamInfo<TKernel>& row) {
                           return std::string(row.param.name);
                         });

// Lengths around every vector width and block edge, at every offset within
// a cache line, so that both the block loop and the scalar tail are covered.
TEST_P(KernelTest, MatchesScalarAtEveryLengthAndAlignment) {
  const TKernel& kernel = GetParam();
  std::vector<std::string> sources = {RandomBytes(300, 1)};
  for (int c = 0; c < kCharClassCount; ++c) {
    sources.push_back(RandomBytesOfClass(static_cast<TCharClass>(c), 300, 2));
  }
  for (const std::string& source : sources) {
    for (std::size_t alignment = 0; alignment < 64; ++alignment) {
      const TAlignedCopy copy(source, alignment);
      for (std::size_t length = 0; length <= source.size(); ++length) {
        const std::string_view text = copy.View().substr(0, length);
        ASSERT_EQ(kernel.Count(text), CountTextScalar(text))
            << "alignment " << alignment << ", length " << length << ", first byte "
            << int(static_cast<unsigned char>(source[0]));
      }
    }
  }
}

// A run of one byte value puts the whole length in that byte's class. The
// runs are longer than a byte lane counter can hold, so a missing flush
// shows as a count that is off by a multiple of 256.
TEST_P(KernelTest, EveryByteValueLandsInItsClass) {
  const TKernel& kernel = GetParam();
  for (int b = 0; b < 256; ++b) {
    const std::string text(255 * 32 * 2 + 45, static_cast<char>(b));
    TCounts expected;
    expected[kCharClassTable[b]] = text.size();
    ASSERT_EQ(kernel.Count(text), expected) << "byte " << b;
  }
}

TEST_P(KernelTest, MegabyteRunsOfOneClass) {
  const TKernel& kernel = GetParam();
  const struct {
    char byte;
    TCharClass cls;
  } rows[] = {
      {'a', TCharClass::Eng},   {'\xFF', TCharClass::Rus}, {' ', TCharClass::Probel},
      {'5', TCharClass::Mathz}, {'!', TCharClass::Znak},
  };
  for (const auto& row : rows) {
    const std::string text((std::size_t{1} << 20) + 7, row.byte);
    TCounts expected;
    expected[row.cls] = text.size();
    EXPECT_EQ(kernel.Count(text), expected) << "byte " << int(static_cast<unsigned char>(row.byte));
  }
}

TEST_P(KernelTest, MatchesScalarOnRandomBytes) {
  const TKernel& kernel = GetParam();
  for (const std::size_t size : {1000u, 65536u, 65536u + 31u, (1u << 20) + 13u, 3u << 20}) {
    const std::string text = RandomBytes(size, static_cast<std::uint32_t>(size));
    EXPECT_EQ(kernel.Count(text), CountTextScalar(text)) << "size " << size;
  }
}

TEST_P(KernelTest, MatchesScalarOnMixedText) {
  const TKernel& kernel = GetParam();
  for (const std::size_t size : {150u, 4096u + 3u, 1u << 20}) {
    const std::string text = MixedText(size);
    EXPECT_EQ(kernel.Count(text), CountTextScalar(text)) << "size " << size;
  }
}

TEST(KernelChoice, ScalarFirstAndNamesUnique) {
  const auto kernels = SupportedKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front().name, "scalar");
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    for (std::size_t j = i + 1; j < kernels.size(); ++j)
      EXPECT_NE(kernels[i].name, kernels[j].name);
  }
#if defined(__x86_64__)
  EXPECT_EQ(kernels[1].name, "sse2");  // the x86-64 baseline
#endif
}

// Also run in processes of their own with RUSENG_KERNEL set to a supported,
// an unknown and (on some machines) an unsupported name.
TEST(KernelChoice, HonoursTheEnvironment) {
  const char* forced = std::getenv("RUSENG_KERNEL");
  const std::string_view name = forced != nullptr ? forced : "";
  // An unknown or unsupported name, or none, gives the fastest kernel.
  std::string_view expected = SupportedKernels().back().name;
#if defined(__x86_64__)
  if (name == "scalar" || name == "sse2") expected = name;
  // AVX2 where this CPU has it; on a machine with AVX-512 it is not the fastest.
  if (name == "avx2" && SupportedKernels().size() > 2) expected = name;
#elif defined(__aarch64__)
  if (name == "scalar" || name == "neon") expected = name;
#else
  if (name == "scalar") expected = name;
#endif
  EXPECT_EQ(ActiveKernel().name, expected);
  const std::string text = MixedText(10000);
  EXPECT_EQ(CountText(text), CountTextScalar(text));
}

}  // namespace
}  // namespace ruseng
