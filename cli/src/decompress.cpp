#include "decompress.h"

#include <bzlib.h>
#if RUSENG_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <lzma.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // the block-by-block decoder: ZSTD_decompressContinue
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace ruseng::cli {
namespace {

// The compressed bytes each decompressor holds at a time.
constexpr std::size_t kInputSize = std::size_t{128} << 10;

// What the decompressors share: the compressed input, read as it is used,
// and the failure that ends the output.
class TDecompressor : public TByteSource {
 public:
  TDecompressor(TByteSource& compressed, std::string_view format)
      : compressed_(compressed), format_(format), input_(kInputSize) {}
  const std::string& Error() const override { return error_; }

 protected:
  // Makes sure some compressed input is at hand; false at its end (or when
  // it could not be read, and then Error() says why).
  bool Refill() {
    if (at_ < size_) return true;
    if (ended_) return false;
    at_ = 0;
    size_ = compressed_.Fill(input_.data(), input_.size());
    if (size_ == 0) {
      ended_ = true;
      if (!compressed_.Error().empty()) error_ = compressed_.Error();
    }
    return size_ > 0;
  }
  // Makes sure `size` bytes of compressed input are at hand in one piece;
  // false when the input ends first (or could not be read, and then
  // Error() says why), with what there was still at hand.
  bool Ensure(std::size_t size) {
    if (size_ - at_ >= size) return true;
    if (at_ > 0) {
      std::memmove(input_.data(), input_.data() + at_, size_ - at_);
      size_ -= at_;
      at_ = 0;
    }
    if (input_.size() < size) input_.resize(size);
    while (size_ < size && !ended_) {
      const std::size_t n = compressed_.Fill(input_.data() + size_, input_.size() - size_);
      if (n == 0) {
        ended_ = true;
        if (!compressed_.Error().empty()) error_ = compressed_.Error();
      }
      size_ += n;
    }
    return size_ >= size;
  }
  // The compressed input not yet used.
  const unsigned char* Next() const {
    return reinterpret_cast<const unsigned char*>(input_.data()) + at_;
  }
  std::size_t Available() const { return size_ - at_; }
  void Use(std::size_t used) { at_ += used; }
  // True when all the input was used and read to its end.
  bool AtEnd() { return !Refill() && error_.empty(); }
  std::size_t Corrupt() {
    if (error_.empty()) error_ = "corrupt " + std::string(format_) + " data";
    return 0;
  }
  std::size_t Truncated() {
    if (error_.empty()) error_ = "truncated " + std::string(format_) + " data";
    return 0;
  }
  std::size_t OutOfMemory() {
    if (error_.empty()) error_ = "out of memory decompressing " + std::string(format_) + " data";
    return 0;
  }
  bool Failed() const { return !error_.empty(); }

 private:
  TByteSource& compressed_;
  std::string_view format_;
  std::vector<char> input_;
  std::size_t at_ = 0, size_ = 0;
  bool ended_ = false;
  std::string error_;
};

// gzip through zlib, where the build has no ISA-L.
class TGzipDecompressor final : public TDecompressor {
 public:
  explicit TGzipDecompressor(TByteSource& compressed) : TDecompressor(compressed, "gzip") {
    // 16 + MAX_WBITS: a gzip header and trailer, checked.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) OutOfMemory();
  }
  ~TGzipDecompressor() override { inflateEnd(&stream_); }

  std::size_t Fill(char* out, std::size_t size) override {
    if (Failed() || done_) return 0;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    while (stream_.avail_out > 0) {
      if (!in_member_) {
        // Between members: the end, or the start of the next one.
        if (AtEnd()) {
          done_ = true;
          break;
        }
        if (Failed()) return 0;
        if (inflateReset(&stream_) != Z_OK) return Corrupt();
        in_member_ = true;
      }
      // Without more input, what the stream still holds comes out; a
      // stream that holds nothing more and has not ended is cut off.
      const bool more = Refill();
      if (Failed()) return 0;
      stream_.next_in = more ? const_cast<Bytef*>(Next()) : nullptr;
      stream_.avail_in =
          more ? static_cast<uInt>(std::min<std::size_t>(Available(), UINT32_MAX)) : 0;
      const std::size_t before = stream_.avail_in;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      Use(before - stream_.avail_in);
      if (result == Z_STREAM_END) {
        in_member_ = false;
      } else if (!more && result == Z_BUF_ERROR) {
        return Truncated();
      } else if (result == Z_MEM_ERROR) {
        return OutOfMemory();
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        return Corrupt();
      }
    }
    return size - stream_.avail_out;
  }

 private:
  z_stream stream_{};
  bool in_member_ = true;
  bool done_ = false;
};

#if RUSENG_HAVE_ISAL
// gzip through ISA-L's streaming inflate, which takes about a third of
// zlib's time. It reads each member's header and checks its CRC and size.
class TIsalGzipDecompressor final : public TDecompressor {
 public:
  explicit TIsalGzipDecompressor(TByteSource& compressed)
      : TDecompressor(compressed, "gzip"), state_(std::make_unique<inflate_state>()) {
    StartMember();
  }

  std::size_t Fill(char* out, std::size_t size) override {
    if (Failed() || done_) return 0;
    inflate_state& state = *state_;
    state.next_out = reinterpret_cast<std::uint8_t*>(out);
    state.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    while (state.avail_out > 0) {
      if (!in_member_) {
        // Between members: the end, or the start of the next one.
        if (AtEnd()) {
          done_ = true;
          break;
        }
        if (Failed()) return 0;
        StartMember();
      }
      // Without more input, what the state still holds comes out; a member
      // that gives nothing more and has not ended is cut off.
      const bool more = Refill();
      if (Failed()) return 0;
      state.next_in = more ? const_cast<std::uint8_t*>(Next()) : nullptr;
      state.avail_in =
          more ? static_cast<std::uint32_t>(std::min<std::size_t>(Available(), UINT32_MAX)) : 0;
      const std::uint32_t in_before = state.avail_in, out_before = state.avail_out;
      if (isal_inflate(&state) != ISAL_DECOMP_OK) return Corrupt();
      KeepHead(Next(), in_before - state.avail_in);
      Use(in_before - state.avail_in);
      if (state.block_state == ISAL_BLOCK_FINISH) {
        in_member_ = false;
      } else if (state.avail_in == in_before && state.avail_out == out_before) {
        // Nothing taken and nothing given: the input ended inside the member
        // (a decoder with input and room always moves on). ISA-L waits for
        // the whole fixed header before it looks at it; zlib, whose errors
        // these are, finds a wrong magic, method or flag at once.
        return more || !HeadMayStartMember() ? Corrupt() : Truncated();
      }
    }
    return size - state.avail_out;
  }

 private:
  // A fresh state for the next member; the output buffer stays.
  void StartMember() {
    std::uint8_t* const next_out = state_->next_out;
    const std::uint32_t avail_out = state_->avail_out;
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
    state_->next_out = next_out;
    state_->avail_out = avail_out;
    in_member_ = true;
    head_size_ = 0;
  }

  // The first bytes of the member: its magic, method and flags.
  void KeepHead(const unsigned char* taken, std::size_t size) {
    for (std::size_t i = 0; i < size && head_size_ < sizeof head_; ++i) head_[head_size_++] = taken[i];
  }
  bool HeadMayStartMember() const {
    static constexpr unsigned char kStart[] = {0x1F, 0x8B, 0x08};
    for (std::size_t i = 0; i < head_size_ && i < sizeof kStart; ++i) {
      if (head_[i] != kStart[i]) return false;
    }
    // The flags' top three bits are reserved.
    return head_size_ < 4 || (head_[3] & 0xE0) == 0;
  }

  std::unique_ptr<inflate_state> state_;  // about 100 KiB, most of it the window
  unsigned char head_[4] = {};
  std::size_t head_size_ = 0;
  bool in_member_ = true;
  bool done_ = false;
};
#endif

// zstd's decompression contexts, kept for the next input: making one
// (some 160 KiB, cleared) took a fifth of the time of counting small .zst
// files. At most as many are in use as inputs are read at once.
class TZstdContexts {
 public:
  static ZSTD_DStream* Take() {
    TZstdContexts& kept = Kept();
    {
      std::lock_guard lock(kept.mutex_);
      if (!kept.free_.empty()) {
        ZSTD_DStream* const stream = kept.free_.back();
        kept.free_.pop_back();
        return stream;
      }
    }
    return ZSTD_createDStream();
  }
  // `stream` starts afresh when it is taken again, whatever it met.
  static void Give(ZSTD_DStream* stream) {
    if (stream == nullptr) return;
    if (!ZSTD_isError(ZSTD_DCtx_reset(stream, ZSTD_reset_session_only))) {
      TZstdContexts& kept = Kept();
      std::lock_guard lock(kept.mutex_);
      if (kept.free_.size() < kMostKept) {
        kept.free_.push_back(stream);
        return;
      }
    }
    ZSTD_freeDStream(stream);
  }

 private:
  static constexpr std::size_t kMostKept = 64;
  // Never destroyed: a thread may give one back while the program exits.
  static TZstdContexts& Kept() {
    static TZstdContexts* const kept = new TZstdContexts;
    return *kept;
  }

  std::mutex mutex_;
  std::vector<ZSTD_DStream*> free_;
};

// zstd decoded block by block into a ring that holds the frame's window
// (zstd's streaming decoder keeps such a ring too, and copies out of it into
// the caller's buffer: a seventh of the CPU time on all cores). The bytes
// are given where they were decoded (View), or copied when asked (Fill).
// Skippable frames are passed over here; a frame of any other kind (an old
// format), with all after it, goes to zstd's streaming decoder, which reads
// it or fails on it.
class TZstdDecompressor final : public TDecompressor {
 public:
  explicit TZstdDecompressor(TByteSource& compressed)
      : TDecompressor(compressed, "zstd"), context_(TZstdContexts::Take()) {
    if (context_ == nullptr) OutOfMemory();
  }
  ~TZstdDecompressor() override { TZstdContexts::Give(context_); }

  bool GivesViews() const override { return true; }

  std::string_view View() override {
    left_ = {};
    return Decoded();
  }

  std::size_t Fill(char* out, std::size_t size) override {
    std::size_t filled = 0;
    while (filled < size) {
      if (left_.empty() && (left_ = Decoded()).empty()) break;
      const std::size_t n = std::min(size - filled, left_.size());
      std::memcpy(out + filled, left_.data(), n);
      left_.remove_prefix(n);
      filled += n;
    }
    return Failed() ? 0 : filled;
  }

 private:
  // The next bytes decoded, where they are; empty at the end or on a failure.
  std::string_view Decoded() {
    for (;;) {
      if (Failed() || done_) return {};
      if (streamed_) return Streamed();
      if (!in_frame_) {
        // Between frames: the end, or the start of the next one.
        if (AtEnd()) {
          done_ = true;
          return {};
        }
        if (Failed() || !StartFrame()) return {};
        continue;
      }
      const std::size_t need = ZSTD_nextSrcSizeToDecompress(context_);
      if (need == 0) {
        in_frame_ = false;
        continue;
      }
      if (!Ensure(need)) return Empty(Cut());
      std::uint64_t room = block_most_;
      if (content_left_ != ZSTD_CONTENTSIZE_UNKNOWN) room = std::min(room, content_left_);
      // Back to the start once a whole block may not fit: the ring holds
      // the window before it all the same.
      if (ring_size_ - written_ < room) written_ = 0;
      char* const at = ring_.get() + written_;
      const std::size_t n =
          ZSTD_decompressContinue(context_, at, ring_size_ - written_, Next(), need);
      Use(need);
      if (ZSTD_isError(n)) {
        if (ZSTD_getErrorCode(n) == ZSTD_error_memory_allocation) {
          OutOfMemory();
        } else {
          Corrupt();
        }
        return {};
      }
      if (n == 0) continue;  // a header, or a frame's checksum
      written_ += n;
      if (content_left_ != ZSTD_CONTENTSIZE_UNKNOWN) content_left_ -= std::min<std::uint64_t>(n, content_left_);
      return {at, n};
    }
  }

  // Reads the next frame's header and makes its ring; false on a failure.
  // A skippable frame is passed over; a frame of another kind is left to
  // the streaming decoder.
  bool StartFrame() {
    if (!Ensure(4)) return Cut();
    std::uint32_t magic;
    std::memcpy(&magic, Next(), 4);
    if ((magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) return Skip();
    if (magic != ZSTD_MAGICNUMBER) {
      streamed_ = true;
      return !ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only)) || Fail(Corrupt());
    }
    constexpr std::size_t kPrefix = ZSTD_FRAMEHEADERSIZE_PREFIX(ZSTD_f_zstd1);
    if (!Ensure(kPrefix)) return Cut();
    const std::size_t head_size = ZSTD_frameHeaderSize(Next(), kPrefix);
    if (ZSTD_isError(head_size)) return Fail(Corrupt());
    if (!Ensure(head_size)) return Cut();
    ZSTD_frameHeader frame;
    if (ZSTD_getFrameHeader(&frame, Next(), head_size) != 0) return Fail(Corrupt());
    // The largest window the streaming decoder takes by default, for a
    // frame that may fill it (it decodes a smaller one whole into a
    // large enough output, whatever its window).
    if (std::min(frame.windowSize, frame.frameContentSize) >
        (std::uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT)) {
      return Fail(Corrupt());
    }
    const std::size_t needed = ZSTD_decodingBufferSize_min(frame.windowSize, frame.frameContentSize);
    if (ZSTD_isError(needed)) return Fail(Corrupt());
    const std::size_t ring = std::max<std::size_t>(needed, 1);
    if (ring > ring_size_) {
      ring_.reset();
      ring_size_ = 0;
      ring_.reset(new (std::nothrow) char[ring]);
      if (!ring_) return Fail(OutOfMemory());
      ring_size_ = ring;
    }
    if (ZSTD_isError(ZSTD_decompressBegin(context_))) return Fail(OutOfMemory());
    block_most_ = frame.blockSizeMax;
    content_left_ = frame.frameContentSize;
    written_ = 0;
    in_frame_ = true;
    return true;
  }

  // A skippable frame: its magic and size, then as many bytes passed over.
  bool Skip() {
    if (!Ensure(ZSTD_SKIPPABLEHEADERSIZE)) return Cut();
    std::uint32_t size;
    std::memcpy(&size, Next() + 4, 4);
    Use(ZSTD_SKIPPABLEHEADERSIZE);
    for (std::uint64_t left = size; left > 0;) {
      if (!Refill()) return Cut();
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, Available()));
      Use(n);
      left -= n;
    }
    return true;
  }

  // The rest through zstd's streaming decoder, into a buffer of its own.
  std::string_view Streamed() {
    if (streamed_out_.empty()) streamed_out_.resize(ZSTD_DStreamOutSize());
    ZSTD_outBuffer output{streamed_out_.data(), streamed_out_.size(), 0};
    while (output.pos < output.size) {
      if (!Refill()) {
        if (Failed()) return {};
        // The end of the input must be the end of a frame; a frame that
        // still holds output is drained first.
        if (!frame_ended_) {
          ZSTD_inBuffer empty{nullptr, 0, 0};
          const std::size_t pos = output.pos;
          const std::size_t result = ZSTD_decompressStream(context_, &output, &empty);
          if (ZSTD_isError(result)) return Empty(Corrupt());
          if (result == 0) frame_ended_ = true;
          if (output.pos > pos) continue;
          if (!frame_ended_) return Empty(Truncated());
        }
        done_ = true;
        break;
      }
      ZSTD_inBuffer input{Next(), Available(), 0};
      const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
      Use(input.pos);
      if (ZSTD_isError(result)) {
        return Empty(ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? OutOfMemory()
                                                                               : Corrupt());
      }
      frame_ended_ = result == 0;
    }
    return {streamed_out_.data(), output.pos};
  }
  static std::string_view Empty(std::size_t) { return {}; }
  static bool Fail(std::size_t) { return false; }
  // The input ended (or failed) before what it must still hold.
  bool Cut() {
    if (!Failed()) Truncated();
    return false;
  }

  ZSTD_DCtx* context_;
  std::unique_ptr<char[]> ring_;
  std::size_t ring_size_ = 0;
  std::size_t written_ = 0;      // where the next block goes in the ring
  std::uint64_t block_most_ = 0;  // the frame's largest block
  std::uint64_t content_left_ = 0;  // of the frame, when it tells its size
  bool in_frame_ = false;
  bool done_ = false;
  std::string_view left_;  // of the bytes decoded, those Fill has not copied yet
  // Read by the streaming decoder from a frame of another kind on.
  bool streamed_ = false;
  bool frame_ended_ = true;
  std::vector<char> streamed_out_;
};

// zstd's streaming decoder alone, the reference the decoder above is
// tested against.
class TZstdStreamDecompressor final : public TDecompressor {
 public:
  explicit TZstdStreamDecompressor(TByteSource& compressed)
      : TDecompressor(compressed, "zstd"), stream_(TZstdContexts::Take()) {
    if (stream_ == nullptr) OutOfMemory();
  }
  ~TZstdStreamDecompressor() override { TZstdContexts::Give(stream_); }

  std::size_t Fill(char* out, std::size_t size) override {
    if (Failed() || done_) return 0;
    ZSTD_outBuffer output{out, size, 0};
    while (output.pos < output.size) {
      if (!Refill()) {
        if (Failed()) return 0;
        // The end of the input must be the end of a frame; a frame that
        // still holds output is drained first.
        if (!frame_ended_) {
          ZSTD_inBuffer empty{nullptr, 0, 0};
          const std::size_t pos = output.pos;
          const std::size_t result = ZSTD_decompressStream(stream_, &output, &empty);
          if (ZSTD_isError(result)) return Corrupt();
          if (result == 0) frame_ended_ = true;
          if (output.pos > pos) continue;
          if (!frame_ended_) return Truncated();
        }
        done_ = true;
        break;
      }
      ZSTD_inBuffer input{Next(), Available(), 0};
      const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
      Use(input.pos);
      if (ZSTD_isError(result)) {
        return ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? OutOfMemory()
                                                                         : Corrupt();
      }
      frame_ended_ = result == 0;
    }
    return output.pos;
  }

 private:
  ZSTD_DStream* stream_;
  bool frame_ended_ = true;
  bool done_ = false;
};

class TXzDecompressor final : public TDecompressor {
 public:
  TXzDecompressor(TByteSource& compressed, unsigned threads) : TDecompressor(compressed, "xz") {
    lzma_ret result = LZMA_PROG_ERROR;
    if (threads > 1) {
      lzma_mt options{};
      options.flags = LZMA_CONCATENATED;
      options.threads = threads;
      // Block buffers of the threads are bounded: past this the decoder
      // uses fewer threads, so memory stays constant.
      options.memlimit_threading = std::uint64_t{64} << 20;
      options.memlimit_stop = UINT64_MAX;
      result = lzma_stream_decoder_mt(&stream_, &options);
    }
    if (result != LZMA_OK) result = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
    if (result != LZMA_OK) OutOfMemory();
  }
  ~TXzDecompressor() override { lzma_end(&stream_); }

  std::size_t Fill(char* out, std::size_t size) override {
    if (Failed() || done_) return 0;
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = size;
    while (stream_.avail_out > 0) {
      const bool more = Refill();
      if (Failed()) return 0;
      stream_.next_in = more ? Next() : nullptr;
      stream_.avail_in = more ? Available() : 0;
      const std::size_t before = stream_.avail_in;
      const lzma_ret result = lzma_code(&stream_, more ? LZMA_RUN : LZMA_FINISH);
      Use(before - stream_.avail_in);
      if (result == LZMA_STREAM_END) {
        done_ = true;
        break;
      }
      if (result == LZMA_MEM_ERROR) return OutOfMemory();
      if (result == LZMA_BUF_ERROR && !more) return Truncated();
      if (result != LZMA_OK && result != LZMA_BUF_ERROR) return Corrupt();
    }
    return size - stream_.avail_out;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool done_ = false;
};

class TBzip2Decompressor final : public TDecompressor {
 public:
  explicit TBzip2Decompressor(TByteSource& compressed) : TDecompressor(compressed, "bzip2") {
    Start();
  }
  ~TBzip2Decompressor() override {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }

  std::size_t Fill(char* out, std::size_t size) override {
    if (Failed() || done_) return 0;
    stream_.next_out = out;
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(size, UINT32_MAX));
    while (stream_.avail_out > 0) {
      if (!in_stream_) {
        if (AtEnd()) {
          done_ = true;
          break;
        }
        if (Failed()) return 0;
        BZ2_bzDecompressEnd(&stream_);
        started_ = false;
        char* const next_out = stream_.next_out;
        const unsigned avail_out = stream_.avail_out;
        if (!Start()) return 0;
        stream_.next_out = next_out;
        stream_.avail_out = avail_out;
        in_stream_ = true;
      }
      const bool more = Refill();
      if (Failed()) return 0;
      stream_.next_in = more ? const_cast<char*>(reinterpret_cast<const char*>(Next())) : nullptr;
      stream_.avail_in =
          more ? static_cast<unsigned>(std::min<std::size_t>(Available(), UINT32_MAX)) : 0;
      const std::size_t before = stream_.avail_in;
      const unsigned room = stream_.avail_out;
      const int result = BZ2_bzDecompress(&stream_);
      Use(before - stream_.avail_in);
      if (result == BZ_STREAM_END) {
        in_stream_ = false;
      } else if (result == BZ_OK && !more && stream_.avail_out == room) {
        return Truncated();  // nothing more comes out, and the stream has not ended
      } else if (result == BZ_MEM_ERROR) {
        return OutOfMemory();
      } else if (result != BZ_OK) {
        return Corrupt();
      }
    }
    return size - stream_.avail_out;
  }

 private:
  bool Start() {
    stream_ = bz_stream{};
    started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    if (!started_) OutOfMemory();
    return started_;
  }

  bz_stream stream_{};
  bool started_ = false;
  bool in_stream_ = true;
  bool done_ = false;
};

}  // namespace

TCompression CompressionOf(std::string_view head) {
  const auto starts = [&](std::string_view magic) { return head.starts_with(magic); };
  if (starts("\x1F\x8B\x08")) return TCompression::Gzip;
  if (starts("\x28\xB5\x2F\xFD")) return TCompression::Zstd;
  if (starts(std::string_view("\xFD"
                              "7zXZ\0",
                              6)))
    return TCompression::Xz;
  // "BZh", the block size, then the magic of a block or of the end.
  if (head.size() >= 10 && starts("BZh") && head[3] >= '1' && head[3] <= '9' &&
      (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59" ||
       head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90")) {
    return TCompression::Bzip2;
  }
  return TCompression::None;
}

std::string_view CompressionName(TCompression compression) {
  switch (compression) {
    case TCompression::Gzip:
      return "gzip";
    case TCompression::Zstd:
      return "zstd";
    case TCompression::Xz:
      return "xz";
    case TCompression::Bzip2:
      return "bzip2";
    case TCompression::None:
      break;
  }
  return "";
}

std::unique_ptr<TByteSource> MakeDecompressor(TCompression compression, TByteSource& compressed,
                                              unsigned threads) {
  switch (compression) {
    case TCompression::Gzip:
#if RUSENG_HAVE_ISAL
      return std::make_unique<TIsalGzipDecompressor>(compressed);
#else
      return std::make_unique<TGzipDecompressor>(compressed);
#endif
    case TCompression::Zstd:
      return std::make_unique<TZstdDecompressor>(compressed);
    case TCompression::Xz:
      return std::make_unique<TXzDecompressor>(compressed, threads);
    case TCompression::Bzip2:
      return std::make_unique<TBzip2Decompressor>(compressed);
    case TCompression::None:
      break;
  }
  return nullptr;
}

std::unique_ptr<TByteSource> MakeZlibGzipDecompressor(TByteSource& compressed) {
  return std::make_unique<TGzipDecompressor>(compressed);
}

std::unique_ptr<TByteSource> MakeZstdStreamDecompressor(TByteSource& compressed) {
  return std::make_unique<TZstdStreamDecompressor>(compressed);
}

}  // namespace ruseng::cli
