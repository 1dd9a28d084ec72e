// The JSON string decoder's step over 64-byte vectors with AVX-512 (BW, VBMI
// and VBMI2): the plain bytes, the one-letter escapes and the \uXXXX escapes
// of the basic plane are decoded together, each escape's UTF-8 written over
// its first bytes and the rest squeezed out with one compress. Text written
// with ASCII escaping is mostly such escapes (\u04XX for a Cyrillic letter)
// between spaces and punctuation. The step goes 64 bytes at a time whatever
// the escapes: one that starts near the end of a vector ends in the next,
// which is loaded beside it, and the bytes of its UTF-8 that do not fit are
// carried over. Backslashes in a row, surrogates and bad escapes are left to
// the plain decoder. Only this file is compiled with AVX-512; the dispatcher
// calls it after checking the CPU.
#include "json_string_kernels.h"

#if RUSENG_HAVE_JSON_STRING_X86_KERNELS
#include <immintrin.h>

#include <array>
#include <cstdint>

namespace ruseng::json_string {
namespace {

constexpr std::size_t kVector = 64;

// Each place j of a vector: j.
constexpr std::array<std::uint8_t, kVector> kPlaces = [] {
  std::array<std::uint8_t, kVector> places{};
  for (std::size_t j = 0; j < kVector; ++j) places[j] = static_cast<std::uint8_t>(j);
  return places;
}();

unsigned LowestBit(std::uint64_t bits) {
  return bits == 0 ? 64u : static_cast<unsigned>(__builtin_ctzll(bits));
}

std::uint64_t Below(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

std::uint64_t Bits(__mmask64 mask) { return _cvtmask64_u64(mask); }

__mmask64 Mask(std::uint64_t bits) { return _cvtu64_mask64(bits); }

// The bytes at most `n` from `p`, 0 past them.
__m512i LoadUpTo(const char* p, std::size_t n) {
  return _mm512_maskz_loadu_epi8(Mask(Below(n)), p);
}

// The bytes of `v` at `index`, taken modulo 64. (The two-table permute: GCC
// 12 warns of the undefined vector its one-table form passes on.)
__m512i Moved(__m512i v, __m512i index) { return _mm512_permutex2var_epi8(v, index, v); }

}  // namespace

std::size_t DecodeBlocksAvx512(const char* data, std::size_t size, char* out,
                               std::size_t& written) {
  // The tables by the low 7 bits of a byte.
  const __m512i hex_low = _mm512_loadu_si512(kHexValues.data());
  const __m512i hex_high = _mm512_loadu_si512(kHexValues.data() + 64);
  const __m512i singles_low = _mm512_loadu_si512(kShortEscapes.data());
  const __m512i singles_high = _mm512_loadu_si512(kShortEscapes.data() + 64);
  // At each place j, the place j + k of two vectors side by side (k from 1
  // to 5), or j - k of one (wrapping: the last places land at the first).
  const __m512i places = _mm512_loadu_si512(kPlaces.data());
  const auto offset = [&](int k) {
    return _mm512_and_si512(_mm512_add_epi8(places, _mm512_set1_epi8(static_cast<char>(k))),
                            _mm512_set1_epi8(127));
  };
  const __m512i ahead_1 = offset(1), ahead_2 = offset(2), ahead_3 = offset(3),
                ahead_4 = offset(4), ahead_5 = offset(5), behind_1 = offset(-1),
                behind_2 = offset(-2);
  const __m512i backslash = _mm512_set1_epi8('\\'), letter_u = _mm512_set1_epi8('u');
  const __m512i top_bit = _mm512_set1_epi8(static_cast<char>(0x80)),
                not_digit = _mm512_set1_epi8(static_cast<char>(0xF0)),
                bits_3c = _mm512_set1_epi8(0x3C), bits_3f = _mm512_set1_epi8(0x3F),
                bits_03 = _mm512_set1_epi8(0x03), bits_0f = _mm512_set1_epi8(0x0F),
                bits_f8 = _mm512_set1_epi8(static_cast<char>(0xF8)),
                surrogate = _mm512_set1_epi8(static_cast<char>(0xD8)),
                lead_2 = _mm512_set1_epi8(static_cast<char>(0xC0)),
                lead_3 = _mm512_set1_epi8(static_cast<char>(0xE0)),
                two_bytes_end = _mm512_set1_epi8(0x08);
  // A hex digit's value, or a byte with bits above the low 4 for any other
  // byte (the permute takes the low 7 bits; a byte with the top bit keeps it).
  const auto hex_values = [&](__m512i v) {
    return _mm512_ternarylogic_epi32(_mm512_permutex2var_epi8(hex_low, v, hex_high), v, top_bit,
                                     0xF8);  // a | (b & c)
  };
  const auto shift_left_4 = [](__m512i v) {
    return _mm512_and_si512(_mm512_slli_epi16(v, 4), _mm512_set1_epi8(static_cast<char>(0xF0)));
  };

  std::size_t at = 0, o = 0;
  // What the last vector's last escape left in this one: its bytes at the
  // start of this vector, and the UTF-8 bytes put in their place.
  std::size_t carried = 0;
  std::uint64_t pending_places = 0;
  __m512i pending = _mm512_setzero_si512();
  __m512i x = LoadUpTo(data, size);
  while (at < size) {
    const std::size_t left = size - at;
    const std::size_t block = left < kVector ? left : kVector;
    // Bytes past the string are loaded as 0: no backslash, no hex digit.
    const __m512i y = left >= 2 * kVector ? _mm512_loadu_si512(data + at + kVector)
                      : left > kVector    ? LoadUpTo(data + at + kVector, left - kVector)
                                          : _mm512_setzero_si512();
    const std::uint64_t slashes = Bits(_mm512_cmpeq_epi8_mask(x, backslash));
    if ((slashes | carried) == 0) {
      _mm512_storeu_si512(out + o, x);
      o += block;
      at += block;
      x = y;
      continue;
    }
    // What follows a backslash says which escape it starts.
    const __m512i next = _mm512_permutex2var_epi8(x, ahead_1, y);
    const std::uint64_t unicode = slashes & Bits(_mm512_cmpeq_epi8_mask(next, letter_u));
    // The one-letter escapes but \\, whose second backslash may or may not
    // start an escape: the plain decoder reads backslashes in a row.
    const __m512i single = _mm512_permutex2var_epi8(singles_low, next, singles_high);
    const std::uint64_t singles = slashes & Bits(_mm512_test_epi8_mask(single, single)) &
                                  ~Bits(_mm512_movepi8_mask(next)) &
                                  ~Bits(_mm512_cmpeq_epi8_mask(next, backslash));
    const std::uint64_t others = slashes & ~unicode & ~singles;
    std::size_t stop = LowestBit(others);  // a place for the plain decoder
    std::uint64_t starts = unicode & Below(stop), shorts = singles & Below(stop);

    __m512i r = _mm512_mask_mov_epi8(x, Mask(pending_places), pending);
    r = _mm512_mask_mov_epi8(r, Mask(shorts), single);
    std::uint64_t dropped = (Below(carried) & ~pending_places) | shorts << 1;
    std::size_t next_carried = shorts >> 63;
    std::uint64_t next_pending_places = 0;
    __m512i next_pending = _mm512_setzero_si512();
    if (starts != 0) {
      // The four digits of the escape at j, in the two vectors side by side.
      const __m512i values_x = hex_values(x), values_y = hex_values(y);
      const __m512i d2 = _mm512_permutex2var_epi8(values_x, ahead_2, values_y),
                    d3 = _mm512_permutex2var_epi8(values_x, ahead_3, values_y),
                    d4 = _mm512_permutex2var_epi8(values_x, ahead_4, values_y),
                    d5 = _mm512_permutex2var_epi8(values_x, ahead_5, values_y);
      const __m512i high = _mm512_or_si512(shift_left_4(d2), d3),
                    low = _mm512_or_si512(shift_left_4(d4), d5);
      const __m512i any_digit = _mm512_ternarylogic_epi32(d2, d3, _mm512_or_si512(d4, d5), 0xFE);
      const std::uint64_t bad = starts & (Bits(_mm512_test_epi8_mask(any_digit, not_digit)) |
                                          Bits(_mm512_cmpeq_epi8_mask(
                                              _mm512_and_si512(high, bits_f8), surrogate)));
      if (bad != 0) {
        // The bytes before the first escape; the plain decoder reads it.
        stop = LowestBit(starts | shorts);
        starts = 0;
      } else {
        const std::uint64_t one = starts & Bits(_mm512_testn_epi8_mask(high, high)) &
                                  Bits(_mm512_cmplt_epu8_mask(low, top_bit));
        const std::uint64_t three = starts & Bits(_mm512_cmpge_epu8_mask(high, two_bytes_end));
        const std::uint64_t two = starts & ~one & ~three;
        // Bits 6 to 11 of the code point, as the second byte of three or
        // (below U+0800) the first of two takes them, and the last byte.
        const __m512i middle =
            _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(high, 2), bits_3c),
                            _mm512_and_si512(_mm512_srli_epi16(low, 6), bits_03));
        const __m512i last = _mm512_or_si512(_mm512_and_si512(low, bits_3f), top_bit);
        // The first byte at j, the second and the third (of the escape at
        // j - 1 and j - 2).
        r = _mm512_mask_mov_epi8(r, Mask(one), low);
        r = _mm512_mask_mov_epi8(r, Mask(two), _mm512_or_si512(middle, lead_2));
        r = _mm512_mask_mov_epi8(
            r, Mask(three),
            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(high, 4), bits_0f), lead_3));
        const __m512i second = Moved(
            _mm512_mask_mov_epi8(_mm512_or_si512(middle, top_bit), Mask(two), last), behind_1);
        const __m512i third = Moved(last, behind_2);
        r = _mm512_mask_mov_epi8(r, Mask((two | three) << 1), second);
        r = _mm512_mask_mov_epi8(r, Mask(three << 2), third);
        dropped |= (starts << 1 | starts << 2 | starts << 3 | starts << 4 | starts << 5) &
                   ~((two | three) << 1 | three << 2);
        // An escape that starts in the last 5 places ends in the next vector;
        // the bytes of its UTF-8 past this one go at the start of the next
        // (where `second` and `third` have wrapped them).
        const std::uint64_t top = starts >> 59;
        if (top != 0) {
          next_carried = static_cast<std::size_t>(63 - __builtin_clzll(top)) + 1;
          next_pending_places = (two | three) >> 63 | (three >> 62 & 1) | (three >> 63) << 1;
          next_pending = _mm512_mask_mov_epi8(third, Mask((two | three) >> 63), second);
        }
      }
    }
    if (stop < block) {
      const std::uint64_t keep = Below(stop) & ~dropped;
      _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(Mask(keep), r));
      o += static_cast<std::size_t>(__builtin_popcountll(keep));
      at += stop;
      break;
    }
    // A branch, not a choice of values: the next loads do not wait for this
    // vector's masks.
    const std::uint64_t keep = Below(block) & ~dropped;
    _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(Mask(keep), r));
    o += static_cast<std::size_t>(__builtin_popcountll(keep));
    at += block;
    carried = next_carried;
    pending_places = next_pending_places;
    pending = next_pending;
    x = y;
  }
  written = o;
  return at;
}

std::size_t FindQuoteOrControlAvx512(const char* data, std::size_t size, bool& escaped) {
  const __m512i quote = _mm512_set1_epi8('"'), backslash = _mm512_set1_epi8('\\'),
                space = _mm512_set1_epi8(0x20);
  std::uint64_t slashes = 0;
  for (std::size_t at = 0; at < size; at += kVector) {
    const std::size_t left = size - at;
    const __m512i x = left >= kVector ? _mm512_loadu_si512(data + at) : LoadUpTo(data + at, left);
    // The bytes past the end are loaded as 0, below a space: not stops.
    const std::uint64_t stops = (Bits(_mm512_cmpeq_epi8_mask(x, quote)) |
                                 Bits(_mm512_cmplt_epu8_mask(x, space))) &
                                Below(left);
    const std::uint64_t here = Bits(_mm512_cmpeq_epi8_mask(x, backslash));
    if (stops != 0) {
      const unsigned stop = LowestBit(stops);
      escaped = escaped || (slashes | (here & Below(stop))) != 0;
      return at + stop;
    }
    slashes |= here;
  }
  escaped = escaped || slashes != 0;
  return size;
}

}  // namespace ruseng::json_string

#endif  // RUSENG_HAVE_JSON_STRING_X86_KERNELS
