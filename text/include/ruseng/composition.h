// Composition (NFC) in linear time: only the stretches of a text around the
// characters that may compose go through ICU's normaliser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruseng {

// A stretch that runs on without a cut is composed in parts: past this many
// units it is cut before the next character that composes with nothing
// before it, and past kStretchHardLimit units regardless (a run of combining
// marks with no starter at all), so that memory stays bounded.
constexpr std::size_t kStretchLimit = 4096;
constexpr std::size_t kStretchHardLimit = std::size_t{1} << 20;

// True when no composition or reordering reaches across a cut before `c`:
// a text cut there is composed part by part (ICU's boundary before `c`).
// Every NFC-inert character is such a cut, and many more.
bool IsCompositionCut(char32_t c);

// Appends the NFC form of `stretch` (UTF-16; an unpaired surrogate stays as
// it is) to `out`. A stretch that passes ICU's quick check is copied. The
// stretch is composed on its own, so it should begin and end at cuts.
void AppendComposed(std::u16string_view stretch, std::u16string& out);

// Where the stretch of `text` that begins at `from` ends, given that
// text[first_mark] (from <= first_mark) is its first unit that is not
// NFC-inert: at the first NFC-inert unit after it, or at a cut once the
// stretch is longer than kStretchLimit (see above). Never inside a
// surrogate pair.
std::size_t StretchEnd(std::u16string_view text, std::size_t from, std::size_t first_mark);

// The NFC form of `text`: each character that is not NFC-inert is composed
// with the stretch around it, from the last NFC-inert character before it to
// the first one after it; everything else is copied.
std::u16string ComposeText(std::u16string_view text);

}  // namespace ruseng
