// The whole road of the command line, from an input's bytes to its report,
// against a plain reference: the bytes decoded in one pass on one thread
// (the reference UTF-8 decoder, the code page's table, or a UTF-16/UTF-32
// reading written here), made a Text by TextFromUnicode and counted by the
// scalar census; without an encoding given, the one decided on the whole
// input at once. The first four bytes choose how the road runs:
//   byte 0: the encoding given (auto, utf-8, windows-1251, koi8-r, cp1250,
//           utf-16be);
//   byte 1: the piece size (0: the road's own choice);
//   byte 2: bits 0-2 the threads less one; bits 3-4 the source: a mapped
//           file (0 or 3), a file read whole into a buffer (1), a pipe (2);
//           bit 5 the mixed words;
//   byte 3: the read size.
// The counts, the replaced count, the ill-formed count and first offsets,
// the encoding reported with its confidence and any later encoding, and the
// mixed words must all be the reference's.
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "road.h"
#include "ruseng/census.h"
#include "ruseng/cyrillic_detector.h"
#include "ruseng/encoding.h"
#include "ruseng/mixed_words.h"
#include "ruseng/text_bridge.h"
#include "utf8_reference.h"
#include "fuzz_check.h"

namespace {

using ruseng::TEncoding;
using ruseng::TMixedWord;

// Appends `c` in UTF-16.
void Append(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

struct TDecoded {
  std::u16string unicode;
  std::vector<std::uint64_t> ill_formed;  // offsets of the ill-formed sequences
};

// A byte at a time through its code point: U+FFFD is an ill-formed byte.
template <typename TCodePointOf>
TDecoded DecodeSingleByte(std::string_view bytes, TCodePointOf code_point_of) {
  TDecoded out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char32_t c = code_point_of(static_cast<unsigned char>(bytes[i]));
    if (c == 0xFFFD) out.ill_formed.push_back(i);
    Append(out.unicode, c);
  }
  return out;
}

// Each byte alone through iconv, the way a stateless single-byte code page
// reads: a byte iconv rejects is ill-formed.
std::array<char32_t, 256> IconvTable(const char* name) {
  std::array<char32_t, 256> table{};
  const iconv_t cd =
      iconv_open(std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE", name);
  Check(cd != reinterpret_cast<iconv_t>(-1));
  for (unsigned b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* in_at = &in;
    std::size_t in_left = 1;
    char32_t out = 0;
    char* out_at = reinterpret_cast<char*>(&out);
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool ok = iconv(cd, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
    table[b] = ok && out_left == 0 ? out : 0xFFFD;
  }
  iconv_close(cd);
  return table;
}

// UTF-16 or UTF-32 in either byte order, as iconv reads it: an unpaired
// surrogate or a value past U+10FFFF is one ill-formed unit, and an
// unfinished character at the end one ill-formed sequence.
TDecoded DecodeUtfWide(std::string_view bytes, std::size_t unit, bool big_endian) {
  TDecoded out;
  const auto at = [&](std::size_t i) {
    char32_t v = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + (big_endian ? k : unit - 1 - k)]);
      v = (v << 8) | b;
    }
    return v;
  };
  std::size_t i = 0;
  while (i + unit <= bytes.size()) {
    char32_t c = at(i);
    std::size_t length = unit;
    if (unit == 2 && c >= 0xD800 && c <= 0xDBFF) {
      if (i + 4 > bytes.size()) break;  // unfinished
      const char32_t low = at(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        length = 4;
      } else {
        c = 0xFFFF'FFFF;
      }
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.ill_formed.push_back(i);
      c = 0xFFFD;
    }
    Append(out.unicode, c);
    i += length;
  }
  if (i < bytes.size()) {
    out.ill_formed.push_back(i);
    out.unicode += u'\uFFFD';
  }
  return out;
}

struct TChoice {
  std::optional<TEncoding> given;  // nothing: auto
  std::string name;                // as reported
};

const std::vector<TChoice>& Choices() {
  static const std::vector<TChoice> choices = [] {
    std::vector<TChoice> out;
    out.push_back({std::nullopt, ""});
    for (const char* name : {"utf-8", "windows-1251", "koi8-r", "cp1250", "utf-16be"}) {
      std::optional<TEncoding> encoding = ruseng::EncodingNamed(name);
      Check(encoding.has_value());
      out.push_back({encoding, name});
    }
    return out;
  }();
  return choices;
}

// The plain reading of `bytes` in the encoding named `name`.
TDecoded DecodeAs(std::string_view bytes, const std::string& name) {
  static std::map<std::string, std::array<char32_t, 256>> tables;
  TDecoded out;
  if (name == "utf-8") {
    std::uint64_t count = 0;
    out.unicode = ruseng::DecodeReference(bytes, count, &out.ill_formed);
  } else if (name == "windows-1251") {
    return DecodeSingleByte(bytes, ruseng::CodePointFromWindows1251);
  } else if (name.starts_with("utf-16") || name.starts_with("utf-32")) {
    out = DecodeUtfWide(bytes, name.starts_with("utf-16") ? 2 : 4, name.ends_with("be"));
  } else {
    // One of the 8-bit code pages iconv reads.
    auto table = tables.find(name);
    if (table == tables.end()) table = tables.emplace(name, IconvTable(name.c_str())).first;
    return DecodeSingleByte(bytes, [&](unsigned char b) { return table->second[b]; });
  }
  // A Unicode input's leading U+FEFF is its byte order mark.
  if (out.unicode.starts_with(u'\uFEFF')) out.unicode.erase(0, 1);
  return out;
}

// What the road must report of its decision.
struct TExpectedDecision {
  std::string name;
  double confidence = 1;
  std::string later = {};
  std::uint64_t later_at = 0;
};

// The decision when no encoding is given: the encoding a byte order mark
// names; else UTF-16 that the zero bytes of the first 4 KiB show; else UTF-8
// when the input is valid UTF-8; else the detector's guess, made on the
// whole input in one piece.
TExpectedDecision AutoDecision(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {"utf-8"};
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return {"utf-32le"};
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return {"utf-32be"};
  if (bytes.starts_with("\xFF\xFE")) return {"utf-16le"};
  if (bytes.starts_with("\xFE\xFF")) return {"utf-16be"};
  if (auto shown = ruseng::EncodingOfZeroBytes(bytes.substr(0, ruseng::kZeroBytesHead))) {
    return {shown->name};
  }
  if (DecodeAs(bytes, "utf-8").ill_formed.empty()) return {"utf-8"};
  ruseng::TCyrillicDetector detector;
  detector.Add(bytes);
  const ruseng::TCyrillicGuess guess = detector.Guess();
  TExpectedDecision decision{std::string(ruseng::CyrillicEncodingName(guess.encoding)),
                             guess.confidence};
  if (guess.later) {
    decision.later = ruseng::CyrillicEncodingName(*guess.later);
    decision.later_at = guess.later_at;
  }
  return decision;
}

enum class TSource { Mapped, ReadWhole, Pipe };

// A descriptor to read `bytes` from: an in-memory regular file, or a pipe;
// -1 when a pipe cannot hold them.
int Source(std::string_view bytes, TSource source) {
  if (source == TSource::Pipe) {
    int ends[2];
    Check(pipe(ends) == 0);
    if (bytes.size() > static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ))) {
      close(ends[0]);
      close(ends[1]);
      return -1;
    }
    Check(write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    return ends[0];
  }
  const int fd = memfd_create("input", 0);
  Check(fd >= 0);
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    Check(n > 0);
    at += static_cast<std::size_t>(n);
  }
  Check(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const TChoice& choice = Choices()[data[0] % Choices().size()];
  constexpr std::size_t kReadSizes[] = {1, 2, 3, 7, 16, 64, 4096, std::size_t{1} << 20};
  const ruseng::cli::TCountSettings settings{.encoding = choice.given,
                                             .mixed = (data[2] & 0x20) != 0,
                                             .read_size = kReadSizes[data[3] % 8],
                                             .jobs = (data[2] & 7u) + 1,
                                             .piece_size = data[1],
                                             // The bytes as they stand: decompression is a
                                             // source in front of the road.
                                             .decompress = false};
  constexpr TSource kSources[] = {TSource::Mapped, TSource::ReadWhole, TSource::Pipe,
                                  TSource::Mapped};
  const TSource source = kSources[(data[2] >> 3) & 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

  // The reference.
  const TExpectedDecision decision = choice.given ? TExpectedDecision{choice.name}
                                                  : AutoDecision(bytes);
  const TDecoded decoded = DecodeAs(bytes, decision.name);
  const ruseng::TTextConversion text = ruseng::TextFromUnicode(decoded.unicode);
  const ruseng::TCounts counts = ruseng::CountTextScalar(text.text);
  // The mixed words of the whole input in one piece, in the encoding decided.
  std::vector<TMixedWord> words;
  if (settings.mixed) {
    const std::optional<ruseng::TEncoding> encoding =
        choice.given ? choice.given
                     : decision.name == "as-is" ? ruseng::AsIsEncoding()
                                              : ruseng::EncodingNamed(decision.name);
    Check(encoding.has_value());
    ruseng::TMixedWordFinder finder(*encoding, ruseng::TMixedWordRules::Make({}, {}),
                                    [&](const TMixedWord& word) { words.push_back(word); });
    finder.Add(bytes);
    finder.Finish();
  }

  const int fd = Source(bytes, source);
  if (fd < 0) return 0;
  std::vector<TMixedWord> got_words;
  static ruseng::cli::TReadBuffer buffer;
  const ruseng::cli::TInputResult got = ruseng::cli::CountInput(
      fd, settings, [&](const TMixedWord& word) { got_words.push_back(word); },
      source == TSource::ReadWhole ? &buffer : nullptr);
  close(fd);

  Check(got.error.empty());
  Check(got.decision.encoding == decision.name);
  Check(got.decision.confidence == decision.confidence);
  Check(got.decision.later == decision.later && got.decision.later_at == decision.later_at);
  if (got.report.counts != counts || got.report.replaced != text.replaced) {
    const auto show = [](const char* what, const ruseng::TCounts& c, std::uint64_t replaced) {
      std::fprintf(stderr, "%s: eng %" PRIu64 " rus %" PRIu64 " znak %" PRIu64 " mathz %" PRIu64
                   " probel %" PRIu64 " replaced %" PRIu64 "\n",
                   what, c.eng, c.rus, c.znak, c.mathz, c.probel, replaced);
    };
    show("reference", counts, text.replaced);
    show("road", got.report.counts, got.report.replaced);
  }
  Check(got.report.counts == counts);
  Check(got.report.replaced == text.replaced);
  Check(got.ill_formed.Count() == decoded.ill_formed.size());
  const std::vector<std::uint64_t>& offsets = got.ill_formed.FirstOffsets();
  Check(offsets.size() == std::min(decoded.ill_formed.size(), ruseng::TIllFormedLog::kKept));
  Check(std::equal(offsets.begin(), offsets.end(), decoded.ill_formed.begin()));
  Check(got.report.mixed_words.Total() == words.size());
  Check(got_words == words);
  return 0;
}
