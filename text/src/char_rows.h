// A block routine's table of the code points below U+10000, in rows of 64
// (c >> 6): which of them it takes and which of those have a Windows-1251
// form. Rows repeat (most hold no character taken, or only ones without a
// form), so each row names one of a few distinct kinds.
#pragma once

#include <cstdint>

namespace ruseng::char_rows {
// Internal to each routine's file, which is built for its own instruction set.
namespace {

struct TRow {
  std::uint64_t taken = 0;
  std::uint64_t form = 0;
};

struct TCharTable {
  static constexpr unsigned kMaxKinds = 16;
  std::uint8_t kind_of_row[1024] = {};
  TRow kinds[kMaxKinds] = {};
  unsigned kind_count = 0;

  constexpr const TRow& RowOf(char32_t c) const { return kinds[kind_of_row[c >> 6]]; }
};

// The table of the characters `taken(c)`, of which `has_form(c)` have a
// form; kind_count is 0 when there are more kinds of rows than it holds.
template <typename TTaken, typename THasForm>
constexpr TCharTable MakeCharTable(TTaken taken, THasForm has_form) {
  TCharTable table{};
  for (unsigned row = 0; row < 1024; ++row) {
    TRow bits;
    for (unsigned k = 0; k < 64; ++k) {
      const char32_t c = row * 64 + k;
      if (!taken(c)) continue;
      bits.taken |= std::uint64_t{1} << k;
      if (has_form(c)) bits.form |= std::uint64_t{1} << k;
    }
    unsigned kind = 0;
    while (kind < table.kind_count &&
           !(table.kinds[kind].taken == bits.taken && table.kinds[kind].form == bits.form)) {
      ++kind;
    }
    if (kind == table.kind_count) {
      if (kind == TCharTable::kMaxKinds) return {};
      table.kinds[table.kind_count++] = bits;
    }
    table.kind_of_row[row] = static_cast<std::uint8_t>(kind);
  }
  return table;
}

constexpr bool IsSet(std::uint64_t bits, char32_t c) { return (bits >> (c & 63)) & 1; }

}  // namespace
}  // namespace ruseng::char_rows
