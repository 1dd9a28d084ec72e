#include "ruseng/mixed_words.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ruseng/iconv_decoder.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8.h"

namespace ruseng {
namespace {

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

std::uint8_t ClassOf(char32_t c) {
  const auto wb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK);
  if (wb == U_WB_OTHER || wb == U_WB_CR || wb == U_WB_LF || wb == U_WB_NEWLINE ||
      wb == U_WB_WSEGSPACE) {
    return kBreak;
  }
  // Letters that join as letters do (ALetter): a stretch of them alone is one word.
  if (wb != U_WB_ALETTER || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) == 0) return 0;
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
  if (script == USCRIPT_LATIN) return kLatin;
  if (script == USCRIPT_CYRILLIC) return kCyrillic;
  return 0;
}

using TBmpClasses = std::array<std::uint8_t, 0x10000>;

const TBmpClasses& BmpClasses() {
  static const auto* const table = [] {
    auto* t = new TBmpClasses;
    for (char32_t c = 0; c < 0x10000; ++c) (*t)[c] = ClassOf(c);
    return t;
  }();
  return *table;
}

bool IsLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD7C0 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

char32_t CodePointAt(std::u16string_view s, std::size_t& i) {
  const char32_t c = s[i++];
  if (c >= 0xD800 && c < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000) {
    return 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  }
  return c;
}

std::u16string Utf16Of(std::string_view utf8) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    const TUtf8Step step = DecodeUtf8Sequence(p + i, utf8.size() - i);
    const bool bad = step.length == 0 || step.ill_formed;
    i += step.length == 0 ? utf8.size() - i : step.length;
    AppendUtf16(bad ? 0xFFFD : step.code_point, out);
  }
  return out;
}

// UTF-8 of `s`, at most TMixedWord::kMaxWordLength characters; `cut` tells
// whether it was longer.
std::string Utf8Of(std::u16string_view s, bool* cut = nullptr) {
  std::string out;
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < s.size() && characters < TMixedWord::kMaxWordLength) {
    AppendUtf8(CodePointAt(s, i), out);
    ++characters;
  }
  if (cut) *cut = i < s.size();
  return out;
}

// How many bytes of [from, to) are `byte`.
std::uint64_t CountByte(const char* from, const char* to, char byte) {
  std::uint64_t count = 0;
#if defined(__SSE2__)
  // Byte counters in the lanes, summed before they can overflow.
  const __m128i want = _mm_set1_epi8(byte);
  while (to - from >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int k = 0; k < 255 && to - from >= 16; ++k, from += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, want));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; from < to; ++from) count += *from == byte;
  return count;
}

struct TSpoofCloser {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// The skeleton of `s` (case-folded first when `fold`).
std::u16string Skeleton(const USpoofChecker* checker, std::u16string_view s, bool fold) {
  std::u16string source(s);
  UErrorCode error = U_ZERO_ERROR;
  if (fold) {
    std::u16string folded(s.size() * 3 + 1, u'\0');
    const int32_t n =
        u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source.data(),
                      static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &error);
    if (U_FAILURE(error)) return {};
    folded.resize(static_cast<std::size_t>(n));
    source = std::move(folded);
  }
  std::u16string out(source.size() * 4 + 4, u'\0');
  int32_t n = uspoof_getSkeleton(checker, 0, source.data(), static_cast<int32_t>(source.size()),
                                 out.data(), static_cast<int32_t>(out.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    error = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n));
    n = uspoof_getSkeleton(checker, 0, source.data(), static_cast<int32_t>(source.size()),
                           out.data(), n, &error);
  }
  if (U_FAILURE(error)) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The script of a word's letters: kLatin or kCyrillic when all are of that
// one, else 0.
std::uint8_t ScriptOf(std::u16string_view word) {
  std::uint8_t scripts = 0;
  bool other = false;
  for (std::size_t i = 0; i < word.size();) {
    const char32_t c = CodePointAt(word, i);
    const std::uint8_t cls = c < 0x10000 ? BmpClasses()[c] : ClassOf(c);
    scripts |= cls & (kLatin | kCyrillic);
    if ((cls & (kLatin | kCyrillic)) == 0 && IsLetter(c)) other = true;
  }
  return other || (scripts != kLatin && scripts != kCyrillic) ? 0 : scripts;
}

struct TProtectedWord {
  std::u16string word;
  std::uint8_t script;  // kLatin, kCyrillic or 0 (mixed or other)
};

}  // namespace

struct TMixedWordRules::TData {
  std::unique_ptr<USpoofChecker, TSpoofCloser> checker;
  std::unordered_multimap<std::u16string, TProtectedWord> protected_words;  // by skeleton
  std::size_t max_skeleton = 0;
  std::size_t min_skeleton = 0;
  std::unordered_set<std::string> allowed;
  // The classes with kLookalike, when there are protected words.
  std::unique_ptr<TBmpClasses> classes;
  // The everyday letter of the other script that looks like a letter: Latin
  // for Cyrillic among A-Z, a-z; Cyrillic for Latin among U+0400-U+045F.
  std::unordered_map<char32_t, char32_t> lookalike;
};

TMixedWordRules::TMixedWordRules(std::unique_ptr<TData> data) : data_(std::move(data)) {}
TMixedWordRules::~TMixedWordRules() = default;

std::shared_ptr<const TMixedWordRules> TMixedWordRules::Make(
    const std::vector<std::string>& protected_words, const std::vector<std::string>& allowed_words) {
  auto data = std::make_unique<TData>();
  UErrorCode error = U_ZERO_ERROR;
  data->checker.reset(uspoof_open(&error));
  if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
  const USpoofChecker* checker = data->checker.get();
  const TBmpClasses& classes = BmpClasses();

  // Look-alikes: letters of the two scripts with one and the same skeleton.
  std::unordered_map<std::u16string, char32_t> latin, cyrillic;
  for (char32_t c = 0; c < 0x10000; ++c) {
    const bool is_latin = c < 0x80 && (classes[c] & kLatin);
    const bool is_cyrillic = c >= 0x400 && c < 0x460 && (classes[c] & kCyrillic);
    if (!is_latin && !is_cyrillic) continue;
    std::u16string one;
    AppendUtf16(c, one);
    (is_latin ? latin : cyrillic).emplace(Skeleton(checker, one, false), c);
  }
  for (char32_t c = 0; c < 0x10000; ++c) {
    if ((classes[c] & (kLatin | kCyrillic)) == 0) continue;
    std::u16string one;
    AppendUtf16(c, one);
    const auto& other = classes[c] & kLatin ? cyrillic : latin;
    if (const auto it = other.find(Skeleton(checker, one, false)); it != other.end()) {
      data->lookalike.emplace(c, it->second);
    }
  }

  std::unordered_set<char16_t> used;  // in the skeletons of the protected words
  for (const std::string& word : protected_words) {
    const std::u16string utf16 = Utf16Of(word);
    std::u16string skeleton = Skeleton(checker, utf16, true);
    if (skeleton.empty()) continue;
    used.insert(skeleton.begin(), skeleton.end());
    data->max_skeleton = std::max(data->max_skeleton, skeleton.size());
    data->min_skeleton = data->min_skeleton == 0 ? skeleton.size()
                                                 : std::min(data->min_skeleton, skeleton.size());
    data->protected_words.emplace(std::move(skeleton), TProtectedWord{utf16, ScriptOf(utf16)});
  }
  if (!data->protected_words.empty()) {
    data->classes = std::make_unique<TBmpClasses>(classes);
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (classes[c] & kBreak) continue;
      std::u16string one;
      AppendUtf16(c, one);
      const std::u16string skeleton = Skeleton(checker, one, true);
      const auto length = static_cast<std::uint8_t>(
          std::min<std::size_t>(skeleton.empty() ? kLongSkeleton : skeleton.size(), kLongSkeleton));
      (*data->classes)[c] |= static_cast<std::uint8_t>(length << kSkeletonShift);
      if ((classes[c] & (kLatin | kCyrillic)) == 0) continue;
      if (std::all_of(skeleton.begin(), skeleton.end(), [&](char16_t u) { return used.contains(u); })) {
        (*data->classes)[c] |= kLookalike;
      }
    }
  }
  data->allowed.insert(allowed_words.begin(), allowed_words.end());
  return std::shared_ptr<const TMixedWordRules>(new TMixedWordRules(std::move(data)));
}

std::string_view NameOf(TMixedWordKind kind) {
  return kind == TMixedWordKind::Mixed ? "mixed" : "whole-script";
}

std::vector<std::string> WordsOfList(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) words.emplace_back(line);
  }
  return words;
}

class TMixedWordFinder::TImpl {
 public:
  TImpl(const TEncoding& encoding, std::shared_ptr<const TMixedWordRules> rules,
        std::function<void(const TMixedWord&)> on_word)
      : rules_(std::move(rules)), on_word_(std::move(on_word)) {
    const TMixedWordRules::TData& data = rules_->Data();
    protect_ = !data.protected_words.empty();
    classes_ = protect_ ? data.classes.get() : &BmpClasses();
    switch (encoding.kind) {
      case TEncodingKind::Utf8:
        break;
      case TEncodingKind::AsIs:
      case TEncodingKind::Windows1251:
        single_byte_ = true;
        for (int b = 0; b < 256; ++b) {
          code_points_[b] = CodePointFromWindows1251(static_cast<std::uint8_t>(b));
        }
        break;
      case TEncodingKind::Iconv:
        if (encoding.single_byte) {
          single_byte_ = true;
          code_points_ = *encoding.single_byte;
        } else {
          decoder_ = TIconvDecoder::Open(encoding);
          offsets_known_ = false;
        }
        break;
    }
    drop_byte_order_mark_ = !single_byte_;
    if (single_byte_) {
      for (int b = 255; b >= 0; --b) {
        if (code_points_[b] == U'\r') cr_ = static_cast<char>(b);
        if (code_points_[b] == U'\n') lf_ = static_cast<char>(b);
      }
    }
    for (int b = 0; b < 256; ++b) {
      const char32_t c = single_byte_ ? code_points_[b] : static_cast<char32_t>(b);
      byte_classes_[b] = c < 0x10000 ? (*classes_)[c] : ClassOf(c);
    }
    UErrorCode error = U_ZERO_ERROR;
    words_ = ubrk_open(UBRK_WORD, "", nullptr, 0, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
  }
  ~TImpl() { ubrk_close(words_); }

  void Add(std::string_view bytes) {
    if (decoder_) {
      decoded_.clear();
      decoder_->Decode(bytes, decoded_);
      Feed(decoded_);
    } else {
      Feed(bytes);
    }
  }

  void Finish() {
    if (decoder_) {
      decoded_.clear();
      decoder_->Finish(decoded_);
      Feed(decoded_);
    }
    if (!carry_.empty()) Scan(carry_, carry_start_, true);
    carry_.clear();
  }

  TMixedWordCounts counts;

 private:
  // A stretch longer than this with no ASCII word boundary in it is looked
  // at in slices, so memory stays bounded; a word longer than a slice may be
  // seen as two.
  static constexpr std::size_t kMaxCarry = std::size_t{1} << 20;

  // Hands the input on to Scan in buffers that end at an ASCII word
  // boundary, so no word is cut; the stretch after the last one waits for
  // the next bytes.
  void Feed(std::string_view bytes) {
    std::uint64_t start = fed_;
    fed_ += bytes.size();
    if (!carry_.empty()) {
      std::size_t k = 0;
      while (k < bytes.size() && !(static_cast<unsigned char>(bytes[k]) < 0x80 &&
                                   (byte_classes_[static_cast<unsigned char>(bytes[k])] & kBreak))) {
        ++k;
      }
      if (k == bytes.size()) {
        carry_.append(bytes);
        if (carry_.size() >= kMaxCarry) Slice();
        return;
      }
      carry_.append(bytes.substr(0, k + 1));
      const std::string buffer = std::move(carry_);
      carry_.clear();
      Scan(buffer, carry_start_, false);  // leaves nothing open
      bytes.remove_prefix(k + 1);
      start += k + 1;
    }
    const std::size_t open = Scan(bytes, start, false);
    carry_.assign(bytes.substr(open));
    carry_start_ = start + open;
  }

  void Slice() {
    std::size_t cut = carry_.size();
    if (!single_byte_) {
      while (cut > 0 && (static_cast<unsigned char>(carry_[cut - 1]) & 0xC0) == 0x80) --cut;
      if (cut > 0) --cut;  // the lead byte of the last sequence stays too
      if (cut == 0) cut = carry_.size();
    }
    Scan(std::string_view(carry_).substr(0, cut), carry_start_, true);
    carry_.erase(0, cut);
    carry_start_ += cut;
  }

  // Looks at the characters of `buffer` (which starts at `start` in the
  // stream) and at each stretch between word boundaries that may hold a
  // finding. Returns where the stretch still open at the end starts; with
  // `final`, there is none.
  std::size_t Scan(std::string_view buffer, std::uint64_t start, bool final) {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
    const std::size_t n = buffer.size();
    base_ = start;
    buffer_ = buffer;
    std::size_t i = 0;
    if (start == 0 && drop_byte_order_mark_ && n >= 3 && p[0] == 0xEF && p[1] == 0xBB &&
        p[2] == 0xBF) {
      i = 3;
      line_start_ = lines_at_ = span_start_ = column_at_ = 3;
    }
    if (single_byte_) {
      for (; i < n; ++i) Step(1, byte_classes_[p[i]], i);
    } else {
      i = ScanUtf8(p, i, n, final);
    }
    if (final) {
      EndSpan(start + n);
      span_start_ = start + n;
    }
    const std::size_t open = static_cast<std::size_t>(span_start_ - start);
    AdvanceLines(span_start_);
    AdvanceColumn(span_start_);
    return open;
  }

  std::size_t ScanUtf8(const unsigned char* p, std::size_t i, std::size_t n, bool final) {
#if defined(__SSE2__)
    if (!protect_) {
      // A block reads one byte past its end.
      while (i + 65 <= n) {
        if (!(flags_ & kLatin)) {
          const std::size_t rare = RareBlock(p, i, n);
          if (rare != i) {
            // No Latin letter before, none in between: nothing can mix yet.
            // Whether the stretch left open holds a Cyrillic letter is found
            // when it matters.
            cyrillic_unknown_ = true;
            span_known_ = false;
            i = rare;
            while (i < n && (p[i] & 0xC0) == 0x80) ++i;
            continue;
          }
        }
        if (QuickBlock(p + i)) {
          i += 64;
          // Continuation bytes are nothing to the quick pass.
          while (i < n && (p[i] & 0xC0) == 0x80) ++i;
        } else {
          i = ScanUtf8Characters(p, i, i + 64, n, final);
        }
      }
    }
#endif
    return ScanUtf8Characters(p, i, n, n, final);
  }

  // Character by character from `i` until `until` or past it to the end of
  // the character there; stops at a sequence cut off by the buffer's end
  // unless `final`.
  std::size_t ScanUtf8Characters(const unsigned char* p, std::size_t i, std::size_t until,
                                 std::size_t n, bool final) {
    if (cyrillic_unknown_) {
      cyrillic_unknown_ = false;
      flags_ = CyrillicBefore(p + i) ? kCyrillic : 0;
    }
    if (!span_known_) {
      // After the quick pass: the stretch starts after the last space or
      // control character, a word boundary, or where it was last known.
      std::size_t k = i;
      const auto known = static_cast<std::size_t>(span_start_ - base_);
      while (k > known && p[k - 1] > 0x20) --k;
      span_start_ = base_ + k;
      span_known_ = true;
    }
    while (i < until) {
      const unsigned char b = p[i];
      if (b < 0x80) {
        Step(1, byte_classes_[b], i);
        ++i;
        continue;
      }
      const TUtf8Step step = DecodeUtf8Sequence(p + i, n - i);
      if (step.length == 0 && !final) return n;  // the open stretch holds it
      // An ill-formed sequence is nothing to the quick pass, as for the
      // block test; the exact pass sees U+FFFD.
      if (step.length == 0 || step.ill_formed) {
        Step(0, kSkeletonBits, i);
        i += step.length == 0 ? n - i : step.length;
        continue;
      }
      const char32_t c = step.code_point;
      // Letters beyond U+FFFF count as look-alikes with long skeletons: they are rare.
      Step(step.length,
           c < 0x10000 ? (*classes_)[c]
                       : static_cast<std::uint8_t>(ClassOf(c) | kLookalike | kSkeletonBits),
           i);
      i += step.length;
    }
    return i;
  }

  // One character at buffer index i.
  void Step(std::size_t length, std::uint8_t cls, std::size_t i) {
    if (cls & kBreak) {
      EndSpan(base_ + i);
      span_start_ = base_ + i + length;
      return;
    }
    const std::uint8_t letter = cls & (kLatin | kCyrillic);
    flags_ |= letter;
    if (protect_) {
      const auto skeleton = static_cast<std::uint8_t>(cls >> kSkeletonShift);
      span_skeleton_ += skeleton == kLongSkeleton ? 255 : skeleton;
      if (letter) {
        run_lookalike_ = (in_run_ ? run_lookalike_ : true) && (cls & kLookalike);
        in_run_ = true;
      } else {
        EndRun();
      }
    }
  }

  void EndRun() {
    if (in_run_ && run_lookalike_) flags_ |= kLookalikeRun;
    in_run_ = false;
  }

#if defined(__SSE2__)
  // Whether the stretch that runs up to p, back to the last space or control
  // character, holds a Cyrillic letter.
  bool CyrillicBefore(const unsigned char* p) const {
    const auto* start = reinterpret_cast<const unsigned char*>(buffer_.data());
    for (const unsigned char* q = p; q > start && q[-1] > 0x20; --q) {
      if (q[-1] >= 0xD0 && q[-1] <= 0xD4) return true;
    }
    return false;
  }

  // Latin letters, and lead bytes other than those of U+0400-U+052F.
  static __m128i RareBytes(__m128i v) {
    const __m128i low = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i latin = _mm_and_si128(_mm_cmpgt_epi8(low, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(low, _mm_set1_epi8('z' + 1)));
    return _mm_or_si128(latin, _mm_andnot_si128(CyrillicLeads(v), Leads(v)));
  }
  // Lead bytes 0xD0-0xD4: U+0400-U+052F.
  static __m128i CyrillicLeads(__m128i v) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-49)),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(-43)));
  }
  // Bytes 0xC0-0xFF.
  static __m128i Leads(__m128i v) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65)),
                         _mm_cmplt_epi8(v, _mm_setzero_si128()));
  }

  // The first block of 64 bytes from buffer index i on (i + 65 <= n) that
  // holds a rare byte; i itself when it does, else where the blocks end.
  static std::size_t RareBlock(const unsigned char* p, std::size_t i, std::size_t n) {
    for (; i + 65 <= n; i += 64) {
      __m128i rare = RareBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
      for (int k = 1; k < 4; ++k) {
        rare = _mm_or_si128(
            rare, RareBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k))));
      }
      if (_mm_movemask_epi8(rare)) return i;
    }
    return i;
  }

  // The 64 bytes at p (and the byte after them) when the quick pass can
  // take them whole: no letter but ASCII ones and those of U+0400-U+052F,
  // and no stretch between spaces that holds both scripts. Then updates the
  // flags and returns true. Stretches are cut at spaces and control
  // characters alone, which are word boundaries; the exact stretch may be
  // shorter: that only ever sends more to the character pass and Examine.
  // The start of the stretch is left to be found when the character pass
  // takes over.
  bool QuickBlock(const unsigned char* p) {
    // A stretch already known to mix ends in the character pass.
    if ((flags_ & (kLatin | kCyrillic)) == (kLatin | kCyrillic)) return false;
    if (cyrillic_unknown_) {
      cyrillic_unknown_ = false;
      flags_ = CyrillicBefore(p) ? kCyrillic : 0;
    }
    span_known_ = false;
    if (!(flags_ & kCyrillic)) {
      // No Cyrillic letter before and only ASCII here: nothing can mix
      // yet; a Latin letter may be left open.
      __m128i leads = _mm_setzero_si128();
      for (int k = 0; k < 4; ++k) {
        leads = _mm_or_si128(leads, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)));
      }
      if (_mm_movemask_epi8(leads) == 0) {
        flags_ = kLatin;
        return true;
      }
    }
    std::uint64_t latin = 0, cyrillic = 0, other = 0, spaces = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      const __m128i low = _mm_or_si128(v, _mm_set1_epi8(0x20));
      const __m128i is_latin = _mm_and_si128(_mm_cmpgt_epi8(low, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(low, _mm_set1_epi8('z' + 1)));
      const __m128i is_cyrillic = CyrillicLeads(v);
      // Signs that are no letter of any script: U+0080-U+00BF but for
      // U+00AA and U+00BA (C2 xx: the no-break space, « », ...), and
      // U+2000-U+203F (E2 80 xx: dashes, quotes, ...).
      const __m128i c2 = _mm_andnot_si128(
          _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0xAA))),
                       _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0xBA)))),
          _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))));
      const __m128i e2 = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))),
                                       _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x80))));
      const __m128i is_other =
          _mm_andnot_si128(_mm_or_si128(is_cyrillic, _mm_or_si128(c2, e2)), Leads(v));
      const __m128i is_space = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-1)),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8(0x21)));
      const auto bits = [&](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)))
               << (16 * k);
      };
      latin |= bits(is_latin);
      cyrillic |= bits(is_cyrillic);
      other |= bits(is_other);
      spaces |= bits(is_space);
    }
    if (other) return false;
    // Each letter's script spread forward to the end of its stretch: adding
    // a seed to a run of ones carries through it.
    const std::uint64_t within = ~spaces;
    const auto spread = [&](std::uint64_t seeds) {
      seeds &= within;
      return (((within + seeds) ^ within) | seeds) & within;
    };
    const std::uint64_t latin_from = spread(latin | (flags_ & kLatin ? 1 : 0));
    const std::uint64_t cyrillic_from = spread(cyrillic | (flags_ & kCyrillic ? 1 : 0));
    if ((latin_from & cyrillic) | (cyrillic_from & latin)) return false;
    flags_ = static_cast<std::uint8_t>(((latin_from >> 63) ? kLatin : 0) |
                                       ((cyrillic_from >> 63) ? kCyrillic : 0));
    return true;
  }
#endif

  // Characters in the buffer from index `from` to `to`, both at the start of one.
  std::uint64_t CharactersBetween(std::size_t from, std::size_t to) const {
    if (single_byte_) return to - from;
    std::uint64_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data());
    for (std::size_t i = from; i < to; ++count) {
      const TUtf8Step step = DecodeUtf8Sequence(p + i, to - i);
      i += step.length == 0 ? to - i : step.length;
    }
    return count;
  }

  // Moves the line count to `at` in the stream (in the buffer).
  void AdvanceLines(std::uint64_t at) {
    if (at <= lines_at_) return;
    const char* from = buffer_.data() + (lines_at_ - base_);
    const char* to = buffer_.data() + (at - base_);
    const std::uint64_t lf = CountByte(from, to, lf_);
    const std::uint64_t cr = CountByte(from, to, cr_);
    std::uint64_t pairs = after_cr_ && *from == lf_ ? 1 : 0;
    if (cr > 0) {
      for (const char* q = from; q + 1 < to; ++q) pairs += q[0] == cr_ && q[1] == lf_;
    }
    if (cr + lf > 0) {
      line_ += cr + lf - pairs;
      const char* q = to;
      while (q[-1] != cr_ && q[-1] != lf_) --q;
      line_start_ = base_ + static_cast<std::uint64_t>(q - buffer_.data());
    }
    after_cr_ = to[-1] == cr_;
    lines_at_ = at;
  }

  // Moves the column count to `at` in the stream (in the buffer).
  void AdvanceColumn(std::uint64_t at) {
    if (column_at_ < line_start_) {
      column_at_ = line_start_;
      column_ = 0;
    }
    if (at <= column_at_) return;
    column_ += CharactersBetween(static_cast<std::size_t>(column_at_ - base_),
                                 static_cast<std::size_t>(at - base_));
    column_at_ = at;
  }

  // Ends the stretch that runs up to `end` in the stream.
  void EndSpan(std::uint64_t end) {
    if (protect_) EndRun();
    const std::uint8_t flags = flags_;
    flags_ = 0;
    // No word of the stretch has a longer skeleton than all its characters.
    const bool long_enough = span_skeleton_ >= rules_->Data().min_skeleton;
    span_skeleton_ = 0;
    if (end <= span_start_) return;
    const bool mixed = (flags & (kLatin | kCyrillic)) == (kLatin | kCyrillic);
    if (mixed || ((flags & kLookalikeRun) && long_enough)) {
      Examine(buffer_.substr(static_cast<std::size_t>(span_start_ - base_),
                             static_cast<std::size_t>(end - span_start_)));
    }
  }

  // The exact pass over one stretch: its words by Unicode's rules, each
  // checked for both kinds.
  void Examine(std::string_view span) {
    text_.clear();
    unit_bytes_.clear();
    unit_characters_.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(span.data());
    std::size_t characters = 0;
    bool letters_only = true;
    for (std::size_t i = 0; i < span.size(); ++characters) {
      char32_t c;
      const std::size_t at = i;
      if (single_byte_) {
        c = code_points_[p[i++]];
      } else {
        const TUtf8Step step = DecodeUtf8Sequence(p + i, span.size() - i);
        const bool bad = step.length == 0 || step.ill_formed;
        i += step.length == 0 ? span.size() - i : step.length;
        c = bad ? 0xFFFD : step.code_point;
      }
      if (((c < 0x10000 ? BmpClasses()[c] : ClassOf(c)) & (kLatin | kCyrillic)) == 0) {
        letters_only = false;
      }
      const std::size_t units = text_.size();
      AppendUtf16(c, text_);
      for (std::size_t u = units; u < text_.size(); ++u) {
        unit_bytes_.push_back(at);
        unit_characters_.push_back(characters);
      }
    }
    unit_bytes_.push_back(span.size());
    unit_characters_.push_back(characters);

    const std::uint64_t span_start = span_start_;
    AdvanceLines(span_start);
    AdvanceColumn(span_start);
    const std::uint64_t column = column_ + 1;
    if (letters_only) {
      // One word; no need for the word rules.
      Report(Judge(text_), span_start, column, 0);
      return;
    }
    UErrorCode error = U_ZERO_ERROR;
    ubrk_setText(words_, text_.data(), static_cast<int32_t>(text_.size()), &error);
    if (U_FAILURE(error)) return;
    int32_t from = ubrk_first(words_);
    for (int32_t to = ubrk_next(words_); to != UBRK_DONE; from = to, to = ubrk_next(words_)) {
      if (ubrk_getRuleStatus(words_) < UBRK_WORD_NONE_LIMIT) continue;  // spaces, signs
      const auto a = static_cast<std::size_t>(from), b = static_cast<std::size_t>(to);
      Report(Judge(std::u16string_view(text_).substr(a, b - a)), span_start, column, a);
    }
  }

  // Hands on a finding of the stretch at `span_start` (column `column`)
  // whose word starts at UTF-16 unit `unit`.
  void Report(std::optional<TMixedWord> found, std::uint64_t span_start, std::uint64_t column,
              std::size_t unit) {
    if (!found) return;
    found->line = line_;
    found->column = column + unit_characters_[unit];
    if (offsets_known_) {
      found->offset = span_start + unit_bytes_[unit];
      found->byte_column = *found->offset - line_start_ + 1;
    }
    ++counts[found->kind];
    on_word_(*found);
  }

  // A finding for one word, if it is one.
  std::optional<TMixedWord> Judge(std::u16string_view word) const {
    const TMixedWordRules::TData& data = rules_->Data();
    std::size_t latin = 0, cyrillic = 0, others = 0;
    std::uint8_t previous = 0, last = 0, first = 0;
    bool touching = false;  // letters of the two scripts side by side
    std::size_t changes = 0;  // from one script to the other, letter by letter
    bool latin_upper = true, cyrillic_lower = true;
    for (std::size_t i = 0; i < word.size();) {
      const char32_t c = CodePointAt(word, i);
      const std::uint8_t cls = (c < 0x10000 ? BmpClasses()[c] : ClassOf(c)) & (kLatin | kCyrillic);
      if (cls == kLatin) ++latin;
      if (cls == kCyrillic) ++cyrillic;
      if (cls == 0 && IsLetter(c)) ++others;
      if (cls) {
        touching = touching || (previous && previous != cls);
        previous = cls;
        changes += last && last != cls;
        last = cls;
        if (!first) first = cls;
        const auto gc = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (cls == kLatin && !(gc & U_GC_LU_MASK)) latin_upper = false;
        if (cls == kCyrillic && !(gc & U_GC_LL_MASK)) cyrillic_lower = false;
      } else if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) == 0) {
        previous = 0;  // marks go with their letter
      }
    }
    TMixedWord found;
    if (latin > 0 && cyrillic > 0) {
      found.kind = TMixedWordKind::Mixed;
      // On a tie, Cyrillic: the text is taken to be Russian (Hе: Не).
      const std::uint8_t majority = latin > cyrillic ? kLatin : kCyrillic;
      std::optional<std::u16string> suggestion = InScript(word, majority);
      // Where the scripts meet only at a digit, `_` or a sign (manpath_элемент),
      // the word is taken as two joined on purpose, unless the letters of
      // the minority all look like the majority's (а_pple).
      if (!suggestion && !touching) return std::nullopt;
      // A Latin abbreviation with a Russian ending (UIDы, SYNов) is written
      // so on purpose.
      if (changes == 1 && first == kLatin && latin >= 2 && latin_upper && cyrillic_lower) {
        return std::nullopt;
      }
      // Else the other way round, when that one is complete (нac: нас).
      if (!suggestion) suggestion = InScript(word, majority == kLatin ? kCyrillic : kLatin);
      if (suggestion) found.suggestion = Utf8Of(*suggestion);
    } else if (protect_ && others == 0 && (latin > 0) != (cyrillic > 0) &&
               latin + cyrillic <= data.max_skeleton) {
      const std::uint8_t script = latin > 0 ? kLatin : kCyrillic;
      const auto [begin, end] =
          data.protected_words.equal_range(Skeleton(data.checker.get(), word, true));
      const auto it = std::find_if(begin, end, [&](const auto& entry) {
        return entry.second.script != script;
      });
      if (it == end) return std::nullopt;
      found.kind = TMixedWordKind::WholeScript;
      found.suggestion = Utf8Of(it->second.word);
    } else {
      return std::nullopt;
    }
    found.word = Utf8Of(word, &found.truncated);
    if (data.allowed.contains(found.truncated ? WholeUtf8(word) : found.word)) return std::nullopt;
    return found;
  }

  // `word` with each Latin or Cyrillic letter not of `script` replaced by
  // its look-alike; nothing when one has none.
  std::optional<std::u16string> InScript(std::u16string_view word, std::uint8_t script) const {
    const TMixedWordRules::TData& data = rules_->Data();
    std::u16string out;
    for (std::size_t i = 0; i < word.size();) {
      char32_t c = CodePointAt(word, i);
      const std::uint8_t cls = (c < 0x10000 ? BmpClasses()[c] : ClassOf(c)) & (kLatin | kCyrillic);
      if (cls && cls != script) {
        const auto it = data.lookalike.find(c);
        if (it == data.lookalike.end()) return std::nullopt;
        c = it->second;
      }
      AppendUtf16(c, out);
    }
    return out;
  }

  static std::string WholeUtf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) AppendUtf8(CodePointAt(s, i), out);
    return out;
  }

  std::shared_ptr<const TMixedWordRules> rules_;
  std::function<void(const TMixedWord&)> on_word_;
  bool protect_ = false;
  const TBmpClasses* classes_ = nullptr;
  bool single_byte_ = false;
  bool offsets_known_ = true;
  bool drop_byte_order_mark_ = false;
  std::array<char32_t, 256> code_points_{};
  std::array<std::uint8_t, 256> byte_classes_{};
  std::unique_ptr<TIconvDecoder> decoder_;
  std::string decoded_;
  UBreakIterator* words_ = nullptr;

  std::uint64_t fed_ = 0;  // bytes of the stream handed to Feed
  std::string carry_;      // the stretch left open, from carry_start_ in the stream
  std::uint64_t carry_start_ = 0;

  // The buffer being scanned and where it starts in the stream.
  std::string_view buffer_;
  std::uint64_t base_ = 0;

  // Lines are counted when needed, up to lines_at_ in the stream.
  char cr_ = '\r', lf_ = '\n';  // their bytes in the stream
  std::uint64_t lines_at_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // in the stream
  bool after_cr_ = false;         // the byte before lines_at_ is a CR
  std::uint64_t column_at_ = 0;  // in the stream, at or after line_start_ when counted
  std::uint64_t column_ = 0;     // characters from line_start_ to column_at_

  std::uint64_t span_start_ = 0;  // in the stream
  bool span_known_ = true;        // else the quick pass left span_start_ behind
  bool cyrillic_unknown_ = false;  // the quick pass left kCyrillic in flags_ unknown
  std::uint8_t flags_ = 0;        // kLatin, kCyrillic, kLookalikeRun seen in the stretch
  std::size_t span_skeleton_ = 0;  // with protected words: the skeletons' length in the stretch
  bool in_run_ = false;
  bool run_lookalike_ = false;

  std::u16string text_;  // the stretch being examined
  std::vector<std::size_t> unit_bytes_;       // per UTF-16 unit: its byte in the stretch
  std::vector<std::size_t> unit_characters_;  // per UTF-16 unit: its character
};

TMixedWordFinder::TMixedWordFinder(const TEncoding& encoding,
                                   std::shared_ptr<const TMixedWordRules> rules,
                                   std::function<void(const TMixedWord&)> on_word)
    : impl_(std::make_unique<TImpl>(encoding, std::move(rules), std::move(on_word))) {}
TMixedWordFinder::~TMixedWordFinder() = default;
void TMixedWordFinder::Add(std::string_view bytes) { impl_->Add(bytes); }
void TMixedWordFinder::Finish() { impl_->Finish(); }
const TMixedWordCounts& TMixedWordFinder::Counts() const { return impl_->counts; }

}  // namespace ruseng
