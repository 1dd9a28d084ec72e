// The members of an archive (tar, plain or compressed; zip; 7z) or a stream
// that libarchive alone decompresses (lz4), read through libarchive as byte
// sources, one after another. Archives are only read: nothing is written
// to disk, and a member's name is never made a path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"

struct archive_entry;

namespace ruseng::cli {

// Whether `head`, the first bytes of an input (512 are enough), may start
// an archive or an lz4 stream: the magic bytes of tar, zip, 7z or lz4, or
// of a compression that may hold a tar.
bool MayBeArchive(std::string_view head);

class TArchiveSource {
 public:
  // The archive on `fd` from its offset (a regular file, which may be read
  // again from there); nothing, with the offset back where it was, when it
  // is neither an archive nor an lz4 stream.
  static std::unique_ptr<TArchiveSource> Open(int fd);
  ~TArchiveSource();
  TArchiveSource(const TArchiveSource&) = delete;
  TArchiveSource& operator=(const TArchiveSource&) = delete;

  // An lz4 stream, not an archive: its one member is the input itself.
  bool Stream() const { return stream_; }
  // The compression around the archive or stream ("gzip", "lz4", ...), or
  // empty.
  const std::string& Compression() const { return compression_; }

  struct TMember {
    std::string name;  // as the archive holds it, bytes unchanged
    bool regular = true;
    bool directory = false;
  };
  // The next member, whose bytes Data() gives until the next call; nothing
  // at the end, or when the archive is damaged (Error() then says how).
  std::optional<TMember> Next();
  TByteSource& Data();
  // Why the archive could not be read to its end; empty when it could.
  const std::string& Error() const;

 private:
  struct TState;
  explicit TArchiveSource(std::unique_ptr<TState> state);
  std::unique_ptr<TState> state_;
  archive_entry* pending_ = nullptr;  // the first header, read by Open
  bool stream_ = false;
  std::string compression_;
};

}  // namespace ruseng::cli
