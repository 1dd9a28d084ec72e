// The decompressors that can stand in front of a byte source (gzip, zstd,
// xz, bzip2), recognised by their first bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "byte_source.h"

namespace ruseng::cli {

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

// zstd through libzstd's streaming decoder alone, which MakeDecompressor's
// block-by-block decoder takes only for frames of an old format; the same
// bytes and failures.
std::unique_ptr<TByteSource> MakeZstdStreamDecompressor(TByteSource& compressed);

}  // namespace ruseng::cli
