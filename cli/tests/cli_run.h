// Runs the real ruseng-cli with a given command line, input and output, and
// collects what it printed, its exit status and its peak memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/census.h"

namespace ruseng {

inline const std::string kData = RUSENG_CLI_DATA;

// A build under a sanitizer: its shadow memory makes peak-memory figures
// meaningless, and its slower code makes the largest inputs too slow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// How to run ruseng-cli: its arguments, what its standard input and output
// are connected to, and how SIGPIPE is set.
struct TRunRequest {
  std::vector<std::string> args = {};
  std::optional<std::string> input = {};  // fed through a pipe
  std::string input_file = {};            // or standard input opened from this file
  int input_fd = -1;                      // or standard input on this descriptor
  bool close_stdin = false;
  std::string output_file = {};  // standard output opened on this file, e.g. /dev/full
  bool output_to_closed_pipe = false;
  bool ignore_sigpipe = false;
  std::vector<std::string> wrapper = {};  // a program that runs ruseng-cli, with its arguments
  std::vector<std::string> env = {};      // NAME=VALUE entries added to the environment
};

// What a run of ruseng-cli left behind.
struct TRun {
  std::string out;
  std::string err;
  int status = -1;       // exit status, or 128 + the signal that ended it
  long max_rss_kib = 0;  // the peak resident memory of the process
};

TRun Execute(const TRunRequest& request);
TRun RunWith(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
             std::vector<std::string> env = {});

// The test settings of how ruseng-cli cuts its input, as entries of
// TRunRequest::env: reads of `size` bytes, pieces of `size` bytes.
std::string ReadSize(std::string_view size);
std::string PieceSize(std::string_view size);
// A file on threads read, from this size on, rather than mapped.
std::string ReadFrom(std::string_view size);

std::string Slurp(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// A directory for generated inputs, removed when the tests end.
std::filesystem::path TempDir();

// The report in UTF-8 as the program prints it, from the counts.
std::string Report(std::uint64_t eng, std::uint64_t rus, std::uint64_t znak, std::uint64_t mathz,
                   std::uint64_t probel);
// The report the window gives for a UTF-8 text pasted into its memo.
TText WindowReport(std::string_view utf8);

// UTF-8 as UTF-16, each ill-formed sequence as U+FFFD.
std::u16string Utf16FromUtf8(std::string_view utf8);

}  // namespace ruseng
