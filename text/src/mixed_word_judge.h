// The judge of the word finder: whether one word, found by Unicode's word
// boundaries, is a finding, and what it likely stands for.
#pragma once

#include <optional>
#include <string_view>

#include "mixed_word_rules.h"

namespace ruseng::mixed_words {

// A finding for `word` (UTF-16) under `rules`, with its kind, its UTF-8 form
// cut to TMixedWord::kMaxWordLength and its suggestion; where it stands is
// left to the caller. Nothing when the word is no finding or is allowed.
std::optional<TMixedWord> Judge(const TMixedWordRules::TData& rules, std::u16string_view word);

}  // namespace ruseng::mixed_words
