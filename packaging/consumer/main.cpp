// Prints the percentage and the report's size in bytes for "ab" CR LF "вг"
// (Windows-1251), then the report itself.
#include <cstdio>

#include "ruseng/census.h"

int main() {
  ruseng::TntStr result;
  ruseng::AnalyzeText("ab\r\n\xE2\xE3", result);
  std::printf("%s %zu\n", result.PercentText.c_str(), result.ReportText.size());
  std::fwrite(result.ReportText.data(), 1, result.ReportText.size(), stdout);
  return 0;
}
