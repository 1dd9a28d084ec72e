// The benchmark harness: options, timing, test data and the summary of
// ratios against their targets. Every section uses it the same way: build a
// buffer, check each routine's result once, then time it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruseng::bench {

struct TOptions {
  std::size_t big_bytes = std::size_t{1} << 30;     // the out-of-cache buffer
  std::size_t small_bytes = std::size_t{64} << 10;  // the in-cache buffer
  double min_seconds = 0.3;                         // sampling time per figure
  std::string corpus_path;  // real Russian text in UTF-8 (russian_corpus.sh); empty: none
};

// A 64-byte aligned block of bytes, filled once and read by every routine.
class TBuffer {
 public:
  explicit TBuffer(std::size_t size);
  char* data() { return data_.get(); }
  std::string_view View() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

 private:
  struct TFree {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, TFree> data_;
  std::size_t size_;
};

// Random bytes from a fixed seed.
void FillRandomBytes(TBuffer& buffer, std::uint64_t seed);
// Russian and English prose in Windows-1251: words, punctuation, digits and
// arithmetic, CR LF line breaks about every 70 bytes.
void FillMixedText(TBuffer& buffer, std::uint64_t seed);

// Keeps `value` alive so that the work that made it cannot be dropped.
template <class T>
inline void DoNotOptimize(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

// Times routines that each handle `bytes` bytes, interleaved so that a slow
// stretch of the machine falls on all of them alike: after one untimed call
// each, rounds in which every routine gives one sample (enough calls for
// about 10 ms), at least 3 rounds and until min_seconds per routine have
// passed. Returns each routine's throughput in GB/s (10^9 bytes per second)
// from its fastest sample, since other work on the machine can only slow a
// sample down.
std::vector<double> MeasureGbps(std::size_t bytes, const TOptions& options,
                                const std::vector<std::function<void()>>& routines);

// Keeps the core busy for `seconds`, so that the first figures are not taken
// while its clock is still rising from idle.
void WarmUp(double seconds);

// "64 KiB", "1 GiB".
std::string SizeName(std::size_t bytes);

// The whole of the file at `path`; nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

// One figure of the final summary (a ratio, or a throughput in GB/s) with
// the least value it should reach.
struct TTarget {
  std::string what;
  double value;
  double goal;
};

// What the sections share: the options, and the targets they report for
// the summary.
struct TContext {
  TOptions options;
  std::vector<TTarget> targets;
};

// Checks a routine's result before it is timed; a wrong result ends the run.
void Check(bool ok, std::string_view what);

}  // namespace ruseng::bench
