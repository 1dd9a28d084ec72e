#include "ruseng/mixed_words.h"

#include <array>

#include "ruseng/text_bridge.h"

namespace ruseng {
namespace {

enum class TLetter : std::uint8_t { None, Latin, Cyrillic };

std::array<TLetter, 256> MakeLetterTable() {
  std::array<TLetter, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = CodePointFromWindows1251(static_cast<std::uint8_t>(b));
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) table[b] = TLetter::Latin;
    if (c >= 0x0400 && c <= 0x04FF) table[b] = TLetter::Cyrillic;
  }
  return table;
}

const std::array<TLetter, 256> kLetterTable = MakeLetterTable();

}  // namespace

void TMixedWordScanner::EndWord() {
  if (in_word_ && has_latin_ && has_cyrillic_) {
    ++count_;
    on_word_(word_);
  }
  in_word_ = false;
}

void TMixedWordScanner::Add(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = b == '\r';
    if (b == '\r' || b == '\n') {
      EndWord();
      ++line_;
      column_ = 0;
      continue;
    }
    ++column_;
    const TLetter letter = kLetterTable[b];
    if (letter == TLetter::None) {
      EndWord();
      continue;
    }
    if (!in_word_) {
      in_word_ = true;
      has_latin_ = has_cyrillic_ = false;
      word_.line = line_;
      word_.column = column_;
      word_.word.clear();
      word_.truncated = false;
    }
    (letter == TLetter::Latin ? has_latin_ : has_cyrillic_) = true;
    if (word_.word.size() < kMaxWordLength) {
      word_.word += ch;
    } else {
      word_.truncated = true;
    }
  }
}

void TMixedWordScanner::Finish() { EndWord(); }

}  // namespace ruseng
