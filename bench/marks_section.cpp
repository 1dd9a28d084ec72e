// Stress marks in real text: a combining acute (U+0301) after a vowel once
// per 10 KB, and once per 1 KB, beside the same text without them, each
// pair timed in the same rounds. Composes only the stretch around each
// mark, so the marks should cost little:
//  - the census through the bridge (TextFromUnicode, then the byte census),
//    the window's road, on 50 MiB of the corpus in UTF-16;
//  - the UTF-8 census, the command line's road, on the same text in UTF-8.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"
#include "ruseng/census.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8_census.h"
#include "sections.h"
#include "utf8_reference.h"

namespace ruseng::bench {
namespace {

constexpr std::size_t kTextBytes = std::size_t{50} << 20;

// `utf8` with U+0301 after the first "о" at least `every` bytes after the
// last mark (or the start); `marks` gets their number.
std::string WithMarks(std::string_view utf8, std::size_t every, std::uint64_t& marks) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / every * 2 + 2);
  marks = 0;
  std::size_t from = 0;
  while (from + every < utf8.size()) {
    const std::size_t o = utf8.find("\xD0\xBE", from + every);
    if (o == std::string_view::npos) break;
    out += utf8.substr(from, o + 2 - from);
    out += "\xCC\x81";
    ++marks;
    from = o + 2;
  }
  out += utf8.substr(from);
  return out;
}

struct TVariant {
  std::string what;
  std::string utf8;
  std::u16string utf16;
  TCounts counts;
  std::uint64_t replaced = 0;
};

TVariant Variant(std::string what, std::string utf8) {
  TVariant v{std::move(what), std::move(utf8), {}, {}, 0};
  std::uint64_t ill_formed = 0;
  v.utf16 = DecodeReference(v.utf8, ill_formed);
  return v;
}

}  // namespace

void RunMarksSection(TContext& context) {
  const TOptions& options = context.options;
  if (options.corpus_path.empty()) {
    std::printf("\nstress marks: no corpus given (--corpus=FILE); skipped\n");
    return;
  }
  const std::optional<std::string> corpus = ReadWholeFile(options.corpus_path);
  if (!corpus || corpus->empty() || corpus->back() != '\n') {
    std::printf("\nstress marks: cannot read %s; skipped\n", options.corpus_path.c_str());
    return;
  }
  std::string text;
  while (text.size() < kTextBytes) text += *corpus;
  text.resize(text.rfind('\n', kTextBytes) + 1);

  std::uint64_t marks_10k = 0, marks_1k = 0;
  std::vector<TVariant> variants;
  variants.push_back(Variant("no marks", text));
  variants.push_back(Variant("a mark per 10 KB", WithMarks(text, 10240, marks_10k)));
  variants.push_back(Variant("a mark per 1 KB", WithMarks(text, 1024, marks_1k)));
  // A mark after "о" composes with nothing, so it is one more "?" each: the
  // counts of the plain text by the bridge, plus the marks.
  const TTextConversion plain = TextFromUnicode(variants[0].utf16);
  variants[0].counts = CountTextScalar(plain.text);
  variants[0].replaced = plain.replaced;
  for (std::size_t k = 1; k < variants.size(); ++k) {
    const std::uint64_t marks = k == 1 ? marks_10k : marks_1k;
    variants[k].counts = variants[0].counts;
    variants[k].counts.znak += marks;
    variants[k].replaced = variants[0].replaced + marks;
  }

  std::vector<std::string> names;
  std::vector<std::function<void()>> routines;
  for (const TVariant& v : variants) {
    const TTextConversion bridged = TextFromUnicode(v.utf16);
    Check(CountText(bridged.text) == v.counts && bridged.replaced == v.replaced,
          "the bridge on " + v.what);
    names.push_back("bridge + census, " + v.what);
    routines.push_back([&v] {
      const TTextConversion t = TextFromUnicode(v.utf16);
      const TCounts counts = CountText(t.text);
      DoNotOptimize(counts);
    });
  }
  for (const TVariant& v : variants) {
    TUtf8Census check;
    check.Add(v.utf8);
    check.Finish();
    Check(check.Counts() == v.counts && check.Replaced() == v.replaced,
          "the UTF-8 census on " + v.what);
    names.push_back("UTF-8 census, " + v.what);
    routines.push_back([&v] {
      TUtf8Census census;
      census.Add(v.utf8);
      census.Finish();
      DoNotOptimize(census.Counts());
    });
  }
  // Rated by the plain text's UTF-8 size for all, so that the ratios are
  // ratios of time.
  const std::vector<double> gbps = MeasureGbps(text.size(), options, routines);

  std::printf("\nstress marks in %zu bytes of real text (%llu marks per 10 KB, %llu per 1 KB)\n",
              text.size(), static_cast<unsigned long long>(marks_10k),
              static_cast<unsigned long long>(marks_1k));
  std::printf("  %-44s %9s %12s\n", "routine", "ms", "time / plain");
  for (std::size_t i = 0; i < routines.size(); ++i) {
    const std::size_t plain_index = i / variants.size() * variants.size();
    std::printf("  %-44s %9.1f %11.2fx\n", names[i].c_str(),
                static_cast<double>(text.size()) / gbps[i] / 1e6, gbps[plain_index] / gbps[i]);
  }
  // Targets as speed ratios (plain time / marked time), met from the goal up.
  context.targets.push_back({"bridge + census, 50 MiB real text, a mark per 10 KB / none (speed)",
                             gbps[1] / gbps[0], 1 / 1.2});
  context.targets.push_back({"UTF-8 census, 50 MiB real text, a mark per 1 KB / none (speed)",
                             gbps[5] / gbps[3], 1 / 1.5});
}

}  // namespace ruseng::bench
