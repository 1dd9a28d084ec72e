// The block routine of the code unit census for vectors without mask
// registers (SSE2, AVX2): each vector holds the code points as 16-bit lanes,
// and the classes are counted in lanes of 16 bits, folded into the tally
// before they can overflow. The vector file gives the operations (TOps).
//
// Each vector file includes this with its own instruction set, so everything
// here has internal linkage and instantiates no library code.
#pragma once

#include "code_unit_kernel.h"

namespace ruseng::code_units {
namespace {

// Lanes are folded before a lane can pass 32767, which the signed
// multiply-add that folds them still reads right.
constexpr std::size_t kStepsPerFold = 32767;

// TOps: V, kLanes, Load(const TUnit*) (code points from U+10000 up as 0xFFFF),
// Set1(std::uint16_t), Add, Sub, And, Or, Xor, Eq, SignedLess(a, b) (-1 where
// a < b), LaneIndex() (0, 1, 2, ...), Before(u, previous) (the lanes one unit
// back, the first from the last lane of `previous`), Bits(v) (the top bits of
// its bytes, two per lane, in order) and SumLanes(v) (the sum of its lanes).
template <typename TOps, typename TUnit>
inline std::size_t CountLanes(const TUnit* data, std::size_t size, bool after_cr, TCounts& counts,
                              std::uint64_t& replaced) {
  using V = typename TOps::V;
  constexpr unsigned kLanes = TOps::kLanes;
  // An unsigned test u < n as a signed one: u + (0x8000 - first) < n - 0x8000.
  const auto below = [](V u, std::uint16_t first, std::uint16_t count) {
    return TOps::SignedLess(TOps::Add(u, TOps::Set1(static_cast<std::uint16_t>(0x8000 - first))),
                            TOps::Set1(static_cast<std::uint16_t>(count - 0x8000)));
  };
  const V zero = TOps::Set1(0);
  const V lf = TOps::Set1('\n'), cr = TOps::Set1('\r');
  const V case_bit = TOps::Set1(kCaseBit), pair_bit = TOps::Set1(kPairBit);
  const V comma_stop = TOps::Set1(kCommaStop), backslash_caret = TOps::Set1(kBackslashCaret);

  TTally tally;
  V ascii_lanes = zero, eng_lanes = zero, mathz_lanes = zero, space_lanes = zero,
    break_lanes = zero, cr_lf_lanes = zero;
  const auto fold = [&] {
    tally.ascii += TOps::SumLanes(ascii_lanes);
    tally.eng += TOps::SumLanes(eng_lanes);
    tally.mathz += TOps::SumLanes(mathz_lanes);
    tally.spaces += TOps::SumLanes(space_lanes);
    tally.breaks += TOps::SumLanes(break_lanes);
    tally.cr_lf += TOps::SumLanes(cr_lf_lanes);
    ascii_lanes = eng_lanes = mathz_lanes = space_lanes = break_lanes = cr_lf_lanes = zero;
  };

  V previous = TOps::Set1(after_cr ? '\r' : 0);
  std::size_t i = 0, since_fold = 0;
  while (i < size) {
    const std::size_t left = size - i;
    V u;
    unsigned limit = kLanes;
    if (left >= kLanes) {
      u = TOps::Load(data + i);
    } else {
      // The last units, from a copy padded with zeros, left out below.
      TUnit copy[kLanes] = {};
      for (std::size_t k = 0; k < left; ++k) copy[k] = data[i + k];
      u = TOps::Load(copy);
      limit = static_cast<unsigned>(left);
    }
    const V ascii = below(u, 0, 0x80);
    const V cyrillic = below(u, static_cast<std::uint16_t>(kCyrillicFirst),
                             static_cast<std::uint16_t>(kCyrillicCount));
    const V before = TOps::Before(u, previous);
    previous = u;
    V eng = below(TOps::Or(u, case_bit), kLatinFirst, kLatinCount);
    const V paired = TOps::Or(u, pair_bit);
    V mathz = TOps::Xor(below(u, kMathzFirst, kMathzCount),
                        TOps::Or(TOps::Eq(paired, comma_stop), TOps::Eq(paired, backslash_caret)));
    V spaces = below(u, 0, kSpaceLast + 1);
    const V line_feeds = TOps::Eq(u, lf);
    V breaks = TOps::Or(line_feeds, TOps::Eq(u, cr));
    V cr_lf = TOps::And(line_feeds, TOps::Eq(before, cr));
    V plain_ascii = ascii;

    const unsigned plain = TOps::Bits(TOps::Or(ascii, cyrillic));
    const unsigned all = kLanes == 16 ? ~0u : (1u << (2 * kLanes)) - 1;
    bool stopped = false;
    if (plain != all || limit != kLanes) [[unlikely]] {
      unsigned taken = limit;
      const unsigned in_limit = limit == 16 ? ~0u : (1u << (2 * limit)) - 1;
      for (unsigned others = ~plain & in_limit & 0x55555555u; others != 0; others &= others - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(others)) / 2;
        if (!TakeOther(data[i + k], tally)) {
          taken = k;
          stopped = true;
          break;
        }
      }
      // Only the lanes below `taken`.
      const V keep =
          TOps::SignedLess(TOps::LaneIndex(), TOps::Set1(static_cast<std::uint16_t>(taken)));
      plain_ascii = TOps::And(plain_ascii, keep);
      eng = TOps::And(eng, keep);
      mathz = TOps::And(mathz, keep);
      spaces = TOps::And(spaces, keep);
      breaks = TOps::And(breaks, keep);
      cr_lf = TOps::And(cr_lf, keep);
      limit = taken;
    }
    // A compare gives -1 in each lane it holds for.
    ascii_lanes = TOps::Sub(ascii_lanes, plain_ascii);
    eng_lanes = TOps::Sub(eng_lanes, eng);
    mathz_lanes = TOps::Sub(mathz_lanes, mathz);
    space_lanes = TOps::Sub(space_lanes, spaces);
    break_lanes = TOps::Sub(break_lanes, breaks);
    cr_lf_lanes = TOps::Sub(cr_lf_lanes, cr_lf);
    i += limit;
    if (++since_fold == kStepsPerFold) {
      fold();
      since_fold = 0;
    }
    if (stopped) break;
  }
  if (since_fold != 0) fold();
  tally.rus = LettersOf(tally, i);
  AddTally(tally, counts, replaced);
  return i;
}

}  // namespace
}  // namespace ruseng::code_units
