#include "ruseng/text_bridge.h"

#include <algorithm>
#include <array>

#include "bridge_paths.h"
#include "path_choice.h"
#include "ruseng/composition.h"
#include "ruseng/kernels.h"
#include "ruseng/line_breaks.h"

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

bool IsLeadSurrogate(char32_t c) { return (c & 0xFC00) == 0xD800; }
bool IsTrailSurrogate(char32_t c) { return (c & 0xFC00) == 0xDC00; }

// The plain conversion, one character at a time; the vector paths are
// tested against it.
TTextConversion ConvertScalar(std::u16string_view unicode) {
  // One pass for what the conversion needs to know up front: whether NFC can
  // change the text at all, and an upper bound of its Text's length (a line
  // break of one character becomes two bytes, every other character at most
  // one).
  bool inert = true;
  std::size_t breaks = 0;
  for (const char16_t c : unicode) {
    // Bitwise, so that the common case costs no branch: Latin and Cyrillic
    // text never takes the full test.
    if (!((c < 0x0300) | (c - 0x0400u <= 0x82u)) && !IsNfcInert(c)) inert = false;
    breaks += (c == u'\n') | (c == u'\r') | ((c | 1u) == 0x2029u);
  }
  std::u16string composed;
  std::u16string_view text = unicode;
  if (!inert) {
    composed = ComposeText(unicode);
    text = composed;
  }

  TTextConversion out;
  const std::size_t n = text.size();
  out.text.resize(n + breaks);
  char* const begin = out.text.data();
  char* p = begin;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = text[i];
    if (c < kLowTableEnd && kDirect.low[c] != kLineBreakEntry) {
      *p++ = static_cast<char>(kDirect.low[c] & 0xFF);
      out.replaced += kDirect.low[c] >> 8;
      continue;
    }
    if (IsLeadSurrogate(c) && i + 1 < n && IsTrailSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    }
    if (IsLineBreak(c)) {
      if (i + 1 < n && IsCrLf(c, text[i + 1])) ++i;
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

// Converts `text` with a vector routine, kRun units per call. Where the
// routine stops before a unit that is not NFC-inert, the stretch around it
// is composed (StretchEnd, AppendComposed) and converted one character at a
// time, and the routine goes on after it.
TTextConversion ConvertRuns(bridge::TConvertRun run, std::u16string_view text) {
  const char16_t* const in = text.data();
  const std::size_t n = text.size();
  TTextConversion out;
  // Room for a line break in every 16 units without growing the buffer
  // again; more breaks make it grow, which costs a copy, not a wrong Text.
  out.text.reserve(n + n / 16 + 2 * kRun + 64);
  auto make_room = [&out](std::size_t room) {
    if (out.text.size() < room) out.text.resize(room);
  };
  bridge::TTally tally;
  std::u16string composed;
  std::size_t i = 0, written = 0;
  std::size_t plain_from = 0;  // where the routine last began after a stretch
  while (i < n) {
    const std::size_t stop = std::min(n - i, kRun);
    make_room(written + 2 * stop + 64);
    char* p = out.text.data() + written;
    i += run(in + i, n - i, stop, p, tally);
    written = static_cast<std::size_t>(p - out.text.data());
    if (tally.inert) continue;
    tally.inert = true;
    // The character before the mark may compose with it, unless it ends a
    // line or a stretch: it is taken back (one byte) into the stretch.
    std::size_t from = i;
    if (i > plain_from && !IsLineBreak(in[i - 1])) {
      from = i - 1;
      --written;
      if (out.text[written] == kReplacement && in[from] != u'?') --tally.replaced;
    }
    const std::size_t end = StretchEnd(text, from, i);
    composed.clear();
    AppendComposed(text.substr(from, end - from), composed);
    make_room(written + 2 * composed.size() + 64);
    p = out.text.data() + written;
    for (std::size_t k = 0; k < composed.size();) {
      k = bridge::ConvertOne(composed.data(), k, composed.size(), p, tally);
    }
    written = static_cast<std::size_t>(p - out.text.data());
    i = plain_from = end;
  }
  out.text.resize(written);
  out.replaced = tally.replaced;
  return out;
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

TTextConversion TextFromUnicodeWith(const TBridgePath& path, std::u16string_view unicode) {
  if (!path.ConvertRun) return ConvertScalar(unicode);
  return ConvertRuns(path.ConvertRun, unicode);
}

TTextConversion TextFromUnicode(std::u16string_view unicode) {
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

std::u16string UnicodeFromText(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char16_t>(CodePointFromWindows1251(static_cast<std::uint8_t>(text[i])));
  }
  return out;
}

}  // namespace ruseng
