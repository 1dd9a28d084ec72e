/*
 * Copies bytes from a descriptor, from memory or from a head followed by another source, each call
 * going on where the last stopped.
 */
#include "byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ruseng::cli {

std::size_t TDescriptorSource::Fill(char* out, std::size_t size) {
  while (!ended_) {
    const ssize_t n = read(fd_, out, size);
    ended_ = n == 0;
    if (n >= 0) return static_cast<std::size_t>(n);
    // An interrupted read is tried again; any other failure leaves ended_ false.
    if (errno != EINTR) {
      error_ = std::strerror(errno);
      return 0;
    }
  }
  return 0;
}

std::size_t TMemorySource::Fill(char* out, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size());
  std::memcpy(out, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

std::size_t TPrefixedSource::Fill(char* out, std::size_t size) {
  if (at_ < head_.size()) {
    const std::size_t n = std::min(size, head_.size() - at_);
    std::memcpy(out, head_.data() + at_, n);
    at_ += n;
    // With the head emptied, at_ is no longer below its size, so later calls go to rest_.
    if (at_ == head_.size()) head_ = {};
    return n;
  }
  return rest_.Fill(out, size);
}

}  // namespace ruseng::cli
