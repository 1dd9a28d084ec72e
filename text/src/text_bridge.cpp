#include "ruseng/text_bridge.h"

#include <algorithm>
#include <array>

#include "bridge_paths.h"
#include "path_choice.h"
#include "ruseng/kernels.h"

namespace ruseng {
namespace {

using bridge::kDirect;
using bridge::kLineBreakEntry;
using bridge::kLowTableEnd;
using bridge::kReplacement;
using bridge::kUpperHalf;

// Units per call of a vector routine: the Text grows by at most twice that
// before each call, so the zero fill of the growth is still in cache when
// the routine overwrites it.
constexpr std::size_t kRun = 16384;

// The plain conversion, one character at a time; the vector paths are
// tested against it.
TTextConversion ConvertScalar(QStringView unicode) {
  // One pass for what the conversion needs to know up front: whether NFC can
  // change the text at all, and an upper bound of its Text's length (a line
  // break of one character becomes two bytes, every other character at most
  // one).
  bool inert = true;
  qsizetype breaks = 0;
  for (const QChar ch : unicode) {
    const char16_t c = ch.unicode();
    // Bitwise, so that the common case costs no branch: Latin and Cyrillic
    // text never takes the full test.
    if (!((c < 0x0300) | (c - 0x0400u <= 0x82u)) && !IsNfcInert(c)) inert = false;
    breaks += (c == u'\n') | (c == u'\r') | ((c | 1u) == 0x2029u);
  }
  QString composed;
  QStringView text = unicode;
  if (!inert) {
    composed = unicode.toString().normalized(QString::NormalizationForm_C);
    text = composed;
  }

  TTextConversion out;
  const qsizetype n = text.size();
  out.text.resize(static_cast<std::size_t>(n + breaks));
  char* const begin = out.text.data();
  char* p = begin;
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = text[i].unicode();
    if (c < kLowTableEnd && kDirect.low[c] != kLineBreakEntry) {
      *p++ = static_cast<char>(kDirect.low[c] & 0xFF);
      out.replaced += kDirect.low[c] >> 8;
      continue;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (IsLineBreak(c)) {
      if (c == U'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      *p++ = '\r';
      *p++ = '\n';
    } else if (const auto byte = Windows1251FromCodePoint(c)) {
      *p++ = static_cast<char>(*byte);
    } else {
      *p++ = kReplacement;
      ++out.replaced;
    }
  }
  out.text.resize(static_cast<std::size_t>(p - begin));
  return out;
}

// Converts `text` with a vector routine, kRun units per call. With
// `stop_if_not_inert`, gives up (returns false) at the first unit that is not
// NFC-inert.
bool ConvertRuns(bridge::TConvertRun run, QStringView text, bool stop_if_not_inert,
                 TTextConversion& out) {
  const char16_t* const in = text.utf16();
  const auto n = static_cast<std::size_t>(text.size());
  // Room for a line break in every 16 units without growing the buffer
  // again; more breaks make it grow, which costs a copy, not a wrong Text.
  out.text.clear();
  out.text.reserve(n + n / 16 + 2 * kRun + 64);
  bridge::TTally tally;
  std::size_t i = 0, written = 0;
  while (i < n) {
    const std::size_t stop = std::min(n - i, kRun);
    const std::size_t room = written + 2 * stop + 64;
    if (out.text.size() < room) out.text.resize(room);
    char* const begin = out.text.data();
    char* p = begin + written;
    i += run(in + i, n - i, stop, p, stop_if_not_inert, tally);
    written = static_cast<std::size_t>(p - begin);
    if (stop_if_not_inert && !tally.inert) return false;
  }
  out.text.resize(written);
  out.replaced = tally.replaced;
  return true;
}

// The paths follow the census kernels: a vector path runs where that
// instruction set's kernel runs, so the CPU check is the same for both.
paths::TPathSet<TBridgePath> DetectPaths() {
  paths::TPathSet<TBridgePath> set;
  set.paths[set.size++] = {"scalar", nullptr};
#if RUSENG_HAVE_BRIDGE_X86_KERNELS
  set.AddIfSupported({"sse2", &bridge::ConvertRunSse2});
  set.AddIfSupported({"avx2", &bridge::ConvertRunAvx2});
#endif
  return set;
}

}  // namespace

std::span<const TBridgePath> SupportedBridgePaths() {
  static const paths::TPathSet<TBridgePath> set = DetectPaths();
  return set.Span();
}

const TBridgePath& ActiveBridgePath() {
  static const TBridgePath& active = paths::PathFollowingActiveKernel(SupportedBridgePaths());
  return active;
}

TTextConversion TextFromUnicodeWith(const TBridgePath& path, QStringView unicode) {
  if (!path.ConvertRun) return ConvertScalar(unicode);
  TTextConversion out;
  if (ConvertRuns(path.ConvertRun, unicode, true, out)) return out;
  // Not inert: compose the whole text, then convert it without the check.
  const QString composed = unicode.toString().normalized(QString::NormalizationForm_C);
  ConvertRuns(path.ConvertRun, composed, false, out);
  return out;
}

TTextConversion TextFromUnicode(QStringView unicode) {
  return TextFromUnicodeWith(ActiveBridgePath(), unicode);
}

std::optional<std::uint8_t> Windows1251FromCodePoint(char32_t code_point) {
  // The one table of the bridge, derived from the code page's upper half.
  std::uint16_t entry = bridge::kNoFormEntry;
  if (code_point < kLowTableEnd) {
    entry = kDirect.low[code_point];
  } else if (code_point >= bridge::kPunctuationBegin && code_point < bridge::kPunctuationEnd) {
    entry = kDirect.punctuation[code_point - bridge::kPunctuationBegin];
  }
  // CR and LF are their own bytes; U+2028 and U+2029 have none.
  if (entry == kLineBreakEntry) {
    if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
    return std::nullopt;
  }
  if (entry >> 8 != 0) return std::nullopt;
  return static_cast<std::uint8_t>(entry);
}

char32_t CodePointFromWindows1251(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return char32_t{0x0410} + (byte - 0xC0);
  return kUpperHalf[byte - 0x80];
}

QString UnicodeFromText(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (const char ch : text) {
    out += QChar(static_cast<char16_t>(CodePointFromWindows1251(static_cast<std::uint8_t>(ch))));
  }
  return out;
}

QString DisplayTextFromText(std::string_view text) {
  QString out = UnicodeFromText(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return out;
}

}  // namespace ruseng
