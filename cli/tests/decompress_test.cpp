// The gzip reader through ISA-L against the one through zlib: the same bytes
// and the same failures on every cut, on damaged members and in pieces of
// any size. The zstd reader, block by block into its ring, against zstd's
// streaming decoder alike, and on inputs one after another.
#include <gtest/gtest.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // frames with a small window
#include <zstd.h>

#include <algorithm>
#include <string>

#include "decompress.h"

namespace ruseng::cli {
namespace {

std::string Gzip(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Bytes given `piece` at a time.
class TStringSource final : public TByteSource {
 public:
  TStringSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::size_t Fill(char* out, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, out);
    at_ += n;
    return n;
  }
  const std::string& Error() const override { return error_; }

 private:
  std::string_view bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
  std::string error_;
};

struct TDrained {
  std::string bytes;
  std::string error;
  friend bool operator==(const TDrained&, const TDrained&) = default;
};

std::ostream& operator<<(std::ostream& out, const TDrained& d) {
  return out << d.bytes.size() << " bytes, error \"" << d.error << "\"";
}

TDrained Drain(bool zlib, std::string_view compressed, std::size_t in_piece, std::size_t out_piece) {
  TStringSource source(compressed, in_piece);
  const auto reader =
      zlib ? MakeZlibGzipDecompressor(source) : MakeDecompressor(TCompression::Gzip, source, 1);
  TDrained drained;
  std::string buffer(out_piece, '\0');
  while (const std::size_t n = reader->Fill(buffer.data(), buffer.size())) {
    drained.bytes.append(buffer, 0, n);
  }
  drained.error = reader->Error();
  return drained;
}

std::string Text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "строка " + std::to_string(i * i) + "\n";
  text.resize(size);
  return text;
}

TEST(GzipReader, ReadsLikeZlibOnEveryCut) {
  const std::string a = Text(3000), b = Text(200);
  const std::string first = Gzip(a), stream = first + Gzip("") + Gzip(b);
  for (std::size_t size = 0; size <= stream.size(); ++size) {
    const std::string_view cut = std::string_view(stream).substr(0, size);
    const TDrained expected = Drain(true, cut, 1 << 17, 1 << 16);
    ASSERT_EQ(Drain(false, cut, 1 << 17, 1 << 16), expected) << "cut at " << size;
    // Only where a member ends is the stream whole.
    if (size == stream.size()) {
      EXPECT_EQ(expected, (TDrained{a + b, ""}));
    } else if (size == first.size()) {
      EXPECT_EQ(expected, (TDrained{a, ""}));
    } else if (size != first.size() + Gzip("").size()) {
      EXPECT_EQ(expected.error, "truncated gzip data") << "cut at " << size;
    }
  }
}

TEST(GzipReader, ReadsLikeZlibInPiecesOfAnySize) {
  const std::string a = Text(1 << 20);
  const std::string stream = Gzip(a) + Gzip(a.substr(0, 70000));
  for (const std::size_t in_piece : {1, 7, 4096, 1 << 20}) {
    for (const std::size_t out_piece : {1, 100, 65536, 1 << 22}) {
      if (in_piece * out_piece < 64) continue;  // a byte at a time both ways takes long
      ASSERT_EQ(Drain(false, stream, in_piece, out_piece), (TDrained{a + a.substr(0, 70000), ""}))
          << in_piece << " in, " << out_piece << " out";
    }
  }
}

TEST(GzipReader, RefusesDamagedMembersLikeZlib) {
  const std::string member = Gzip(Text(5000));
  const auto damaged = [&](std::size_t at, char mask) {
    std::string bytes = member;
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
  };
  struct TRow {
    const char* name;
    std::string bytes;
  };
  const TRow rows[] = {
      {"crc", damaged(member.size() - 8, 1)},
      {"size", damaged(member.size() - 4, 1)},
      {"data", damaged(member.size() / 2, 0x55)},
      {"method", damaged(2, 1)},
      {"garbage after a member", member + "garbage!!"},
      // Cut short, but not a member's start: corrupt, as zlib sees at once.
      {"a second magic alone", member + "\x1F\x8B"},
      {"reserved flags, cut", member + "\x1F\x8B\x08\xE0"},
  };
  for (const TRow& row : rows) {
    const TDrained expected = Drain(true, row.bytes, 1 << 17, 1 << 16);
    EXPECT_NE(expected.error, "") << row.name;
    EXPECT_EQ(Drain(false, row.bytes, 1 << 17, 1 << 16).error, expected.error) << row.name;
    EXPECT_EQ(Drain(false, row.bytes, 3, 1000).error, expected.error) << row.name;
  }
}

// A zstd frame with its checksum, so that any damage shows.
std::string Zstd(const std::string& text) {
  ZSTD_CCtx* const context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(context);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  return out;
}

// Inputs one after another, each read by a new reader: a reader takes a
// decompression context that an earlier one gave back, so each must read
// as a fresh one whatever the one before met, a damaged frame, a cut one
// or one left half read.
TEST(ZstdReader, ReadsEachInputAfreshWhateverTheOneBeforeMet) {
  const std::string a = Text(300'000), b = Text(5000);
  const std::string frames = Zstd(a) + Zstd(b);
  std::string damaged = frames;
  damaged[damaged.size() / 3] = static_cast<char>(damaged[damaged.size() / 3] ^ 0x5A);
  const struct {
    const char* name;
    std::string compressed;
    std::size_t most;  // bytes read before the reader is dropped
    std::string bytes, error;
  } rows[] = {
      {"two frames", frames, SIZE_MAX, a + b, ""},
      {"a damaged frame", damaged, SIZE_MAX, "", "corrupt zstd data"},
      {"two frames after it", frames, SIZE_MAX, a + b, ""},
      {"a cut frame", frames.substr(0, frames.size() - 7), SIZE_MAX, "", "truncated zstd data"},
      {"two frames after it", frames, SIZE_MAX, a + b, ""},
      {"left half read", frames, 4096, a.substr(0, 4096), ""},
      {"two frames after it", frames, SIZE_MAX, a + b, ""},
  };
  for (const auto& row : rows) {
    TStringSource source(row.compressed, 1000);
    const auto reader = MakeDecompressor(TCompression::Zstd, source, 1);
    std::string bytes, buffer(4096, '\0');
    while (bytes.size() < row.most) {
      const std::size_t n = reader->Fill(buffer.data(), buffer.size());
      if (n == 0) break;
      bytes.append(buffer, 0, n);
    }
    EXPECT_EQ(reader->Error(), row.error) << row.name;
    // What a failing reader gave before it failed is not checked.
    if (row.error.empty()) {
      EXPECT_TRUE(bytes == row.bytes) << row.name << ": " << bytes.size() << " bytes";
    }
  }
}

// A zstd frame as the command-line tool writes it when streaming: no
// content size in its header, blocks in a window of 2^`window_log` bytes.
std::string ZstdStreamed(const std::string& text, int window_log, bool checksum = true) {
  ZSTD_CCtx* const context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
  std::string out(ZSTD_compressBound(text.size()) + 64, '\0');
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  // Given in a first call that does not end the frame, the size is unknown.
  ZSTD_inBuffer input{text.data(), text.size(), 0};
  EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue)));
  ZSTD_inBuffer none{nullptr, 0, 0};
  EXPECT_EQ(ZSTD_compressStream2(context, &output, &none, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  out.resize(output.pos);
  return out;
}

// A skippable frame of `size` bytes.
std::string Skippable(std::size_t size) {
  std::string frame = std::string("\x5A\x2A\x4D\x18", 4);
  for (int k = 0; k < 4; ++k) frame += static_cast<char>((size >> (8 * k)) & 0xFF);
  return frame + std::string(size, 'x');
}

// Drained through the ring reader by views (`out_piece` 0) or by fills of
// `out_piece` bytes, or through the streaming decoder alone.
TDrained DrainZstd(bool streaming, std::string_view compressed, std::size_t in_piece,
                   std::size_t out_piece) {
  TStringSource source(compressed, in_piece);
  const auto reader = streaming ? MakeZstdStreamDecompressor(source)
                                : MakeDecompressor(TCompression::Zstd, source, 1);
  TDrained drained;
  std::string buffer(std::max<std::size_t>(out_piece, 1), '\0');
  if (out_piece == 0) {
    EXPECT_TRUE(reader->GivesViews());
    for (std::string_view view; !(view = reader->View()).empty();) drained.bytes.append(view);
  } else {
    while (const std::size_t n = reader->Fill(buffer.data(), buffer.size())) {
      drained.bytes.append(buffer, 0, n);
    }
  }
  drained.error = reader->Error();
  return drained;
}

// Frames whose ring turns over many times (a window of 1 KiB, blocks of at
// most that), frames that tell their size and frames that do not, empty
// ones, skippable ones between them: the same bytes as the streaming
// decoder by views and by fills of any size, and the same failure on every
// cut and on a byte changed anywhere.
TEST(ZstdReader, ReadsLikeTheStreamingDecoderOnEveryCutAndDamage) {
  const std::string a = Text(40'000), b = Text(3000), c = Text(200'000);
  const std::string input = ZstdStreamed(a, 10) + Skippable(5) + Zstd("") + Zstd(b) +
                            Skippable(0) + ZstdStreamed(c, 17, false) + Zstd(a);
  const std::string whole = a + b + c + a;
  ASSERT_EQ(DrainZstd(true, input, 1 << 17, 1 << 16), (TDrained{whole, ""}));
  for (const std::size_t in_piece : {1, 5, 4096, 1 << 20}) {
    for (const std::size_t out_piece : {0, 1, 1000, 1 << 20}) {
      if (in_piece * std::max<std::size_t>(out_piece, 1) < 5 && out_piece != 0) continue;
      ASSERT_EQ(DrainZstd(false, input, in_piece, out_piece), (TDrained{whole, ""}))
          << in_piece << " in, " << out_piece << " out";
    }
  }
  // Failures alone are compared: what a reader gave before it failed is
  // not checked.
  const auto error_of = [](bool streaming, std::string_view bytes) {
    return DrainZstd(streaming, bytes, 4096, 0 + (streaming ? 1 << 16 : 0)).error;
  };
  for (std::size_t size = 0; size < input.size(); size += size < 400 ? 1 : 97) {
    const std::string_view cut = std::string_view(input).substr(0, size);
    ASSERT_EQ(error_of(false, cut), error_of(true, cut)) << "cut at " << size;
  }
  for (std::size_t at = 0; at < input.size(); at += at < 400 ? 1 : 89) {
    for (const char mask : {'\x01', '\x80'}) {
      std::string damaged = input;
      damaged[at] = static_cast<char>(damaged[at] ^ mask);
      ASSERT_EQ(error_of(false, damaged), error_of(true, damaged)) << "changed at " << at;
    }
  }
}

// What the streaming decoder refuses, refused alike: a window larger than
// it takes, a frame of an unknown kind after a good one, garbage after it,
// a skippable frame cut short.
TEST(ZstdReader, RefusesWhatTheStreamingDecoderRefuses) {
  const std::string good = Zstd(Text(5000));
  std::string wide = ZstdStreamed(Text(5000), 10);
  // The window descriptor of a frame without a size: 2^(10 + 21).
  ASSERT_EQ(wide[4], '\x04');
  wide[5] = static_cast<char>(21 << 3);
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"a window of 2 GiB", wide},
      {"an old format's magic after a frame", good + std::string("\x25\xB5\x2F\xFD\x00\x00", 6)},
      {"garbage after a frame", good + "garbage!!"},
      {"a skippable frame cut short", good + Skippable(10).substr(0, 12)},
      {"three bytes after a frame", good + "\x28\xB5\x2F"},
  };
  for (const auto& row : rows) {
    const TDrained expected = DrainZstd(true, row.bytes, 1 << 17, 1 << 16);
    EXPECT_NE(expected.error, "") << row.name;
    EXPECT_EQ(DrainZstd(false, row.bytes, 1 << 17, 0).error, expected.error) << row.name;
    EXPECT_EQ(DrainZstd(false, row.bytes, 3, 1000).error, expected.error) << row.name;
  }
}

}  // namespace
}  // namespace ruseng::cli
