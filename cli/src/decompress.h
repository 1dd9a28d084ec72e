// Sources of bytes read in pieces: a descriptor, and the decompressors
// that can stand in front of one (gzip, zstd, xz, bzip2), recognised by
// their first bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ruseng::cli {

// Bytes in pieces, into the caller's buffer.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Fills up to `size` (> 0) bytes of `out`; 0 at the end, or on a failure,
  // when Error() is then not empty.
  virtual std::size_t Fill(char* out, std::size_t size) = 0;
  virtual const std::string& Error() const = 0;
};

// read(2) on a descriptor from its offset; a failure is its strerror. Once
// a read gives 0 the source stays at its end and reads no more: on a
// terminal each further read would wait for another end of input.
class TDescriptorSource final : public TByteSource {
 public:
  explicit TDescriptorSource(int fd) : fd_(fd) {}
  std::size_t Fill(char* out, std::size_t size) override;
  const std::string& Error() const override { return error_; }

 private:
  int fd_;
  bool ended_ = false;
  std::string error_;
};

// `head`, then the rest of `rest`.
class TPrefixedSource final : public TByteSource {
 public:
  TPrefixedSource(std::string head, TByteSource& rest) : head_(std::move(head)), rest_(rest) {}
  std::size_t Fill(char* out, std::size_t size) override;
  const std::string& Error() const override { return rest_.Error(); }

 private:
  std::string head_;
  std::size_t at_ = 0;
  TByteSource& rest_;
};

// Bytes held in memory.
class TMemorySource final : public TByteSource {
 public:
  explicit TMemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Fill(char* out, std::size_t size) override;
  const std::string& Error() const override { return error_; }

 private:
  std::string_view bytes_;
  std::string error_;
};

enum class TCompression { None, Gzip, Zstd, Xz, Bzip2 };

// Enough of the start of an input to tell its compression.
inline constexpr std::size_t kMagicSize = 10;

// The format whose magic bytes `head` starts with (None when it is shorter
// than the magic, or none matches); its name for the JSON record.
TCompression CompressionOf(std::string_view head);
std::string_view CompressionName(TCompression compression);

// The bytes that `compressed` decompress to, streamed in constant memory.
// Concatenated gzip members, zstd frames, xz streams and bzip2 streams are
// read one after another. A corrupt or cut-off stream is a failure:
// "corrupt FORMAT data" or "truncated FORMAT data". xz is decoded on up to
// `threads` threads where the file has several blocks.
std::unique_ptr<TByteSource> MakeDecompressor(TCompression compression, TByteSource& compressed,
                                              unsigned threads);

// gzip through zlib, which MakeDecompressor takes only where the build has no
// ISA-L; the same bytes and failures.
std::unique_ptr<TByteSource> MakeZlibGzipDecompressor(TByteSource& compressed);

}  // namespace ruseng::cli
