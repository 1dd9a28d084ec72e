#include "ruseng/record_census.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "breaks_kernel.h"
#include "record_steps.h"
#include "ruseng/kernels.h"
#include "ruseng/line_breaks.h"
#include "ruseng/nfc_inert.h"
#include "ruseng/text_bridge.h"

namespace ruseng {
namespace {

// The bytes that end records in one piece of input, found in order. Each
// byte is looked at once however many lines there are: where LF and CR next
// stand is remembered.
class TEndFinder {
 public:
  TEndFinder(std::string_view bytes, TRecordEnd end) : bytes_(bytes), end_(end) {}

  // The first byte at or after `from` that ends a record, or the size.
  std::size_t Next(std::size_t from) {
    if (end_ == TRecordEnd::Nul) return Find(from, '\0');
    if (end_ == TRecordEnd::Lf) return Find(from, '\n');
    if (!known_ || next_lf_ < from) next_lf_ = Find(from, '\n');
    if (!known_ || next_cr_ < from) next_cr_ = Find(from, '\r');
    known_ = true;
    return std::min(next_lf_, next_cr_);
  }

 private:
  std::size_t Find(std::size_t from, char byte) const {
    const void* found = std::memchr(bytes_.data() + from, byte, bytes_.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data())
                 : bytes_.size();
  }

  std::string_view bytes_;
  TRecordEnd end_;
  bool known_ = false;
  std::size_t next_lf_ = 0, next_cr_ = 0;
};

}  // namespace

bool CanPartRecords(const TEncoding& encoding) {
  if (encoding.kind != TEncodingKind::Iconv) return true;
  if (!encoding.single_byte) return false;
  const auto& table = *encoding.single_byte;
  for (unsigned b = 0; b < 256; ++b) {
    const bool is_end_byte = b == '\n' || b == '\r' || b == 0;
    const bool is_end_character = table[b] == U'\n' || table[b] == U'\r' || table[b] == 0;
    if (is_end_byte != is_end_character || (is_end_byte && table[b] != b)) return false;
  }
  return true;
}

std::size_t RecordStartAtOrAfter(std::string_view bytes, TRecordEnd end, std::size_t at) {
  const std::size_t n = bytes.size();
  if (at == 0 || at >= n) return std::min(at, n);
  const char* p = bytes.data();
  const std::size_t k = TEndFinder(bytes, end).Next(at - 1);
  if (k == n) return n;
  if (end == TRecordEnd::Line && k + 1 < n && IsCrLf(p[k], p[k + 1])) return k + 2;
  return k + 1;
}

std::uint64_t CountRecords(std::string_view bytes, TRecordEnd end, bool at_input_end) {
  if (bytes.empty()) return 0;
  const char last = bytes.back();
  if (end == TRecordEnd::Lf) {
    // The break counter's vector kernel: std::count ran a byte at a time,
    // a fifth of the CPU time of documents on threads.
    return breaks::CountBreaks(bytes).lf + (at_input_end && last != '\n');
  }
  if (end == TRecordEnd::Nul) {
    return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\0')) +
           (at_input_end && last != '\0');
  }
  const breaks::TBreakCounts found = breaks::CountBreaks(bytes);
  return TLineBreaks().CountFrom(found.lf, found.cr, found.cr_lf, bytes) +
         (at_input_end && last != '\n' && last != '\r');
}

namespace record_steps {

std::size_t WalkScalar(TWalk& walk, const unsigned char* data, std::size_t size,
                       TFoundRecords& out) {
  return WalkSteps(walk, data, size, out, ScalarMasks);
}

}  // namespace record_steps

namespace {

using record_steps::TReading;

using TWalkFunction = std::size_t (*)(record_steps::TWalk&, const unsigned char*, std::size_t,
                                      record_steps::TFoundRecords&);

// The walk of the census kernel's instruction set: the AVX2 walk where the
// census runs its AVX2 kernel, the AVX-512 one where it runs its AVX-512
// kernel (which needs F, BW and VBMI), so that RUSENG_KERNEL forces both.
TWalkFunction ActiveWalk() {
  static const TWalkFunction walk = []() -> TWalkFunction {
    [[maybe_unused]] const std::string_view kernel = ActiveKernel().name;
#ifdef RUSENG_RECORDS_X86
    if ((kernel == "avx2" || kernel == "avx512") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt")) {
      return kernel == "avx512" ? &record_steps::WalkAvx512 : &record_steps::WalkAvx2;
    }
#endif
    return &record_steps::WalkScalar;
  }();
  return walk;
}

// A single-byte encoding as the walk reads it: each byte as a Windows-1251
// byte of the class its character counts in, 0x98 for one that becomes "?";
// CR, LF and NUL as they are. Nothing when a character may compose or is a
// line break of its own, whose records the input's census counts.
struct TSingleByteReading {
  std::array<unsigned char, 256> as_windows1251{};
  std::array<bool, 256> rejected{};  // ill-formed, as iconv rejects them
};

std::optional<TSingleByteReading> SingleByteReading(const std::array<char32_t, 256>& table) {
  TSingleByteReading reading;
  for (unsigned b = 0; b < 256; ++b) {
    const char32_t c = table[b];
    reading.rejected[b] = c == 0xFFFD;
    if (b == '\n' || b == '\r' || b == 0) {
      reading.as_windows1251[b] = static_cast<unsigned char>(b);
      continue;
    }
    if (!IsNfcInert(c) || IsLineBreak(c)) return std::nullopt;
    const std::optional<std::uint8_t> byte = Windows1251FromCodePoint(c);
    if (!byte || c == 0xFFFD) {
      reading.as_windows1251[b] = 0x98;
      continue;
    }
    switch (kCharClassTable[*byte]) {
      case TCharClass::Eng: reading.as_windows1251[b] = 'a'; break;
      case TCharClass::Rus: reading.as_windows1251[b] = 0xC0; break;
      case TCharClass::Znak: reading.as_windows1251[b] = '!'; break;
      case TCharClass::Mathz: reading.as_windows1251[b] = '0'; break;
      case TCharClass::Probel: reading.as_windows1251[b] = ' '; break;
    }
  }
  return reading;
}

}  // namespace

struct TRecordCensus::TState {
  TEncoding encoding;
  TRecordEnd end = TRecordEnd::Line;
  THandler on_record;
  record_steps::TWalk walk;
  std::optional<TSingleByteReading> single_byte;
  // Records that run past the end of a piece are counted by the input's
  // census as their bytes come (`spill`), since a character may be cut
  // there: UTF-8, and every input whose records are all counted again.
  bool spills = false;
  std::unique_ptr<TInputCensus> spill;
  std::string translated;  // a part of a single-byte piece, as the walk reads it
  // What the input's census gave the records it counted again less what the
  // masks gave them, in arithmetic modulo 2^64: the input's counts are those
  // of the masks over all its bytes plus these.
  TCounts recounted_gain;
  std::uint64_t replaced_gain = 0;
  TIllFormedLog ill_formed;
  // batch[0] is a record ended by a CR at the end of the bytes walked.
  bool pending = false;
  std::string_view piece;
  std::uint64_t piece_offset = 0;
  static constexpr std::size_t kFound = 256;
  std::array<TRecord, kFound> batch;
  std::array<record_steps::TRecount, kFound> recounts;

  static void Mark(void* context, std::uint64_t offset) {
    auto& state = *static_cast<TState*>(context);
    if (state.single_byte &&
        !state.single_byte->rejected[static_cast<unsigned char>(
            state.piece[static_cast<std::size_t>(offset - state.piece_offset)])]) {
      return;
    }
    state.ill_formed.Add(offset);
  }

  static void Add(TCounts& to, const TCounts& c) {
    to.eng += c.eng;
    to.rus += c.rus;
    to.znak += c.znak;
    to.mathz += c.mathz;
    to.probel += c.probel;
  }
  static void Subtract(TCounts& from, const TCounts& c) {
    from.eng -= c.eng;
    from.rus -= c.rus;
    from.znak -= c.znak;
    from.mathz -= c.mathz;
    from.probel -= c.probel;
  }

  // The counts of `record` by the input's census in place of those of the
  // masks (which gave it `replaced`); its bytes from this piece on are here,
  // with those before it in `spill`.
  void Recount(TRecord& record, std::uint64_t replaced) {
    Subtract(recounted_gain, record.counts);
    replaced_gain -= replaced;
    const std::uint64_t content_end = record.offset + record.size;
    std::unique_ptr<TInputCensus> census = std::move(spill);
    std::uint64_t from = piece_offset;
    if (!census) {
      census = MakeInputCensus(encoding, {.start_offset = record.offset});
      from = record.offset;
    }
    census->Add(piece.substr(static_cast<std::size_t>(from - piece_offset),
                             static_cast<std::size_t>(content_end - from)));
    census->Finish();
    TInputCounts counted = census->Result();
    record.counts = counted.counts;
    Add(recounted_gain, counted.counts);
    replaced_gain += counted.replaced;
    ill_formed.Append(counted.ill_formed);
  }

  // Walks data[0, size), the bytes of the piece from `at` on as the walk
  // reads them, and hands on the records that end there.
  void Walk(const unsigned char* data, std::size_t size) {
    const TWalkFunction walk_steps = ActiveWalk();
    for (std::size_t done = 0; done < size;) {
      record_steps::TFoundRecords out{
          .records = batch.data(), .capacity = batch.size(), .recounts = recounts.data()};
      if (pending) {
        const unsigned end_size = data[done] == '\n' ? 2 : 1;
        if (end_size == 2) record_steps::TakeLfAfterCr(walk);
        batch[0].end_size = end_size;
        pending = false;
        out.count = 1;
      }
      done += walk_steps(walk, data + done, size - done, out);
      for (std::size_t k = 0; k < out.recount_count; ++k) {
        Recount(batch[recounts[k].index], recounts[k].replaced);
      }
      std::size_t ready = out.count;
      if (ready > 0 && batch[ready - 1].end_size == record_steps::kEndUnknown) {
        --ready;
        pending = true;
      }
      if (ready > 0) on_record(std::span<const TRecord>(batch.data(), ready));
      if (pending) batch[0] = batch[ready];
    }
  }

  void Add(std::string_view bytes) {
    if (bytes.empty()) return;
    piece = bytes;
    piece_offset = walk.offset;
    // The open record has bytes before this piece, which `spill` counted.
    if (spills && walk.record_offset < walk.offset) {
      walk.recount_until = std::max(walk.recount_until, walk.record_offset + 1);
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (single_byte) {
      // In parts, each turned into the walk's bytes and walked while in cache.
      constexpr std::size_t kPart = std::size_t{64} << 10;
      translated.resize(std::min(kPart, bytes.size()));
      auto* out = reinterpret_cast<unsigned char*>(translated.data());
      for (std::size_t at = 0; at < bytes.size(); at += kPart) {
        const std::size_t n = std::min(kPart, bytes.size() - at);
        for (std::size_t k = 0; k < n; ++k) out[k] = single_byte->as_windows1251[data[at + k]];
        Walk(out, n);
      }
    } else {
      Walk(data, bytes.size());
    }
    // The open record runs on into the next piece.
    if (spills && !pending && walk.record_offset < walk.offset) {
      if (!spill) {
        spill = MakeInputCensus(encoding, {.start_offset = walk.record_offset});
        spill->Add(bytes.substr(static_cast<std::size_t>(walk.record_offset - piece_offset)));
      } else {
        spill->Add(bytes);
      }
    }
    piece = {};
  }

  void Finish() {
    if (pending) {
      batch[0].end_size = 1;
      pending = false;
      on_record(std::span<const TRecord>(batch.data(), 1));
    } else if (walk.offset > walk.record_offset) {
      TRecord& last = batch[0];
      last = TRecord{.number = walk.number++,
                     .offset = walk.record_offset,
                     .size = walk.offset - walk.record_offset,
                     .end_size = 0,
                     .counts = record_steps::CountsBetween(walk.start, walk.run, walk.reading)};
      if (spill) {
        Subtract(recounted_gain, last.counts);
        replaced_gain -= walk.run.replaced - walk.start.replaced;
        spill->Finish();
        const TInputCounts counted = spill->Result();
        last.counts = counted.counts;
        Add(recounted_gain, counted.counts);
        replaced_gain += counted.replaced;
        ill_formed.Append(counted.ill_formed);
        spill.reset();
      }
      walk.record_offset = walk.offset;
      on_record(std::span<const TRecord>(batch.data(), 1));
    }
  }

  TInputCounts Result() const {
    // The bytes of the records are those walked less the ends', which are
    // spaces; each end counts as its bytes, or as CR LF for a line break.
    record_steps::TPrefix records = walk.run;
    records.bytes -= walk.end_bytes;
    records.space -= walk.end_bytes;
    TInputCounts whole;
    whole.counts = record_steps::CountsBetween({}, records, walk.reading);
    Add(whole.counts, recounted_gain);
    whole.counts.probel += encoding.kind == TEncodingKind::AsIs || end == TRecordEnd::Nul
                               ? walk.end_bytes
                               : 2 * walk.ends;
    whole.replaced = walk.run.replaced + replaced_gain;
    whole.ill_formed = ill_formed;
    return whole;
  }
};

std::unique_ptr<TRecordCensus> TRecordCensus::Make(const TEncoding& encoding,
                                                   const TSettings& settings, THandler on_record) {
  if (!CanPartRecords(encoding)) return nullptr;
  auto state = std::make_unique<TState>();
  state->encoding = encoding;
  state->end = settings.end;
  state->on_record = std::move(on_record);
  record_steps::TWalk& walk = state->walk;
  walk.number = settings.first_number;
  walk.nul_ends = settings.end == TRecordEnd::Nul;
  walk.letters_only = settings.letters_only;
  walk.offset = walk.record_offset = settings.start_offset;
  walk.mark = &TState::Mark;
  walk.context = state.get();
  switch (encoding.kind) {
    case TEncodingKind::AsIs:
      walk.reading = TReading::AsIs;
      break;
    case TEncodingKind::Windows1251:
      walk.reading = TReading::Windows1251;
      break;
    case TEncodingKind::Utf8:
      walk.reading = TReading::Utf8;
      state->spills = true;
      // A byte order mark at the start of the input is not counted: the
      // census counts the first record.
      if (settings.start_offset == 0) walk.recount_until = 1;
      break;
    case TEncodingKind::Iconv:
      if (!encoding.single_byte) return nullptr;
      walk.reading = TReading::Windows1251;
      state->single_byte = SingleByteReading(*encoding.single_byte);
      if (!state->single_byte) {
        // Every record is counted by the census, and the walk only finds them.
        walk.reading = TReading::AsIs;
        walk.mark = nullptr;
        walk.recount_until = ~std::uint64_t{0};
        state->spills = true;
      }
      break;
  }
  return std::unique_ptr<TRecordCensus>(new TRecordCensus(std::move(state)));
}

TRecordCensus::TRecordCensus(std::unique_ptr<TState> state) : state_(std::move(state)) {}
TRecordCensus::~TRecordCensus() = default;

void TRecordCensus::Add(std::string_view bytes) { state_->Add(bytes); }
void TRecordCensus::Finish() { state_->Finish(); }
TInputCounts TRecordCensus::Result() const { return state_->Result(); }

}  // namespace ruseng
