#include "records.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <charconv>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "output.h"
#include "pieces.h"
#include "record_numbers.h"
#include "spool.h"
#include "work_pool.h"

namespace ruseng::cli {
namespace {

using TRelease = std::function<void(std::size_t, std::size_t)>;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Pieces counted apart on threads (PlanPieces); their records are held until their turn.
// A piece's records take about three times its bytes as JSON, so that their
// pieces are smaller; not those of documents, whose records are a small part
// of their lines (pieces of 1/8 MiB took twice the time of 1 MiB on 15
// threads, most of it in giving back the pages of many more pieces).
constexpr std::size_t kPiece = kMiB;
constexpr std::size_t kRecordsPiece = kPiece / 8;
// What a piece holds to print is written once it reaches this size (at its
// turn, on threads): a record can be hundreds of times its line's bytes.
constexpr std::size_t kHeldOutput = kMiB / 2;
// The most of the input that the pieces in flight span, however many
// threads there are: it stays mapped until they are handed on.
constexpr std::size_t kHeldInput = 32 * kMiB;
// A long line is looked through for its end in steps of this size, each
// given back at once.
constexpr std::size_t kScanStep = kMiB;
// Where pieces are read, a cut is looked for first in reads of this size,
// up to the most, past which the mapping is looked through: a look there
// maps the whole large folio around it until the piece is handed on.
constexpr std::size_t kCutLook = std::size_t{4} << 10;
constexpr std::size_t kCutLookMost = std::size_t{64} << 10;
// Lines that pass are written from a mapped input in windows of this size,
// each given back once written.
constexpr std::size_t kWriteWindow = 4 * kMiB;
// A run of lines that pass up to this size is copied into what is written
// in one call; a longer one is written from the input.
constexpr std::size_t kCopiedRun = 64 * 1024;
// A line that passes is held in memory up to this size, and past it in a
// temporary file; so is an input whose encoding is still to be decided.
constexpr std::size_t kKeptInMemory = 4 * kMiB;

// The reading of a stretch of input: the census of its lines, or the reader
// of its documents. Each hands on every record as soon as its end is read
// (with the document, for documents), and counts the stretch.
class TRecordReading {
 public:
  // Takes the next records in order: a batch of lines, or one document's
  // record with the document.
  using THandler = std::function<void(std::span<const TRecord>, const TDocument*)>;
  virtual ~TRecordReading() = default;
  virtual void Add(std::string_view bytes) = 0;
  virtual void Finish() = 0;
  virtual TInputCounts Result() const = 0;

  // Nothing when `encoding` cannot be parted into records or be read.
  static std::unique_ptr<TRecordReading> Make(const TEncoding& encoding,
                                              const TLineSettings& lines,
                                              std::uint64_t start_offset,
                                              std::uint64_t first_number, THandler on_record);
};

class TLineReading : public TRecordReading {
 public:
  explicit TLineReading(std::unique_ptr<TRecordCensus> census) : census_(std::move(census)) {}
  void Add(std::string_view bytes) override { census_->Add(bytes); }
  void Finish() override { census_->Finish(); }
  TInputCounts Result() const override { return census_->Result(); }

 private:
  std::unique_ptr<TRecordCensus> census_;
};

class TDocumentReading : public TRecordReading {
 public:
  TDocumentReading(const TDocumentCensus::TSettings& settings, THandler on_record)
      : census_(settings, [on_record = std::move(on_record)](const TDocument& document) {
          on_record(std::span<const TRecord>(&document.line, 1), &document);
        }) {}
  void Add(std::string_view bytes) override { census_.Add(bytes); }
  void Finish() override { census_.Finish(); }
  TInputCounts Result() const override { return census_.Result(); }

 private:
  TDocumentCensus census_;
};

std::unique_ptr<TRecordReading> TRecordReading::Make(const TEncoding& encoding,
                                                     const TLineSettings& lines,
                                                     std::uint64_t start_offset,
                                                     std::uint64_t first_number,
                                                     THandler on_record) {
  if (lines.documents) {
    const TDocumentSettings& documents = *lines.documents;
    return std::make_unique<TDocumentReading>(
        TDocumentCensus::TSettings{.text = documents.text,
                                   .id = documents.id,
                                   .max_line = documents.max_line,
                                   .start_offset = start_offset,
                                   .first_number = first_number},
        std::move(on_record));
  }
  // Lines printed as they stand and counts of lines need of each line only
  // its share.
  const bool letters_only =
      lines.output == TRecordOutput::Lines || lines.output == TRecordOutput::Count;
  auto census = TRecordCensus::Make(encoding,
                                    {.end = lines.end,
                                     .start_offset = start_offset,
                                     .first_number = first_number,
                                     .letters_only = letters_only},
      [on_record = std::move(on_record)](std::span<const TRecord> records) {
        on_record(records, nullptr);
      });
  if (!census) return nullptr;
  return std::make_unique<TLineReading>(std::move(census));
}

// What a stretch of an input gave: its records or lines to print, and its
// counts.
struct TPieceOutput {
  std::string text;  // records
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // lines: [from, to) of the input
  TInputCounts counts;
  std::uint64_t records = 0;
  std::uint64_t passed = 0;
  bool open_end = false;  // the last line that passed had no end
  std::size_t from = 0, to = 0;  // the stretch of the input
  // The lines that are no document, their numbers and why, to report in
  // order; and whether the first of them stopped the reading.
  std::vector<std::pair<std::uint64_t, std::string>> bad;
  std::uint64_t bad_lines = 0;
  bool halted = false;
  bool failed = false;  // what it printed could not be written

  std::size_t Held() const { return text.size() + spans.size() * sizeof(spans.front()); }

  void Take(TPieceOutput& later) {
    if (records == 0) {
      counts = std::move(later.counts);
    } else {
      counts.Append(later.counts);
    }
    records += later.records;
    if (later.passed > 0) open_end = later.open_end;
    passed += later.passed;
    bad_lines += later.bad_lines;
    halted = halted || later.halted;
  }
};

// Takes the records a reading hands on into a stretch's output: counts
// them, tests each line's share, and writes what passes: its record (all of
// a batch into one buffer, appended at once), its attribute line or its
// error; each line or document to print as it stands goes to `on_line`.
class TRecordTaker {
 public:
  explicit TRecordTaker(const TLineSettings& lines)
      : lines_(lines),
        writer_(lines.name, lines.json, lines.documents ? lines.documents->attributes : "",
                lines.table),
        test_(lines.filter) {}

  template <typename TOnLine>
  void Take(std::span<const TRecord> records, const TDocument* document, TPieceOutput& out,
            const TOnLine& on_line) {
    if (document) {
      if (TakeDocument(*document, out)) on_line(records.front());
      return;
    }
    out.records += records.size();
    switch (lines_.output) {
      case TRecordOutput::Records:
        WriteRecords(records, out);
        return;
      case TRecordOutput::Lines:
        for (const TRecord& record : records) {
          if (!test_.Passes(record.counts)) continue;
          ++out.passed;
          on_line(record);
        }
        return;
      case TRecordOutput::Count:
        if (!test_.Filters()) {
          out.passed += records.size();
          return;
        }
        for (const TRecord& record : records) out.passed += test_.Passes(record.counts);
        return;
      case TRecordOutput::Attributes:
        return;  // documents only
    }
  }

  const TRecordWriter& Writer() const { return writer_; }

 private:
  void WriteRecords(std::span<const TRecord> records, TPieceOutput& out) {
    const std::size_t room = records.size() * writer_.MaxRecordSize();
    if (buffer_.size() < room) buffer_.resize(room);
    char* const start = buffer_.data();
    char* p = start;
    if (!test_.Filters()) {
      p = writer_.PutRecords(records, {}, p);
      out.passed += records.size();
    } else {
      passes_.resize(records.size());
      for (std::size_t k = 0; k < records.size(); ++k) {
        passes_[k] = test_.Passes(records[k].counts);
        out.passed += passes_[k];
      }
      p = writer_.PutRecords(records, passes_, p);
    }
    out.text.append(start, p);
  }

  // One document: counts it, and adds its record, its attribute line or its
  // error. True when its line is to be printed as it stands.
  bool TakeDocument(const TDocument& document, TPieceOutput& out) {
    if (out.halted) return false;
    ++out.records;
    if (!document.error.empty()) {
      ++out.bad_lines;
      out.bad.emplace_back(document.line.number, std::string(document.error));
      if (lines_.output == TRecordOutput::Records && lines_.json) {
        writer_.AppendBadLine(document.line.number, document.error, out.text);
      } else if (lines_.output == TRecordOutput::Attributes) {
        writer_.AppendAttributes(document, out.text);
      }
      out.halted = lines_.documents->strict;
      return false;
    }
    if (!test_.Passes(document.line.counts)) return false;
    ++out.passed;
    switch (lines_.output) {
      case TRecordOutput::Records:
        writer_.AppendDocument(document, out.text);
        return false;
      case TRecordOutput::Attributes:
        writer_.AppendAttributes(document, out.text);
        return false;
      case TRecordOutput::Lines:
        return true;
      case TRecordOutput::Count:
        return false;
    }
    return false;
  }

  const TLineSettings& lines_;
  TRecordWriter writer_;
  TShareTest test_;
  std::vector<char> buffer_;  // a batch's records, written before one append
  std::vector<std::uint8_t> passes_;  // whether each record of a batch passes
};

// Reports the lines that are no document, in order.
void ReportBadLines(TPieceOutput& out, const TLineSettings& lines) {
  if (lines.on_bad_line) {
    for (const auto& [number, message] : out.bad) lines.on_bad_line(number, message);
  }
  out.bad.clear();
}

// Writes what a stretch printed: its records, then its lines from `bytes`.
// A short run of lines is copied after what is held and written with it,
// in calls of kHeldOutput or more, rather than a call for each run; a long
// run is written from `bytes` and given back window by window as it is
// written. The caller gives back the rest of the stretch at once, since
// each giving back costs every thread of the process a flush of its address
// translations.
bool WriteOutput(std::string_view bytes, TPieceOutput& out, const TLineSettings& lines,
                 const TWriter& write, const TRelease& release) {
  ReportBadLines(out, lines);
  const auto write_held = [&] {
    const bool written = out.text.empty() || write(out.text);
    out.text.clear();
    return written;
  };
  for (const auto& [from, to] : out.spans) {
    if (to - from <= kCopiedRun) {
      out.text.append(bytes.substr(from, to - from));
      if (out.text.size() >= kHeldOutput && !write_held()) return false;
      continue;
    }
    if (!write_held()) return false;
    for (std::size_t at = from; at < to;) {
      const std::size_t end = std::min(to, at + kWriteWindow);
      if (!write(bytes.substr(at, end - at))) return false;
      if (release && end - at == kWriteWindow) release(at, end);
      at = end;
    }
  }
  if (!write_held()) return false;
  // Writing lines given back maps the large folios around them again.
  if (release && !out.spans.empty()) {
    const std::size_t last =
        std::min(bytes.size(), (out.spans.back().second / kLargeFolio + 1) * kLargeFolio);
    release(out.spans.front().first / kLargeFolio * kLargeFolio, last);
  }
  out.spans.clear();
  return true;
}

// Counts the records of the input's [from, to), where `bytes` holds the
// input from `base` (its start, or a copy of the stretch) and `from` is a
// record's start, handing them to `out`; its spans are offsets of `bytes`. With
// `flush`, what was printed goes to it after each part counted and whenever
// kHeldOutput is held (false from it stops the count); else it is all kept
// in `out`.
bool CountPiece(std::string_view bytes, std::size_t base, std::size_t from, std::size_t to,
                std::uint64_t first_number, const TEncoding& encoding, const TLineSettings& lines,
                std::size_t part, const TRelease& release, TPieceOutput& out,
                const std::function<bool(TPieceOutput&)>& flush) {
  TRecordTaker taker(lines);
  bool flushed = true;
  const auto on_line = [&out, base](const TRecord& record) {
    const auto start = static_cast<std::size_t>(record.offset) - base;
    const std::size_t end = start + static_cast<std::size_t>(record.size) + record.end_size;
    if (!out.spans.empty() && out.spans.back().second == start) {
      out.spans.back().second = end;
    } else {
      out.spans.emplace_back(start, end);
    }
    out.open_end = record.end_size == 0;
  };
  auto reading = TRecordReading::Make(
      encoding, lines, from, first_number,
      [&](std::span<const TRecord> records, const TDocument* document) {
        if (flush && flushed && out.Held() >= kHeldOutput) flushed = flush(out);
        taker.Take(records, document, out, on_line);
      });
  if (!reading) return false;
  for (std::size_t at = from; at < to && !out.halted;) {
    const std::size_t end = std::min(to, at + part);
    reading->Add(bytes.substr(at - base, end - at));
    // A line that passes may have begun in a part already given back: its
    // pages come back when it is written, and go back with this part.
    const std::size_t written_from =
        out.spans.empty() ? at : std::min(at, base + out.spans.front().first);
    if (!flushed || (flush && !flush(out))) return false;
    if (release) release(flush ? written_from : at, end);
    at = end;
  }
  if (!out.halted) reading->Finish();
  out.counts = reading->Result();
  return !flush || flush(out);
}

struct TBytesResult {
  TPieceOutput total;
  bool stopped = false;  // the output could not be written
};

// `bytes`, the whole input, on one thread, printing as it goes.
TBytesResult CountBytesInOrder(std::string_view bytes, const TEncoding& encoding,
                               const TLineSettings& lines, std::size_t part,
                               const TRelease& release, const TWriter& write) {
  TBytesResult result;
  const bool counted =
      CountPiece(bytes, 0, 0, bytes.size(), 1, encoding, lines, part, release, result.total,
                 [&](TPieceOutput& out) { return WriteOutput(bytes, out, lines, write, release); });
  result.stopped = !counted;
  return result;
}

// The first record start of `bytes` in [at, limit), if any, found without
// looking much past `limit`: the window of each piece is looked through
// once, however long a line runs over several.
std::optional<std::size_t> RecordStartIn(std::string_view bytes, TRecordEnd end, std::size_t at,
                                         std::size_t limit) {
  if (at == 0) return 0;
  limit = std::min(limit, bytes.size());
  // One byte past the window tells whether a CR at its end starts CR LF.
  const std::string_view window = bytes.substr(0, std::min(bytes.size(), limit + 1));
  const std::size_t start = RecordStartAtOrAfter(window, end, at);
  if (start < limit) return start;
  return std::nullopt;
}

// `bytes`, the whole input, cut at record starts by the piece runner into
// pieces that threads count apart; the pieces are printed in order, and
// only a few more than there are threads are held at a time. When the
// records are printed, each piece learns the number of its first record
// from the pieces before it, which count theirs first with a quick look for
// the ends. With `read`, a piece up to kWriteWindow is read into a buffer
// of its thread and counted from there, and the cuts are looked for in
// reads of a few KiB, so that the mapping is faulted in only for longer
// pieces and cuts.
TBytesResult CountBytes(std::string_view bytes, const TEncoding& encoding,
                        const TCountSettings& settings, const TLineSettings& lines,
                        const TRelease& release, const TWriter& write,
                        const TPieceReader& read = {}) {
  const std::size_t n = bytes.size();
  const std::size_t part = std::max<std::size_t>(1, settings.read_size);
  const TPiecePlan plan =
      PlanPieces(n, settings.jobs, settings.piece_size,
                 lines.output == TRecordOutput::Records && !lines.documents ? kRecordsPiece
                                                                            : kPiece);
  if (plan.threads <= 1) return CountBytesInOrder(bytes, encoding, lines, part, release, write);

  // Documents are numbered for the messages of their bad lines.
  const bool numbered = lines.output == TRecordOutput::Records || lines.documents;
  const std::size_t held =
      std::min(plan.threads + 2, std::max<std::size_t>(4, kHeldInput / plan.piece));
  TFirstNumbers first_numbers(plan.pieces, 1);
  // When the run stops (the output failed, a strict reading halted, a
  // piece failed), no piece waits for a number that will not come.
  const auto stop_all = [&] { first_numbers.Stop(); };
  // The buffers of the records written, for the next pieces: a buffer new
  // to each piece would fault in its pages and copy itself as it grows.
  // Piece i takes the one that piece i - held gave back when it was handed
  // on, which the pool does before it takes piece i.
  std::vector<std::string> spare(held);

  // The piece holds the records that start in its window, up to the first
  // start in a later one; none when no record starts in it. A window is
  // looked through in steps, each given back when it holds no start. A
  // step looks at the byte before it, whose page maps the whole large folio
  // around it again, so that much before the step goes back too.
  const TCutRule start_in = [&](std::size_t from, std::size_t limit) -> std::optional<std::size_t> {
    // Looked for in reads of kCutLook, up to kCutLookMost, with the byte
    // before each and the one after it, as RecordStartIn.
    for (std::size_t looked = 0; read && from > 0 && looked < kCutLookMost; looked += kCutLook) {
      std::array<char, kCutLook + 2> near;
      const std::size_t look_end = std::min(limit, from + kCutLook);
      const std::size_t wanted = std::min(n, look_end + 1) - (from - 1);
      const std::string_view seen = read(from - 1, wanted, near.data());
      // A failed read leaves the look to the mapping; the road reports it.
      if (seen.size() < wanted) break;
      const std::size_t start = from - 1 + RecordStartAtOrAfter(seen, lines.end, 1);
      if (start < look_end) return start;
      if (look_end == limit) return std::nullopt;
      from = look_end;
    }
    for (std::size_t at = from; at < limit; at += kScanStep) {
      const std::size_t step_end = std::min(limit, at + kScanStep);
      if (const auto found = RecordStartIn(bytes, lines.end, at, step_end)) return found;
      if (release) release(at > kLargeFolio ? at - kLargeFolio : 0, step_end);
    }
    return std::nullopt;
  };
  // What a piece gives back itself: only a long one, which would hold too
  // much; the runner gives back the rest as the pieces are handed on.
  const TRelease no_release;
  const auto release_of = [&](const TPiece& piece) -> const TRelease& {
    return piece.to - piece.from > kWriteWindow ? release : no_release;
  };
  // The buffer each worker reads its pieces into.
  std::vector<TReadBuffer> buffers(read ? plan.threads : 0);
  const auto count = [&](const TPiece& piece, const TWorkPlace& place) {
    TPieceOutput out;
    out.from = piece.from;
    out.to = piece.to;
    const std::size_t i = piece.index;
    const TRelease& piece_release = release_of(piece);
    // The bytes counted, from `base`: the piece read, or the input held.
    std::string_view view = bytes;
    std::size_t base = 0;
    if (read && &piece_release == &no_release && piece.from < piece.to) {
      const std::size_t size = piece.to - piece.from;
      view = read(piece.from, size, buffers[place.worker].Get(size));
      if (view.size() < size) {
        out.failed = true;  // the road reports the failed read
        stop_all();
        return out;
      }
      base = piece.from;
    }
    std::uint64_t number = 0;
    if (numbered) {
      // In windows that part no record end (RecordCountCut). A long
      // stretch gives each back as it is looked through; a short one is
      // counted next, by this thread, and a page given back now would be
      // read again.
      std::uint64_t records = 0;
      for (std::size_t at = piece.from; at < piece.to;) {
        const std::size_t until =
            base + RecordCountCut(view.substr(0, piece.to - base), lines.end,
                                  at - base + kScanStep);
        records += CountRecords(view.substr(at - base, until - at), lines.end, until == n);
        if (piece_release) piece_release(at, until);
        at = until;
      }
      first_numbers.Post(i, records);
      const std::optional<std::uint64_t> known = first_numbers.Await(i);
      if (!known) {
        out.failed = true;
        return out;
      }
      number = *known;
    }
    // Past kHeldOutput the piece waits for its turn and writes what it
    // holds itself; the pieces before it have all been written then.
    const auto write_in_turn = [&](TPieceOutput& held_out) {
      if (held_out.Held() < kHeldOutput) return true;
      if (!place.AwaitTurn()) return false;
      return WriteOutput(view, held_out, lines, write, piece_release);
    };
    out.text = std::move(spare[i % held]);
    if (lines.output == TRecordOutput::Lines) {
      out.text.reserve(kPiece + kPiece / 8);
    } else if (lines.output != TRecordOutput::Count) {
      out.text.reserve(kHeldOutput + kHeldOutput / 4);
    }
    out.failed = !CountPiece(view, base, piece.from, piece.to, number, encoding, lines, part,
                             piece_release, out, write_in_turn);
    // The lines that pass are copied out here, on the counting thread, so
    // that the one handing on writes a piece in one call rather than a
    // call (and a copy into the output's buffer) for each run of them. A
    // long piece keeps writing them from the input, as it gives that back.
    if (!out.failed && !out.spans.empty() && &piece_release == &no_release) {
      for (const auto& [from, to] : out.spans) out.text.append(view.substr(from, to - from));
      out.spans.clear();
    }
    return out;
  };

  TBytesResult result;
  const TPieceWork<TPieceOutput> work{
      .work =
          [&](const TPiece& piece, const TWorkPlace& place) {
            try {
              return count(piece, place);
            } catch (...) {
              stop_all();
              throw;
            }
          },
      .done = [&](const TPiece& piece, TPieceOutput& out) {
        const bool written_out =
            !out.failed && WriteOutput(bytes, out, lines, write, release_of(piece));
        if (out.text.capacity() <= 2 * kPiece) {
          out.text.clear();
          spare[piece.index % held] = std::move(out.text);
        }
        if (!written_out) result.stopped = true;
        if (written_out) result.total.Take(out);
        if (!written_out || out.halted) {
          stop_all();
          return false;
        }
        return true;
      },
      .release = release};
  RunPieces(n, plan, start_in, work, held);
  return result;
}

std::string CannotPart(const TEncoding& encoding) {
  return "cannot take " + encoding.name + " line by line";
}

// A stream in a known encoding, taken as it comes: the pieces of `next` up
// to the first empty one. Its totals go to `total`; the error, if any, is
// returned.
std::string CountStream(const std::function<std::optional<std::string_view>()>& next,
                        const TEncoding& encoding,
                        const TLineSettings& lines, const TWriter& write, TPieceOutput& total) {
  // The bytes of the line under way, for the lines that pass: from
  // `hold_start` up to the piece being counted.
  TSpool hold(kKeptInMemory);
  const bool holding = lines.output == TRecordOutput::Lines;
  std::uint64_t piece_offset = 0, hold_start = 0, reported = 0;
  std::string_view piece;
  bool stopped = false;
  std::string error;
  TRecordTaker taker(lines);
  const auto on_line = [&](const TRecord& record) {
    const std::uint64_t end = record.offset + record.size + record.end_size;
    if (holding && !stopped) {
      total.open_end = record.end_size == 0;
      if (record.offset < piece_offset &&
          !hold.Replay(record.offset - hold_start, std::min(end, piece_offset) - hold_start,
                       write)) {
        stopped = true;
        if (hold.Error() != 0) error = std::strerror(hold.Error());
      }
      const std::uint64_t from = std::max(record.offset, piece_offset);
      if (!stopped && end > from &&
          !write(piece.substr(static_cast<std::size_t>(from - piece_offset),
                              static_cast<std::size_t>(end - from)))) {
        stopped = true;
      }
    }
  };
  auto census = TRecordReading::Make(
      encoding, lines, 0, 1, [&](std::span<const TRecord> records, const TDocument* document) {
        if (total.text.size() >= kHeldOutput && !stopped) {
          stopped = !write(total.text);
          total.text.clear();
        }
        taker.Take(records, document, total, on_line);
        const TRecord& last = records.back();
        reported = last.offset + last.size + last.end_size;
      });
  if (!census) return "cannot decode " + encoding.name;
  const auto add = [&](std::string_view bytes) {
    piece = bytes;
    census->Add(bytes);
    if (holding) {
      bool kept_all = true;
      if (reported >= piece_offset) {
        hold.Clear();
        hold_start = reported;
        kept_all = hold.Append(bytes.substr(static_cast<std::size_t>(reported - piece_offset)));
      } else {
        kept_all = hold.Append(bytes);
      }
      if (!kept_all) {
        error = "cannot keep a long line: " + std::string(std::strerror(hold.Error()));
        stopped = true;
      }
    }
    piece_offset += bytes.size();
    ReportBadLines(total, lines);
    if (!total.text.empty()) {
      if (!write(total.text)) stopped = true;
      total.text.clear();
    }
    return !stopped && !total.halted;
  };
  bool going = true;
  for (;;) {
    const std::optional<std::string_view> bytes = next();
    if (!bytes) return {};  // the road tells why
    if (bytes->empty() || !(going = add(*bytes))) break;
  }
  if (!error.empty()) return error;
  if (going) {
    piece = {};
    census->Finish();
    ReportBadLines(total, lines);
    if (!total.text.empty()) write(total.text);
    total.text.clear();
  }
  total.counts = census->Result();
  return {};
}

// The records as a reading of the road, which gives it the input once its
// encoding is decided; its totals are kept for the caller.
class TRecordsReading final : public TDecidedReading {
 public:
  TRecordsReading(const TCountSettings& settings, const TLineSettings& lines,
                  const TWriter& write)
      : settings_(settings), lines_(lines), write_(write) {}

  std::optional<std::string> Refuses(const TEncoding& encoding) const override {
    if (CanPartRecords(encoding)) return std::nullopt;
    return CannotPart(encoding);
  }
  TResult Held(std::string_view bytes, const TEncoding& encoding, const TRelease& release,
               const TPieceReader& read) override {
    // Documents are counted from the mapping: read, they peaked at 76-90
    // MiB in place of 51 on 1 GiB of JSON Lines, for no gain in time.
    total_ = CountBytes(bytes, encoding, settings_, lines_, release, write_,
                        lines_.documents ? TPieceReader() : read)
                 .total;
    return {.counts = std::move(total_.counts), .error = {}};
  }
  TResult Stream(const std::function<std::optional<std::string_view>()>& next,
                 const TEncoding& encoding) override {
    std::string error = CountStream(next, encoding, lines_, write_, total_);
    return {.counts = std::move(total_.counts), .error = std::move(error)};
  }

  // The totals of the records, the input's left out.
  TLinesResult Totals(TInputResult input) const {
    TLinesResult result;
    result.input = std::move(input);
    if (!result.input.error.empty() || result.input.skipped) return result;
    result.records = total_.records;
    result.passed = total_.passed;
    result.open_end = total_.open_end;
    result.bad_lines = total_.bad_lines;
    result.halted = total_.halted;
    return result;
  }

 private:
  const TCountSettings& settings_;
  const TLineSettings& lines_;
  const TWriter& write_;
  TPieceOutput total_;
};

}  // namespace

bool TShareFilter::Passes(const TCounts& counts) const { return TShareTest(*this).Passes(counts); }

TShareTest::TShareTest(const std::optional<TShareFilter>& filter) {
  if (!filter) return;
  filters_ = true;
  invert_ = filter->invert;
  if (filter->min) min_.emplace(*filter->min);
  if (filter->max) max_.emplace(*filter->max);
}

TLinesResult CountLines(int fd, const TCountSettings& settings, const TLineSettings& lines,
                        const TWriter& write) {
  TRecordsReading reading(settings, lines, write);
  return reading.Totals(CountInput(fd, settings, reading));
}

}  // namespace ruseng::cli
