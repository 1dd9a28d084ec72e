#include "ruseng/iconv_decoder.h"

#include <algorithm>
#include <cerrno>

namespace ruseng {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
// UTF-8 takes at most four bytes per code point, and every encoding iconv
// knows at least one byte per code point.
constexpr std::size_t kMaxGrowth = 4;

}  // namespace

std::unique_ptr<TIconvDecoder> TIconvDecoder::Open(const TEncoding& encoding,
                                                   std::uint64_t start_offset) {
  const iconv_t cd = iconv_open("UTF-8", encoding.name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::unique_ptr<TIconvDecoder>(new TIconvDecoder(cd, encoding.unit, start_offset));
}

TIconvDecoder::~TIconvDecoder() { iconv_close(cd_); }

void TIconvDecoder::Convert(const char* in, std::size_t in_left, std::uint64_t in_offset,
                            std::string& out) {
  const char* const in_start = in;
  std::size_t used = out.size();
  while (in_left > 0) {
    // Grown only when short, so that input full of rejected sequences is
    // not paid for again at each one.
    if (out.size() - used < kMaxGrowth * in_left + 16) out.resize(used + kMaxGrowth * in_left + 16);
    char* dest = out.data() + used;
    std::size_t dest_left = out.size() - used;
    const std::size_t dest_size = dest_left;
    const std::size_t result = iconv(cd_, const_cast<char**>(&in), &in_left, &dest, &dest_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    used += dest_size - dest_left;
    if (error == 0 || error == E2BIG) continue;
    if (error == EINVAL) {
      carry_.assign(in, in_left);
      break;
    }
    // EILSEQ, or anything else iconv rejects.
    log_.Add(in_offset + static_cast<std::uint64_t>(in - in_start));
    if (out.size() - used < kReplacementCharacter.size()) out.resize(used + 16);
    out.replace(used, kReplacementCharacter.size(), kReplacementCharacter);
    used += kReplacementCharacter.size();
    const std::size_t skip = std::min(unit_, in_left);
    in += skip;
    in_left -= skip;
  }
  out.resize(used);
}

void TIconvDecoder::Decode(std::string_view bytes, std::string& out) {
  const std::uint64_t piece_offset = offset_;
  offset_ += bytes.size();
  if (carry_.empty()) {
    Convert(bytes.data(), bytes.size(), piece_offset, out);
    return;
  }
  std::string joined = std::move(carry_);
  carry_.clear();
  const std::uint64_t joined_offset = piece_offset - joined.size();
  joined.append(bytes);
  Convert(joined.data(), joined.size(), joined_offset, out);
}

void TIconvDecoder::Finish(std::string& out) {
  if (!carry_.empty()) {
    log_.Add(offset_ - carry_.size());
    out += kReplacementCharacter;
    carry_.clear();
  }
  // Lets a stateful encoding write what it still holds.
  std::size_t used = out.size();
  out.resize(used + 64);
  char* dest = out.data() + used;
  std::size_t dest_left = 64;
  iconv(cd_, nullptr, nullptr, &dest, &dest_left);
  used += 64 - dest_left;
  out.resize(used);
}

}  // namespace ruseng
