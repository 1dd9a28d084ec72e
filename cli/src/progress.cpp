#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace ruseng::cli {
namespace {

using namespace std::chrono_literals;

void WriteError(const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

TProgress::TProgress() : thread_([this] { Run(); }) {}

TProgress::~TProgress() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    Erase();
  }
  stop_signal_.notify_all();
  thread_.join();
}

void TProgress::Print(const std::string& message) {
  std::lock_guard lock(mutex_);
  Erase();
  WriteError(message);
}

void TProgress::Erase() {
  if (shown_) WriteError("\r\x1b[K");
  shown_ = false;
}

std::string TProgress::Line(std::uint64_t done, std::optional<std::uint64_t> total,
                            std::uint64_t bytes, double seconds) {
  std::string line = "ruseng-cli: ";
  line += std::to_string(done);
  if (total) {
    line += '/';
    line += std::to_string(*total);
  }
  line += " files, ";
  line += OneDecimal(static_cast<double>(bytes) / 1e9);
  line += " GB, ";
  line += OneDecimal(seconds > 0 ? static_cast<double>(bytes) / 1e9 / seconds : 0);
  line += " GB/s";
  if (total && done > 0 && done < *total) {
    const auto left = static_cast<std::uint64_t>(
        seconds * static_cast<double>(*total - done) / static_cast<double>(done) + 0.5);
    line += ", ";
    line += std::to_string(left / 60);
    line += left % 60 < 10 ? ":0" : ":";
    line += std::to_string(left % 60);
    line += " left";
  }
  return line;
}

void TProgress::Run() {
  std::unique_lock lock(mutex_);
  // Nothing for the first second; then a redraw every tenth of one.
  if (stop_signal_.wait_until(lock, start_ + 1s, [&] { return stop_; })) return;
  while (!stop_) {
    const std::uint64_t total = total_.load();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "\r";
    line += Line(files_.load(), total == UINT64_MAX ? std::nullopt : std::optional(total),
                 bytes_.load(), seconds);
    line += "\x1b[K";  // erases what a longer line left
    WriteError(line);
    shown_ = true;
    stop_signal_.wait_for(lock, 100ms, [&] { return stop_; });
  }
}

}  // namespace ruseng::cli
