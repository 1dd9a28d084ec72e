// The UTF-8 census in cache and out of cache on three texts, beside
// baselines timed on the same text in the same run:
//  - mixed Russian-English text, against glibc iconv's conversion alone
//    (UTF-8 to Windows-1251, into a reused output buffer) and the byte
//    census kernel on the same text in Windows-1251;
//  - the same text with a sign of Russian typography (ё « » — U+00A0 № …)
//    about every 180 bytes, and real Russian text (the corpus file of
//    russian_corpus.sh), against the memory ceiling on the same UTF-8 bytes.
// Throughput is in GB/s of each routine's own input.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "baselines.h"
#include "bench.h"
#include "ruseng/census.h"
#include "ruseng/kernels.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8_census.h"
#include "sections.h"
#include "utf8_reference.h"

namespace ruseng::bench {
namespace {

// A UTF-8 text, the Windows-1251 Text the census must make of it, and what
// that Text holds, each found without the UTF-8 census.
struct TSample {
  TBuffer utf8;
  TBuffer windows1251;
  TCounts expected;          // of the Text
  std::uint64_t replaced;    // characters that became "?"
  std::uint64_t line_feeds;  // of the UTF-8 text, each a CR LF in the Text
  std::string what;          // "1 GiB of mixed text", for the headings
};

// What a sample is measured against, and so its targets.
enum class TGoal {
  kByteCensusAndIconv,  // the byte census and iconv, out of cache only
  kSpeedAndCeiling,     // GB/s in cache, the memory ceiling out of cache
};

TBuffer BufferOf(std::string_view bytes) {
  TBuffer buffer(bytes.size());
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return buffer;
}

// The signs of Russian typography that real text has and plain synthetic
// text lacks (but for ё), with their Windows-1251 bytes.
struct TSign {
  std::string_view utf8;
  char windows1251;
  std::string_view name;
};
constexpr TSign kTypographicSigns[] = {
    {"ё", '\xB8', "ё"},           {"«", '\xAB', "«"}, {"»", '\xBB', "»"}, {"—", '\x97', "—"},
    {"\u00A0", '\xA0', "U+00A0"}, {"№", '\xB9', "№"}, {"…", '\x85', "…"},
};

// "ё 1/1474, « 1/3637, ...": how often each sign occurs, one per N bytes.
std::string SignFrequencies(std::string_view utf8) {
  std::string out;
  for (const TSign& sign : kTypographicSigns) {
    std::size_t count = 0;
    for (std::size_t at = utf8.find(sign.utf8); at != std::string_view::npos;
         at = utf8.find(sign.utf8, at + sign.utf8.size())) {
      ++count;
    }
    if (!out.empty()) out += ", ";
    out += std::string(sign.name) +
           (count == 0 ? " absent" : " 1/" + std::to_string(utf8.size() / count));
  }
  return out;
}

// The test data's characters to Windows-1251, LF to CR LF: ASCII, the
// Cyrillic letters А-я, Ё, ё and the typographic signs.
std::string Windows1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b == '\n') {
      out += "\r\n";
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b >= 0xD0 && b <= 0xD1) {
      const unsigned code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      out += code == 0x401   ? '\xA8'
             : code == 0x451 ? '\xB8'
                             : static_cast<char>(code - 0x410 + 0xC0);
    } else {
      const auto sign =
          std::find_if(std::begin(kTypographicSigns), std::end(kTypographicSigns),
                       [&](const TSign& s) { return utf8.substr(i).starts_with(s.utf8); });
      Check(sign != std::end(kTypographicSigns), "a character of the test data");
      out += sign->windows1251;
      i += sign->utf8.size() - 1;
    }
  }
  return out;
}

constexpr const char* kRussianWords[] = {
    "и",      "в",      "не",       "на",     "что",     "текст",     "слово",   "русский",
    "язык",   "письмо", "проверка", "буквы",  "знаков",  "программа", "окно",    "кнопка",
    "строка", "ещё",    "Ёлка",     "Москва", "данные",  "число",     "процент", "соотношение",
    "быстро", "точно",  "Привет",   "хорошо", "сегодня", "работа",    "вопрос",  "английский"};
constexpr const char* kEnglishWords[] = {
    "the",  "of",     "and",   "text",  "word",    "letters",  "check", "window", "button", "line",
    "fast", "exact",  "share", "count", "Latin",   "Cyrillic", "memo",  "report", "is",     "a",
    "with", "number", "page",  "code",  "English", "Russian",  "OK",    "Hello",  "world",  "data"};
constexpr const char* kSigns[] = {", ", ". ", "; ", ": ", "! ", "? ", " - ", " (", ") ", "\" "};
constexpr const char* kArithmetic[] = {"2+2=4",    "10%",  "(x^2)", "3*5", "1/2",
                                       "C:\\temp", "2024", "7-1",   "0,5"};
// What stands between two words in place of a space when a typographic sign
// is due; each holds one sign.
constexpr const char* kTypographicBreaks[] = {" всё ", " «", "» ", " — ", "\u00A0", " № ", "… "};

// splitmix64, as the harness's test data.
struct TRandom {
  std::uint64_t state;
  std::size_t Below(std::size_t n) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return static_cast<std::size_t>((z ^ (z >> 31)) % n);
  }
};

// Russian and English prose of `size` UTF-8 bytes: 55% Russian words, 35%
// English, 5% arithmetic, punctuation, a LF about every 70 characters; with
// `typographic`, one of kTypographicBreaks every 150 to 210 bytes.
TSample MakeMixedText(std::size_t size, bool typographic) {
  std::vector<std::string> russian, russian1251;
  for (const char* w : kRussianWords) {
    russian.emplace_back(w);
    russian1251.push_back(Windows1251(w));
  }
  TBuffer utf8(size);
  std::string cp1251;
  cp1251.reserve(size);
  TRandom random{1251};
  char* p = utf8.data();
  char* const end = p + size;
  std::size_t line = 0;
  std::uint64_t line_feeds = 0;
  std::size_t next_sign = 150 + random.Below(61);
  // Each piece goes in whole or not at all; spaces fill the last bytes.
  auto put = [&](std::string_view piece, std::string_view piece1251) {
    if (piece.size() > static_cast<std::size_t>(end - p)) {
      const std::size_t rest = static_cast<std::size_t>(end - p);
      std::memset(p, ' ', rest);
      cp1251.append(rest, ' ');
      p = end;
      return;
    }
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
    cp1251 += piece1251;
    line += piece1251.size();
    if (piece == "\n") ++line_feeds;
  };
  auto put_ascii = [&](std::string_view piece) { put(piece, piece); };
  while (p < end) {
    const std::size_t pick = random.Below(100);
    if (pick < 55) {
      const std::size_t k = random.Below(russian.size());
      put(russian[k], russian1251[k]);
    } else if (pick < 90) {
      put_ascii(kEnglishWords[random.Below(std::size(kEnglishWords))]);
    } else if (pick < 95) {
      put_ascii(kArithmetic[random.Below(std::size(kArithmetic))]);
    }
    if (line > 60 + random.Below(20)) {
      put("\n", "\r\n");
      line = 0;
    } else if (typographic && static_cast<std::size_t>(p - utf8.data()) >= next_sign) {
      const std::string_view piece =
          kTypographicBreaks[random.Below(std::size(kTypographicBreaks))];
      put(piece, Windows1251(piece));
      next_sign = static_cast<std::size_t>(p - utf8.data()) + 150 + random.Below(61);
    } else if (pick % 8 == 0) {
      put_ascii(kSigns[random.Below(std::size(kSigns))]);
    } else {
      put_ascii(" ");
    }
  }
  const TCounts expected = CountTextScalar(cp1251);
  return {
      std::move(utf8), BufferOf(cp1251),
      expected,        0,
      line_feeds,      SizeName(size) + (typographic ? " of typographic text" : " of mixed text")};
}

// The Text of UTF-8 input by the bridge, the window's road (through the
// tests' reference decoder and UTF-16), which shares no decoding with the
// UTF-8 census.
TTextConversion BridgeText(std::string_view utf8) {
  std::uint64_t ill_formed = 0;
  return TextFromUnicode(DecodeReference(utf8, ill_formed));
}

// Up to `size` bytes of the corpus from across it, so that an in-cache
// sample is not the fortunes alone: whole lines from 16 evenly spaced
// points, up to size / 16 bytes from each.
std::string CorpusExcerpt(std::string_view corpus, std::size_t size) {
  constexpr std::size_t kPoints = 16;
  std::string out;
  for (std::size_t k = 0; k < kPoints; ++k) {
    std::size_t at = k == 0 ? 0 : corpus.find('\n', k * (corpus.size() / kPoints));
    if (at == std::string_view::npos) break;
    if (k != 0) ++at;
    std::size_t taken = 0;
    for (;;) {
      const std::size_t line_end = corpus.find('\n', at);
      if (line_end == std::string_view::npos) break;
      const std::size_t length = line_end + 1 - at;
      if (taken + length > size / kPoints) break;
      out += corpus.substr(at, length);
      taken += length;
      at = line_end + 1;
    }
  }
  return out;
}

// `copies` copies of `text`, which ends with a line break, so that their
// counts are its counts times `copies`.
std::string Repeated(std::string_view text, std::size_t copies) {
  std::string out;
  out.reserve(text.size() * copies);
  for (std::size_t k = 0; k < copies; ++k) out += text;
  return out;
}

TCounts Times(const TCounts& counts, std::uint64_t n) {
  return {counts.eng * n, counts.rus * n, counts.znak * n, counts.mathz * n, counts.probel * n};
}

// In cache, an excerpt of the corpus; out of cache, as many whole copies of
// it as fit in `size`.
TSample MakeRealText(std::string_view corpus, std::size_t size, bool in_cache) {
  const std::string excerpt = in_cache ? CorpusExcerpt(corpus, size) : std::string(corpus);
  const std::size_t copies = in_cache ? 1 : std::max<std::size_t>(1, size / corpus.size());
  const TTextConversion text = BridgeText(excerpt);
  const std::uint64_t line_feeds =
      static_cast<std::uint64_t>(std::count(excerpt.begin(), excerpt.end(), '\n'));
  const std::string what = in_cache ? SizeName(size) + " of real text (whole lines from 16 places)"
                                    : SizeName(size) + " of real text (" + std::to_string(copies) +
                                          " copies of " + std::to_string(corpus.size()) + " bytes)";
  return {BufferOf(Repeated(excerpt, copies)),
          BufferOf(Repeated(text.text, copies)),
          Times(CountTextScalar(text.text), copies),
          text.replaced * copies,
          line_feeds * copies,
          what};
}

// iconv's conversion alone: the whole input in one call per output buffer
// full, into the same 1 MiB buffer each time. Returns the bytes written, or
// -1 on a conversion failure; `counts`, if given, gets the census of each
// output buffer, to check what was written.
struct TIconv {
  const char* name;
  iconv_t cd;
  std::vector<char> out = std::vector<char>(std::size_t{1} << 20);

  std::int64_t Convert(std::string_view in, TCounts* counts = nullptr) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    std::int64_t written = 0;
    while (left > 0) {
      char* dst = out.data();
      std::size_t room = out.size();
      const std::size_t result = iconv(cd, &src, &left, &dst, &room);
      const std::size_t made = out.size() - room;
      written += static_cast<std::int64_t>(made);
      if (counts != nullptr) *counts += CountTextScalar({out.data(), made});
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return -1;
    }
    return written;
  }
};

void RunOne(TContext& context, const TSample& sample, TGoal goal, bool in_cache) {
  const std::string_view utf8 = sample.utf8.View(), cp1251 = sample.windows1251.View();
  const TOptions& options = context.options;
  const TCounts& expected = sample.expected;
  std::vector<std::string> names;
  std::vector<std::function<void()>> routines;
  std::vector<double> input_bytes;  // per routine

  std::size_t active_utf8 = 0;
  for (const TUtf8Path& path : SupportedUtf8Paths()) {
    // The scalar path, the reference, runs at a tenth of the others; out of
    // cache it would take most of the section's time, unless it is the one
    // chosen.
    if (!in_cache && &path == &SupportedUtf8Paths().front() && &path != &ActiveUtf8Path()) {
      continue;
    }
    names.push_back("UTF-8 census " + std::string(path.name));
    TUtf8Census check(path);
    check.Add(utf8);
    check.Finish();
    Check(
        check.Counts() == expected && check.Replaced() == sample.replaced && check.IllFormed() == 0,
        names.back() + " on " + sample.what);
    if (path.name == ActiveUtf8Path().name) active_utf8 = routines.size();
    routines.push_back([&utf8, &path] {
      TUtf8Census census(path);
      census.Add(utf8);
      census.Finish();
      DoNotOptimize(census.Counts());
    });
    input_bytes.push_back(static_cast<double>(utf8.size()));
  }

  const TByteSum ceiling = MemoryCeiling();
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  names.push_back("memory ceiling, " + std::string(ceiling.name));
  Check(ceiling.Sum(bytes, utf8.size()) == SumBytesScalar(utf8), names.back());
  const std::size_t ceiling_index = routines.size();
  routines.push_back([bytes, size = utf8.size(), &ceiling] {
    const std::uint64_t sum = ceiling.Sum(bytes, size);
    DoNotOptimize(sum);
  });
  input_bytes.push_back(static_cast<double>(utf8.size()));

  // iconv writes LF as LF: one byte less per line break than the Text.
  std::vector<TIconv> converters;
  const std::size_t first_iconv = routines.size();
  if (goal == TGoal::kByteCensusAndIconv) {
    TCounts expected_iconv = expected;
    expected_iconv.probel -= sample.line_feeds;
    converters.reserve(2);
    for (const char* target : {"WINDOWS-1251//TRANSLIT", "WINDOWS-1251"}) {
      const iconv_t cd = iconv_open(target, "UTF-8");
      Check(cd != reinterpret_cast<iconv_t>(-1), target);
      converters.push_back({target, cd});
    }
    for (TIconv& converter : converters) {
      names.push_back(std::string("iconv to ") + converter.name);
      TCounts counts;
      Check(converter.Convert(utf8, &counts) ==
                    static_cast<std::int64_t>(expected.Length() - sample.line_feeds) &&
                counts == expected_iconv,
            names.back());
      routines.push_back([&utf8, &converter] {
        const std::int64_t written = converter.Convert(utf8);
        DoNotOptimize(written);
      });
      input_bytes.push_back(static_cast<double>(utf8.size()));
    }
  }

  const TKernel& kernel = ActiveKernel();
  names.push_back("Windows-1251 census " + std::string(kernel.name));
  Check(kernel.Count(cp1251) == expected, names.back());
  const std::size_t byte_census = routines.size();
  routines.push_back([&cp1251, &kernel] {
    const TCounts counts = kernel.Count(cp1251);
    DoNotOptimize(counts);
  });
  input_bytes.push_back(static_cast<double>(cp1251.size()));

  // MeasureGbps rates every routine by the UTF-8 size; scale to each one's own input.
  std::vector<double> gbps = MeasureGbps(utf8.size(), options, routines);
  for (std::size_t i = 0; i < gbps.size(); ++i) {
    gbps[i] *= input_bytes[i] / static_cast<double>(utf8.size());
  }
  for (const TIconv& converter : converters) iconv_close(converter.cd);
  std::optional<std::size_t> best_iconv;
  if (!converters.empty()) {
    best_iconv = gbps[first_iconv] >= gbps[first_iconv + 1] ? first_iconv : first_iconv + 1;
  }

  std::printf(
      "\n%s: %zu bytes of UTF-8, %zu in Windows-1251; %llu Latin, %llu Cyrillic, %llu "
      "replaced, %llu lines\n",
      sample.what.c_str(), utf8.size(), cp1251.size(),
      static_cast<unsigned long long>(expected.eng), static_cast<unsigned long long>(expected.rus),
      static_cast<unsigned long long>(sample.replaced),
      static_cast<unsigned long long>(sample.line_feeds));
  if (goal == TGoal::kSpeedAndCeiling) {
    std::printf("  signs, one per N bytes: %s\n", SignFrequencies(utf8).c_str());
  }
  std::printf("  %-36s %8s %10s %10s %14s\n", "routine", "GB/s", "x ceiling", "x iconv",
              "x 1251 census");
  for (std::size_t i = 0; i < names.size(); ++i) {
    char versus_iconv[16] = "-";
    if (best_iconv)
      std::snprintf(versus_iconv, sizeof versus_iconv, "%.2f", gbps[i] / gbps[*best_iconv]);
    std::printf("  %-36s %8.2f %10.2f %10s %14.2f\n", names[i].c_str(), gbps[i],
                gbps[i] / gbps[ceiling_index], versus_iconv, gbps[i] / gbps[byte_census]);
  }
  // The same comparison by time per text rather than per byte: the UTF-8
  // text is the longer one, so it weighs against the UTF-8 census.
  const double per_text = gbps[active_utf8] / gbps[byte_census] *
                          static_cast<double>(cp1251.size()) / static_cast<double>(utf8.size());
  std::printf("  %s takes %.2f x the time of %s on the same text\n", names[active_utf8].c_str(),
              1.0 / per_text, names[byte_census].c_str());
  std::fflush(stdout);

  const std::string who = names[active_utf8] + ", " + sample.what.substr(0, sample.what.find(" ("));
  if (goal == TGoal::kByteCensusAndIconv && !in_cache) {
    context.targets.push_back(
        {who + " / " + names[byte_census], gbps[active_utf8] / gbps[byte_census], 0.5});
    context.targets.push_back(
        {who + " / " + names[*best_iconv], gbps[active_utf8] / gbps[*best_iconv], 20.0});
  } else if (goal == TGoal::kSpeedAndCeiling && in_cache) {
    context.targets.push_back({who + ", GB/s", gbps[active_utf8], 10.0});
  } else if (goal == TGoal::kSpeedAndCeiling) {
    context.targets.push_back(
        {who + " / memory ceiling", gbps[active_utf8] / gbps[ceiling_index], 0.6});
  }
}

}  // namespace

void RunUtf8Section(TContext& context) {
  const TOptions& options = context.options;
  std::printf("\nUTF-8 census, one core; active path: %.*s\n",
              static_cast<int>(ActiveUtf8Path().name.size()), ActiveUtf8Path().name.data());
  for (const bool in_cache : {true, false}) {
    const std::size_t size = in_cache ? options.small_bytes : options.big_bytes;
    RunOne(context, MakeMixedText(size, false), TGoal::kByteCensusAndIconv, in_cache);
    RunOne(context, MakeMixedText(size, true), TGoal::kSpeedAndCeiling, in_cache);
  }

  if (options.corpus_path.empty()) {
    std::printf(
        "\nreal text: no corpus given (--corpus=FILE or RUSENG_BENCH_CORPUS, made by "
        "bench/russian_corpus.sh); skipped\n");
    return;
  }
  const std::optional<std::string> corpus = ReadWholeFile(options.corpus_path);
  if (!corpus || corpus->empty()) {
    std::printf("\nreal text: cannot read %s; skipped\n", options.corpus_path.c_str());
    return;
  }
  Check(corpus->back() == '\n', "the corpus ends with a line break");
  std::printf("\nreal text: %s, %zu bytes; signs, one per N bytes: %s\n",
              options.corpus_path.c_str(), corpus->size(), SignFrequencies(*corpus).c_str());
  for (const bool in_cache : {true, false}) {
    const std::size_t size = in_cache ? options.small_bytes : options.big_bytes;
    RunOne(context, MakeRealText(*corpus, size, in_cache), TGoal::kSpeedAndCeiling, in_cache);
  }
}

}  // namespace ruseng::bench
