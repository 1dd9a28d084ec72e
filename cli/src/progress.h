// A one-line progress on standard error while many inputs are counted.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ruseng::cli {

// Draws "ruseng-cli: DONE/TOTAL files, N.N GB, N.N GB/s, M:SS left" on
// standard error from a thread of its own: first after a second of work,
// then at most ten times a second, and erases it at the end, and on SIGINT,
// SIGTERM or SIGHUP before the signal ends the program. Other messages go
// through Print(), which erases the line first. Amounts under a tenth of a
// GB are given in MB.
class TProgress {
 public:
  TProgress();
  ~TProgress();  // erases the line
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // Bytes read so far, added to by the sources as they read.
  std::atomic<std::uint64_t>& Bytes() { return bytes_; }
  void FileDone() { files_.fetch_add(1, std::memory_order_relaxed); }
  // The number of inputs, once it is known.
  void SetTotal(std::uint64_t files) { total_.store(files); }

  // Writes a message to standard error without tearing the line.
  void Print(const std::string& message);
  // Runs `write_out` with the line erased, for output to the same terminal.
  void Erased(const std::function<void()>& write_out);

  // The line for these figures, as drawn (for tests of its form).
  static std::string Line(std::uint64_t done, std::optional<std::uint64_t> total,
                          std::uint64_t bytes, double seconds);

 private:
  void Run();
  void Erase();  // with the mutex held

  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> files_{0};
  std::atomic<std::uint64_t> total_{UINT64_MAX};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  bool shown_ = false;
  std::thread thread_;
};

}  // namespace ruseng::cli
