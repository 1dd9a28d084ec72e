// Sources of bytes read in pieces into the caller's buffer: a descriptor,
// bytes in memory, and a head put back in front of another source. The
// decompressors (decompress.h) and the archive members (archive_source.h)
// are sources of the same kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ruseng::cli {

// Bytes in pieces, into the caller's buffer.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Fills up to `size` (> 0) bytes of `out`; 0 at the end, or on a failure,
  // when Error() is then not empty.
  virtual std::size_t Fill(char* out, std::size_t size) = 0;
  virtual const std::string& Error() const = 0;
  // Whether the source holds its bytes itself and gives them where they
  // are (View) with no copy.
  virtual bool GivesViews() const { return false; }
  // With GivesViews(): the next bytes, valid until the next View or Fill;
  // empty at the end or on a failure (then Error() is not empty).
  virtual std::string_view View() { return {}; }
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

}  // namespace ruseng::cli
