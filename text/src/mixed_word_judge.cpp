#include "mixed_word_judge.h"

#include <algorithm>
#include <string>

#include "ruseng/utf8.h"

namespace ruseng::mixed_words {
namespace {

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

std::string WholeUtf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) AppendUtf8(CodePointAt(s, i), out);
  return out;
}

// `word` with each Latin or Cyrillic letter not of `script` replaced by its
// look-alike; nothing when one has none.
std::optional<std::u16string> InScript(const TMixedWordRules::TData& rules,
                                       std::u16string_view word, std::uint8_t script) {
  std::u16string out;
  for (std::size_t i = 0; i < word.size();) {
    char32_t c = CodePointAt(word, i);
    const std::uint8_t cls = ScriptClassOf(c);
    if (cls && cls != script) {
      const auto it = rules.lookalike.find(c);
      if (it == rules.lookalike.end()) return std::nullopt;
      c = it->second;
    }
    AppendUtf16(c, out);
  }
  return out;
}

}  // namespace

std::optional<TMixedWord> Judge(const TMixedWordRules::TData& rules, std::u16string_view word) {
  std::size_t latin = 0, cyrillic = 0, others = 0;
  std::uint8_t previous = 0, last = 0, first = 0;
  bool touching = false;    // letters of the two scripts side by side
  std::size_t changes = 0;  // from one script to the other, letter by letter
  bool latin_upper = true, cyrillic_lower = true;
  for (std::size_t i = 0; i < word.size();) {
    const char32_t c = CodePointAt(word, i);
    const std::uint8_t cls = ScriptClassOf(c);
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
    std::optional<std::u16string> suggestion = InScript(rules, word, majority);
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
    if (!suggestion) suggestion = InScript(rules, word, majority == kLatin ? kCyrillic : kLatin);
    if (suggestion) found.suggestion = Utf8Of(*suggestion);
  } else if (!rules.protected_words.empty() && others == 0 && (latin > 0) != (cyrillic > 0) &&
             latin + cyrillic <= rules.max_skeleton) {
    const std::uint8_t script = latin > 0 ? kLatin : kCyrillic;
    const auto [begin, end] =
        rules.protected_words.equal_range(Skeleton(rules.checker.get(), word, true));
    const auto it =
        std::find_if(begin, end, [&](const auto& entry) { return entry.second.script != script; });
    if (it == end) return std::nullopt;
    found.kind = TMixedWordKind::WholeScript;
    found.suggestion = Utf8Of(it->second.word);
  } else {
    return std::nullopt;
  }
  found.word = Utf8Of(word, &found.truncated);
  if (rules.allowed.contains(found.truncated ? WholeUtf8(word) : found.word)) return std::nullopt;
  return found;
}

}  // namespace ruseng::mixed_words
