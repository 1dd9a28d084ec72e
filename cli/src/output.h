// What ruseng-cli prints: the report in UTF-8 or Windows-1251, JSON lines,
// mixed-word lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ruseng/census.h"
#include "ruseng/mixed_words.h"

namespace ruseng::cli {

// The Windows-1251 report of `counts`, as the window's label holds it.
TText ReportOf(const TCounts& counts);

// `bytes` as a JSON string literal: quotes, backslash and control characters
// escaped; each ill-formed UTF-8 sequence becomes \ufffd.
std::string JsonString(std::string_view bytes);

struct TJsonRecord {
  std::optional<std::string> file;      // null for the total
  std::optional<std::string> encoding;  // null for the total
  TCounts counts;
  std::uint64_t replaced = 0;
  std::optional<std::uint64_t> mixed_words;  // only with --mixed
};

// One JSON object on one line, with its final LF.
std::string JsonLine(const TJsonRecord& record);

// "NAME:LINE:COLUMN: WORD" with its line end; the word in UTF-8 (LF) or, for
// `raw`, in Windows-1251 (CR LF). A cut-off word ends in "…".
std::string MixedWordLine(std::string_view name, const TMixedWord& word, bool raw);

}  // namespace ruseng::cli
