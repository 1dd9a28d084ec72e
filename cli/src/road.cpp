#include "input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "byte_census.h"
#include "mapped_file.h"
#include "piece_census.h"
#include "text_stream.h"

namespace ruseng::cli {
namespace {

// read(2) in pieces of a fixed size; a failure is kept as an errno.
class TReader {
 public:
  // The buffer is page-aligned: the kernel copies into a misaligned one at a
  // fraction of the speed.
  TReader(int fd, std::size_t size)
      : fd_(fd),
        size_(size),
        buffer_(static_cast<char*>(std::aligned_alloc(kAlignment, RoundUp(size))), &std::free) {
    if (!buffer_) throw std::bad_alloc();
  }

  // The next piece, empty at the end or on failure (then Error() != 0).
  std::string_view Read() {
    for (;;) {
      const ssize_t n = read(fd_, buffer_.get(), size_);
      if (n >= 0) return {buffer_.get(), static_cast<std::size_t>(n)};
      if (errno != EINTR) {
        error_ = errno;
        return {};
      }
    }
  }
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kAlignment = 4096;
  static std::size_t RoundUp(std::size_t size) {
    return (size + kAlignment - 1) / kAlignment * kAlignment;
  }

  int fd_;
  std::size_t size_;
  std::unique_ptr<char, decltype(&std::free)> buffer_;
  int error_ = 0;
};

// One way of reading the input, with its own census.
class TPath {
 public:
  TPath(const TEncoding& encoding, bool mixed, std::function<void(const TMixedWord&)> on_word)
      : encoding_(encoding.name) {
    if (mixed) tally_.mixed.emplace(std::move(on_word));
    if (encoding.kind == TEncodingKind::Windows1251) {
      windows1251_.emplace(tally_);
    } else {
      unicode_.emplace(MakeDecoder(encoding), tally_);
    }
  }
  TPath(const TPath&) = delete;
  TPath& operator=(const TPath&) = delete;

  void Add(std::string_view bytes) {
    if (unicode_) {
      unicode_->Add(bytes);
    } else {
      windows1251_->Add(bytes);
    }
  }
  void Finish() {
    if (unicode_) {
      unicode_->Finish();
    } else {
      windows1251_->Finish();
    }
  }
  const TIllFormedLog& Log() const { return unicode_ ? unicode_->Log() : windows1251_->Log(); }

  TInputResult Result() const {
    TInputResult result;
    result.report.counts = tally_.census.Counts();
    result.report.replaced = tally_.replaced;
    result.report.encoding = encoding_;
    result.report.mixed_words = tally_.mixed ? tally_.mixed->Count() : 0;
    result.ill_formed = Log();
    return result;
  }

 private:
  std::string encoding_;
  TTally tally_;
  std::optional<TUnicodeStream> unicode_;
  std::optional<TWindows1251Stream> windows1251_;
};

TEncoding Utf8() { return *EncodingNamed("utf-8"); }
TEncoding Windows1251() { return *EncodingNamed("windows-1251"); }

// The encoding a byte order mark at the start of `head` names. UTF-32LE is
// tried before UTF-16LE, whose mark it begins with.
std::optional<TEncoding> EncodingOfBom(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) return Utf8();
  if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return EncodingNamed("utf-32le");
  if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return EncodingNamed("utf-32be");
  if (head.starts_with("\xFF\xFE")) return EncodingNamed("utf-16le");
  if (head.starts_with("\xFE\xFF")) return EncodingNamed("utf-16be");
  return std::nullopt;
}

constexpr std::size_t kBomLength = 4;

// Reads until `head` holds a byte order mark's worth of bytes or the input
// ends. False on a read error.
bool ReadHead(TReader& reader, std::string& head) {
  while (head.size() < kBomLength) {
    const std::string_view piece = reader.Read();
    if (piece.empty()) return reader.Error() == 0;
    head.append(piece);
  }
  return true;
}

TInputResult Failed(std::string error) {
  TInputResult result;
  result.error = std::move(error);
  return result;
}
TInputResult Failed(int error) { return Failed(std::strerror(error)); }

// Counts the rest of the input with one encoding, `head` first.
TInputResult CountAs(const TEncoding& encoding, TReader& reader, std::string_view head,
                     const TCountSettings& settings,
                     const std::function<void(const TMixedWord&)>& on_word) {
  TPath path(encoding, settings.mixed, on_word);
  if (!head.empty()) path.Add(head);
  for (;;) {
    const std::string_view piece = reader.Read();
    if (piece.empty()) break;
    path.Add(piece);
  }
  if (reader.Error() != 0) return Failed(reader.Error());
  path.Finish();
  return path.Result();
}

// The encoding of a regular file without a byte order mark: UTF-8 if all of
// it is valid UTF-8, else Windows-1251. Reads from the current offset.
std::optional<TEncoding> DetectInFile(TReader& reader, std::string& head, int& error) {
  if (!ReadHead(reader, head)) {
    error = reader.Error();
    return std::nullopt;
  }
  if (auto bom = EncodingOfBom(head)) return bom;
  TUtf8Decoder validator;
  std::u16string scratch;
  validator.Decode(head, scratch);
  for (;;) {
    if (validator.Log().Count() > 0) return Windows1251();
    scratch.clear();
    const std::string_view piece = reader.Read();
    if (piece.empty()) break;
    validator.Decode(piece, scratch);
  }
  if (reader.Error() != 0) {
    error = reader.Error();
    return std::nullopt;
  }
  validator.Finish(scratch);
  return validator.Log().Count() > 0 ? Windows1251() : Utf8();
}

// A pipe without a byte order mark: counts it as UTF-8 and as Windows-1251
// at once, until it stops being valid UTF-8, and keeps the count that holds.
TInputResult CountBothWays(TReader& reader, std::string_view head, const TCountSettings& settings,
                           const std::function<void(const TMixedWord&)>& on_word) {
  // The words of each reading are held until the choice is made; once UTF-8
  // is ruled out, those of Windows-1251 go straight out.
  std::vector<TMixedWord> utf8_words, windows1251_words;
  auto utf8 = std::make_unique<TPath>(Utf8(), settings.mixed,
                                      [&](const TMixedWord& word) { utf8_words.push_back(word); });
  TPath windows1251(Windows1251(), settings.mixed, [&](const TMixedWord& word) {
    if (utf8) {
      windows1251_words.push_back(word);
    } else {
      on_word(word);
    }
  });
  const auto rule_out_utf8 = [&] {
    utf8.reset();
    utf8_words.clear();
    for (const TMixedWord& word : windows1251_words) on_word(word);
    windows1251_words.clear();
  };
  const auto add = [&](std::string_view piece) {
    if (utf8) {
      utf8->Add(piece);
      if (utf8->Log().Count() > 0) rule_out_utf8();
    }
    windows1251.Add(piece);
  };
  if (!head.empty()) add(head);
  for (;;) {
    const std::string_view piece = reader.Read();
    if (piece.empty()) break;
    add(piece);
  }
  if (reader.Error() != 0) return Failed(reader.Error());
  if (utf8) {
    utf8->Finish();
    if (utf8->Log().Count() > 0) rule_out_utf8();
  }
  if (utf8) {
    for (const TMixedWord& word : utf8_words) on_word(word);
    return utf8->Result();
  }
  windows1251.Finish();
  return windows1251.Result();
}

// The slow road: decoding to UTF-16 and the window's Text, for other
// encodings and for the mixed words.
TInputResult CountDecoded(int fd, const TCountSettings& settings,
                          const std::function<void(const TMixedWord&)>& on_word) {
  TReader reader(fd, settings.read_size);
  if (settings.as_is) {
    TTally tally;
    if (settings.mixed) tally.mixed.emplace(on_word);
    for (;;) {
      const std::string_view piece = reader.Read();
      if (piece.empty()) break;
      tally.Add(piece);
    }
    if (reader.Error() != 0) return Failed(reader.Error());
    tally.Finish();
    TInputResult result;
    result.report.counts = tally.census.Counts();
    result.report.encoding = "as-is";
    result.report.mixed_words = tally.mixed ? tally.mixed->Count() : 0;
    return result;
  }
  if (settings.encoding) return CountAs(*settings.encoding, reader, {}, settings, on_word);

  std::string head;
  struct stat info {};
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && start >= 0) {
    int error = 0;
    const std::optional<TEncoding> detected = DetectInFile(reader, head, error);
    if (!detected) return Failed(error);
    if (lseek(fd, start, SEEK_SET) < 0) return Failed(errno);
    return CountAs(*detected, reader, {}, settings, on_word);
  }
  if (!ReadHead(reader, head)) return Failed(reader.Error());
  if (const auto bom = EncodingOfBom(head)) {
    return CountAs(*bom, reader, head, settings, on_word);
  }
  return CountBothWays(reader, head, settings, on_word);
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

TInputResult ResultOf(TByteMode mode, const TPieceCounts& counts) {
  const bool utf8 = mode == TByteMode::Utf8 || (mode == TByteMode::Auto && counts.utf8_valid);
  const TReading& reading = utf8 ? counts.utf8 : counts.bytes;
  TInputResult result;
  result.report.counts = reading.counts;
  result.report.replaced = reading.replaced;
  result.report.encoding = mode == TByteMode::AsIs ? "as-is" : utf8 ? "utf-8" : "windows-1251";
  result.ill_formed = reading.ill_formed;
  return result;
}

// A regular file from `start` to its end, mapped; nothing when it cannot be
// mapped.
std::optional<TInputResult> CountMapped(int fd, off_t start, TByteMode mode,
                                        const TCountSettings& settings,
                                        const std::function<void(const TMixedWord&)>& on_word) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= start) return std::nullopt;
  auto file = TMappedFile::Map(fd, static_cast<std::uint64_t>(start),
                               static_cast<std::uint64_t>(info.st_size - start));
  if (!file) return std::nullopt;
  std::string_view bytes = file->Bytes();
  if (mode == TByteMode::Auto) {
    if (const auto bom = EncodingOfBom(bytes.substr(0, kBomLength))) {
      if (bom->kind != TEncodingKind::Utf8) {
        file.reset();
        TReader reader(fd, settings.read_size);
        return CountAs(*bom, reader, {}, settings, on_word);
      }
      mode = TByteMode::Utf8;
    }
  }
  std::size_t skip = 0;
  if (mode == TByteMode::Utf8 && bytes.starts_with(kUtf8Bom)) skip = kUtf8Bom.size();
  const TPieceCounts counts = CountInPieces(
      bytes.substr(skip), skip, mode,
      {.jobs = settings.jobs, .piece_size = settings.piece_size, .part_size = settings.read_size},
      [&](std::size_t from, std::size_t to) { file->Release(skip + from, skip + to); });
  if (file->Faulted()) {
    struct stat now {};
    const bool shrank = fstat(fd, &now) == 0 && now.st_size < info.st_size;
    return Failed(shrank ? "file shrank while it was read" : std::strerror(EIO));
  }
  // Leaves the offset where reading would have left it.
  lseek(fd, info.st_size, SEEK_SET);
  return ResultOf(mode, counts);
}

TInputResult CountRead(int fd, TByteMode mode, const TCountSettings& settings,
                       const std::function<void(const TMixedWord&)>& on_word) {
  TReader reader(fd, settings.read_size);
  std::string head;
  std::size_t skip = 0;
  if (mode == TByteMode::Auto || mode == TByteMode::Utf8) {
    if (!ReadHead(reader, head)) return Failed(reader.Error());
    if (mode == TByteMode::Auto) {
      if (const auto bom = EncodingOfBom(head)) {
        if (bom->kind != TEncodingKind::Utf8) return CountAs(*bom, reader, head, settings, on_word);
        mode = TByteMode::Utf8;
      }
    }
    if (mode == TByteMode::Utf8 && head.starts_with(kUtf8Bom)) skip = kUtf8Bom.size();
  }
  std::atomic<bool> utf8_ruled_out{false};
  TPieceCounter counter(mode, skip, &utf8_ruled_out);
  counter.Add(std::string_view(head).substr(skip));
  for (;;) {
    const std::string_view piece = reader.Read();
    if (piece.empty()) break;
    counter.Add(piece);
  }
  if (reader.Error() != 0) return Failed(reader.Error());
  return ResultOf(mode, counter.Finish());
}

}  // namespace

TInputResult CountInput(int fd, const TCountSettings& settings,
                        const std::function<void(const TMixedWord&)>& on_word) {
  if (settings.mixed || (settings.encoding && settings.encoding->kind == TEncodingKind::Iconv)) {
    return CountDecoded(fd, settings, on_word);
  }
  const TByteMode mode = settings.as_is                                   ? TByteMode::AsIs
                         : !settings.encoding                             ? TByteMode::Auto
                         : settings.encoding->kind == TEncodingKind::Utf8 ? TByteMode::Utf8
                                                                          : TByteMode::Windows1251;
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start >= 0) {
    if (auto mapped = CountMapped(fd, start, mode, settings, on_word)) return std::move(*mapped);
  }
  return CountRead(fd, mode, settings, on_word);
}

}  // namespace ruseng::cli
