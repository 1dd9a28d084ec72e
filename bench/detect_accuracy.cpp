// detect_accuracy --corpus=FILE [--english=FILE] [--samples=N] [--method=NAME]... [--misses]
// How often each way of telling a Russian text's 8-bit encoding gets it
// right. Samples of 16, 64, 256 and 4096 characters are cut from FILE (real
// Russian text in UTF-8 that the model was not made from: see
// russian_corpus.sh), as they stand, in capitals, and with English text
// (from --english) after them, and converted with iconv into each of the
// five encodings. A guess is right when it names the true encoding and the
// census of the input read as it names counts as that of the true decoding.
// Prints one table: encoding x length x method, per kind of sample.
// The methods: "model" (the detector of the command line), and when built
// with them, "uchardet", "enca" (its Russian mode) and "librcd". --misses
// lists on standard error each sample the first method gets wrong.
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/cyrillic_detector.h"
#include "ruseng/input_census.h"
#include "ruseng/utf8.h"

#if RUSENG_WITH_UCHARDET
#include <uchardet/uchardet.h>
#endif
#if RUSENG_WITH_ENCA
#include <enca.h>
#endif
#if RUSENG_WITH_LIBRCD
#include <librcd.h>
#endif

namespace {

using ruseng::TCyrillicEncoding;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// UTF-8 text as code points (the corpus is valid UTF-8).
std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length && at + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
    }
    out += c;
    at += length;
  }
  return out;
}

std::string Utf8Of(char32_t c) {
  std::string out;
  ruseng::AppendUtf8(c, out);
  return out;
}

bool IsCyrillic(char32_t c) { return (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451; }
bool IsLatin(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char32_t Upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c == 0x451) return 0x401;
  return c;
}

// Each character in `encoding` through iconv; one it cannot hold becomes '?'.
std::string Convert(std::u32string_view text, std::string_view encoding) {
  const iconv_t cd = iconv_open(std::string(encoding).c_str(), "UTF-8");
  std::string out;
  for (const char32_t c : text) {
    std::string in = Utf8Of(c);
    char buffer[8];
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = buffer;
    std::size_t out_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
      out += '?';
    } else {
      out.append(buffer, out_at);
    }
  }
  iconv_close(cd);
  return out;
}

struct TCensusOf {
  ruseng::TCounts counts;
  std::uint64_t replaced = 0;
  bool operator==(const TCensusOf&) const = default;
};

std::optional<TCensusOf> CensusOf(std::string_view bytes, std::string_view encoding) {
  const auto named = ruseng::EncodingNamed(encoding);
  if (!named) return std::nullopt;
  auto census = ruseng::MakeInputCensus(*named);
  if (!census) return std::nullopt;
  census->Add(bytes);
  census->Finish();
  const auto result = census->Result();
  return TCensusOf{result.counts, result.replaced};
}

// A method's name for an encoding, as one of the five names or as it is.
std::string Normalised(std::string name) {
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (name == "maccyr" || name == "x-mac-cyrillic") return "mac-cyrillic";
  if (name == "ibm866") return "cp866";
  if (name == "cp1251") return "windows-1251";
  if (const auto e = ruseng::CyrillicEncodingNamed(name)) {
    return std::string(ruseng::CyrillicEncodingName(*e));
  }
  return name;
}

struct TMethod {
  std::string name;
  std::function<std::string(std::string_view)> guess;
};

std::vector<TMethod> Methods() {
  std::vector<TMethod> methods;
  methods.push_back({"model", [](std::string_view bytes) {
                       ruseng::TCyrillicDetector detector;
                       detector.Add(bytes);
                       return std::string(ruseng::CyrillicEncodingName(detector.Guess().encoding));
                     }});
#if RUSENG_WITH_UCHARDET
  methods.push_back({"uchardet", [](std::string_view bytes) {
                       uchardet_t u = uchardet_new();
                       uchardet_handle_data(u, bytes.data(), bytes.size());
                       uchardet_data_end(u);
                       std::string name = uchardet_get_charset(u);
                       uchardet_delete(u);
                       return name;
                     }});
#endif
#if RUSENG_WITH_ENCA
  methods.push_back({"enca", [](std::string_view bytes) {
                       static EncaAnalyser analyser = [] {
                         EncaAnalyser a = enca_analyser_alloc("ru");
                         enca_set_termination_strictness(a, 0);
                         return a;
                       }();
                       const EncaEncoding e = enca_analyse_const(
                           analyser, reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size());
                       const char* name = enca_charset_name(e.charset, ENCA_NAME_STYLE_ICONV);
                       return std::string(name ? name : "unknown");
                     }});
#endif
#if RUSENG_WITH_LIBRCD
  // The model, and where its guess is weak, librcd.
  methods.push_back({"model+librcd", [](std::string_view bytes) {
                       ruseng::TCyrillicDetector detector;
                       detector.Add(bytes);
                       const auto guess = detector.Guess();
                       if (guess.confidence >= 0.99) {
                         return std::string(ruseng::CyrillicEncodingName(guess.encoding));
                       }
                       switch (rcdGetRussianCharset(bytes.data(), static_cast<int>(bytes.size()))) {
                         case RUSSIAN_CHARSET_KOI: return std::string("koi8-r");
                         case RUSSIAN_CHARSET_ALT: return std::string("cp866");
                         default: return std::string(ruseng::CyrillicEncodingName(guess.encoding));
                       }
                     }});
  methods.push_back({"librcd", [](std::string_view bytes) {
                       switch (rcdGetRussianCharset(bytes.data(), static_cast<int>(bytes.size()))) {
                         case RUSSIAN_CHARSET_WIN: return std::string("windows-1251");
                         case RUSSIAN_CHARSET_KOI: return std::string("koi8-r");
                         case RUSSIAN_CHARSET_UTF8: return std::string("utf-8");
                         case RUSSIAN_CHARSET_ALT: return std::string("cp866");
                         default: return std::string("iso-8859-1");
                       }
                     }});
#endif
  return methods;
}

// Samples of `length` characters, starting at line starts spread evenly
// over the text, with at least 20 % Cyrillic among their letters (and at
// least one Cyrillic letter).
std::vector<std::u32string> Samples(const std::u32string& text, std::size_t length,
                                    std::size_t count) {
  std::vector<std::u32string> out;
  if (text.size() < length) return out;
  const std::size_t stride = (text.size() - length) / (count * 2 + 1);
  for (std::size_t at = 0; out.size() < count && at + length <= text.size(); at += stride) {
    std::size_t start = at;
    while (start < at + stride && start > 0 && text[start - 1] != '\n') ++start;
    while (start < text.size() && (text[start] == '\n' || text[start] == ' ')) ++start;
    if (start + length > text.size()) break;
    std::u32string sample = text.substr(start, length);
    std::size_t cyrillic = 0, latin = 0;
    for (const char32_t c : sample) {
      cyrillic += IsCyrillic(c);
      latin += IsLatin(c);
    }
    if (cyrillic == 0 || cyrillic * 5 < (cyrillic + latin)) continue;
    out.push_back(std::move(sample));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_path, english_path = "/usr/share/common-licenses/GPL-3";
  std::size_t count = 200;
  std::vector<std::string> only;
  bool show_misses = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--corpus=")) corpus_path = arg.substr(9);
    else if (arg.starts_with("--english=")) english_path = arg.substr(10);
    else if (arg.starts_with("--samples=")) count = std::stoul(std::string(arg.substr(10)));
    else if (arg.starts_with("--method=")) only.emplace_back(arg.substr(9));
    else if (arg == "--misses") show_misses = true;
    else {
      std::fprintf(stderr, "usage: detect_accuracy --corpus=FILE [--english=FILE] [--samples=N] [--method=NAME]...\n");
      return 2;
    }
  }
  if (corpus_path.empty()) {
    std::fprintf(stderr, "detect_accuracy: --corpus=FILE is needed\n");
    return 2;
  }
  const std::u32string text = CodePoints(ReadFile(corpus_path));
  const std::u32string english = CodePoints(ReadFile(english_path));
  std::vector<TMethod> methods;
  for (TMethod& m : Methods()) {
    if (only.empty() || std::find(only.begin(), only.end(), m.name) != only.end()) {
      methods.push_back(std::move(m));
    }
  }
  const char* kinds[] = {"as it stands", "in capitals", "with English"};
  const std::size_t lengths[] = {16, 64, 256, 4096};
  std::printf("%zu samples per row; %% right\n", count);
  for (int kind = 0; kind < 3; ++kind) {
    std::printf("\n%s\n\n| encoding | chars |", kinds[kind]);
    for (const TMethod& m : methods) std::printf(" %s |", m.name.c_str());
    std::printf("\n|---|---|");
    for (std::size_t k = 0; k < methods.size(); ++k) std::printf("---|");
    std::printf("\n");
    for (std::size_t e = 0; e < ruseng::kCyrillicEncodings; ++e) {
      const auto encoding = static_cast<TCyrillicEncoding>(e);
      const std::string name(ruseng::CyrillicEncodingName(encoding));
      for (const std::size_t length : lengths) {
        // With English: three fifths Russian, then English to the length.
        const std::size_t russian = kind == 2 ? length * 3 / 5 : length;
        std::vector<std::u32string> samples = Samples(text, russian, count);
        std::size_t english_at = 0;
        std::vector<std::size_t> right(methods.size());
        for (std::u32string& sample : samples) {
          if (kind == 1) {
            for (char32_t& c : sample) c = Upper(c);
          } else if (kind == 2) {
            sample += U' ';
            const std::size_t more = length - sample.size();
            english_at = (english_at + 7919) % (english.size() - more);
            sample += english.substr(english_at, more);
          }
          const std::string bytes = Convert(sample, name);
          const auto truth = CensusOf(bytes, name);
          for (std::size_t k = 0; k < methods.size(); ++k) {
            const std::string guessed = Normalised(methods[k].guess(bytes));
            if (guessed == name && CensusOf(bytes, guessed) == truth) {
              ++right[k];
            } else if (show_misses && k == 0) {
              std::string utf8;
              for (const char32_t c : sample) utf8 += c == '\n' ? std::string("|") : Utf8Of(c);
              std::fprintf(stderr, "%s as %s: %s\n", name.c_str(), guessed.c_str(), utf8.c_str());
            }
          }
        }
        std::printf("| %s | %zu |", name.c_str(), length);
        for (std::size_t k = 0; k < methods.size(); ++k) {
          std::printf(" %.1f |", samples.empty() ? 0.0 : 100.0 * static_cast<double>(right[k]) / static_cast<double>(samples.size()));
        }
        std::printf("\n");
      }
    }
  }
  return 0;
}
