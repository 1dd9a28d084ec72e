// The piece runner: an input held in memory cut into pieces by a cut rule
// and counted on the threads of the one pool (work_pool.h), the results of
// the pieces handed on in their order. The whole-input census and the
// records both run on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ruseng/encoding.h"
#include "ruseng/input_census.h"
#include "work_pool.h"

namespace ruseng::cli {

// How an input of `size` bytes is cut for threads, the same for every
// reading: inputs under 16 MiB (unless `asked` gives a piece size) are one
// piece on one thread; else pieces of `parallel_piece`, at most 65,536 of
// them, on up to `jobs` threads (at most 256).
struct TPiecePlan {
  std::size_t piece = 0;
  std::size_t pieces = 1;
  std::size_t threads = 1;
};
TPiecePlan PlanPieces(std::size_t size, unsigned jobs, std::size_t asked,
                      std::size_t parallel_piece);

// Reads `size` bytes of the input from `at` into `buffer` and gives them
// (fewer only on a failure, which the reader keeps); called from any thread.
using TPieceReader =
    std::function<std::string_view(std::size_t at, std::size_t size, char* buffer)>;

// The first place in [at, limit) where a piece may start, or nothing; it
// may look at the byte before `at` and the byte at `limit`.
using TCutRule = std::function<std::optional<std::size_t>(std::size_t at, std::size_t limit)>;

// A piece of the input, [from, to); empty when no cut falls in its window
// (the piece before then runs over it).
struct TPiece {
  std::size_t index = 0;
  std::size_t from = 0;
  std::size_t to = 0;
};

// What the runner does with each piece.
template <typename TResult>
struct TPieceWork {
  // Counts one piece, on any thread; `place` can await the piece's turn
  // (every piece before it handed on), to write output itself.
  std::function<TResult(const TPiece&, const TWorkPlace& place)> work;
  // Takes the result of each piece, in their order, one at a time; false
  // stops the run.
  std::function<bool(const TPiece&, TResult&)> done;
  // When given, called after `done` for what no piece looks at again, in
  // order, in whole large folios (the last up to the end): from one thread
  // and few times, since each giving back takes the lock of the page
  // tables that every counting thread faults under and flushes the address
  // translations of them all.
  std::function<void(std::size_t from, std::size_t to)> release = {};
};

// The most that a page fault maps of the page cache around the page it
// needs (a large folio, ext4 on Linux 6).
inline constexpr std::size_t kLargeFolio = std::size_t{2} << 20;

// Cuts `size` bytes by `plan` into pieces: the window of piece k is
// [k * plan.piece, (k + 1) * plan.piece), its piece runs from the first cut
// in that window (the input's start for the first) to the first cut in a
// later window (or the end). Works them on plan.threads threads, at most
// `held` pieces between being taken and being handed on (0: a few for each
// thread). False when `done` stopped the run; a failure in `work` or `done`
// is thrown again here. A piece may give back what it counted itself (a long
// one must, to stay in bounded memory); `work.release` gives back the rest.
template <typename TResult>
bool RunPieces(std::size_t size, const TPiecePlan& plan, const TCutRule& start_in,
               const TPieceWork<TResult>& work, std::size_t held = 0) {
  std::uint64_t next = 0;
  std::size_t released = 0;  // the input before this has gone back
  const auto window_end = [&](std::size_t k) { return std::min(size, (k + 1) * plan.piece); };
  // The piece with its bounds, which the work finds, and its result.
  using TCounted = std::pair<TPiece, TResult>;
  const TOrderedWork<TPiece, TCounted> ordered{
      .next = [&]() -> std::optional<TPiece> {
        if (next >= plan.pieces) return std::nullopt;
        return TPiece{.index = static_cast<std::size_t>(next++)};
      },
      .work =
          [&](const TPiece& item, const TWorkPlace& place) -> TCounted {
            TPiece piece = item;
            piece.from = piece.to = size;
            const std::size_t k = piece.index;
            const std::optional<std::size_t> start =
                k == 0 ? std::optional<std::size_t>(0) : start_in(k * plan.piece, window_end(k));
            if (start) {
              piece.from = *start;
              for (std::size_t later = k + 1; later < plan.pieces; ++later) {
                if (const auto end = start_in(later * plan.piece, window_end(later))) {
                  piece.to = *end;
                  break;
                }
              }
            }
            return {piece, work.work(piece, place)};
          },
      .done = [&](TPiece&, TCounted& result) {
        const TPiece& piece = result.first;
        const bool go_on = work.done(piece, result.second);
        if (work.release && (piece.from < size || piece.index == 0)) {
          // The pieces after this one look no further back than the byte
          // before the next window, for its first cut.
          const std::size_t until =
              piece.to == size ? size : ((piece.index + 1) * plan.piece - 1) / kLargeFolio * kLargeFolio;
          if (until > released) work.release(released, until);
          released = std::max(released, until);
        }
        return go_on;
      }};
  const auto threads = static_cast<unsigned>(plan.threads);
  return TOrderedPool<TPiece, TCounted>(
             ordered, threads, held > 0 ? held : 4 * std::size_t{threads})
      .Run();
}

struct TPieceSettings {
  unsigned jobs = 1;           // threads at most; 1 counts on the calling thread
  std::size_t piece_size = 0;  // 0: one piece, or pieces for the threads on large inputs
  std::size_t part_size = std::size_t{1} << 20;  // the most handed to a census at once
  // Stop as soon as any piece finds an ill-formed sequence (the reading is
  // then ruled out, and its counts are worthless).
  bool stop_at_ill_formed = false;
  // When given, the census counts what it reads, in parts of at most
  // 256 KiB into a buffer of each thread, in place of the bytes held, which
  // are then looked at only where the pieces are cut.
  TPieceReader read = {};
};

struct TPiecesResult {
  TInputCounts counts;
  bool stopped = false;  // an ill-formed sequence stopped the count
  // With stop_at_ill_formed: not stopped, as the only ill-formed sequence
  // is the one the input ends inside; the counts hold.
  bool cut_tail = false;
};

// Where the piece that would start at `at` starts: the first place at or
// after it where IsCut allows a cut, or the end.
std::size_t CutAtOrAfter(std::string_view bytes, const TEncoding& encoding, std::size_t at);

// Counts `bytes`, the input from its start, in `encoding` (one that CanCut)
// as if read in one go. Inputs of 16 MiB and more (any input when
// settings.piece_size is given) are cut into pieces where IsCut allows,
// counted apart by the piece runner on up to settings.jobs threads and
// appended in order. After a stretch is counted, `release(from, to)` may
// give its memory back (on any thread).
TPiecesResult CountInPieces(std::string_view bytes, const TEncoding& encoding,
                            const TPieceSettings& settings,
                            const std::function<void(std::size_t, std::size_t)>& release = {});

}  // namespace ruseng::cli
