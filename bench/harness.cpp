/*
 * Makes the test buffers, times routines over them and ends the run on a wrong result. Each fill
 * draws from a generator seeded by its caller and writes the buffer to its last byte. The timer
 * knows only callables and a byte count: it first finds how many calls make up a sample, then
 * samples the routines in turn and converts the best time per call to GB/s.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"

#include "test_random.h"

namespace ruseng::bench {
namespace {

using testing_support::TRandom;

// ASCII and the Cyrillic letters А-я, Ё, ё from UTF-8 to Windows-1251.
std::string Windows1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    // Takes every non-ASCII character as two bytes, and the ++i consumes the second. For example
    // D0 90 gives 0x410, written as C0, and D1 8F gives 0x44F, written as FF.
    const unsigned code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    if (code == 0x401) {
      out += '\xA8';
    } else if (code == 0x451) {
      out += '\xB8';
    } else {
      out += static_cast<char>(0xC0 + (code - 0x410));
    }
  }
  return out;
}

// Converted on the first call only; later calls return the same vector.
const std::vector<std::string>& RussianWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> cp1251;
    for (const char* w :
         {"и",         "в",          "не",      "на",          "что",      "текст", "слово",
          "русский",   "английский", "язык",    "письмо",      "проверка", "буквы", "знаков",
          "программа", "окно",       "кнопка",  "строка",      "ещё",      "Ёлка",  "Москва",
          "данные",    "число",      "процент", "соотношение", "быстро",   "точно", "Привет",
          "хорошо",    "сегодня",    "работа",  "вопрос"}) {
      cp1251.push_back(Windows1251(w));
    }
    return cp1251;
  }();
  return words;
}

constexpr std::string_view kEnglishWords[] = {
    "the",  "of",     "and",   "text",  "word",    "letters",  "check", "window", "button", "line",
    "fast", "exact",  "share", "count", "Latin",   "Cyrillic", "memo",  "report", "is",     "a",
    "with", "number", "page",  "code",  "English", "Russian",  "OK",    "Hello",  "world",  "data"};

constexpr std::string_view kSigns[] = {", ", ". ",  "; ", ": ", "! ",
                                       "? ", " - ", " (", ") ", "\" "};
constexpr std::string_view kArithmetic[] = {"2+2=4",    "10%",  "(x^2)", "3*5", "1/2",
                                            "C:\\temp", "2024", "7-1",   "0,5"};

}  // namespace

// Memory from aligned_alloc has to go back through free, not delete.
void TBuffer::TFree::operator()(char* p) const { std::free(p); }

TBuffer::TBuffer(std::size_t size) : size_(size) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + 63) / 64 * 64;
  // The size is at least 64 even for an empty buffer, so null can only mean failure; 65 bytes
  // become 128. size_ keeps the size asked for, without the padding.
  data_.reset(static_cast<char*>(std::aligned_alloc(64, rounded)));
  if (!data_) {
    std::fprintf(stderr, "cannot allocate %zu bytes\n", size);
    std::exit(1);
  }
}

void FillRandomBytes(TBuffer& buffer, std::uint64_t seed) {
  TRandom random(seed);
  char* p = buffer.data();
  std::size_t left = buffer.size();
  for (; left >= 8; left -= 8, p += 8) {
    const std::uint64_t word = random.Next();
    std::memcpy(p, &word, 8);
  }
  // The last 0 to 7 bytes take the front of one more word; with none left, memcpy copies nothing.
  const std::uint64_t word = random.Next();
  std::memcpy(p, &word, left);
}

void FillMixedText(TBuffer& buffer, std::uint64_t seed) {
  TRandom random(seed);
  const std::vector<std::string>& russian = RussianWords();
  char* p = buffer.data();
  char* const end = p + buffer.size();
  std::size_t line = 0;
  // Cuts a piece at the buffer's end, so the text may stop inside a word or between CR and LF.
  auto put = [&](std::string_view piece) {
    const std::size_t n = std::min(piece.size(), static_cast<std::size_t>(end - p));
    std::memcpy(p, piece.data(), n);
    p += n;
    line += n;
  };
  while (p < end) {
    const std::size_t pick = random.Below(100);
    if (pick < 55) {
      put(russian[random.Below(russian.size())]);
    } else if (pick < 90) {
      put(kEnglishWords[random.Below(std::size(kEnglishWords))]);
    } else if (pick < 95) {
      put(kArithmetic[random.Below(std::size(kArithmetic))]);
    }
    // The limit is drawn anew after each piece, which varies the line lengths. A pick of 95 or
    // more has added no word by now, only the separator that follows.
    if (line > 60 + random.Below(20)) {
      put("\r\n");
      // Must follow the put, which has counted the CR LF into line.
      line = 0;
    } else if (pick % 8 == 0) {
      put(kSigns[random.Below(std::size(kSigns))]);
    } else {
      put(" ");
    }
  }
}

std::vector<double> MeasureGbps(std::size_t bytes, const TOptions& options,
                                const std::vector<std::function<void()>>& routines) {
  using TClock = std::chrono::steady_clock;
  const auto SecondsSince = [](TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
  };
  std::vector<std::size_t> calls;
  for (const auto& run : routines) {
    run();
    const auto start = TClock::now();
    run();
    const double once = SecondsSince(start);
    // A first run of 1 ms gives 9 + 1 = 10 calls per sample. The 1e-9 avoids a division by zero
    // when the clock shows no time passed.
    calls.push_back(once >= 0.01 ? 1 : static_cast<std::size_t>(0.01 / (once + 1e-9)) + 1);
  }
  std::vector<double> fastest(routines.size(), 1e300);
  const double budget = options.min_seconds * static_cast<double>(routines.size());
  const auto begin = TClock::now();
  // The budget is checked only between rounds, so every routine gets the same number of samples.
  // Two routines at 0.3 s share 0.6 s, and 1000 rounds is the upper limit.
  for (int round = 0; round < 3 || (SecondsSince(begin) < budget && round < 1000); ++round) {
    for (std::size_t i = 0; i < routines.size(); ++i) {
      const auto start = TClock::now();
      for (std::size_t k = 0; k < calls[i]; ++k) routines[i]();
      fastest[i] = std::min(fastest[i], SecondsSince(start) / static_cast<double>(calls[i]));
    }
  }
  std::vector<double> gbps;
  for (const double seconds : fastest) gbps.push_back(static_cast<double>(bytes) / seconds / 1e9);
  return gbps;
}

void WarmUp(double seconds) {
  using TClock = std::chrono::steady_clock;
  const auto start = TClock::now();
  std::uint64_t x = 1;
  while (std::chrono::duration<double>(TClock::now() - start).count() < seconds) {
    for (int i = 0; i < 100000; ++i) x = x * 6364136223846793005 + 1442695040888963407;
  }
  // Uses the result, or the loop's arithmetic could be optimised away.
  DoNotOptimize(x);
}

// Takes the largest unit that divides the size exactly: 1.5 GiB reads "1536 MiB", and 1536 bytes
// "1536 B". Zero fails both lower bounds and gives "0 KiB".
std::string SizeName(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " B";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // An empty file yields an empty string, which callers can tell from the nullopt of a failed
  // open.
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

void Check(bool ok, std::string_view what) {
  if (ok) return;
  // A string_view need not end in NUL, so its length is passed along.
  std::fprintf(stderr, "wrong result: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

}  // namespace ruseng::bench
