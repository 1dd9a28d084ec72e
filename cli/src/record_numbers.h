// The number of each piece's first record, for pieces counted on threads:
// each piece posts how many records it holds, in any order, and learns its
// first number once every piece before it has posted.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace ruseng::cli {

class TFirstNumbers {
 public:
  // `pieces` pieces, the first record of piece 0 numbered `first`.
  TFirstNumbers(std::size_t pieces, std::uint64_t first)
      : records_(pieces, 0), starts_(pieces, 0), posted_(pieces, false), next_(first) {}

  // Piece `i` holds `records` records. Whoever posts the last missing count
  // before a run of posted pieces numbers the whole run, so that no piece
  // waits for another to wake up and take its own turn: on a loaded machine
  // a chain of wake-ups, one a piece, was slower than the count.
  void Post(std::size_t i, std::uint64_t records) {
    {
      std::lock_guard lock(mutex_);
      records_[i] = records;
      posted_[i] = true;
      if (i != known_) return;
      for (; known_ < posted_.size() && posted_[known_]; ++known_) {
        starts_[known_] = next_;
        next_ += records_[known_];
      }
    }
    changed_.notify_all();
  }

  // The number of piece `i`'s first record, once the pieces before it have
  // all posted; nothing once Stop() was called.
  std::optional<std::uint64_t> Await(std::size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || known_ >= i; });
    if (stopped_) return std::nullopt;
    return i < known_ ? starts_[i] : next_;
  }

  // Wakes every waiter, with nothing.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint64_t> records_;
  std::vector<std::uint64_t> starts_;  // of the pieces [0, known_)
  std::vector<bool> posted_;
  std::size_t known_ = 0;  // pieces [0, known_) have all posted
  std::uint64_t next_;     // the number of piece known_'s first record
  bool stopped_ = false;
};

}  // namespace ruseng::cli
