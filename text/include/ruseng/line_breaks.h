// The line-break rule of every reading: a LF, a CR LF and a lone CR each end
// one line, and no piece of input is cut inside CR LF. The scalar count here
// is the reference for the vector counts that the censuses use.
#pragma once

#include <cstdint>
#include <string_view>

namespace ruseng {

// True for the two bytes (or characters) of CR LF, one line break.
constexpr bool IsCrLf(char32_t before, char32_t at) { return before == U'\r' && at == U'\n'; }

// The line breaks of input that arrives in pieces cut anywhere, even inside
// CR LF: carries whether the last byte seen was a CR. `cr` and `lf` are
// their bytes in the input's encoding.
class TLineBreaks {
 public:
  constexpr TLineBreaks() = default;
  constexpr TLineBreaks(unsigned char cr, unsigned char lf) : cr_(cr), lf_(lf) {}

  // Whether `b`, the next byte of the input, ends a line: a CR does, and a
  // LF unless it finishes a CR LF.
  constexpr bool Ends(unsigned char b) {
    const bool finishes_pair = after_cr_ && b == lf_;
    after_cr_ = b == cr_;
    return (b == cr_ || b == lf_) && !finishes_pair;
  }

  // The line breaks that end in `bytes`, the next of the input.
  constexpr std::uint64_t Count(std::string_view bytes) {
    std::uint64_t breaks = 0;
    for (const char b : bytes) breaks += Ends(static_cast<unsigned char>(b));
    return breaks;
  }

  // Count(bytes) for a routine that has counted, in `bytes`, the LF bytes,
  // the CR bytes and the CR LF pairs that lie wholly inside them.
  constexpr std::uint64_t CountFrom(std::uint64_t lf, std::uint64_t cr, std::uint64_t cr_lf,
                                    std::string_view bytes) {
    if (bytes.empty()) return 0;
    const bool finishes_pair = after_cr_ && static_cast<unsigned char>(bytes.front()) == lf_;
    after_cr_ = static_cast<unsigned char>(bytes.back()) == cr_;
    return lf + cr - cr_lf - (finishes_pair ? 1 : 0);
  }

  // The last byte seen was a CR.
  constexpr bool AfterCr() const { return after_cr_; }
  constexpr unsigned char Cr() const { return cr_; }
  constexpr unsigned char Lf() const { return lf_; }

 private:
  unsigned char cr_ = '\r', lf_ = '\n';
  bool after_cr_ = false;
};

}  // namespace ruseng
