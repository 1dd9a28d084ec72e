// The loop that counts LF, CR and 0x98 bytes and CR LF pairs, built once for
// any CPU and once each with AVX2 and AVX-512 (breaks_avx2.cpp,
// breaks_avx512.cpp), where the compiler widens its vectors: the vector form
// of TLineBreaks::Count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ruseng::breaks {

// The number of bytes equal to LF, CR and 0x98, and of CR LF pairs that lie
// wholly inside the bytes counted.
struct TBreakCounts {
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  std::uint64_t x98 = 0;
  std::uint64_t cr_lf = 0;
};

#ifdef RUSENG_BREAKS_AVX2
TBreakCounts CountBreaksAvx2(std::string_view bytes);
TBreakCounts CountBreaksAvx512(std::string_view bytes);
#endif

// The counts by the build that follows the census kernel, so that
// RUSENG_KERNEL forces the plain one for both. TLineBreaks::CountFrom makes line breaks of them.
TBreakCounts CountBreaks(std::string_view bytes);

// Inside the anonymous namespace, so that each file that builds it has its own.
namespace {

// Blocks with 8-bit sums, which compilers turn into vector code: 240 is
// below 256 and a multiple of the vector widths.
constexpr std::size_t kBlock = 240;

// CR LF pairs, from the byte at `p` up to but not past `n`.
inline std::uint64_t CountCrLf(const unsigned char* p, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  // A block looks one byte past itself, so it needs a byte after it.
  for (; n - i > kBlock; i += kBlock) {
    unsigned char pairs = 0;
    for (std::size_t k = i; k < i + kBlock; ++k) {
      pairs = static_cast<unsigned char>(pairs + ((p[k] == '\r') & (p[k + 1] == '\n')));
    }
    total += pairs;
  }
  for (; i + 1 < n; ++i) total += p[i] == '\r' && p[i + 1] == '\n';
  return total;
}

// Adds the bytes from p[i] to p[n], which the blocks left, and then the CR LF
// pairs of all n bytes.
inline TBreakCounts CountTail(const unsigned char* p, std::size_t i, std::size_t n,
                              TBreakCounts total) {
  for (; i < n; ++i) {
    total.lf += p[i] == '\n';
    total.cr += p[i] == '\r';
    total.x98 += p[i] == 0x98;
  }
  // Most texts have no CR at all, and then no pass for the pairs.
  if (total.cr > 0) total.cr_lf = CountCrLf(p, n);
  return total;
}

inline TBreakCounts CountBreaksPortable(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  TBreakCounts total;
  std::size_t i = 0;
  for (; n - i >= kBlock; i += kBlock) {
    unsigned char lf = 0, cr = 0, x98 = 0;
    for (std::size_t k = i; k < i + kBlock; ++k) {
      lf = static_cast<unsigned char>(lf + (p[k] == '\n'));
      cr = static_cast<unsigned char>(cr + (p[k] == '\r'));
      x98 = static_cast<unsigned char>(x98 + (p[k] == 0x98));
    }
    total.lf += lf;
    total.cr += cr;
    total.x98 += x98;
  }
  return CountTail(p, i, n, total);
}

}  // namespace
}  // namespace ruseng::breaks
