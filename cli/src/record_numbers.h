// The number of each piece's first record, for pieces counted on threads:
// each piece posts how many records it holds, in any order, and learns its
// first number once every piece before it has posted.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "work_pool.h"

namespace ruseng::cli {

class TFirstNumbers {
 public:
  // `pieces` pieces, the first record of piece 0 numbered `first`.
  TFirstNumbers(std::size_t pieces, std::uint64_t first)
      : pieces_(pieces),
        posted_(std::make_unique<std::atomic<std::uint64_t>[]>(pieces)),
        starts_(pieces + 1, 0) {
    starts_[0] = first;
  }

  // Piece `i` holds `records` records. Whoever posts the last missing count
  // before a run of posted pieces numbers the whole run, so that no piece
  // waits for another to wake up and take its own turn: on a loaded machine
  // a chain of wake-ups, one a piece, was slower than the count. No lock:
  // one thread at a time numbers (by a flag), and one that finds another
  // numbering leaves it the run, which it looks at again after it lets go.
  void Post(std::size_t i, std::uint64_t records) {
    posted_[i].store(records + 1);
    while (NextPosted() && !numbering_.exchange(true)) {
      const std::size_t from = known_.load();
      std::size_t k = from;
      for (; k < pieces_ && posted_[k].load() != 0; ++k) {
        starts_[k + 1] = starts_[k] + posted_[k].load() - 1;
        known_.store(k + 1);
      }
      numbering_.store(false);
      // The pieces whose numbers became known: (from, k].
      for (std::size_t j = from + 1; j <= k && j <= from + kSignals; ++j) SignalOf(j).Wake();
    }
  }

  // The number of piece `i`'s first record, once the pieces before it have
  // all posted; nothing once Stop() was called.
  std::optional<std::uint64_t> Await(std::size_t i) {
    SignalOf(i).WaitUntil([&] { return stopped_.load() || known_.load() >= i; });
    if (stopped_.load()) return std::nullopt;
    return starts_[i];
  }

  // Wakes every waiter, with nothing.
  void Stop() {
    stopped_.store(true);
    for (TSignal& signal : signals_) signal.Wake();
  }

 private:
  // Each waiter sleeps on the signal of its piece, so that a piece's number
  // wakes only its waiter, not all the others that await theirs. More than
  // there are pieces in flight; pieces that share one wake each other.
  static constexpr std::size_t kSignals = 64;
  TSignal& SignalOf(std::size_t i) { return signals_[i % kSignals]; }

  bool NextPosted() const {
    const std::size_t k = known_.load();
    return k < pieces_ && posted_[k].load() != 0;
  }

  const std::size_t pieces_;
  // Each piece's count of records + 1 once posted, 0 before.
  std::unique_ptr<std::atomic<std::uint64_t>[]> posted_;
  // The first numbers of the pieces [0, known_]: each written before
  // known_ moves past the piece before it, and never again.
  std::vector<std::uint64_t> starts_;
  std::atomic<std::size_t> known_{0};  // pieces [0, known_) have all posted
  std::atomic<bool> numbering_{false};
  std::atomic<bool> stopped_{false};
  std::array<TSignal, kSignals> signals_;
};

}  // namespace ruseng::cli
