// The C++ baseline of python_census.py, loaded into the same interpreter
// with ctypes so that it counts the very bytes the module counts.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "ruseng/census.h"

// Times AnalyzeText on `size` bytes at `data`, `runs` times; returns the
// best time in seconds and copies the percentage (NUL-terminated, at most
// 7 bytes) to `percent`.
extern "C" double RusengTimeAnalyzeText(const char* data, std::size_t size, int runs,
                                        char* percent) {
  double best = 1e9;
  ruseng::TntStr result;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ruseng::AnalyzeText(std::string_view(data, size), result);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::strncpy(percent, result.PercentText.c_str(), 7);
  percent[7] = '\0';
  return best;
}
