// ruseng_bench [--big-mib=N] [--section=NAME] [--corpus=FILE]
// Runs every section (or the one named), then prints the summary of figures
// against their targets. The size of the out-of-cache buffer is --big-mib or
// the environment variable RUSENG_BENCH_BIG_MIB, 1024 MiB by default. The
// real Russian text for the UTF-8 and marks sections is --corpus or RUSENG_BENCH_CORPUS
// (a file made by russian_corpus.sh); without one, its rows are skipped.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench.h"
#include "sections.h"

namespace ruseng::bench {

#if RUSENG_BENCH_UTF8
// The UTF-8 census against iconv and the byte census (utf8_section.cpp).
void RunUtf8Section(TContext& context);
// Stress marks in real text, through the bridge and the UTF-8 census
// (marks_section.cpp).
void RunMarksSection(TContext& context);
// The record census against a memchr line count and the whole-input census
// (records_section.cpp).
void RunRecordsSection(TContext& context);
#endif

namespace {

constexpr TSection kSections[] = {
    {"census", &RunCensusSection},
#if RUSENG_BENCH_UTF8
    {"utf8", &RunUtf8Section},
    {"marks", &RunMarksSection},
    {"records", &RunRecordsSection},
#endif
};

bool ParseMib(const char* text, std::size_t& bytes) {
  char* end = nullptr;
  const unsigned long long mib = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || mib == 0) return false;
  bytes = static_cast<std::size_t>(mib) << 20;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ruseng_bench [--big-mib=N] [--section=NAME] [--corpus=FILE]\nsections:");
  for (const TSection& section : kSections) {
    std::fprintf(stderr, " %.*s", static_cast<int>(section.name.size()), section.name.data());
  }
  std::fprintf(stderr, "\n");
  return 2;
}

int Main(int argc, char** argv) {
  TContext context;
  std::string_view only;
  if (const char* env = std::getenv("RUSENG_BENCH_BIG_MIB")) {
    if (!ParseMib(env, context.options.big_bytes)) return Usage();
  }
  if (const char* env = std::getenv("RUSENG_BENCH_CORPUS")) context.options.corpus_path = env;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--big-mib=")) {
      if (!ParseMib(argv[i] + 10, context.options.big_bytes)) return Usage();
    } else if (arg.starts_with("--section=")) {
      only = arg.substr(10);
    } else if (arg.starts_with("--corpus=")) {
      context.options.corpus_path = arg.substr(9);
    } else {
      return Usage();
    }
  }

  WarmUp(1.0);
  bool ran = false;
  for (const TSection& section : kSections) {
    if (!only.empty() && section.name != only) continue;
    section.Run(context);
    ran = true;
  }
  if (!ran) return Usage();

  std::printf("\nSummary\n  %-76s %7s %8s\n", "figure", "value", "target");
  bool all_met = true;
  for (const TTarget& target : context.targets) {
    const bool met = target.value >= target.goal;
    all_met = all_met && met;
    std::printf("  %-76s %7.2f %8s  %s\n", target.what.c_str(), target.value,
                (">= " + std::to_string(target.goal).substr(0, 4)).c_str(), met ? "met" : "MISSED");
  }
  std::printf("  %s\n", all_met ? "all targets met" : "some targets missed");
  return 0;
}

}  // namespace
}  // namespace ruseng::bench

int main(int argc, char** argv) { return ruseng::bench::Main(argc, argv); }
