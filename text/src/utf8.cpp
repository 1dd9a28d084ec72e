/*
 * Checks and writes UTF-8. The two checks walk the bytes with DecodeUtf8Sequence and differ at a
 * sequence cut off by the end: IsValidUtf8Scalar rejects it, HoldsIllFormedUtf8 does not.
 * Utf8FromText turns Windows-1251 bytes into code points and has AppendUtf8 encode them.
 */
#include "ruseng/utf8.h"

#include <cstring>

#include "ruseng/kernels.h"
#include "ruseng/text_bridge.h"
#include "utf8_kernel_list.h"

namespace ruseng {
namespace {

bool IsValidUtf8Scalar(const unsigned char* p, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    // Eight ASCII bytes at a time.
    if (size - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + at, 8);
      // A set top bit in any of the eight bytes means non-ASCII, whatever the byte order; the
      // decoder then takes one sequence and the word test is tried again after it.
      if ((word & 0x8080808080808080u) == 0) {
        at += 8;
        continue;
      }
    }
    const TUtf8Step step = DecodeUtf8Sequence(p + at, size - at);
    if (step.length == 0 || step.ill_formed) return false;
    at += step.length;
  }
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  using TCheck = bool (*)(const unsigned char*, std::size_t);
  // Chosen on the first call and kept; kernels other than these two get the scalar loop.
  static const TCheck check = []() -> TCheck {
#if RUSENG_HAVE_UTF8_X86_KERNELS
    const std::string_view kernel = ActiveKernel().name;
    if (kernel == "avx512") return &utf8_kernels::IsValidUtf8Avx512;
    if (kernel == "avx2") return &utf8_kernels::IsValidUtf8Avx2;
#endif
    return &IsValidUtf8Scalar;
  }();
  return check(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool HoldsIllFormedUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size();) {
    const TUtf8Step step = DecodeUtf8Sequence(p + at, bytes.size() - at);
    // Only a cut sequence is left, which further bytes could still complete.
    if (step.length == 0) return false;
    if (step.ill_formed) return true;
    at += step.length;
  }
  return false;
}

// The caller must pass a valid code point, as none is rejected here. U+0416 takes two bytes: 0xC0
// | 0x10 = D0, 0x80 | 0x16 = 96.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8FromText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a CR LF, so the pair comes out as one LF.
    if (i + 1 < text.size() && IsCrLf(text[i], text[i + 1])) continue;
    AppendUtf8(CodePointFromWindows1251(static_cast<std::uint8_t>(text[i])), out);
  }
  return out;
}

}  // namespace ruseng
