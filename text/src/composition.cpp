#include "ruseng/composition.h"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <new>

#include "ruseng/nfc_inert.h"

namespace ruseng {
namespace {

const UNormalizer2* Nfc() {
  static const UNormalizer2* const nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* instance = unorm2_getNFCInstance(&status);
    // Only when ICU cannot load its own data or memory ran out.
    if (U_FAILURE(status)) throw std::bad_alloc();
    return instance;
  }();
  return nfc;
}

bool IsPairAt(std::u16string_view text, std::size_t i) {
  return i > 0 && i < text.size() && U16_IS_TRAIL(text[i]) && U16_IS_LEAD(text[i - 1]);
}

char32_t CodePointAt(std::u16string_view text, std::size_t i) {
  const char16_t unit = text[i];
  if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
    return U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
  }
  return unit;
}

}  // namespace

bool IsCompositionCut(char32_t c) {
  return IsNfcInert(c) || unorm2_hasBoundaryBefore(Nfc(), static_cast<UChar32>(c));
}

void AppendComposed(std::u16string_view stretch, std::u16string& out) {
  const UNormalizer2* nfc = Nfc();
  const auto* units = stretch.data();
  const auto size = static_cast<int32_t>(std::min<std::size_t>(stretch.size(), INT32_MAX));
  UErrorCode status = U_ZERO_ERROR;
  // The quick check's "yes" part ends at a boundary: it is copied as it is.
  const int32_t yes = unorm2_spanQuickCheckYes(nfc, units, size, &status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  out.append(stretch.substr(0, static_cast<std::size_t>(yes)));
  if (yes == size) return;
  const std::size_t at = out.size();
  const int32_t rest = size - yes;
  // NFC makes a text at most three times as long (Unicode's stability
  // policy); room for that, and ICU tells the length if ever more is needed.
  int32_t capacity = rest > INT32_MAX / 3 ? INT32_MAX : 3 * rest;
  for (;;) {
    out.resize(at + static_cast<std::size_t>(capacity));
    status = U_ZERO_ERROR;
    const int32_t length =
        unorm2_normalize(nfc, units + yes, rest, out.data() + at, capacity, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > capacity) {
      capacity = length;
      continue;
    }
    if (U_FAILURE(status)) throw std::bad_alloc();
    out.resize(at + static_cast<std::size_t>(length));
    return;
  }
}

std::size_t StretchEnd(std::u16string_view text, std::size_t from, std::size_t first_mark) {
  const std::size_t n = text.size();
  const std::size_t limit = std::min(n, from + kStretchLimit);
  std::size_t end = first_mark;
  while (end < limit && !IsNfcInert(text[end])) ++end;
  if (end == n || IsNfcInert(text[end])) return end;
  // Longer than the limit: cut before the next character that composes with
  // nothing before it.
  const std::size_t hard = std::min(n, from + kStretchHardLimit);
  for (end = std::max(end, from + 1); end < hard; ++end) {
    if (!IsPairAt(text, end) && IsCompositionCut(CodePointAt(text, end))) return end;
  }
  if (IsPairAt(text, end)) end = end - 1 > from ? end - 1 : end + 1;
  return end;
}

std::u16string ComposeText(std::u16string_view text) {
  const std::size_t n = text.size();
  std::u16string out;
  out.reserve(n);
  std::size_t copied = 0;  // text[0, copied) is in `out`
  std::size_t i = 0;       // where the last stretch ended
  for (;;) {
    std::size_t mark = i;
    while (mark < n && IsNfcInert(text[mark])) ++mark;
    if (mark == n) break;
    // The character before the mark may compose with it, unless a stretch
    // ended there.
    const std::size_t from = mark > i ? mark - 1 : mark;
    out.append(text.substr(copied, from - copied));
    const std::size_t end = StretchEnd(text, from, mark);
    AppendComposed(text.substr(from, end - from), out);
    copied = i = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace ruseng
