// The ill-formed sequences found while decoding one input.
#pragma once

#include <cstdint>
#include <vector>

namespace ruseng {

// How many ill-formed sequences an input had, and where the first few start
// (byte offsets from the start of the input, counting from 0). Only the
// first kKept offsets are kept, so a log stays small on any input.
class TIllFormedLog {
 public:
  static constexpr std::size_t kKept = 10;

  void Add(std::uint64_t offset) {
    if (offsets_.size() < kKept) offsets_.push_back(offset);
    ++count_;
  }
  // True when further offsets would not be kept.
  bool Full() const { return offsets_.size() == kKept; }
  // Counts `count` sequences without their offsets; only once Full().
  void AddUnkept(std::uint64_t count) { count_ += count; }
  // Appends the log of the stretch of input that follows this one.
  void Append(const TIllFormedLog& later) {
    for (const std::uint64_t offset : later.offsets_) {
      if (Full()) break;
      offsets_.push_back(offset);
    }
    count_ += later.count_;
  }
  std::uint64_t Count() const { return count_; }
  const std::vector<std::uint64_t>& FirstOffsets() const { return offsets_; }

 private:
  std::vector<std::uint64_t> offsets_;
  std::uint64_t count_ = 0;
};

}  // namespace ruseng
