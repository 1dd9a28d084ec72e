// Finds the words of an input that mix Latin and Cyrillic letters, and the
// words written wholly in one of the two scripts that look like a protected
// word of the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/encoding.h"

namespace ruseng {

enum class TMixedWordKind : std::uint8_t {
  Mixed,        // Latin and Cyrillic letters in one word
  WholeScript,  // one script only, with the look-alike form of a protected word
};

// "mixed" or "whole-script".
std::string_view NameOf(TMixedWordKind kind);

// A word found, where it starts and what it likely stands for.
struct TMixedWord {
  TMixedWordKind kind = TMixedWordKind::Mixed;
  std::uint64_t line = 0;    // from 1
  std::uint64_t column = 0;  // from 1, in characters (code points) of the line
  // Of the word's first byte in the input, from 0; nothing for the
  // multi-byte encodings iconv reads.
  std::optional<std::uint64_t> offset;
  // From 1, in bytes of the line in the input, as editors count columns;
  // known when `offset` is.
  std::optional<std::uint64_t> byte_column = {};
  std::string word;        // UTF-8, at most kMaxWordLength characters
  bool truncated = false;  // the word was longer
  // Mixed: the word with each letter of the script in the minority replaced
  // by its look-alike in the other, when every one of them has one.
  // Whole-script: the protected word it looks like. Cut like `word`.
  std::optional<std::string> suggestion;

  static constexpr std::size_t kMaxWordLength = 1024;
  friend bool operator==(const TMixedWord&, const TMixedWord&) = default;
};

struct TMixedWordCounts {
  std::uint64_t mixed = 0;
  std::uint64_t whole_script = 0;

  std::uint64_t Total() const { return mixed + whole_script; }
  std::uint64_t& operator[](TMixedWordKind kind) {
    return kind == TMixedWordKind::Mixed ? mixed : whole_script;
  }
  TMixedWordCounts& operator+=(const TMixedWordCounts& other) {
    mixed += other.mixed;
    whole_script += other.whole_script;
    return *this;
  }
};

// What to look for, shared by every finder: the protected words (whole-script
// findings are made only against them) and the words never reported. Words
// are UTF-8, compared as written; a protected word matches a word of the
// other script whose skeleton (Unicode's confusable form, UTS #39) is the
// same, both taken in case-folded form.
class TMixedWordRules {
 public:
  static std::shared_ptr<const TMixedWordRules> Make(const std::vector<std::string>& protected_words,
                                                     const std::vector<std::string>& allowed_words);
  ~TMixedWordRules();
  TMixedWordRules(const TMixedWordRules&) = delete;
  TMixedWordRules& operator=(const TMixedWordRules&) = delete;

  struct TData;
  const TData& Data() const { return *data_; }

 private:
  explicit TMixedWordRules(std::unique_ptr<TData> data);
  std::unique_ptr<TData> data_;
};

// Reads input of one encoding as it arrives in pieces cut anywhere and hands
// each finding to `on_word`, in order. Words are those of Unicode's word
// boundaries (UAX #29): digits, `_` and the apostrophe inside a word stay in
// it. A line break (CR LF, a lone CR or LF) starts a new line; a byte order
// mark that starts a Unicode input is no character.
class TMixedWordFinder {
 public:
  TMixedWordFinder(const TEncoding& encoding, std::shared_ptr<const TMixedWordRules> rules,
                   std::function<void(const TMixedWord&)> on_word);
  ~TMixedWordFinder();
  TMixedWordFinder(const TMixedWordFinder&) = delete;
  TMixedWordFinder& operator=(const TMixedWordFinder&) = delete;

  void Add(std::string_view bytes);
  // Ends the input, reporting a word that runs up to its end.
  void Finish();
  const TMixedWordCounts& Counts() const;

  class TImpl;

 private:
  std::unique_ptr<TImpl> impl_;
};

// The words of a word list: one word a line, a final CR dropped, blank
// lines skipped.
std::vector<std::string> WordsOfList(std::string_view text);

}  // namespace ruseng
