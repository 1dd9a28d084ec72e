// The mixed-word finder on arbitrary bytes: the same findings whole and in
// pieces of any size, in order, each a word that keeps to the rules. The
// first three bytes choose the encoding (utf-8, windows-1251, koi8-r,
// utf-16le, as-is), a piece size, and whether the input starts with word
// lists (bit 0: protected words, bit 1: allowed words), each running up to
// a NUL byte, one word a line.
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/encoding.h"
#include "ruseng/mixed_words.h"
#include "ruseng/utf8.h"
#include "fuzz_check.h"

namespace {

using ruseng::TMixedWord;
using ruseng::TMixedWordKind;

// The code points of a well-formed UTF-8 word; nothing when it is not.
std::optional<std::u32string> CodePoints(std::string_view utf8) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    const ruseng::TUtf8Step step = ruseng::DecodeUtf8Sequence(p + at, utf8.size() - at);
    if (step.length == 0 || step.ill_formed) return std::nullopt;
    out += step.code_point;
    at += step.length;
  }
  return out;
}

bool HasLetterOf(const std::u32string& word, UScriptCode script) {
  for (const char32_t c : word) {
    UErrorCode error = U_ZERO_ERROR;
    if (u_isalpha(static_cast<UChar32>(c)) &&
        uscript_getScript(static_cast<UChar32>(c), &error) == script) {
      return true;
    }
  }
  return false;
}

// What a finder finds in `bytes` given in pieces of `piece` bytes.
struct TFound {
  std::vector<TMixedWord> words;
  ruseng::TMixedWordCounts counts;
};

TFound Find(const ruseng::TEncoding& encoding,
            const std::shared_ptr<const ruseng::TMixedWordRules>& rules, std::string_view bytes,
            std::size_t piece) {
  TFound found;
  ruseng::TMixedWordFinder finder(encoding, rules,
                                  [&](const TMixedWord& word) { found.words.push_back(word); });
  for (std::size_t at = 0; at < bytes.size(); at += piece) finder.Add(bytes.substr(at, piece));
  finder.Finish();
  found.counts = finder.Counts();
  return found;
}

std::string_view TakeList(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  const std::string_view list = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const std::vector<ruseng::TEncoding> encodings = {
      ruseng::Utf8Encoding(), ruseng::Windows1251Encoding(), *ruseng::EncodingNamed("koi8-r"),
      *ruseng::EncodingNamed("utf-16le"), ruseng::AsIsEncoding()};
  const ruseng::TEncoding& encoding = encodings[data[0] % encodings.size()];
  const std::size_t piece = data[1] + 1u;
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::vector<std::string> protected_words, allowed_words;
  if (data[2] & 1) protected_words = ruseng::WordsOfList(TakeList(rest));
  if (data[2] & 2) allowed_words = ruseng::WordsOfList(TakeList(rest));
  const auto rules = ruseng::TMixedWordRules::Make(protected_words, allowed_words);

  const TFound whole = Find(encoding, rules, rest, rest.size() + 1);
  Check(Find(encoding, rules, rest, piece).words == whole.words);
  Check(whole.counts.Total() == whole.words.size());

  ruseng::TMixedWordCounts kinds;
  const TMixedWord* before = nullptr;
  for (const TMixedWord& word : whole.words) {
    ++kinds[word.kind];
    Check(word.line >= 1 && word.column >= 1);
    if (before) {
      Check(word.line > before->line || (word.line == before->line && word.column > before->column));
    }
    before = &word;
    Check(!word.offset || *word.offset < rest.size());
    const std::optional<std::u32string> letters = CodePoints(word.word);
    Check(letters && !letters->empty());
    Check(letters->size() <= TMixedWord::kMaxWordLength);
    Check(!word.truncated || letters->size() == TMixedWord::kMaxWordLength);
    if (word.kind == TMixedWordKind::Mixed && !word.truncated) {
      Check(HasLetterOf(*letters, USCRIPT_LATIN) && HasLetterOf(*letters, USCRIPT_CYRILLIC));
    }
    if (word.kind == TMixedWordKind::WholeScript) Check(word.suggestion.has_value());
    for (const std::string& allowed : allowed_words) Check(word.word != allowed);
  }
  Check(kinds.mixed == whole.counts.mixed && kinds.whole_script == whole.counts.whole_script);
  return 0;
}
