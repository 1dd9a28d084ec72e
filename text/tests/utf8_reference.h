// Convert-then-count, the reference that the UTF-8 census must agree with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ruseng/census.h"
#include "ruseng/text_bridge.h"

namespace ruseng {

// Reference decoder written from the table of well-formed UTF-8 byte
// sequences: each maximal ill-formed subsequence becomes one U+FFFD. When
// `offsets` is given, the byte offset of each is appended to it.
inline std::u16string DecodeReference(std::string_view bytes, std::uint64_t& ill_formed,
                                      std::vector<std::uint64_t>* offsets = nullptr) {
  struct TRange {
    unsigned char lo, hi;
  };
  auto second_range = [](unsigned char b0) -> TRange {
    switch (b0) {
      case 0xE0:
        return {0xA0, 0xBF};
      case 0xED:
        return {0x80, 0x9F};
      case 0xF0:
        return {0x90, 0xBF};
      case 0xF4:
        return {0x80, 0x8F};
      default:
        return {0x80, 0xBF};
    }
  };
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    int length = b0 < 0x80                    ? 1
                 : (b0 >= 0xC2 && b0 <= 0xDF) ? 2
                 : (b0 >= 0xE0 && b0 <= 0xEF) ? 3
                 : (b0 >= 0xF0 && b0 <= 0xF4) ? 4
                                              : 0;
    if (length == 0) {
      out += u'\uFFFD';
      ++ill_formed;
      if (offsets) offsets->push_back(i);
      ++i;
      continue;
    }
    int good = 1;
    while (good < length && i + good < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i + good]);
      const TRange range = good == 1 ? second_range(b0) : TRange{0x80, 0xBF};
      if (b < range.lo || b > range.hi) break;
      ++good;
    }
    if (good < length) {
      out += u'\uFFFD';
      ++ill_formed;
      if (offsets) offsets->push_back(i);
    } else {
      // Decoded by hand, so that a leading U+FEFF stays as it is.
      char32_t c = b0 & (0xFF >> (length == 1 ? 1 : length + 1));
      for (int k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      if (c < 0x10000) {
        out += static_cast<char16_t>(c);
      } else {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      }
    }
    i += good;
  }
  return out;
}

struct TConvertedCounts {
  TCounts counts;
  std::uint64_t replaced;
  std::uint64_t ill_formed;
};

inline TConvertedCounts ConvertThenCount(std::string_view utf8) {
  TConvertedCounts expected{};
  const TTextConversion converted = TextFromUnicode(DecodeReference(utf8, expected.ill_formed));
  expected.counts = CountTextScalar(converted.text);
  expected.replaced = converted.replaced;
  return expected;
}

}  // namespace ruseng
