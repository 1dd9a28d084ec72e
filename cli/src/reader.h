// Reading a stream in pieces.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace ruseng::cli {

// read(2) in pieces of a fixed size; a failure is kept as an errno.
class TReader {
 public:
  // The buffer is page-aligned: the kernel copies into a misaligned one at a
  // fraction of the speed.
  TReader(int fd, std::size_t size)
      : fd_(fd),
        size_(size),
        buffer_(static_cast<char*>(std::aligned_alloc(kAlignment, RoundUp(size))), &std::free) {
    if (!buffer_) throw std::bad_alloc();
  }

  // The next piece, empty at the end or on failure (then Error() != 0).
  std::string_view Read() {
    for (;;) {
      const ssize_t n = read(fd_, buffer_.get(), size_);
      if (n >= 0) return {buffer_.get(), static_cast<std::size_t>(n)};
      if (errno != EINTR) {
        error_ = errno;
        return {};
      }
    }
  }
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kAlignment = 4096;
  static std::size_t RoundUp(std::size_t size) {
    return (size + kAlignment - 1) / kAlignment * kAlignment;
  }

  int fd_;
  std::size_t size_;
  std::unique_ptr<char, decltype(&std::free)> buffer_;
  int error_ = 0;
};

}  // namespace ruseng::cli
