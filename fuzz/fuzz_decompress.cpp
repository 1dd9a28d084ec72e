// The decompressor fronts of the road on valid, truncated, mutated and
// arbitrary streams: never a crash or a hang, and either an error of the
// input or exactly the counts of what was compressed, never a partial count
// reported as a whole. The first three bytes choose the case:
//   byte 0: bits 0-1 the format (gzip, zstd, xz, bzip2); bits 2-3 the case:
//           the rest compressed whole (0), cut short (1), one byte changed
//           (2), or the rest itself after the format's magic bytes (3);
//   byte 1: where the cut or the change falls, in 256ths of the stream;
//   byte 2: bits 0-2 the threads less one, bit 3 a pipe instead of a file,
//           bits 4-7 the change (xor, never 0).
// The streams are made with the same libraries the fronts read with, with
// their checksums on, so that a changed byte cannot pass unseen.
#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "byte_source.h"
#include "decompress.h"
#include "road.h"
#include "fuzz_check.h"

namespace {

enum class TFormat { Gzip, Zstd, Xz, Bzip2 };

std::string Gzip(std::string_view in) {
  z_stream z{};
  Check(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  Check(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Zstd(std::string_view in) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(in.size()), '\0');
  const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), in.data(), in.size());
  Check(!ZSTD_isError(n));
  ZSTD_freeCCtx(cctx);
  out.resize(n);
  return out;
}

std::string Xz(std::string_view in) {
  std::string out(lzma_stream_buffer_bound(in.size()), '\0');
  std::size_t n = 0;
  Check(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                                reinterpret_cast<std::uint8_t*>(out.data()), &n,
                                out.size()) == LZMA_OK);
  out.resize(n);
  return out;
}

std::string Bzip2(std::string_view in) {
  std::string out(in.size() + in.size() / 100 + 600, '\0');
  auto n = static_cast<unsigned>(out.size());
  Check(BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(in.data()),
                                 static_cast<unsigned>(in.size()), 1, 0, 0) == BZ_OK);
  out.resize(n);
  return out;
}

std::string Compressed(TFormat format, std::string_view in) {
  switch (format) {
    case TFormat::Gzip:
      return Gzip(in);
    case TFormat::Zstd:
      return Zstd(in);
    case TFormat::Xz:
      return Xz(in);
    case TFormat::Bzip2:
      return Bzip2(in);
  }
  std::abort();
}

std::string_view Magic(TFormat format) {
  switch (format) {
    case TFormat::Gzip:
      return "\x1F\x8B\x08";
    case TFormat::Zstd:
      return "\x28\xB5\x2F\xFD";
    case TFormat::Xz:
      return {"\xFD\x37\x7A\x58\x5A\x00", 6};
    case TFormat::Bzip2:
      return "BZh9\x31\x41\x59\x26\x53\x59";  // and the magic of a block
  }
  std::abort();
}

const char* Name(TFormat format) {
  constexpr const char* kNames[] = {"gzip", "zstd", "xz", "bzip2"};
  return kNames[static_cast<int>(format)];
}

// Counts `bytes` from an in-memory file or a pipe, as the command line does.
ruseng::cli::TInputResult Count(std::string_view bytes, bool pipe_road, unsigned jobs,
                                bool decompress) {
  int fd = -1;
  if (pipe_road) {
    int ends[2];
    Check(pipe(ends) == 0);
    if (bytes.size() > static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ))) {
      close(ends[0]);
      close(ends[1]);
      return Count(bytes, false, jobs, decompress);
    }
    Check(write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    fd = ends[0];
  } else {
    fd = memfd_create("input", 0);
    Check(fd >= 0);
    Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    Check(lseek(fd, 0, SEEK_SET) == 0);
  }
  ruseng::cli::TCountSettings settings;
  settings.jobs = jobs;
  settings.decompress = decompress;
  ruseng::cli::TInputResult result = ruseng::cli::CountInput(fd, settings, {});
  close(fd);
  return result;
}

bool IsCompressed(std::string_view stream) {
  return ruseng::cli::CompressionOf(stream.substr(0, ruseng::cli::kMagicSize)) !=
         ruseng::cli::TCompression::None;
}

// The bytes and the failure of a zstd stream through the block-by-block
// reader (by views when `views`) or through zstd's streaming decoder.
std::pair<std::string, std::string> DrainZstd(std::string_view stream, bool streaming, bool views) {
  ruseng::cli::TMemorySource source(stream);
  const auto reader = streaming ? ruseng::cli::MakeZstdStreamDecompressor(source)
                                : ruseng::cli::MakeDecompressor(ruseng::cli::TCompression::Zstd,
                                                                source, 1);
  std::string bytes, buffer(1000, '\0');
  if (views) {
    for (std::string_view view; !(view = reader->View()).empty();) bytes.append(view);
  } else {
    while (const std::size_t n = reader->Fill(buffer.data(), buffer.size())) bytes.append(buffer, 0, n);
  }
  return {bytes, reader->Error()};
}

// The block-by-block reader fails as the streaming decoder does, and gives
// the same bytes when neither fails.
void CheckZstdLikeStreaming(std::string_view stream) {
  const auto streamed = DrainZstd(stream, true, false);
  for (const bool views : {false, true}) {
    const auto got = DrainZstd(stream, false, views);
    Check(got.second == streamed.second);
    Check(!got.second.empty() || got.first == streamed.first);
  }
}

bool SameCounts(const ruseng::cli::TInputResult& a, const ruseng::cli::TInputResult& b) {
  return a.report.counts == b.report.counts && a.report.replaced == b.report.replaced &&
         a.decision.encoding == b.decision.encoding &&
         a.ill_formed.Count() == b.ill_formed.Count() &&
         a.ill_formed.FirstOffsets() == b.ill_formed.FirstOffsets();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto format = static_cast<TFormat>(data[0] & 3);
  const int kind = (data[0] >> 2) & 3;
  const bool pipe_road = (data[2] & 8) != 0;
  const unsigned jobs = (data[2] & 7u) + 1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string name = Name(format);
  const std::string truncated = "truncated " + name + " data";
  const std::string corrupt = "corrupt " + name + " data";

  if (kind == 3) {
    // Arbitrary bytes behind the magic: an error of the input, or counts
    // that do not depend on how the stream was read.
    std::string stream(Magic(format));
    stream += rest;
    Check(IsCompressed(stream));
    if (format == TFormat::Zstd) CheckZstdLikeStreaming(stream);
    const ruseng::cli::TInputResult got = Count(stream, pipe_road, jobs, true);
    const ruseng::cli::TInputResult again = Count(stream, !pipe_road, jobs % 8 + 1, true);
    Check(got.error == again.error);
    Check(got.error.empty() || got.error == truncated || got.error == corrupt);
    if (got.error.empty()) {
      Check(got.decision.compression == name);
      Check(SameCounts(got, again));
    }
    return 0;
  }

  std::string stream = Compressed(format, rest);
  const ruseng::cli::TInputResult plain = Count(rest, false, 1, false);
  Check(plain.error.empty());
  const std::size_t at = data[1] * stream.size() / 256;
  if (kind == 1) {
    stream.resize(at);
  } else if (kind == 2) {
    stream[at] = static_cast<char>(stream[at] ^ ((data[2] >> 4) | 1));
  }
  if (format == TFormat::Zstd) CheckZstdLikeStreaming(stream);
  const ruseng::cli::TInputResult got = Count(stream, pipe_road, jobs, true);
  if (!IsCompressed(stream)) {
    // Cut or changed so that it no longer starts as a compressed stream:
    // plain bytes, counted as they stand.
    Check(got.error.empty() && got.decision.compression.empty());
    Check(SameCounts(got, Count(stream, false, 1, false)));
  } else if (kind == 0) {
    Check(got.error.empty());
    Check(got.decision.compression == name);
    Check(SameCounts(got, plain));
  } else if (kind == 1) {
    Check(got.error == truncated || got.error == corrupt);
  } else if (!got.error.empty()) {
    Check(got.error == truncated || got.error == corrupt);
  } else {
    Check(got.decision.compression == name);
    Check(SameCounts(got, plain));
  }
  return 0;
}
