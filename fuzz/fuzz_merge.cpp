// The record reader of --merge. Byte 0 chooses:
//  - even: arbitrary inputs (parted by NUL, lines by LF): every line is
//    taken, refused with a one-line reason, or skipped, the same way again
//    and on its own, and the total is exactly what the records taken sum
//    to (totals only from inputs without file records);
//  - odd: records written by the command line's own writer from counts of
//    every size (bytes of 8 per count, narrowed by the second byte), with
//    mixed words and totals: each read back exactly, and the total exact.
// A total that does not fit in 64 bits must be refused, never wrapped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "merge.h"
#include "output.h"
#include "fuzz_check.h"

namespace {

using ruseng::TCounts;
using ruseng::cli::TMergedRecord;
using ruseng::cli::TRecordMerger;
using ruseng::cli::TRefused;

__extension__ typedef unsigned __int128 TUint128;

// A sum that cannot wrap.
struct TWide {
  TUint128 eng = 0, rus = 0, znak = 0, mathz = 0, probel = 0, replaced = 0, files = 0;
  void Add(const TCounts& c, std::uint64_t r, std::uint64_t f) {
    eng += c.eng;
    rus += c.rus;
    znak += c.znak;
    mathz += c.mathz;
    probel += c.probel;
    replaced += r;
    files += f;
  }
  void Add(const TWide& w) {
    eng += w.eng;
    rus += w.rus;
    znak += w.znak;
    mathz += w.mathz;
    probel += w.probel;
    replaced += w.replaced;
    files += w.files;
  }
  bool Fits() const {
    constexpr TUint128 kMax = UINT64_MAX;
    return eng <= kMax && rus <= kMax && znak <= kMax && mathz <= kMax && probel <= kMax &&
           replaced <= kMax && files <= kMax && eng + rus + znak + mathz + probel <= kMax;
  }
  bool Is(const TRecordMerger& m) const {
    return eng == m.Counts().eng && rus == m.Counts().rus && znak == m.Counts().znak &&
           mathz == m.Counts().mathz && probel == m.Counts().probel && replaced == m.Replaced() &&
           files == m.Files();
  }
};

using TAdded = std::variant<std::optional<TMergedRecord>, TRefused>;

bool Same(const TAdded& a, const TAdded& b) {
  if (a.index() != b.index()) return false;
  if (const auto* refused = std::get_if<TRefused>(&a)) {
    return refused->reason == std::get<TRefused>(b).reason;
  }
  const auto& x = std::get<0>(a);
  const auto& y = std::get<0>(b);
  if (x.has_value() != y.has_value()) return false;
  return !x || (x->kind == y->kind && x->line == y->line && x->file == y->file &&
                x->message == y->message && x->counts == y->counts &&
                x->replaced == y->replaced);
}

// The total that one line alone gives, as the only line of an input.
TWide AloneTotal(std::string_view line) {
  TRecordMerger alone;
  alone.Add(line);
  alone.EndOfInput();
  TWide wide;
  wide.Add(alone.Counts(), alone.Replaced(), alone.Files());
  return wide;
}

// Arbitrary inputs and lines.
void Arbitrary(std::string_view rest) {
  TRecordMerger merger;
  TWide expected;
  bool refused_any = false;
  while (!rest.empty() && !refused_any) {
    const std::size_t nul = rest.find('\0');
    std::string_view input = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    TWide files, totals;
    bool has_files = false;
    while (!input.empty()) {
      const std::size_t lf = input.find('\n');
      const std::string_view line = input.substr(0, lf);
      input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
      const TAdded added = merger.Add(line);
      // The line alone is taken the same way, unless the total it would
      // join is too large to take it.
      const auto* refused = std::get_if<TRefused>(&added);
      TRecordMerger fresh;
      if (!refused || refused->reason != "counts that take the total past 64 bits") {
        Check(Same(fresh.Add(line), added));
      }
      if (refused) {
        Check(!refused->reason.empty() && refused->reason.find('\n') == std::string::npos);
        refused_any = true;  // the command line stops at the first
        break;
      }
      const auto& record = std::get<0>(added);
      if (record) {
        Check(record->line == line);
        if (record->kind == TMergedRecord::TKind::File) {
          has_files = true;
          files.Add(record->counts, record->replaced, 1);
          Check(record->counts.Length() >= record->counts.eng);  // its length did not wrap
        }
      } else {
        totals.Add(AloneTotal(line));
      }
    }
    if (refused_any) break;
    merger.EndOfInput();
    expected.Add(has_files ? files : totals);
  }
  if (!refused_any) {
    Check(expected.Fits());
    Check(expected.Is(merger));
  }
}

std::uint64_t Take(std::string_view& rest, int bits) {
  std::uint64_t value = 0;
  const std::size_t n = std::min<std::size_t>(8, rest.size());
  std::memcpy(&value, rest.data(), n);
  rest.remove_prefix(n);
  return bits >= 64 ? value : value >> (64 - bits);
}

// Records written by the command line, read back.
void RoundTrip(int bits, std::string_view rest) {
  TRecordMerger merger;
  TWide expected;
  bool refused_any = false;
  for (int k = 0; !rest.empty() && !refused_any; ++k) {
    ruseng::cli::TJsonRecord record;
    record.counts = {Take(rest, bits), Take(rest, bits), Take(rest, bits), Take(rest, bits),
                     Take(rest, bits)};
    record.replaced = Take(rest, bits);
    const bool total = (record.replaced & 7) == 7;
    if (!total) {
      record.file = "f";
      *record.file += std::to_string(k);
      record.encoding = "utf-8";
      record.confidence = 1;
    } else {
      record.files = record.counts.eng & 0xFFFF;
    }
    if (record.replaced & 8) {
      record.mixed_words = ruseng::TMixedWordCounts{record.counts.rus >> 40, record.counts.znak >> 40};
    }
    const TUint128 length = static_cast<TUint128>(record.counts.eng) +
                                     record.counts.rus + record.counts.znak + record.counts.mathz +
                                     record.counts.probel;
    if (length > UINT64_MAX) continue;  // no text is that long
    const std::string line = ruseng::cli::JsonLine(record);
    TWide after = expected;
    after.Add(record.counts, record.replaced, total ? record.files : 1);
    constexpr std::uint64_t kHeld = std::uint64_t{1} << 63;  // what the reader holds
    const bool held = record.counts.eng < kHeld && record.counts.rus < kHeld &&
                      record.counts.znak < kHeld && record.counts.mathz < kHeld &&
                      record.counts.probel < kHeld && record.replaced < kHeld &&
                      static_cast<std::uint64_t>(length) < kHeld;
    // Each total an input of its own, with no file records beside it.
    if (total) merger.EndOfInput();
    const TAdded added = merger.Add(line);
    if (std::holds_alternative<TRefused>(added)) {
      // Only a count too large to read, or a total past 64 bits.
      Check(!held || !after.Fits());
      refused_any = true;
      break;
    }
    Check(after.Fits());
    const auto& merged = std::get<0>(added);
    if (total) {
      Check(!merged.has_value());
      merger.EndOfInput();
      expected.Add(record.counts, record.replaced, record.files);
    } else {
      Check(merged.has_value() && merged->kind == TMergedRecord::TKind::File);
      Check(merged->line == line && merged->file == *record.file);
      Check(merged->counts == record.counts && merged->replaced == record.replaced);
      Check(merged->mixed_words.has_value() == record.mixed_words.has_value());
      expected.Add(record.counts, record.replaced, 1);
    }
  }
  merger.EndOfInput();
  if (!refused_any) Check(expected.Is(merger));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] % 2 == 0) {
    Arbitrary(rest);
  } else {
    RoundTrip(data[1] % 64 + 1, rest);
  }
  return 0;
}
