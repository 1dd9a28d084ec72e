// A byte source read in pieces of a fixed size: the pieces that every
// reading of a stream is fed.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "work_pool.h"

namespace ruseng::cli {

// When a reader reads ahead, and in pieces of what size.
struct TReadAhead {
  // Asked before each piece, once a piece's size was read, until it says
  // yes, so that a stream shorter than one piece never starts a thread and
  // a long one can start when cores come free. Empty: never.
  std::function<bool()> when = {};
  // Of each piece read ahead; the reader's own size when 0.
  std::size_t size = 0;
};

// Reads `source` in pieces of `size` bytes on the calling thread (at most
// that, where they lie, when it gives views of bytes it holds), or, once
// `ahead` says so, on a thread of the pool's kind (TWorkerThreads) a few
// pieces ahead (on the calling thread after all when no thread can be
// had). Adds the bytes read to `bytes_read`, when given, for a progress
// line.
class TReader {
 public:
  TReader(TByteSource& source, std::size_t size, TReadAhead ahead = {},
          std::atomic<std::uint64_t>* bytes_read = nullptr);
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // The next piece, valid until the next call; empty at the end or on a
  // failure (then Error() is not empty).
  std::string_view Read();
  // Valid once Read() gave the end.
  const std::string& Error() const { return source_.Error(); }
  // Whether the pieces are read ahead on a thread of their own by now.
  bool ReadsAhead() const { return thread_ != nullptr; }

 private:
  std::string_view Next();
  void StartAhead();
  void ReadAhead();

  using TBuffer = std::unique_ptr<char, decltype(&std::free)>;
  struct TSlot {
    TBuffer buffer{nullptr, &std::free};
    std::size_t size = 0;
  };

  TByteSource& source_;
  std::size_t size_;  // of the pieces read here
  TReadAhead ahead_;
  std::atomic<std::uint64_t>* bytes_read_;
  std::vector<TSlot> slots_;
  bool ended_ = false;          // the calling thread met the end
  std::uint64_t here_ = 0;      // bytes read on the calling thread
  std::string_view view_left_;  // of the source's last view, not given yet
  std::uint64_t given_ = 0;     // pieces given by Read(), ahead or not
  // Read ahead, piece k is in slot k % slots: the thread fills it while
  // k < done_ + slots, and Read() gives it once k < filled_.
  std::atomic<std::uint64_t> filled_{0};
  std::atomic<std::uint64_t> done_{0};
  std::uint64_t ahead_from_ = 0;  // the first piece read ahead
  std::size_t ahead_size_ = 0;    // of each piece read ahead
  std::atomic<bool> stop_{false};
  TSignal signal_;
  std::unique_ptr<TWorkerThreads> thread_;
};

}  // namespace ruseng::cli
