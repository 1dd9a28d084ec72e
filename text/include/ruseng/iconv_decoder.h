// Decoding any encoding glibc's iconv knows into UTF-8.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ruseng/encoding.h"
#include "ruseng/ill_formed_log.h"

namespace ruseng {

// Turns input that arrives in pieces into UTF-8; cutting the input anywhere
// gives the same result as the whole. A sequence iconv rejects becomes one
// U+FFFD, logged at its byte offset, and decoding goes on `unit` bytes later.
class TIconvDecoder {
 public:
  // Nothing when iconv cannot open `encoding`. `start_offset` is where the
  // input starts in a larger one, for the offsets in the log.
  static std::unique_ptr<TIconvDecoder> Open(const TEncoding& encoding,
                                             std::uint64_t start_offset = 0);
  ~TIconvDecoder();
  TIconvDecoder(const TIconvDecoder&) = delete;
  TIconvDecoder& operator=(const TIconvDecoder&) = delete;

  // Appends the decoding of `bytes` to `out`; a sequence cut at the end of
  // `bytes` is held until the next piece.
  void Decode(std::string_view bytes, std::string& out);
  // Ends the input: a sequence left incomplete becomes one U+FFFD.
  void Finish(std::string& out);
  const TIllFormedLog& Log() const { return log_; }

 private:
  TIconvDecoder(iconv_t cd, std::size_t unit, std::uint64_t offset)
      : cd_(cd), unit_(unit), offset_(offset) {}
  void Convert(const char* in, std::size_t in_left, std::uint64_t in_offset, std::string& out);

  iconv_t cd_;
  std::size_t unit_;
  std::string carry_;  // an incomplete sequence from the end of the last piece
  std::uint64_t offset_;  // of the first byte after the last piece
  TIllFormedLog log_;
};

}  // namespace ruseng
