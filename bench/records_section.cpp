// The record census on one core, on real Russian text line by line (the
// corpus file of russian_corpus.sh, repeated out of cache) in UTF-8 and in
// Windows-1251, beside baselines timed on the same bytes in the same run: a
// memchr line count (what wc -l does) and the census of the whole input.
// Each record census is timed as the command line runs it: with only the
// letters of each record (the share tests of --count and of the lines
// printed as they stand) and with every class (--per-line). Figures only:
// the targets are the command line's, against wc -l (cli_end_to_end.sh).
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "baselines.h"
#include "bench.h"
#include "ruseng/encoding.h"
#include "ruseng/input_census.h"
#include "ruseng/record_census.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8.h"
#include "sections.h"

namespace ruseng::bench {
namespace {

// The input is fed in pieces of this size, as the command line feeds a
// mapped file.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// The Windows-1251 bytes of well-formed UTF-8, without the characters it has
// no byte for (as iconv -c leaves them out).
std::string Windows1251Of(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    const TUtf8Step step = DecodeUtf8Sequence(bytes + at, utf8.size() - at);
    if (step.length == 0) break;  // cut short at the end
    const auto byte = step.ill_formed ? std::nullopt : Windows1251FromCodePoint(step.code_point);
    if (byte) out += static_cast<char>(*byte);
    at += step.length;
  }
  return out;
}

// `text` repeated whole to about `size` bytes.
TBuffer Repeated(std::string_view text, std::size_t size) {
  const std::size_t copies = std::max<std::size_t>(1, size / text.size());
  TBuffer buffer(copies * text.size());
  for (std::size_t k = 0; k < copies; ++k) {
    std::memcpy(buffer.data() + k * text.size(), text.data(), text.size());
  }
  return buffer;
}

struct TRecordRun {
  std::uint64_t records = 0;
  std::uint64_t eng = 0, rus = 0;  // summed over the records
  TInputCounts whole;
};

TRecordRun CountRecords(std::string_view text, const TEncoding& encoding, bool letters_only) {
  TRecordRun run;
  auto census = TRecordCensus::Make(encoding, {.letters_only = letters_only},
                                    [&run](std::span<const TRecord> records) {
                                      run.records += records.size();
                                      for (const TRecord& r : records) {
                                        run.eng += r.counts.eng;
                                        run.rus += r.counts.rus;
                                      }
                                    });
  for (std::size_t at = 0; at < text.size(); at += kPiece) census->Add(text.substr(at, kPiece));
  census->Finish();
  run.whole = census->Result();
  return run;
}

TInputCounts CountWhole(std::string_view text, const TEncoding& encoding) {
  auto census = MakeInputCensus(encoding);
  for (std::size_t at = 0; at < text.size(); at += kPiece) census->Add(text.substr(at, kPiece));
  census->Finish();
  return census->Result();
}

void RunOne(TContext& context, std::string_view what, const TBuffer& buffer,
            const TEncoding& encoding) {
  const std::string_view text = buffer.View();
  // Checked once: each run counts every line, the records' letters add up
  // to those of the whole input (a line break has none), and the whole
  // input's counts are its census's.
  const TInputCounts whole = CountWhole(text, encoding);
  const std::uint64_t lines = CountLinesMemchr(text);
  for (const bool letters_only : {true, false}) {
    const TRecordRun run = CountRecords(text, encoding, letters_only);
    Check(run.records == lines + (text.back() != '\n'), "record count");
    Check(run.eng == whole.counts.eng && run.rus == whole.counts.rus, "records' letters");
    Check(run.whole.counts == whole.counts && run.whole.replaced == whole.replaced,
          "record census's whole counts");
  }
  const std::vector<std::string> names = {"memchr line count", "whole-input census",
                                          "records, letters only", "records, every class"};
  const std::vector<std::function<void()>> routines = {
      [&] {
        const std::uint64_t n = CountLinesMemchr(text);
        DoNotOptimize(n);
      },
      [&] {
        const TInputCounts counts = CountWhole(text, encoding);
        DoNotOptimize(counts);
      },
      [&] {
        const TRecordRun run = CountRecords(text, encoding, true);
        DoNotOptimize(run);
      },
      [&] {
        const TRecordRun run = CountRecords(text, encoding, false);
        DoNotOptimize(run);
      },
  };
  const std::vector<double> gbps = MeasureGbps(text.size(), context.options, routines);
  std::printf("\n%llu MiB %.*s, %llu lines of %llu bytes on average\n",
              static_cast<unsigned long long>(text.size() >> 20), static_cast<int>(what.size()),
              what.data(), static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(text.size() / std::max<std::uint64_t>(1, lines)));
  std::printf("  %-24s %8s %16s %12s\n", "routine", "GB/s", "x memchr time", "ns/line");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const double seconds = static_cast<double>(text.size()) / (gbps[i] * 1e9);
    std::printf("  %-24s %8.2f %16.2f %12.1f\n", names[i].c_str(), gbps[i], gbps[0] / gbps[i],
                seconds * 1e9 / static_cast<double>(lines));
  }
  std::fflush(stdout);
}

}  // namespace

void RunRecordsSection(TContext& context) {
  std::printf("Record census, one core, one record per line\n");
  const std::string& path = context.options.corpus_path;
  const std::optional<std::string> corpus = path.empty() ? std::nullopt : ReadWholeFile(path);
  if (!corpus || corpus->empty()) {
    std::printf("  no corpus of real text (--corpus or RUSENG_BENCH_CORPUS): skipped\n");
    return;
  }
  const std::size_t size = std::min(context.options.big_bytes, std::size_t{256} << 20);
  RunOne(context, "of real Russian text in UTF-8", Repeated(*corpus, size), Utf8Encoding());
  RunOne(context, "of real Russian text in Windows-1251", Repeated(Windows1251Of(*corpus), size),
         Windows1251Encoding());
}

}  // namespace ruseng::bench
