// Finds the words of a Text that mix Latin and Cyrillic letters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ruseng {

// A word that mixes the two alphabets, where it starts (1-based line and
// column, in characters of the Text) and its Windows-1251 letters.
struct TMixedWord {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string word;        // at most TMixedWordScanner::kMaxWordLength letters
  bool truncated = false;  // the word was longer
};

// Reads a Text in pieces. A word is a maximal run of letters: Latin A-Z, a-z,
// and the Cyrillic letters of Windows-1251 (those that stand for a code point
// in U+0400-U+04FF). A line break (CR LF, a lone CR or LF) starts a new line.
class TMixedWordScanner {
 public:
  static constexpr std::size_t kMaxWordLength = 1024;

  explicit TMixedWordScanner(std::function<void(const TMixedWord&)> on_word)
      : on_word_(std::move(on_word)) {}

  void Add(std::string_view text);
  // Ends the text, reporting a word that runs up to its end.
  void Finish();
  std::uint64_t Count() const { return count_; }

 private:
  void EndWord();

  std::function<void(const TMixedWord&)> on_word_;
  std::uint64_t count_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;  // of the last character read
  bool after_cr_ = false;
  bool in_word_ = false;
  bool has_latin_ = false;
  bool has_cyrillic_ = false;
  TMixedWord word_;
};

}  // namespace ruseng
