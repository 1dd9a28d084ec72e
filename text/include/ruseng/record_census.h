// The lines of an input, or its documents parted by NUL, and the census of
// each: where one ends, and how its bytes are counted in each encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "ruseng/census.h"
#include "ruseng/encoding.h"
#include "ruseng/input_census.h"
#include "ruseng/line_breaks.h"

namespace ruseng {

// What ends a record: a line break (LF, CR LF or a lone CR), a NUL, or an LF
// alone (JSON Lines, where a CR is whitespace of the line it stands in).
enum class TRecordEnd { Line, Nul, Lf };

// True when input in `encoding` can be parted into records by its bytes:
// the bytes of LF, CR and NUL are those characters wherever they stand and
// in no other. So as-is, UTF-8, Windows-1251 and the single-byte encodings
// iconv reads; not UTF-16, UTF-32 or the other multi-byte ones.
bool CanPartRecords(const TEncoding& encoding);

// One record of an input.
struct TRecord {
  std::uint64_t number = 0;  // from 1 in the input
  std::uint64_t offset = 0;  // of its first byte in the input
  std::uint64_t size = 0;    // its bytes, without its end
  unsigned end_size = 0;     // bytes of its end: 1, 2 for CR LF, 0 for a last one without
  // Its bytes without the end, counted as the census of the input counts
  // them: as the Text the window would make of them (or as they stand, for
  // as-is). A byte order mark at the start of the input is left out.
  TCounts counts;
};

// The first offset at or after `at` where a record of `bytes` (the input
// from a record's start) starts: just after a record's end, never between
// CR and LF. 0 for 0; bytes.size() when no record starts later.
std::size_t RecordStartAtOrAfter(std::string_view bytes, TRecordEnd end, std::size_t at);

// The number of records in `bytes`, which start at a record's start and end
// at one or at the end of the input (`at_input_end`).
std::uint64_t CountRecords(std::string_view bytes, TRecordEnd end, bool at_input_end);

// The first offset at or after `at` (at most bytes.size()) where `bytes`
// may be cut so that CountRecords of the parts adds up to that of the
// whole: anywhere but between the CR and the LF of a line's CR LF.
constexpr std::size_t RecordCountCut(std::string_view bytes, TRecordEnd end, std::size_t at) {
  if (at >= bytes.size()) return bytes.size();
  const bool in_cr_lf = end == TRecordEnd::Line && at > 0 && IsCrLf(bytes[at - 1], bytes[at]);
  return in_cr_lf ? at + 1 : at;
}

// Reads input in pieces cut anywhere, hands on the records in batches, in
// order, each as soon as the walk past its end is done, and counts the
// input as a whole as its census does (each record, its end and all). The
// records are counted in one pass over each piece, from bit masks of its
// bytes; a record with a character they cannot count (one that may compose,
// an ill-formed sequence) is counted again by the input's census. Constant
// memory for records of any length.
class TRecordCensus {
 public:
  struct TSettings {
    TRecordEnd end = TRecordEnd::Line;
    // Where the bytes start in the input: 0, or the start of a record.
    std::uint64_t start_offset = 0;
    std::uint64_t first_number = 1;  // of the first record in the bytes
    // The records' counts are needed only for their share (a test of it):
    // each record's eng and rus are exact and its other classes may be
    // anything, which spares the walk most of its work per record. The
    // input's counts stay whole.
    bool letters_only = false;
  };
  // Takes the next records, at least one; the span is valid during the call
  // only. One call per batch, so that a consumer pays its call and set-up
  // once for up to a few hundred records.
  using THandler = std::function<void(std::span<const TRecord>)>;

  // Nothing when `encoding` cannot be parted into records or iconv cannot
  // open it.
  static std::unique_ptr<TRecordCensus> Make(const TEncoding& encoding, const TSettings& settings,
                                             THandler on_record);
  ~TRecordCensus();

  // The records that end in `bytes` are handed on before it returns (a
  // record ended by a CR at the end of `bytes` waits for the next byte).
  void Add(std::string_view bytes);
  // Ends the input: the last record, if it has no end of its own.
  void Finish();
  // The whole input's counts; complete after Finish().
  TInputCounts Result() const;

 private:
  struct TState;
  explicit TRecordCensus(std::unique_ptr<TState> state);

  std::unique_ptr<TState> state_;
};

}  // namespace ruseng
