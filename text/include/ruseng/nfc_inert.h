// The characters that NFC never touches.
#pragma once

namespace ruseng {

// True for the code points that have combining class 0, are their own NFC
// form and compose with nothing before them (Unicode 14): ASCII and the rest
// below U+0300, the Cyrillic letters, the general punctuation with the line
// and paragraph separators, the euro, numero and trade mark signs, CJK
// ideographs, Hangul syllables and U+FFFD. So a text made only of them is in
// NFC, and a text may be cut before any of them and normalised piece by
// piece. Static, so that files compiled for another instruction set keep
// their own copy.
static constexpr bool IsNfcInert(char32_t c) {
  return c < 0x0300 || (c >= 0x0400 && c <= 0x0482) ||  // U+0483-U+0489 are combining marks
         (c >= 0x048A && c <= 0x04FF) ||
         (c >= 0x2010 && c <= 0x205E) ||  // U+2000-U+200F hold singletons like U+2000
         c == 0x20AC || c == 0x2116 || c == 0x2122 || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || c == 0xFFFD;
}

}  // namespace ruseng
