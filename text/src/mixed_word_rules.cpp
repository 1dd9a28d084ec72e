// The rules of the word finder: the classes of characters, the look-alike
// letters of the two scripts, and the word lists.
#include "mixed_word_rules.h"

#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

#include "ruseng/utf8.h"

namespace ruseng {
namespace mixed_words {

std::uint8_t ClassOf(char32_t c) {
  const auto wb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK);
  // ICU's word rules keep `@` between letters (an address is one word) and
  // read the scripts written without spaces (Thai, Lao, Myanmar, Khmer, ...)
  // by their own rules: neither is a boundary, though Word_Break says Other.
  const bool joined = c == U'@' || u_getIntPropertyValue(static_cast<UChar32>(c),
                                                         UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT;
  if (!joined && (wb == U_WB_OTHER || wb == U_WB_CR || wb == U_WB_LF || wb == U_WB_NEWLINE ||
                  wb == U_WB_WSEGSPACE)) {
    return kBreak;
  }
  // Letters that join as letters do (ALetter): a stretch of them alone is one word.
  if (wb != U_WB_ALETTER || !IsLetter(c)) return 0;
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
  if (script == USCRIPT_LATIN) return kLatin;
  if (script == USCRIPT_CYRILLIC) return kCyrillic;
  return 0;
}

const TBmpClasses& BmpClasses() {
  // Built once, under the language's thread-safe initialization of statics, and not freed, so the
  // reference stays valid until the process ends.
  static const auto* const table = [] {
    auto* t = new TBmpClasses;
    for (char32_t c = 0; c < 0x10000; ++c) (*t)[c] = ClassOf(c);
    return t;
  }();
  return *table;
}

std::u16string Skeleton(const USpoofChecker* checker, std::u16string_view s, bool fold) {
  std::u16string source(s);
  UErrorCode error = U_ZERO_ERROR;
  if (fold) {
    // Full case folding turns one UTF-16 unit into at most three, so this buffer is large enough.
    std::u16string folded(s.size() * 3 + 1, u'\0');
    const int32_t n =
        u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source.data(),
                      static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &error);
    if (U_FAILURE(error)) return {};
    folded.resize(static_cast<std::size_t>(n));
    source = std::move(folded);
  }
  // A skeleton can be longer than its source (`m` gives `rn`). Four units for each one is a first
  // guess; on overflow ICU returns the length it needs and the second call uses exactly that.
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

namespace {

std::u16string Utf16Of(std::string_view utf8) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    const TUtf8Step step = DecodeUtf8Sequence(p + i, utf8.size() - i);
    const bool bad = step.length == 0 || step.ill_formed;
    // A length of zero would leave the loop where it is, so the rest of the input is taken as one
    // U+FFFD. The finder's Examine decodes the same way, which keeps listed words comparable with
    // words of the text.
    i += step.length == 0 ? utf8.size() - i : step.length;
    AppendUtf16(bad ? 0xFFFD : step.code_point, out);
  }
  return out;
}

// The script of a word's letters: kLatin or kCyrillic when all are of that
// one, else 0.
std::uint8_t ScriptOf(std::u16string_view word) {
  std::uint8_t scripts = 0;
  bool other = false;
  for (std::size_t i = 0; i < word.size();) {
    const char32_t c = CodePointAt(word, i);
    const std::uint8_t cls = ScriptClassOf(c);
    scripts |= cls;
    // A letter of a third script, such as Greek, rules out a single script; digits and hyphens do
    // not, so `ab-1` is still kLatin.
    if (cls == 0 && IsLetter(c)) other = true;
  }
  // `scripts` is 0 for a word without letters of either script and 3 for a mixed one; both give 0.
  return other || (scripts != kLatin && scripts != kCyrillic) ? 0 : scripts;
}

}  // namespace
}  // namespace mixed_words

using namespace mixed_words;

TMixedWordRules::TMixedWordRules(std::unique_ptr<TData> data) : data_(std::move(data)) {}
TMixedWordRules::~TMixedWordRules() = default;

// Builds the rules in dependent steps: the checker gives the skeletons, the protected words'
// skeletons fill `used`, and only then can the characters be marked as look-alikes. Throws when
// ICU cannot open the checker.
std::shared_ptr<const TMixedWordRules> TMixedWordRules::Make(
    const std::vector<std::string>& protected_words,
    const std::vector<std::string>& allowed_words) {
  auto data = std::make_unique<TData>();
  UErrorCode error = U_ZERO_ERROR;
  data->checker.reset(uspoof_open(&error));
  if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
  const USpoofChecker* checker = data->checker.get();
  const TBmpClasses& classes = BmpClasses();

  // Look-alikes: letters of the two scripts with one and the same skeleton.
  std::unordered_map<std::u16string, char32_t> latin, cyrillic;
  // Candidates are limited to ASCII and U+0400-U+045F, so a rare letter is not offered as a
  // counterpart. Skeletons are taken unfolded to keep the cases apart. emplace keeps the first
  // letter of a skeleton: `I` and `l` share one, and `I` stays because it comes first.
  for (char32_t c = 0; c < 0x10000; ++c) {
    const bool is_latin = c < 0x80 && (classes[c] & kLatin);
    const bool is_cyrillic = c >= 0x400 && c < 0x460 && (classes[c] & kCyrillic);
    if (!is_latin && !is_cyrillic) continue;
    std::u16string one;
    AppendUtf16(c, one);
    (is_latin ? latin : cyrillic).emplace(Skeleton(checker, one, false), c);
  }
  // Here letters from the whole table are looked up in the other script's map: U+0430 finds Latin
  // `a`, and `a` finds U+0430. Letters without a counterpart get no entry.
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
    // An empty word or an ICU failure. Kept, it would bring min_skeleton to 0, which below means
    // that no length is known yet.
    if (skeleton.empty()) continue;
    used.insert(skeleton.begin(), skeleton.end());
    data->max_skeleton = std::max(data->max_skeleton, skeleton.size());
    data->min_skeleton =
        data->min_skeleton == 0 ? skeleton.size() : std::min(data->min_skeleton, skeleton.size());
    // A multimap, since different words can share a skeleton. The word is stored unfolded beside
    // its script, and the skeleton is moved only after its last use.
    data->protected_words.emplace(std::move(skeleton), TProtectedWord{utf16, ScriptOf(utf16)});
  }
  if (!data->protected_words.empty()) {
    // A copy, because the table of BmpClasses is shared and these extra bits depend on this list
    // of words. Without protected words it stays null and the finder reads the shared table.
    data->classes = std::make_unique<TBmpClasses>(classes);
    for (char32_t c = 0; c < 0x10000; ++c) {
      // The finder's Step returns on kBreak before it reads the upper bits, so they are not needed
      // here.
      if (classes[c] & kBreak) continue;
      std::u16string one;
      AppendUtf16(c, one);
      const std::u16string skeleton = Skeleton(checker, one, true);
      // The length must fit three bits. An empty skeleton counts as long, so a failure cannot make
      // a stretch look too short to examine; Step adds 255 for a 7. For `m`, length 2 gives 2 << 5
      // = 64, and 65 with kLatin.
      const auto length = static_cast<std::uint8_t>(
          std::min<std::size_t>(skeleton.empty() ? kLongSkeleton : skeleton.size(), kLongSkeleton));
      (*data->classes)[c] |= static_cast<std::uint8_t>(length << kSkeletonShift);
      if ((classes[c] & (kLatin | kCyrillic)) == 0) continue;
      // Each unit must occur in some protected skeleton, so `m` needs both `r` and `n`. They may
      // come from different words: the bit only selects stretches for the exact pass. An empty
      // skeleton passes too.
      if (std::all_of(skeleton.begin(), skeleton.end(),
                      [&](char16_t u) { return used.contains(u); })) {
        (*data->classes)[c] |= kLookalike;
      }
    }
  }
  // Kept as the UTF-8 bytes given, without folding or skeletons; duplicates collapse.
  data->allowed.insert(allowed_words.begin(), allowed_words.end());
  return std::shared_ptr<const TMixedWordRules>(new TMixedWordRules(std::move(data)));
}

std::string_view NameOf(TMixedWordKind kind) {
  return kind == TMixedWordKind::Mixed ? "mixed" : "whole-script";
}

// Splits at LF and drops one CR before it, so `a\r\n\nb` gives `a` and `b`. Empty lines are
// skipped, but spaces stay part of a word.
std::vector<std::string> WordsOfList(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may have no LF; then end + 1 is past the end, and the limit keeps
    // remove_prefix within the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) words.emplace_back(line);
  }
  return words;
}

}  // namespace ruseng
