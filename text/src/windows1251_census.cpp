#include "ruseng/windows1251_census.h"

#include <cstring>

#include "breaks_kernel.h"

namespace ruseng {

void TWindows1251Census::Add(std::string_view bytes) {
  if (bytes.empty()) return;
  if (settings_.as_is) {
    counts_ += CountText(bytes);
    if (settings_.text) settings_.text->append(bytes);
    offset_ += bytes.size();
    return;
  }
  if (settings_.text) {
    AddText(bytes);
    return;
  }
  // Parts small enough to stay in the cache between the two passes.
  constexpr std::size_t kPart = std::size_t{64} << 10;
  for (std::size_t at = 0; at < bytes.size(); at += kPart) {
    const std::string_view part = bytes.substr(at, kPart);
    counts_ += CountText(part);
    // Every line break counts as the two bytes of CR LF, where CountText
    // counted each CR and LF byte once. A CR at the end of a part was taken
    // for a lone break; if this part starts with its LF, that is taken back.
    const breaks::TBreakCounts found = breaks::CountBreaks(part);
    const std::uint64_t line_breaks = breaks_.CountFrom(found.lf, found.cr, found.cr_lf, part);
    counts_.probel += 2 * line_breaks - (found.lf + found.cr);  // modulo 2^64: never below 0 in all

    // 0x98 reads as "?", which counts as the sign it was counted as.
    if (found.x98 > 0) {
      replaced_ += found.x98;
      std::uint64_t logged = 0;
      const char* p = part.data();
      const char* const end = part.data() + part.size();
      for (; logged < found.x98 && !ill_formed_.Full(); ++logged, ++p) {
        p = static_cast<const char*>(std::memchr(p, 0x98, static_cast<std::size_t>(end - p)));
        ill_formed_.Add(offset_ + static_cast<std::uint64_t>(p - part.data()));
      }
      ill_formed_.AddUnkept(found.x98 - logged);
    }
    offset_ += part.size();
  }
}

// The Text itself, byte by byte, for those who ask for it in the settings.
void TWindows1251Census::AddText(std::string_view bytes) {
  TText& text = *settings_.text;
  const std::size_t start = text.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (breaks_.Ends(static_cast<unsigned char>(ch))) {
      text += "\r\n";
    } else if (ch == '\n') {
      continue;  // the LF of a CR LF, written with its CR
    } else if (static_cast<unsigned char>(ch) == 0x98) {
      ill_formed_.Add(offset_ + i);
      ++replaced_;
      text += '?';
    } else {
      text += ch;
    }
  }
  offset_ += bytes.size();
  counts_ += CountText(std::string_view(text).substr(start));
}

}  // namespace ruseng
