#include "progress.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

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

// An amount of bytes (per second) in GB, or in MB under a tenth of a GB,
// where one decimal of a GB would say 0.0.
std::string Amount(double bytes, const char* unit) {
  if (bytes < 1e8) return OneDecimal(bytes / 1e6) + " MB" + unit;
  return OneDecimal(bytes / 1e9) + " GB" + unit;
}

constexpr char kEraseLine[] = "\r\x1b[K";

// Whether the line is on the screen, for the signal handler (a lock-free
// atomic is safe to read there).
std::atomic<bool> g_line_shown{false};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kEndingSignals)];

// On a signal that ends the program: the line is erased, then the signal
// does what it did before, so the exit status still tells of it.
void EraseAndDie(int signal_number) {
  if (g_line_shown.load()) (void)!write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
  for (std::size_t k = 0; k < std::size(kEndingSignals); ++k) {
    if (kEndingSignals[k] == signal_number) sigaction(signal_number, &g_previous[k], nullptr);
  }
  raise(signal_number);
}

}  // namespace

TProgress::TProgress() : thread_([this] { Run(); }) {
  struct sigaction action {};
  action.sa_handler = EraseAndDie;
  sigemptyset(&action.sa_mask);
  for (std::size_t k = 0; k < std::size(kEndingSignals); ++k) {
    sigaction(kEndingSignals[k], &action, &g_previous[k]);
    // A signal ignored (under nohup) stays ignored.
    if (g_previous[k].sa_handler == SIG_IGN) sigaction(kEndingSignals[k], &g_previous[k], nullptr);
  }
}

TProgress::~TProgress() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    Erase();
  }
  stop_signal_.notify_all();
  thread_.join();
  for (std::size_t k = 0; k < std::size(kEndingSignals); ++k) {
    sigaction(kEndingSignals[k], &g_previous[k], nullptr);
  }
}

void TProgress::Erased(const std::function<void()>& write_out) {
  std::lock_guard lock(mutex_);
  Erase();
  write_out();
}

void TProgress::Print(const std::string& message) {
  std::lock_guard lock(mutex_);
  Erase();
  WriteError(message);
}

void TProgress::Erase() {
  if (shown_) WriteError(kEraseLine);
  shown_ = false;
  g_line_shown.store(false);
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
  line += Amount(static_cast<double>(bytes), "");
  line += ", ";
  line += Amount(seconds > 0 ? static_cast<double>(bytes) / seconds : 0, "/s");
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
    shown_ = true;
    g_line_shown.store(true);
    WriteError(line);
    stop_signal_.wait_for(lock, 100ms, [&] { return stop_; });
  }
}

}  // namespace ruseng::cli
