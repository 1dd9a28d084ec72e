// Decoders from input bytes to UTF-16, with ill-formed input replaced by
// U+FFFD and its byte offsets kept for the diagnostics.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/ill_formed_log.h"

namespace ruseng::cli {

using ruseng::TIllFormedLog;

enum class TEncodingKind { Utf8, Windows1251, Iconv };

// A named encoding the input can be read in.
struct TEncoding {
  TEncodingKind kind = TEncodingKind::Utf8;
  std::string name;  // as reported: "utf-8", "windows-1251", or the given name in lower case
  // For iconv: how many bytes to skip past a rejected sequence (2 for UTF-16,
  // 4 for UTF-32, else 1), so a skip keeps the decoder in step.
  std::size_t unit = 1;
};

// The encoding that `name` names (case-insensitive), or nothing when neither
// this program nor iconv knows it. "auto" is not an encoding.
std::optional<TEncoding> EncodingNamed(std::string_view name);

// Turns a byte stream that arrives in pieces into UTF-16; cutting the input
// anywhere gives the same result as the whole.
class TDecoder {
 public:
  virtual ~TDecoder() = default;
  // Appends the decoding of `bytes` to `out`; a sequence cut at the end of
  // `bytes` is held until the next piece.
  virtual void Decode(std::string_view bytes, std::u16string& out) = 0;
  // Ends the input: a sequence left incomplete becomes one U+FFFD.
  virtual void Finish(std::u16string& out) = 0;
  const TIllFormedLog& Log() const { return log_; }

 protected:
  TIllFormedLog log_;
};

// UTF-8 with each maximal subpart of an ill-formed sequence (as Unicode
// defines it) replaced by one U+FFFD; encoded surrogates and overlong forms
// are ill-formed.
class TUtf8Decoder final : public TDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) override;
  void Finish(std::u16string& out) override;

 private:
  std::uint64_t offset_ = 0;        // of the next byte
  std::uint64_t start_offset_ = 0;  // of the sequence under way
  std::uint32_t code_point_ = 0;
  int needed_ = 0;                         // continuation bytes still to come
  std::uint8_t low_ = 0x80, high_ = 0xBF;  // bounds of the next continuation byte
};

// Any encoding glibc's iconv knows. A rejected sequence becomes one U+FFFD
// and decoding goes on `unit` bytes later.
class TIconvDecoder final : public TDecoder {
 public:
  // Fails (returns nothing) when iconv cannot open `encoding`.
  static std::unique_ptr<TIconvDecoder> Open(const TEncoding& encoding);
  ~TIconvDecoder() override;
  TIconvDecoder(const TIconvDecoder&) = delete;
  TIconvDecoder& operator=(const TIconvDecoder&) = delete;

  void Decode(std::string_view bytes, std::u16string& out) override;
  void Finish(std::u16string& out) override;

 private:
  TIconvDecoder(iconv_t cd, std::size_t unit) : cd_(cd), unit_(unit) {}
  void Convert(const char* in, std::size_t in_left, std::uint64_t in_offset, std::u16string& out);

  iconv_t cd_;
  std::size_t unit_;
  std::string carry_;         // an incomplete sequence from the end of the last piece
  std::uint64_t offset_ = 0;  // of the first byte after the last piece
};

std::unique_ptr<TDecoder> MakeDecoder(const TEncoding& encoding);

}  // namespace ruseng::cli
