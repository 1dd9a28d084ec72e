// The half of the UTF-8 census's block routines that every instruction set
// shares: the bit masks that a vector file makes of each 64-byte step of
// input, and the scalar work on them. A step of ASCII and D0/D1 pairs is
// checked and counted with a few operations on its masks; any other
// character (a lead from C0 up other than D0 and D1) is settled one at a
// time from tables derived at compile time from the one decoder
// (DecodeUtf8Sequence), the NFC-inert set (IsNfcInert) and the Windows-1251
// table of TextFromUnicode.
//
// Each vector file compiles this with its own instruction set, so everything
// here has internal linkage and instantiates no library code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge_kernel_list.h"
#include "char_rows.h"
#include "ruseng/nfc_inert.h"
#include "ruseng/utf8.h"

namespace ruseng::utf8_kernels {
namespace {

constexpr std::size_t kStep = 64;  // bytes per step: one bit of each mask per byte

constexpr unsigned PopCount(std::uint64_t x) {
#if defined(__POPCNT__)
  return static_cast<unsigned>(__builtin_popcountll(x));
#else
  // Without the instruction the builtin calls a library routine.
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
#endif
}

constexpr unsigned LowestBit(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// The bits below `n`, for n from 0 to 64.
constexpr std::uint64_t Below(unsigned n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// ---- The characters that are neither ASCII nor a D0/D1 pair ----

// A lead byte of a sequence of two or three bytes and the range of its
// second byte (the third is any continuation); length 0 for every other
// byte: ASCII, continuations, the bytes that lead nothing, and the leads of
// four bytes, whose characters are never NFC-inert.
struct TLead {
  std::uint8_t length = 0;
  std::uint8_t second_first = 0xFF;
  std::uint8_t second_last = 0;
};

struct TLeadTable {
  TLead of[256];
};

constexpr TLeadTable MakeLeadTable() {
  TLeadTable table{};
  for (unsigned lead = 0xC0; lead < 0x100; ++lead) {
    TLead& info = table.of[lead];
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      const unsigned char bytes[3] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(second), 0x80};
      const TUtf8Step step = DecodeUtf8Sequence(bytes, 3);
      if (step.ill_formed || step.length < 2) continue;
      info.length = static_cast<std::uint8_t>(step.length);
      if (second < info.second_first) info.second_first = static_cast<std::uint8_t>(second);
      info.second_last = static_cast<std::uint8_t>(second);
    }
  }
  return table;
}

inline constexpr TLeadTable kLeads = MakeLeadTable();
static_assert(kLeads.of[0xC1].length == 0 && kLeads.of[0xC2].length == 2 &&
              kLeads.of[0xE0].second_first == 0xA0 && kLeads.of[0xED].second_last == 0x9F &&
              kLeads.of[0xEF].length == 3 && kLeads.of[0xF0].length == 0);

// True when `c` has a Windows-1251 form: the bridge's table, which holds
// every such character (all of them below U+2130), less its line breaks.
constexpr bool HasWindows1251Form(char32_t c) {
  if (c < bridge::kLowTableEnd) return bridge::kDirect.low[c] < 0x100;
  if (c >= bridge::kPunctuationBegin && c < bridge::kPunctuationEnd) {
    return bridge::kDirect.punctuation[c - bridge::kPunctuationBegin] < 0x100;
  }
  return false;
}

constexpr bool IsLineSeparator(char32_t c) { return c == 0x2028 || c == 0x2029; }

using char_rows::IsSet;
using char_rows::TRow;

// Taken: the NFC-inert code points, which need no look at what follows.
inline constexpr char_rows::TCharTable kChars =
    char_rows::MakeCharTable([](char32_t c) { return IsNfcInert(c); },
                             [](char32_t c) { return HasWindows1251Form(c); });
static_assert(kChars.kind_count > 0, "more kinds of rows than TCharTable holds");

constexpr const TRow& RowOf(char32_t c) { return kChars.RowOf(c); }

// A character that starts with a lead other than D0 and D1, as the block
// routines count it.
struct TOther {
  unsigned length = 0;  // 0: not taken, the decoder must have it
  bool replaced = false;
  bool line_break = false;  // U+2028 or U+2029
};

// The character at s[0], a byte from C0 up, with `avail` bytes readable from
// s; one cut short by `avail` is not taken.
inline TOther ClassifyOther(const unsigned char* s, std::size_t avail) {
  const TLead lead = kLeads.of[s[0]];
  if (lead.length == 0 || avail < lead.length) return {};
  const unsigned second = s[1];
  if (second < lead.second_first || second > lead.second_last) return {};
  char32_t c = 0;
  if (lead.length == 2) {
    c = ((s[0] & 0x1Fu) << 6) | (second & 0x3Fu);
  } else {
    const unsigned third = s[2];
    if ((third & 0xC0u) != 0x80u) return {};
    c = ((s[0] & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
  }
  const TRow& row = RowOf(c);
  if (!IsSet(row.taken, c)) return {};
  const bool line_break = IsLineSeparator(c);
  return {lead.length, !line_break && !IsSet(row.form, c), line_break};
}

// True when the pair with the lead D0 (d1 = 0) or D1 (d1 = 1) and the
// continuation `cont` has no Windows-1251 form.
inline constexpr std::uint64_t kPairForms[2] = {RowOf(0x0400).form, RowOf(0x0440).form};
inline bool PairHasNoForm(std::uint64_t d1, unsigned cont) { return !IsSet(kPairForms[d1], cont); }

// ---- Steps ----

// The masks of one step: bit k stands for byte k.
struct TStepMasks {
  std::uint64_t high;    // 80-FF
  std::uint64_t cont;    // 80-BF
  std::uint64_t d0, d1;  // D0 and D1
  std::uint64_t ge90;    // where a continuation is 90-BF (set for ASCII too)
};

// What one step hands the next: bit 0 stands for the byte before the step.
struct TCarries {
  std::uint64_t d0 = 0, d1 = 0;
  std::uint64_t conts = 0;  // continuations of an other character, bit k for byte k
};

// What the slow road counted of one step, and how much of it it took.
struct TSettled {
  int taken = 0;  // as TakeStep returns it
  std::uint64_t conts = 0, pairs = 0, letters = 0, others = 0, replaced = 0, separators = 0;
  TCarries carries;
};

// The slow road of TakeStep, for a step that holds a character the routines
// do not take, continuations out of place, or the end of the input: takes
// the step up to the first character it cannot, and counts that much.
__attribute__((noinline)) TSettled SettleStep(const TStepMasks m, const TCarries carries,
                                              const unsigned char* s, unsigned limit,
                                              std::size_t avail) {
  const std::uint64_t after0 = (m.d0 << 1) | carries.d0;
  const std::uint64_t after1 = (m.d1 << 1) | carries.d1;
  const std::uint64_t after = after0 | after1;
  const std::uint64_t not_letter = (after0 & ~m.ge90) | (after1 & m.ge90);
  const std::uint64_t other_leads = (m.high ^ m.cont) & ~(m.d0 | m.d1) & Below(limit);

  // The other characters in order, up to the first one not taken; their
  // continuations are expected as well as the pairs'.
  unsigned stop = limit;
  std::uint64_t expected = after | carries.conts, beyond = 0;
  for (std::uint64_t bits = other_leads; bits != 0; bits &= bits - 1) {
    const unsigned k = LowestBit(bits);
    const TOther other = ClassifyOther(s + k, avail - k);
    if (other.length == 0) {
      stop = k;
      break;
    }
    for (unsigned j = k + 1; j < k + other.length; ++j) {
      if (j < 64) {
        expected |= std::uint64_t{1} << j;
      } else {
        beyond |= std::uint64_t{1} << (j - 64);
      }
    }
  }
  // The first byte up to the stop where the continuations disagree: a
  // continuation where none belongs starts an ill-formed sequence; a missing
  // one leaves the pair lead before it unfinished, which may be the byte
  // before the step.
  TSettled settled;
  settled.taken = static_cast<int>(stop);
  const std::uint64_t wrong = (m.cont ^ expected) & (stop < 64 ? Below(stop + 1) : ~0ull);
  if (wrong != 0) {
    const unsigned j = LowestBit(wrong);
    settled.taken = (m.cont >> j) & 1 ? static_cast<int>(j) : static_cast<int>(j) - 1;
  }
  if (settled.taken <= 0) return settled;

  const std::uint64_t keep = Below(static_cast<unsigned>(settled.taken));
  settled.conts = PopCount(m.cont & keep);
  settled.pairs = PopCount(after & keep);
  settled.letters = PopCount(after & ~not_letter & keep);
  for (std::uint64_t bits = not_letter & keep; bits != 0; bits &= bits - 1) {
    const unsigned k = LowestBit(bits);
    settled.replaced += PairHasNoForm((after1 >> k) & 1, s[k]) ? 1 : 0;
  }
  for (std::uint64_t bits = other_leads & keep; bits != 0; bits &= bits - 1) {
    const unsigned k = LowestBit(bits);
    const TOther other = ClassifyOther(s + k, avail - k);
    ++settled.others;
    settled.replaced += other.replaced ? 1 : 0;
    settled.separators += other.line_break ? 1 : 0;
  }
  settled.carries = {m.d0 >> 63, m.d1 >> 63, beyond};
  return settled;
}

// The other characters of a full step, settled on the way of the common
// step when all of them are taken: the continuations they expect in the
// step and beyond it, and their counts (8 bits each).
struct TTakenOthers {
  std::uint64_t conts = 0, beyond = 0;
  std::uint32_t counts = 0;  // characters | replaced << 8 | line separators << 16
  bool ok = false;           // false: one is not taken
};

__attribute__((noinline)) TTakenOthers SettleTakenOthers(std::uint64_t leads,
                                                         const unsigned char* s,
                                                         std::size_t avail) {
  TTakenOthers others;
  for (; leads != 0; leads &= leads - 1) {
    const unsigned k = LowestBit(leads);
    const TOther other = ClassifyOther(s + k, avail - k);
    if (other.length == 0) return {};
    // Continuations k + 1 to k + length - 1, of which those from 64 up
    // belong to the next step; k + 1 may be 64 itself.
    const std::uint64_t conts = (std::uint64_t{1} << (other.length - 1)) - 1;
    if (k + 1 < kStep) others.conts |= conts << (k + 1);
    if (k + other.length > kStep) others.beyond |= conts >> (kStep - 1 - k);
    others.counts += 1 | (other.replaced ? 1u << 8 : 0) | (other.line_break ? 1u << 16 : 0);
  }
  others.ok = true;
  return others;
}

// What the steps of one call have counted so far. The common step touches
// only the `fast_` counts and the carries.
struct TMaskTally {
  std::uint64_t fast_conts = 0;        // continuations of the common steps
  std::uint64_t fast_other_conts = 0;  // those of other characters; the rest are of pairs
  std::uint64_t fast_not_letters = 0;  // pairs that are not letters
  std::uint64_t fast_others = 0, fast_replaced = 0, fast_separators = 0;
  TCarries carries;
  TSettled slow;             // the sums of the other steps
  bool rolled_back = false;  // the last byte of the last full step was left out
};

// Checks and counts one step of `limit` bytes (64, or fewer at the end of
// the input) at `s`, from which `avail` bytes are readable. Returns how many
// of its bytes are taken: 64 for a whole step, fewer when a character the
// routines do not take (or one cut short by the end) starts there, -1 when
// the pair lead that ends the step before is unfinished. The vector file
// counts the ASCII classes of the bytes taken; `masks_at(s)` makes the
// masks again for the slow road, so that the common step need not keep
// them. Inlined into the loop, so that the masks and the tally stay in
// registers.
template <typename TMasksAt>
__attribute__((always_inline)) inline int TakeStep(const TStepMasks& m, const TMasksAt& masks_at,
                                                   const unsigned char* s, unsigned limit,
                                                   std::size_t avail, TMaskTally& tally) {
  // The common step, ASCII and pairs only: every continuation follows a D0
  // or D1, and each of those has one. In a full step, other characters that
  // are all taken, as typographic signs are, expect their continuations
  // too; the rest goes the slow road.
  const std::uint64_t after0 = (m.d0 << 1) | tally.carries.d0;
  const std::uint64_t after1 = (m.d1 << 1) | tally.carries.d1;
  const std::uint64_t after = after0 | after1;
  const std::uint64_t other_leads = (m.high ^ m.cont) & ~(m.d0 | m.d1);
  TTakenOthers others;
  if (((m.cont ^ after) | other_leads | tally.carries.conts) != 0 || limit != kStep) [[unlikely]] {
    if (limit == kStep) {
      others = SettleTakenOthers(other_leads, s, avail);
      // Those of an other character before the step are its own.
      others.conts |= tally.carries.conts;
    }
    if (!others.ok || m.cont != (after | others.conts)) {
      const TSettled settled = SettleStep(masks_at(s), tally.carries, s, limit, avail);
      TSettled& sum = tally.slow;
      sum.conts += settled.conts;
      sum.pairs += settled.pairs;
      sum.letters += settled.letters;
      sum.others += settled.others;
      sum.replaced += settled.replaced;
      sum.separators += settled.separators;
      tally.carries = settled.carries;
      tally.rolled_back = settled.taken < 0;
      return settled.taken;
    }
  }
  tally.fast_conts += PopCount(m.cont);
  tally.carries = {m.d0 >> 63, m.d1 >> 63, others.beyond};
  if ((others.conts | others.counts) != 0) [[unlikely]] {
    tally.fast_other_conts += PopCount(others.conts);
    tally.fast_others += others.counts & 0xFF;
    tally.fast_replaced += (others.counts >> 8) & 0xFF;
    tally.fast_separators += others.counts >> 16;
  }
  // The pairs that are not letters, as ё, are rare enough for a loop.
  const std::uint64_t not_letter = (after0 & ~m.ge90) | (after1 & m.ge90);
  if (not_letter != 0) [[unlikely]] {
    for (std::uint64_t bits = not_letter; bits != 0; bits &= bits - 1) {
      const unsigned k = LowestBit(bits);
      ++tally.fast_not_letters;
      tally.fast_replaced += PairHasNoForm((after1 >> k) & 1, s[k]) ? 1 : 0;
    }
  }
  return kStep;
}

// The counts of the first `length` bytes of `data`, which the steps took,
// given the lanes that the vector file counted over them: Latin, arithmetic,
// the bytes 00-20 and 80-FF together (one signed compare), and the bytes
// where exactly one of "this byte is a LF" and "the byte before is a CR"
// holds (the byte before data[0] being a CR when `after_cr`).
inline void AddTally(const TMaskTally& tally, const unsigned char* data, std::size_t length,
                     bool after_cr, std::uint64_t eng, std::uint64_t mathz,
                     std::uint64_t spaces_and_high, std::uint64_t lone_breaks, TCounts& counts,
                     std::uint64_t& replaced) {
  if (length == 0) return;
  const TSettled& slow = tally.slow;
  const std::uint64_t conts = tally.fast_conts + slow.conts;
  const std::uint64_t fast_pairs = tally.fast_conts - tally.fast_other_conts;
  const std::uint64_t pairs = fast_pairs + slow.pairs;
  const std::uint64_t letters = fast_pairs - tally.fast_not_letters + slow.letters;
  const std::uint64_t others = tally.fast_others + slow.others;
  const std::uint64_t separators = tally.fast_separators + slow.separators;
  // Each lead and each continuation is a byte from 80 up; a lead left out
  // by a roll back was counted by its step.
  const std::uint64_t high = conts + pairs + others + (tally.rolled_back ? 1 : 0);
  // A lone LF or CR becomes two bytes and CR LF stays two, so the breaks add
  // a byte for each lone one: a LF without a CR before it, counted at the
  // LF, and a CR without a LF after it, counted at the byte after it, or
  // here when that byte is not taken (a roll back takes its step's bytes).
  // The CR before the input was counted with it: the lanes count it lone at
  // data[0] unless a LF finishes it there, and that LF becomes nothing;
  // either way one byte less.
  std::uint64_t breaks = lone_breaks - (after_cr ? 1 : 0);
  if (data[length - 1] == '\r' && !tally.rolled_back) ++breaks;
  const std::uint64_t text = length - conts + breaks + separators;
  const std::uint64_t probel = spaces_and_high - high + breaks + 2 * separators;
  counts.eng += eng;
  counts.mathz += mathz;
  counts.rus += letters;
  counts.probel += probel;
  counts.znak += text - eng - mathz - probel - letters;
  replaced += tally.fast_replaced + slow.replaced;
}

}  // namespace
}  // namespace ruseng::utf8_kernels
