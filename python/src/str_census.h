// The census of a Python str, read in its own storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruseng/census.h"

namespace ruseng::python {

// The counts of a text and how many of its characters became "?".
struct TTextCounts {
  TCounts counts;
  std::uint64_t replaced = 0;
};

// Counts `length` code points of `kind` bytes each (1, 2 or 4, as a str
// stores them) as the window counts pasted text: line breaks as CR LF,
// characters composed (NFC), and each character with no Windows-1251 form,
// a surrogate code point among them, as "?". Every code point is one
// character: two surrogates in a row are two characters, as Python sees
// them. Reads in pieces of bounded size; needs no interpreter lock.
TTextCounts CountCodePoints(int kind, const void* data, std::size_t length);

}  // namespace ruseng::python
