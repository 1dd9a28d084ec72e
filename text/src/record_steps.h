// The record census's one pass: each 64-byte step of input becomes bit masks
// (the classes, the record ends and, for UTF-8, the characters the masks can
// count), the running count of each mask is kept, and a record's counts are
// the counts at its end less those at its start, taken with one popcount of
// each mask below the end. A record that meets a step the masks cannot count
// (a character that may compose, an ill-formed sequence, a line separator)
// is marked for the input's own census to count again.
//
// The walk is built once for any CPU and once per instruction set, each
// with its own mask maker; everything here has internal linkage and
// instantiates no library code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ruseng/census.h"
#include "ruseng/char_class.h"
#include "ruseng/record_census.h"
// Its step routines are the UTF-8 census's; only its character tables are
// used here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "utf8_kernel_masks.h"
#pragma GCC diagnostic pop

namespace ruseng::record_steps {

// How the bytes of a step are read. Single-byte encodings reach the walk as
// Windows-1251 bytes of the same classes.
enum class TReading : std::uint8_t { Windows1251, AsIs, Utf8 };

// The masks of one step, bit k for byte k.
struct TStepMasks {
  std::uint64_t eng, mathz;
  std::uint64_t space;  // 00-20
  std::uint64_t high;   // 80-FF
  std::uint64_t cont;   // 80-BF
  std::uint64_t d0, d1;
  std::uint64_t ge90;  // 90-FF and ASCII
  std::uint64_t x98, lf, cr, nul;
};

// Running counts from the start of the walk: bytes, classes, UTF-8
// continuations, replaced characters, and the line breaks inside records.
// Without initialisers, so that the steps of a span are not cleared on each
// walk: value-initialise it (`{}`) for zeros.
struct TPrefix {
  std::uint64_t eng, rus, bytes, mathz, space, cont, replaced;
  std::uint64_t lf_cr;  // LF and CR bytes
  std::uint64_t cr_lf;  // LF bytes after a CR
};

// A CR that ends the bytes walked: CR LF or a lone CR, as the next byte tells.
inline constexpr unsigned kEndUnknown = 3;

// A record the input's census must count again (a character the masks
// cannot count, or bytes before the piece walked): where it stands among the
// records found, and the replaced characters the masks gave it. Its counts
// there are those the masks gave it, all of its classes.
struct TRecount {
  std::size_t index = 0;
  std::uint64_t replaced = 0;
};

// Where a walk writes the records it finds: each numbered, its end size
// kEndUnknown for a CR at the end of the bytes walked, its counts those of
// the masks; and the records among them to count again.
struct TFoundRecords {
  static constexpr std::size_t kMaxCapacity = 1024;
  TRecord* records = nullptr;
  std::size_t capacity = 0;  // a walk fills at most kMaxCapacity of them
  std::size_t count = 0;
  TRecount* recounts = nullptr;  // room for `capacity`
  std::size_t recount_count = 0;
};

// What a UTF-8 step hands on to the next: a D0 or D1 lead as its last byte,
// and the continuations expected at its start.
struct TUtf8Carry {
  std::uint64_t d0 = 0, d1 = 0, conts = 0;
};

// The state of a walk, carried from one call to the next.
struct TWalk {
  TReading reading = TReading::Windows1251;
  bool nul_ends = false;  // records end at NUL, else at LF, CR LF and a lone CR
  // Each record's counts hold only its letters (eng and rus), but for those
  // counted again; the rest of its classes are left unset.
  bool letters_only = false;
  // Called for each 0x98 of Windows-1251 input (ill-formed), at its offset.
  void (*mark)(void* context, std::uint64_t offset) = nullptr;
  void* context = nullptr;

  std::uint64_t offset = 0;  // in the input, of the next byte
  std::uint64_t number = 1;  // of the next record
  TPrefix run{};             // of the bytes before `offset`
  TPrefix start{};           // at the open record's start
  std::uint64_t record_offset = 0;
  // The ends walked: their bytes, and how many.
  std::uint64_t end_bytes = 0, ends = 0;
  // Records that start before this offset are counted again.
  std::uint64_t recount_until = 0;
  // From the byte before `offset`.
  bool after_cr = false;
  TUtf8Carry carry;
};

// The end of the record found last was kEndUnknown, and the next byte is a
// LF: the end is CR LF.
inline void TakeLfAfterCr(TWalk& walk) {
  ++walk.record_offset;
  ++walk.end_bytes;
  ++walk.start.bytes;
  ++walk.start.space;
}

namespace {

using utf8_kernels::Below;
using utf8_kernels::LowestBit;
using utf8_kernels::PopCount;

// The masks byte by byte from the class table: the reference of every
// vector mask maker, and the maker where there is none.
inline TStepMasks ScalarMasks(const unsigned char* s) {
  TStepMasks m{};
  for (unsigned k = 0; k < utf8_kernels::kStep; ++k) {
    const unsigned b = s[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    const TCharClass c = kCharClassTable[b];
    if (c == TCharClass::Eng) m.eng |= bit;
    if (c == TCharClass::Mathz) m.mathz |= bit;
    if (b <= 0x20) m.space |= bit;
    if (b >= 0x80) m.high |= bit;
    if (b >= 0x80 && b <= 0xBF) m.cont |= bit;
    if (b == 0xD0) m.d0 |= bit;
    if (b == 0xD1) m.d1 |= bit;
    if (b < 0x80 || b >= 0x90) m.ge90 |= bit;
    if (b == 0x98) m.x98 |= bit;
    if (b == '\n') m.lf |= bit;
    if (b == '\r') m.cr |= bit;
    if (b == 0) m.nul |= bit;
  }
  return m;
}

inline TPrefix PrefixBelow(const TPrefix& run, const TStepMasks& m, std::uint64_t rus,
                           std::uint64_t replaced, std::uint64_t cr_lf, unsigned k) {
  const std::uint64_t below = Below(k);
  TPrefix p = run;
  p.bytes += k;
  p.eng += PopCount(m.eng & below);
  p.mathz += PopCount(m.mathz & below);
  p.space += PopCount(m.space & below);
  p.rus += PopCount(rus & below);
  p.cont += PopCount(m.cont & below);
  p.replaced += PopCount(replaced & below);
  p.lf_cr += PopCount((m.lf | m.cr) & below);
  p.cr_lf += PopCount(cr_lf & below);
  return p;
}

// The counts of the bytes between two points of the walk.
inline TCounts CountsBetween(const TPrefix& from, const TPrefix& to, TReading reading) {
  TCounts c;
  c.eng = to.eng - from.eng;
  c.mathz = to.mathz - from.mathz;
  c.rus = to.rus - from.rus;
  const std::uint64_t space = to.space - from.space;
  // In the Text every line break is CR LF: a lone CR or LF one byte more.
  c.probel = reading == TReading::AsIs
                 ? space
                 : space + (to.lf_cr - from.lf_cr) - 2 * (to.cr_lf - from.cr_lf);
  const std::uint64_t characters = (to.bytes - from.bytes) - (to.cont - from.cont);
  c.znak = characters - c.eng - c.mathz - space - c.rus;
  return c;
}

// The UTF-8 reading of a step of `limit` bytes at `s`, from which `avail`
// bytes are readable: the letters, the replaced characters (at a pair's
// continuation, at an other character's lead), and false when a byte is not
// part of a character the masks count.
inline bool ReadUtf8(TUtf8Carry& carry, const TStepMasks& m, const unsigned char* s, unsigned limit,
                     std::size_t avail, std::uint64_t& rus, std::uint64_t& replaced) {
  const std::uint64_t keep = Below(limit);
  const std::uint64_t after0 = ((m.d0 << 1) | carry.d0) & keep;
  const std::uint64_t after1 = ((m.d1 << 1) | carry.d1) & keep;
  const std::uint64_t after = after0 | after1;
  std::uint64_t expected = after | carry.conts, beyond = 0;
  bool counted = true;
  for (std::uint64_t bits = m.high & ~m.cont & ~(m.d0 | m.d1); bits != 0; bits &= bits - 1) {
    const unsigned k = LowestBit(bits);
    const utf8_kernels::TOther other = utf8_kernels::ClassifyOther(s + k, avail - k);
    if (other.length == 0 || other.line_break) {
      counted = false;
      break;
    }
    // Continuations k + 1 to k + length - 1; those from 64 up are the next step's.
    const std::uint64_t conts = (std::uint64_t{1} << (other.length - 1)) - 1;
    if (k + 1 < utf8_kernels::kStep) expected |= conts << (k + 1);
    if (k + other.length > utf8_kernels::kStep) beyond |= conts >> (utf8_kernels::kStep - 1 - k);
    if (other.replaced) replaced |= std::uint64_t{1} << k;
  }
  if (((m.cont ^ expected) & keep) != 0) counted = false;
  // Only at continuations: a lead before a byte that does not go on with it
  // counts nothing here, so that no count ever stands at a record's end.
  const std::uint64_t not_letter = ((after0 & ~m.ge90) | (after1 & m.ge90)) & m.cont;
  rus = after & m.cont & ~not_letter;
  for (std::uint64_t bits = not_letter; bits != 0; bits &= bits - 1) {
    const unsigned k = LowestBit(bits);
    if (utf8_kernels::PairHasNoForm((after1 >> k) & 1, s[k])) replaced |= std::uint64_t{1} << k;
  }
  carry.d0 = (m.d0 >> (limit - 1)) & 1;
  carry.d1 = (m.d1 >> (limit - 1)) & 1;
  carry.conts = limit == utf8_kernels::kStep ? beyond : 0;
  return counted;
}

// One step as the second pass of a walk reads it: where it stands, the
// masks a record's counts are taken from, and the running counts before it.
// What each record end reads comes first, in the first two cache lines.
struct alignas(64) TStepCounts {
  std::uint64_t eng, rus, lf;
  std::size_t at;  // in the data walked
  unsigned limit;  // its bytes: 64, or fewer at the end of the data
  // Records that start before this offset are counted again: a byte the
  // masks cannot count up to the end of this step.
  std::uint64_t recount_until;
  TPrefix before;
  std::uint64_t ends, mathz, space, cont, replaced, breaks, cr_lf;
};

// Steps made into masks before their records are taken: enough to keep the
// loads of memory ahead and the masks of the span in the first level of
// cache.
inline constexpr unsigned kStepsAtOnce = 32;

// The running counts at byte k of step t, all of them.
template <TReading kReading, bool kNulEnds>
inline TPrefix PrefixAt(const TStepCounts& t, unsigned k) {
  const std::uint64_t below = Below(k);
  TPrefix e;
  e.bytes = t.before.bytes + k;
  e.eng = t.before.eng + PopCount(t.eng & below);
  e.mathz = t.before.mathz + PopCount(t.mathz & below);
  e.space = t.before.space + PopCount(t.space & below);
  e.rus = t.before.rus + PopCount(t.rus & below);
  e.cont = kReading == TReading::Utf8 ? t.before.cont + PopCount(t.cont & below) : 0;
  e.replaced = kReading != TReading::AsIs ? t.before.replaced + PopCount(t.replaced & below) : 0;
  e.lf_cr = kNulEnds ? t.before.lf_cr + PopCount(t.breaks & below) : 0;
  e.cr_lf = kNulEnds ? t.before.cr_lf + PopCount(t.cr_lf & below) : 0;
  return e;
}

// The counts at a record's start: after the end at byte k of a step, of
// `taken` bytes, which are spaces.
inline TPrefix After(TPrefix e, unsigned taken) {
  e.bytes += taken;
  e.space += taken;
  return e;
}

// Walks data[0, size) from walk.offset on, in steps, writing the records
// that end there to `out`; stops before a step when fewer than 64 slots are
// left. Returns the bytes walked. Built for each reading and kind of end,
// and for records that need only their letters, so that a step makes and
// counts only the masks it needs.
//
// In two passes over each span of kStepsAtOnce steps: the first makes each
// step's masks, lists its ends and then sums the running counts before each
// step; the second takes each record end with one popcount of each mask
// below it. Apart, each loop keeps its state in registers, and the second
// runs once a record, with no branch on how many ends a step holds. With
// letters only, the second pass takes the letters alone, and all the counts
// of a record only when it is to be counted again (from where it started,
// kept as the end before it).
template <TReading kReading, bool kNulEnds, bool kLettersOnly, typename TMakeMasks>
inline std::size_t WalkStepsAs(TWalk& walk, const unsigned char* data, std::size_t size,
                               TFoundRecords& out, const TMakeMasks& make_masks) {
  constexpr unsigned kStep = utf8_kernels::kStep;
  constexpr bool kUtf8 = kReading == TReading::Utf8;
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  TWalk w = walk;
  const std::uint64_t base = w.offset;  // of data[0]
  // The state the first pass carries from step to step, in locals.
  TUtf8Carry carry = w.carry;
  bool after_cr = w.after_cr;
  std::uint64_t recount_until = w.recount_until;
  std::size_t n = out.count;
  std::size_t at = 0;
  TStepCounts steps[kStepsAtOnce];
  // Each end of a span: its step times 64 plus its byte in the step. Room
  // for the slots left and those written ahead of the count.
  constexpr unsigned kListedAhead = 2;
  std::uint16_t end_at[TFoundRecords::kMaxCapacity + kListedAhead];
  while (at < size && out.capacity - n >= kStep) {
    // The first pass, while the ends of the steps made fit.
    unsigned made = 0;
    // No more than the list of ends holds, whatever the capacity.
    std::size_t room = std::min(out.capacity - n, TFoundRecords::kMaxCapacity);
    std::size_t listed = 0;
    while (made < kStepsAtOnce && at < size && room >= kStep) {
      const unsigned limit = size - at < kStep ? static_cast<unsigned>(size - at) : kStep;
      const unsigned char* s = data + at;
      TStepMasks m;
      if (limit == kStep) [[likely]] {
        // Far enough ahead for loads from memory to arrive in time; a
        // prefetch past the end of the bytes never faults.
        __builtin_prefetch(s + 2048);
        m = make_masks(s);
      } else {
        unsigned char copy[kStep] = {};
        for (unsigned k = 0; k < limit; ++k) copy[k] = s[k];
        m = make_masks(copy);
        const std::uint64_t keep = Below(limit);
        m = {m.eng & keep,  m.mathz & keep, m.space & keep, m.high & keep,
             m.cont & keep, m.d0 & keep,    m.d1 & keep,    m.ge90 & keep,
             m.x98 & keep,  m.lf & keep,    m.cr & keep,    m.nul & keep};
      }
      TStepCounts& t = steps[made++];
      t.at = at;
      t.limit = limit;
      std::uint64_t rus = 0, replaced = 0;
      if constexpr (kUtf8) {
        if (!ReadUtf8(carry, m, s, limit, size - at, rus, replaced)) {
          recount_until = base + at + limit;
        }
      } else {
        rus = m.high & ~m.cont;
        m.cont = 0;
        if constexpr (kReading == TReading::Windows1251) {
          replaced = m.x98;
          if (replaced != 0 && w.mark) [[unlikely]] {
            for (std::uint64_t bits = replaced; bits != 0; bits &= bits - 1) {
              w.mark(w.context, base + at + LowestBit(bits));
            }
          }
        }
      }
      const std::uint64_t cr_before = (m.cr << 1) | (after_cr ? 1 : 0);
      t.cr_lf = m.lf & cr_before;
      t.breaks = m.lf | m.cr;
      t.ends = kNulEnds ? m.nul : m.cr | (m.lf & ~cr_before);
      t.recount_until = recount_until;
      {
        // Two ends written whether there or not (those past the count are
        // written over), the rest one by one: lines of text seldom put more
        // than two ends in a step.
        const std::uint16_t step_at = static_cast<std::uint16_t>((made - 1) * kStep);
        const unsigned ends = PopCount(t.ends);
        std::uint64_t bits = t.ends;
        std::uint16_t* list = end_at + listed;
        // The top bit set keeps the count of zeros defined and the loop
        // free of branches; an end there is found all the same.
        for (unsigned j = 0; j < kListedAhead; ++j) {
          list[j] = static_cast<std::uint16_t>(step_at + LowestBit(bits | kTopBit));
          bits &= bits - 1;
        }
        for (unsigned j = kListedAhead; j < ends; ++j) {
          list[j] = static_cast<std::uint16_t>(step_at + LowestBit(bits));
          bits &= bits - 1;
        }
        listed += ends;
      }
      t.eng = m.eng;
      t.mathz = m.mathz;
      t.space = m.space;
      t.rus = rus;
      t.cont = m.cont;
      t.replaced = replaced;
      t.lf = m.lf;
      room -= PopCount(t.ends);
      after_cr = (m.cr >> (limit - 1)) & 1;
      at += limit;
    }
    // The running counts before each step, in a loop of their own that
    // keeps them in registers.
    {
      TPrefix r = w.run;
      for (unsigned i = 0; i < made; ++i) {
        TStepCounts& t = steps[i];
        t.before = r;
        r.bytes += t.limit;
        r.eng += PopCount(t.eng);
        r.mathz += PopCount(t.mathz);
        r.space += PopCount(t.space);
        r.rus += PopCount(t.rus);
        if constexpr (kUtf8) r.cont += PopCount(t.cont);
        if constexpr (kReading != TReading::AsIs) r.replaced += PopCount(t.replaced);
        // Inside a line there is no line break to count.
        if constexpr (kNulEnds) {
          r.lf_cr += PopCount(t.breaks);
          r.cr_lf += PopCount(t.cr_lf);
        }
      }
      w.run = r;
    }
    // The second pass: the records that end in those steps. The counts at
    // the open record's start are kept in locals; with letters only, all
    // of them at the start of the span, and where the record started.
    TPrefix open = w.start;
    const TPrefix span_start = w.start;
    bool started_in_span = false;
    unsigned start_step = 0, start_byte = 0, start_taken = 0;
    const auto start_counts = [&]() {
      return started_in_span
                 ? After(PrefixAt<kReading, kNulEnds>(steps[start_step], start_byte), start_taken)
                 : span_start;
    };
    std::uint64_t end_bytes = 0;
    for (std::size_t j = 0; j < listed; ++j) {
      const unsigned i = end_at[j] / kStep, k = end_at[j] % kStep;
      const TStepCounts& t = steps[i];
      const std::uint64_t offset = base + t.at;
      unsigned end_size = 1;
      if constexpr (!kNulEnds) {
        // An end that is no LF is a CR.
        if (((t.lf >> k) & 1) == 0) {
          if (k + 1 < t.limit) {
            end_size = (t.lf >> (k + 1)) & 1 ? 2 : 1;
          } else {
            const std::size_t next = t.at + t.limit;
            end_size = next < size ? (data[next] == '\n' ? 2 : 1) : kEndUnknown;
          }
        }
      }
      const bool recount = t.recount_until > w.record_offset;
      TRecord& record = out.records[n];
      record.number = w.number++;
      record.offset = w.record_offset;
      record.size = offset + k - w.record_offset;
      record.end_size = end_size;
      // The next record starts after the end's bytes, which are spaces.
      const unsigned taken = end_size == kEndUnknown ? 1 : end_size;
      end_bytes += taken;
      if constexpr (kLettersOnly) {
        const std::uint64_t below = Below(k);
        const std::uint64_t eng = t.before.eng + PopCount(t.eng & below);
        const std::uint64_t rus = t.before.rus + PopCount(t.rus & below);
        record.counts = {.eng = eng - open.eng, .rus = rus - open.rus};
        if (recount) [[unlikely]] {
          const TPrefix e = PrefixAt<kReading, kNulEnds>(t, k);
          const TPrefix from = start_counts();
          record.counts = CountsBetween(from, e, kReading);
          out.recounts[out.recount_count++] = {n, e.replaced - from.replaced};
        }
        open.eng = eng;
        open.rus = rus;
        started_in_span = true;
        start_step = i;
        start_byte = k;
        start_taken = taken;
      } else {
        const TPrefix e = PrefixAt<kReading, kNulEnds>(t, k);
        record.counts = CountsBetween(open, e, kReading);
        if (recount) [[unlikely]] {
          out.recounts[out.recount_count++] = {n, e.replaced - open.replaced};
        }
        open = After(e, taken);
      }
      ++n;
      w.record_offset = offset + k + taken;
    }
    w.start = kLettersOnly ? start_counts() : open;
    w.ends += n - out.count;
    w.end_bytes += end_bytes;
    out.count = n;
  }
  w.carry = carry;
  w.after_cr = after_cr;
  w.recount_until = recount_until;
  w.offset = base + at;
  walk = w;
  return at;
}

template <typename TMakeMasks>
inline std::size_t WalkSteps(TWalk& w, const unsigned char* data, std::size_t size,
                             TFoundRecords& out, const TMakeMasks& make_masks) {
  const auto as = [&]<TReading kReading>() {
    if (w.nul_ends) {
      return w.letters_only ? WalkStepsAs<kReading, true, true>(w, data, size, out, make_masks)
                            : WalkStepsAs<kReading, true, false>(w, data, size, out, make_masks);
    }
    return w.letters_only ? WalkStepsAs<kReading, false, true>(w, data, size, out, make_masks)
                          : WalkStepsAs<kReading, false, false>(w, data, size, out, make_masks);
  };
  switch (w.reading) {
    case TReading::Utf8:
      return as.template operator()<TReading::Utf8>();
    case TReading::AsIs:
      return as.template operator()<TReading::AsIs>();
    case TReading::Windows1251:
      break;
  }
  return as.template operator()<TReading::Windows1251>();
}

}  // namespace

// The walk with the masks made byte by byte, and with AVX2 and AVX-512
// where built; each mask maker apart, for the tests, on 64 bytes at `step`.
std::size_t WalkScalar(TWalk& walk, const unsigned char* data, std::size_t size,
                       TFoundRecords& out);
#ifdef RUSENG_RECORDS_X86
// Requires a CPU with AVX2, BMI2 and POPCNT.
std::size_t WalkAvx2(TWalk& walk, const unsigned char* data, std::size_t size, TFoundRecords& out);
TStepMasks MasksAvx2(const unsigned char* step);
// Requires a CPU with AVX-512 F, BW and VBMI, BMI2 and POPCNT.
std::size_t WalkAvx512(TWalk& walk, const unsigned char* data, std::size_t size,
                       TFoundRecords& out);
TStepMasks MasksAvx512(const unsigned char* step);
#endif

}  // namespace ruseng::record_steps
