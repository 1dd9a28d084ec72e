// census_file_bench FILE RUNS
// Reads FILE into memory and times AnalyzeText on it RUNS times; prints the
// best time in seconds and the percentage, for python_census.py to set
// beside the Python module's time on the same bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ruseng/census.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: census_file_bench FILE RUNS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "census_file_bench: cannot read %s\n", argv[1]);
    return 1;
  }
  const int runs = std::atoi(argv[2]);
  double best = 1e9;
  ruseng::TntStr result;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ruseng::AnalyzeText(text, result);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("%.6f %s %zu\n", best, result.PercentText.c_str(), text.size());
  return 0;
}
