// The JSON string decoder's step with AVX2, for CPUs without the AVX-512
// one. It reads 32 bytes at a time: the plain bytes, the one-letter escapes
// but \\ and the \uXXXX escapes of two UTF-8 bytes (U+0080 to U+07FF,
// Cyrillic among them; text written with ASCII escaping is mostly these)
// are decoded together, each escape's UTF-8 written over its first bytes
// and the rest squeezed out by shuffles from a table. A block ends before
// the first backslash it does not take: an escape that runs past it starts
// the next block, \\ is taken on its own, and any other escape stops the
// step where it starts, for the plain decoder to go on from there; so does
// the end of the string, within 40 bytes. The step is only entered where an
// escape may start and moves by plain bytes and whole escapes, so each
// backslash it meets starts an escape. Only this file is compiled with
// AVX2; the dispatcher calls it after checking the CPU.
#include "json_string_kernels.h"

#if RUSENG_HAVE_JSON_STRING_X86_KERNELS
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace ruseng::json_string {
namespace {

constexpr std::size_t kBlock = 32;
// A block reads 5 bytes past itself: the last digit of an escape at its end.
constexpr std::size_t kRead = kBlock + 8;
// The last places where an escape can start and end in the block.
constexpr std::uint32_t kUnicodeStarts = (std::uint32_t{1} << (kBlock - 5)) - 1;
constexpr std::uint32_t kShortStarts = (std::uint32_t{1} << (kBlock - 1)) - 1;

// For each set of bytes kept of 8, the shuffle that brings them to the front.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kGather = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    unsigned n = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if (kept >> j & 1) table[kept][n++] = static_cast<std::uint8_t>(j);
    }
    for (; n < 8; ++n) table[kept][n] = 0x80;
  }
  return table;
}();
static_assert(kGather[0b1010'0110][0] == 1 && kGather[0b1010'0110][3] == 7 &&
              kGather[0b1010'0110][4] == 0x80);

// Each of 32 places: a vector of its byte, 0xFF where bit j of `bits` is set.
__m256i BytesOf(std::uint32_t bits) {
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(bits)),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                       3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

std::uint32_t BitsOf(__m256i bytes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)); }

__m256i Load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Writes the bytes of the 16-byte `v` that `kept` names, in order, at `out`
// (16 bytes of room); returns how many.
std::size_t Gather(__m128i v, std::uint32_t kept, char* out) {
  const unsigned low = kept & 0xFF, high = kept >> 8 & 0xFF;
  std::uint64_t first, second;
  std::memcpy(&first, kGather[low].data(), 8);
  std::memcpy(&second, kGather[high].data(), 8);
  // The second half's places are 8 on; 0x80 + 8 still has its top bit,
  // which makes a 0.
  const __m128i shuffle = _mm_add_epi8(
      _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first)),
      _mm_set_epi64x(0x0808080808080808LL, 0));
  const __m128i gathered = _mm_shuffle_epi8(v, shuffle);
  const auto n_low = static_cast<std::size_t>(__builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), gathered);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n_low), _mm_unpackhi_epi64(gathered, gathered));
  return n_low + static_cast<std::size_t>(__builtin_popcount(high));
}

}  // namespace

std::size_t DecodeBlocksAvx2(const char* data, std::size_t size, char* out,
                             std::size_t& written) {
  const __m256i backslash = _mm256_set1_epi8('\\'), letter_u = _mm256_set1_epi8('u');
  const __m256i digit_0 = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9),
                lower = _mm256_set1_epi8(0x20), letter_a = _mm256_set1_epi8('a'),
                five = _mm256_set1_epi8(5), seven = _mm256_set1_epi8(7),
                ten = _mm256_set1_epi8(10), low_2 = _mm256_set1_epi8(0x03),
                low_4 = _mm256_set1_epi8(0x0F), bit_3 = _mm256_set1_epi8(0x08),
                zero = _mm256_setzero_si256(), lead_2 = _mm256_set1_epi8(static_cast<char>(0xC0)),
                follow = _mm256_set1_epi8(static_cast<char>(0x80));
  // Where `u` <= `limit` as unsigned bytes.
  const auto at_most = [](__m256i u, __m256i limit) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(u, limit), u);
  };
  // A hex digit's value (low 4 bits) at each place, and where it is one.
  const auto hex = [&](__m256i v, __m256i& is_hex) {
    const __m256i digit = _mm256_sub_epi8(v, digit_0);
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(v, lower), letter_a);
    const __m256i is_digit = at_most(digit, nine);
    is_hex = _mm256_or_si256(is_digit, at_most(letter, five));
    return _mm256_and_si256(_mm256_blendv_epi8(_mm256_add_epi8(letter, ten), digit, is_digit),
                            low_4);
  };

  std::size_t at = 0, o = 0;
  while (at + kRead <= size) {
    const char* const p = data + at;
    const __m256i v = Load(p);
    const std::uint32_t slashes = BitsOf(_mm256_cmpeq_epi8(v, backslash));
    if (slashes == 0) {
      // The decoded text is never longer than what was read, so a store of
      // a whole block stays within the room.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
      o += kBlock;
      at += kBlock;
      continue;
    }
    // What follows each place: the letter of an escape, and its four digits.
    // \u0ABC with A below 8, and A not 0 or B 8 or more: U+0080 to U+07FF.
    const __m256i next = Load(p + 1);
    // A and B, and as the second byte of an escape that starts one place
    // before takes them, its B and C: this place's B' and B.
    const __m256i third = Load(p + 3);
    const __m256i a = _mm256_sub_epi8(third, digit_0);  // a digit, not a letter
    __m256i hex_a, hex_b, hex_c;
    const __m256i b_before = hex(third, hex_a);
    const __m256i b = hex(Load(p + 4), hex_b);
    hex(Load(p + 5), hex_c);
    const __m256i two_bytes = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(next, letter_u),
                         _mm256_cmpeq_epi8(Load(p + 2), digit_0)),
        _mm256_and_si256(_mm256_and_si256(hex_b, hex_c),
                         _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, _mm256_and_si256(b, bit_3)), zero),
                                             at_most(a, seven))));
    const std::uint32_t unicode = slashes & kUnicodeStarts & BitsOf(two_bytes);
    // The backslashes before the first that starts no such escape, nor a
    // one-letter escape but \\ that ends in the block.
    std::uint32_t shorts = 0, others = slashes & ~unicode;
    for (; others != 0; others &= others - 1) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(others));
      const char letter = p[j + 1];
      if (j + 1 >= kBlock || letter == '\\' || kShortEscapes[static_cast<unsigned char>(letter)] == 0) break;
      shorts |= std::uint32_t{1} << j;
    }
    const unsigned stop = others == 0 ? kBlock : static_cast<unsigned>(__builtin_ctz(others));
    if (stop == 0) {
      // \\ here, one at a time; any other escape is the plain decoder's.
      if (p[1] != '\\') break;
      out[o++] = '\\';
      at += 2;
      continue;
    }
    const std::uint32_t before = stop == kBlock ? ~std::uint32_t{0} : (std::uint32_t{1} << stop) - 1;
    const std::uint32_t starts = unicode & before, taken_shorts = shorts;
    // 110AAABB 10BBCCCC at the escape's first two places.
    // (The shifts are of 16 bits: a byte's value must stay below 64, which
    // only the taken places' are unless masked.)
    const __m256i first_byte = _mm256_or_si256(
        _mm256_or_si256(lead_2, _mm256_slli_epi16(_mm256_and_si256(a, low_4), 2)),
        _mm256_and_si256(_mm256_srli_epi16(b, 2), low_2));
    const __m256i second_byte = _mm256_or_si256(
        _mm256_or_si256(follow, _mm256_slli_epi16(_mm256_and_si256(b_before, low_2), 4)), b);
    __m256i r = _mm256_blendv_epi8(v, first_byte, BytesOf(starts));
    r = _mm256_blendv_epi8(r, second_byte, BytesOf(starts << 1));
    if (taken_shorts != 0) {
      __m256i value = zero;
      for (const char letter : {'"', '/', 'b', 'f', 'n', 'r', 't'}) {
        value = _mm256_blendv_epi8(
            value, _mm256_set1_epi8(kShortEscapes[static_cast<unsigned char>(letter)]),
            _mm256_cmpeq_epi8(next, _mm256_set1_epi8(letter)));
      }
      r = _mm256_blendv_epi8(r, value, BytesOf(taken_shorts));
    }
    const std::uint32_t dropped =
        starts << 2 | starts << 3 | starts << 4 | starts << 5 | taken_shorts << 1;
    const std::uint32_t kept = before & ~dropped;
    const std::size_t n = Gather(_mm256_castsi256_si128(r), kept & 0xFFFF, out + o);
    o += n + Gather(_mm256_extracti128_si256(r, 1), kept >> 16, out + o + n);
    at += stop;
  }
  written = o;
  return at;
}

std::size_t FindQuoteOrControlAvx2(const char* data, std::size_t size, bool& escaped) {
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'),
                // A byte below 0x20 is one whose minimum with 0x1F is itself.
                control = _mm256_set1_epi8(0x1F);
  std::uint32_t slashes = 0;
  std::size_t at = 0;
  for (; at + kBlock <= size; at += kBlock) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i stop_bytes = _mm256_or_si256(
        _mm256_cmpeq_epi8(x, quote), _mm256_cmpeq_epi8(_mm256_min_epu8(x, control), x));
    const auto stops = static_cast<std::uint32_t>(_mm256_movemask_epi8(stop_bytes));
    const auto here =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, backslash)));
    if (stops != 0) {
      const unsigned stop = static_cast<unsigned>(__builtin_ctz(stops));
      escaped = escaped || (slashes | (here & ((std::uint32_t{1} << stop) - 1))) != 0;
      return at + stop;
    }
    slashes |= here;
  }
  escaped = escaped || slashes != 0;
  for (; at < size; ++at) {
    const auto byte = static_cast<unsigned char>(data[at]);
    if (byte == '"' || byte < 0x20) return at;
    escaped = escaped || byte == '\\';
  }
  return size;
}

}  // namespace ruseng::json_string

#endif  // RUSENG_HAVE_JSON_STRING_X86_KERNELS
