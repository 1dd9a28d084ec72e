// The UTF-8 census on mixed Russian-English text in UTF-8, in cache and out
// of cache, beside two baselines timed on the same text in the same run:
// glibc iconv's conversion alone (UTF-8 to Windows-1251, into a reused
// output buffer) and the byte census kernel on the same text in
// Windows-1251. Throughput is in GB/s of each routine's own input.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"
#include "ruseng/census.h"
#include "ruseng/kernels.h"
#include "ruseng/utf8_census.h"
#include "sections.h"

namespace ruseng::bench {
namespace {

// The same text in both encodings: UTF-8 with LF line breaks, and the
// Windows-1251 Text the census makes of it, with CR LF.
struct TTwoEncodings {
  TBuffer utf8;
  TBuffer windows1251;
  std::uint64_t characters;  // of the UTF-8 text, a line break being one
};

// ASCII and the Cyrillic letters А-я, Ё, ё to Windows-1251, LF to CR LF.
std::string Windows1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b == '\n') {
      out += "\r\n";
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      const unsigned code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      out += code == 0x401   ? '\xA8'
             : code == 0x451 ? '\xB8'
                             : static_cast<char>(code - 0x410 + 0xC0);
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
// English, 5% arithmetic, punctuation, a LF about every 70 characters.
TTwoEncodings MakeMixedText(std::size_t size) {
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
  std::uint64_t characters = 0;
  // Each piece goes in whole or not at all; spaces fill the last bytes.
  auto put = [&](std::string_view piece, std::string_view piece1251) {
    if (piece.size() > static_cast<std::size_t>(end - p)) {
      const std::size_t rest = static_cast<std::size_t>(end - p);
      std::memset(p, ' ', rest);
      cp1251.append(rest, ' ');
      characters += rest;
      p = end;
      return;
    }
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
    cp1251 += piece1251;
    characters += piece1251.size() - (piece == "\n" ? 1 : 0);
    line += piece1251.size();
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
    } else if (pick % 8 == 0) {
      put_ascii(kSigns[random.Below(std::size(kSigns))]);
    } else {
      put_ascii(" ");
    }
  }
  TBuffer windows1251(cp1251.size());
  std::memcpy(windows1251.data(), cp1251.data(), cp1251.size());
  return {std::move(utf8), std::move(windows1251), characters};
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

void RunOne(TContext& context, std::size_t size) {
  const TTwoEncodings text = MakeMixedText(size);
  const std::string_view utf8 = text.utf8.View(), cp1251 = text.windows1251.View();
  const std::string label = SizeName(size);
  const TOptions& options = context.options;

  // The Windows-1251 Text is what the UTF-8 census must count.
  const TCounts expected = CountTextScalar(cp1251);
  std::vector<std::string> names;
  std::vector<std::function<void()>> routines;
  std::vector<double> input_bytes;  // per routine

  std::size_t best_utf8 = 0;
  for (const TUtf8Path& path : SupportedUtf8Paths()) {
    names.push_back("UTF-8 census " + std::string(path.name));
    TUtf8Census check(path);
    check.Add(utf8);
    check.Finish();
    Check(check.Counts() == expected && check.Replaced() == 0 && check.IllFormed() == 0,
          names.back());
    best_utf8 = routines.size();
    routines.push_back([&utf8, &path] {
      TUtf8Census census(path);
      census.Add(utf8);
      census.Finish();
      DoNotOptimize(census.Counts());
    });
    input_bytes.push_back(static_cast<double>(utf8.size()));
  }

  // iconv writes LF as LF: one byte less per line break than the Text.
  const std::uint64_t line_feeds = expected.Length() - text.characters;
  TCounts expected_iconv = expected;
  expected_iconv.probel -= line_feeds;
  std::vector<TIconv> converters;
  converters.reserve(2);
  const std::size_t first_iconv = routines.size();
  for (const char* target : {"WINDOWS-1251//TRANSLIT", "WINDOWS-1251"}) {
    const iconv_t cd = iconv_open(target, "UTF-8");
    Check(cd != reinterpret_cast<iconv_t>(-1), target);
    converters.push_back({target, cd});
  }
  for (TIconv& converter : converters) {
    names.push_back(std::string("iconv to ") + converter.name);
    TCounts counts;
    Check(converter.Convert(utf8, &counts) == static_cast<std::int64_t>(text.characters) &&
              counts == expected_iconv,
          names.back());
    routines.push_back([&utf8, &converter] {
      const std::int64_t written = converter.Convert(utf8);
      DoNotOptimize(written);
    });
    input_bytes.push_back(static_cast<double>(utf8.size()));
  }

  const TKernel& kernel = SupportedKernels().back();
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
  const std::size_t best_iconv =
      gbps[first_iconv] >= gbps[first_iconv + 1] ? first_iconv : first_iconv + 1;

  std::printf(
      "\n%s of UTF-8 (%s in Windows-1251; %llu Latin, %llu Cyrillic, %llu lines)\n", label.c_str(),
      SizeName(cp1251.size()).c_str(), static_cast<unsigned long long>(expected.eng),
      static_cast<unsigned long long>(expected.rus), static_cast<unsigned long long>(line_feeds));
  std::printf("  %-36s %8s %10s %14s\n", "routine", "GB/s", "x iconv", "x 1251 census");
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  %-36s %8.2f %10.2f %14.2f\n", names[i].c_str(), gbps[i],
                gbps[i] / gbps[best_iconv], gbps[i] / gbps[byte_census]);
  }
  // The same comparison by time per text rather than per byte: the UTF-8
  // text is the longer one, so it weighs against the UTF-8 census.
  const double per_text = gbps[best_utf8] / gbps[byte_census] * static_cast<double>(cp1251.size()) /
                          static_cast<double>(utf8.size());
  std::printf("  %s takes %.2f x the time of %s on the same text\n", names[best_utf8].c_str(),
              1.0 / per_text, names[byte_census].c_str());
  std::fflush(stdout);

  if (size > options.small_bytes) {
    const std::string who = names[best_utf8] + ", " + label;
    context.targets.push_back(
        {who + " / " + names[byte_census], gbps[best_utf8] / gbps[byte_census], 0.5});
    context.targets.push_back(
        {who + " / " + names[best_iconv], gbps[best_utf8] / gbps[best_iconv], 20.0});
  }
}

}  // namespace

void RunUtf8Section(TContext& context) {
  std::printf("\nUTF-8 census, one core; active path: %.*s\n",
              static_cast<int>(ActiveUtf8Path().name.size()), ActiveUtf8Path().name.data());
  for (const std::size_t size : {context.options.small_bytes, context.options.big_bytes}) {
    RunOne(context, size);
  }
}

}  // namespace ruseng::bench
