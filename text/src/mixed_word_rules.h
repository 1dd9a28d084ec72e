// What the word finder knows of characters and words: the class of each
// character for the quick pass, the protected and allowed words, and the
// look-alike letters of the two scripts. Shared by the finder, its judge and
// the rules' construction.
#pragma once

#include <unicode/uchar.h>
#include <unicode/uspoof.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ruseng/mixed_words.h"

namespace ruseng {
namespace mixed_words {

// What the quick pass over the input needs to know of a character.
enum : std::uint8_t {
  kLatin = 1,     // a letter of the Latin script
  kCyrillic = 2,  // a letter of the Cyrillic script
  // Word boundaries on both sides (Word_Break Other, CR, LF, Newline,
  // WSegSpace): no word holds it together with letters.
  kBreak = 4,
  // A Latin or Cyrillic letter whose skeleton is made of characters of the
  // protected words' skeletons.
  kLookalike = 8,
  // In the flags of a stretch: it holds a run of letters that are all look-alikes.
  kLookalikeRun = 16,
};
// With protected words, the top three bits of a class hold the length of
// the character's skeleton, kLongSkeleton for 7 and more.
constexpr int kSkeletonShift = 5;
constexpr std::uint8_t kLongSkeleton = 7;
constexpr std::uint8_t kSkeletonBits = kLongSkeleton << kSkeletonShift;

// The class of `c`: kLatin, kCyrillic, kBreak or 0.
std::uint8_t ClassOf(char32_t c);

using TBmpClasses = std::array<std::uint8_t, 0x10000>;
// ClassOf for every character up to U+FFFF, built on first use.
const TBmpClasses& BmpClasses();

// kLatin, kCyrillic or 0 for any character.
inline std::uint8_t ScriptClassOf(char32_t c) {
  return (c < 0x10000 ? BmpClasses()[c] : ClassOf(c)) & (kLatin | kCyrillic);
}

inline bool IsLetter(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

inline void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD7C0 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// The code point at s[i], moving i past it; a lone surrogate stands for itself.
inline char32_t CodePointAt(std::u16string_view s, std::size_t& i) {
  const char32_t c = s[i++];
  if (c >= 0xD800 && c < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000) {
    return 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  }
  return c;
}

struct TSpoofCloser {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// The skeleton of `s` (case-folded first when `fold`); empty when ICU fails.
std::u16string Skeleton(const USpoofChecker* checker, std::u16string_view s, bool fold);

struct TProtectedWord {
  std::u16string word;
  std::uint8_t script;  // kLatin, kCyrillic or 0 (mixed or other)
};

}  // namespace mixed_words

struct TMixedWordRules::TData {
  std::unique_ptr<USpoofChecker, mixed_words::TSpoofCloser> checker;
  std::unordered_multimap<std::u16string, mixed_words::TProtectedWord>
      protected_words;  // by skeleton
  std::size_t max_skeleton = 0;
  std::size_t min_skeleton = 0;
  std::unordered_set<std::string> allowed;
  // The classes with kLookalike and the skeleton lengths, when there are
  // protected words.
  std::unique_ptr<mixed_words::TBmpClasses> classes;
  // The everyday letter of the other script that looks like a letter: Latin
  // for Cyrillic among A-Z, a-z; Cyrillic for Latin among U+0400-U+045F.
  std::unordered_map<char32_t, char32_t> lookalike;
};

}  // namespace ruseng
