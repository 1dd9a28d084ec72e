// A byte source read in pieces of a fixed size: the pieces that every
// reading of a stream is fed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "byte_source.h"

namespace ruseng::cli {

// Reads `source` in pieces of `size` bytes, on the calling thread or, when
// `ahead`, on a thread of its own a few pieces ahead (on the calling thread
// after all when no thread can be had). Adds the bytes read to
// `bytes_read`, when given, for a progress line.
class TReader {
 public:
  TReader(TByteSource& source, std::size_t size, bool ahead = false,
          std::atomic<std::uint64_t>* bytes_read = nullptr);
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // The next piece, valid until the next call; empty at the end or on a
  // failure (then Error() is not empty).
  std::string_view Read();
  // Valid once Read() gave the end.
  const std::string& Error() const { return source_.Error(); }

 private:
  std::string_view Next();
  void ReadAhead();

  using TBuffer = std::unique_ptr<char, decltype(&std::free)>;
  struct TSlot {
    TBuffer buffer{nullptr, &std::free};
    std::size_t size = 0;
    bool full = false;
  };

  TByteSource& source_;
  std::size_t size_;
  std::vector<TSlot> slots_;
  std::atomic<std::uint64_t>* bytes_read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t taken_ = 0;  // pieces given by Read()
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ruseng::cli
