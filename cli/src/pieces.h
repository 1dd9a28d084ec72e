// Counting an input held in memory in pieces, on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "ruseng/encoding.h"
#include "ruseng/input_census.h"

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
// settings.piece_size is given) are cut into pieces at the places
// CutAtOrAfter gives, counted apart by up to settings.jobs threads and
// appended in order. After a stretch is counted, `release(from, to)` may
// give its memory back.
TPiecesResult CountInPieces(std::string_view bytes, const TEncoding& encoding,
                            const TPieceSettings& settings,
                            const std::function<void(std::size_t, std::size_t)>& release = {});

}  // namespace ruseng::cli
