#include "road.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>
#include <vector>

#include "mapped_file.h"
#include "pieces.h"
#include "ruseng/input_census.h"

namespace ruseng::cli {
namespace {

using TWordHandler = std::function<void(const TMixedWord&)>;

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

TInputResult Failed(std::string error) {
  TInputResult result;
  result.error = std::move(error);
  return result;
}
TInputResult Failed(int error) { return Failed(std::strerror(error)); }

TInputResult ResultOf(const TEncoding& encoding, TInputCounts counts,
                      std::uint64_t mixed_words = 0) {
  TInputResult result;
  result.report.counts = counts.counts;
  result.report.replaced = counts.replaced;
  result.report.encoding = encoding.name;
  result.report.mixed_words = mixed_words;
  result.ill_formed = std::move(counts.ill_formed);
  return result;
}

// One reading of an input in order: the census of one encoding and, when
// there is a word handler, the mixed words of the Text it counts.
class TReading {
 public:
  TReading(const TEncoding& encoding, const TWordHandler& on_word)
      : encoding_(encoding),
        census_(MakeInputCensus(encoding, {.text = on_word ? &text_ : nullptr})) {
    if (on_word) scanner_.emplace(on_word);
  }
  TReading(const TReading&) = delete;
  TReading& operator=(const TReading&) = delete;

  bool Opened() const { return census_ != nullptr; }
  void Add(std::string_view bytes) {
    census_->Add(bytes);
    Scan();
  }
  void Finish() {
    census_->Finish();
    Scan();
    if (scanner_) scanner_->Finish();
  }
  std::uint64_t IllFormed() const { return census_->IllFormed(); }
  TInputResult Result() const {
    return ResultOf(encoding_, census_->Result(), scanner_ ? scanner_->Count() : 0);
  }

 private:
  void Scan() {
    if (!scanner_) return;
    scanner_->Add(text_);
    text_.clear();
  }

  TEncoding encoding_;
  TText text_;  // counted, not yet scanned
  std::unique_ptr<TInputCensus> census_;
  std::optional<TMixedWordScanner> scanner_;
};

// Mixed words held while the encoding is not yet decided.
class THeldWords {
 public:
  explicit THeldWords(const TWordHandler& out) : out_(out) {}
  TWordHandler Handler() {
    return [this](const TMixedWord& word) {
      if (holding_) {
        held_.push_back(word);
      } else {
        out_(word);
      }
    };
  }
  std::size_t Size() const { return held_.size(); }
  // The decision is made for this reading: its words go out, now and later.
  void Release() {
    for (const TMixedWord& word : held_) out_(word);
    held_.clear();
    holding_ = false;
  }

 private:
  const TWordHandler& out_;
  std::vector<TMixedWord> held_;
  bool holding_ = true;
};

// Words held back on a mapped file before the rest of it is checked for
// UTF-8 ahead of the words, so that memory stays bounded.
constexpr std::size_t kMaxHeldWords = std::size_t{1} << 16;

// A mapped input in order, on one thread: with the mixed words, or in an
// encoding that cannot be cut. Without an encoding: UTF-8, else
// Windows-1251 from the start.
TInputResult CountInOrder(std::string_view bytes, const std::optional<TEncoding>& encoding,
                          const TCountSettings& settings, const TWordHandler& on_word,
                          const std::function<void(std::size_t, std::size_t)>& release) {
  const std::size_t part = settings.read_size;
  const TWordHandler no_words;
  const auto count_all = [&](const TEncoding& as, const TWordHandler& words) {
    TReading reading(as, words);
    if (!reading.Opened()) return Failed("cannot decode " + as.name);
    for (std::size_t at = 0; at < bytes.size(); at += part) {
      const std::size_t end = std::min(bytes.size(), at + part);
      reading.Add(bytes.substr(at, end - at));
      release(at, end);
    }
    reading.Finish();
    return reading.Result();
  };
  if (encoding) return count_all(*encoding, settings.mixed ? on_word : no_words);

  THeldWords held(on_word);
  const TWordHandler held_words = settings.mixed ? held.Handler() : no_words;
  TReading utf8(Utf8Encoding(), held_words);
  bool valid = true;
  for (std::size_t at = 0; valid && at < bytes.size();) {
    const std::size_t end = std::min(bytes.size(), at + part);
    utf8.Add(bytes.substr(at, end - at));
    release(at, end);
    at = end;
    valid = utf8.IllFormed() == 0;
    if (valid && held.Size() > kMaxHeldWords) {
      // The rest decides, checked from the next place where it can be cut:
      // if it is valid too, the words held can go out.
      const std::size_t cut = CutAtOrAfter(bytes, Utf8Encoding(), at);
      utf8.Add(bytes.substr(at, cut - at));
      at = cut;
      const TPieceSettings check{.jobs = settings.jobs, .stop_at_ill_formed = true};
      valid = utf8.IllFormed() == 0 &&
              !CountInPieces(bytes.substr(at), Utf8Encoding(), check).stopped;
      if (valid) held.Release();
    }
  }
  if (valid) {
    utf8.Finish();
    valid = utf8.IllFormed() == 0;
  }
  if (valid) {
    held.Release();
    return utf8.Result();
  }
  return count_all(Windows1251Encoding(), settings.mixed ? on_word : no_words);
}

// Files up to this size are read whole into the buffer rather than mapped:
// a read costs fewer calls and no page faults.
constexpr std::size_t kReadWhole = std::size_t{1} << 20;
// Files counted on threads of their own are counted one at a time, so that
// the threads and the memory stay those of one such file.
constexpr std::uint64_t kThreadedFrom = std::uint64_t{16} << 20;
std::mutex g_threaded_file;

// Reads a regular file from its offset to its end into `buffer`; nothing
// when it holds more than kReadWhole bytes after all (it grew), and then the
// offset is back at `start`.
std::optional<std::variant<std::string_view, int>> ReadWhole(int fd, off_t start,
                                                             std::uint64_t expected,
                                                             TReadBuffer& buffer) {
  char* data = buffer.Get(kReadWhole + 1);
  std::size_t size = 0;
  while (size <= kReadWhole) {
    const std::size_t asked = kReadWhole + 1 - size;
    const ssize_t n = read(fd, data + size, asked);
    if (n == 0) return std::string_view(data, size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
      // A regular file reads short only at its end: no read for the end.
      if (static_cast<std::size_t>(n) < asked && size >= expected) {
        return std::string_view(data, size);
      }
    } else if (errno != EINTR) {
      return errno;
    }
  }
  if (lseek(fd, start, SEEK_SET) != start) return errno;
  return std::nullopt;
}

// A regular file from `start` to its end, read whole into `buffer` when it
// is small, else mapped; nothing when it cannot be mapped.
std::optional<TInputResult> CountMapped(int fd, off_t start, const TCountSettings& settings,
                                        const TWordHandler& on_word, TReadBuffer* buffer) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= start) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size - start);
  std::unique_ptr<TMappedFile> file;
  std::string_view bytes;
  bool read_whole = false;
  if (buffer != nullptr && size <= kReadWhole) {
    const auto read = ReadWhole(fd, start, size, *buffer);
    if (read && std::holds_alternative<int>(*read)) return Failed(std::get<int>(*read));
    if (read) bytes = std::get<std::string_view>(*read);
    read_whole = read.has_value();
  }
  std::unique_lock<std::mutex> threaded;
  if (!read_whole) {
    if (settings.jobs > 1 && size >= kThreadedFrom) threaded = std::unique_lock(g_threaded_file);
    file = TMappedFile::Map(fd, static_cast<std::uint64_t>(start), size);
    if (!file) return std::nullopt;
    bytes = file->Bytes();
  }
  const auto release = [&](std::size_t from, std::size_t to) {
    if (file) file->Release(from, to);
  };

  std::optional<TEncoding> encoding = settings.encoding;
  if (!encoding) encoding = EncodingOfByteOrderMark(bytes.substr(0, kMaxByteOrderMark));
  TInputResult result;
  if (settings.mixed || (encoding && !CanCut(*encoding))) {
    result = CountInOrder(bytes, encoding, settings, on_word, release);
  } else {
    const TPieceSettings pieces{.jobs = settings.jobs,
                                .piece_size = settings.piece_size,
                                .part_size = settings.read_size,
                                .stop_at_ill_formed = !encoding};
    const TEncoding first = encoding ? *encoding : Utf8Encoding();
    TPiecesResult counted = CountInPieces(bytes, first, pieces, release);
    TEncoding used = first;
    if (counted.stopped) {
      used = Windows1251Encoding();
      TPieceSettings whole = pieces;
      whole.stop_at_ill_formed = false;
      counted = CountInPieces(bytes, used, whole, release);
    }
    result = ResultOf(used, std::move(counted.counts));
  }
  if (file && file->Faulted()) {
    struct stat now {};
    const bool shrank = fstat(fd, &now) == 0 && now.st_size < info.st_size;
    return Failed(shrank ? "file shrank while it was read" : std::strerror(EIO));
  }
  // Leaves the offset where reading would have left it.
  if (file) lseek(fd, info.st_size, SEEK_SET);
  return result;
}

// A stream, read in pieces on one thread.
TInputResult CountRead(int fd, const TCountSettings& settings, const TWordHandler& on_word) {
  TReader reader(fd, settings.read_size);
  const TWordHandler no_words;
  std::string head;
  std::optional<TEncoding> encoding = settings.encoding;
  if (!encoding) {
    while (head.size() < kMaxByteOrderMark) {
      const std::string_view piece = reader.Read();
      if (piece.empty()) break;
      head.append(piece);
    }
    if (reader.Error() != 0) return Failed(reader.Error());
    encoding = EncodingOfByteOrderMark(head);
  }
  if (encoding) {
    TReading reading(*encoding, settings.mixed ? on_word : no_words);
    if (!reading.Opened()) return Failed("cannot decode " + encoding->name);
    reading.Add(head);
    for (std::string_view piece; !(piece = reader.Read()).empty();) reading.Add(piece);
    if (reader.Error() != 0) return Failed(reader.Error());
    reading.Finish();
    return reading.Result();
  }

  // Both readings at once, until the input stops being valid UTF-8. The
  // words of each are held until the choice is made; once UTF-8 is ruled
  // out, those of Windows-1251 go straight out.
  THeldWords utf8_words(on_word), windows1251_words(on_word);
  auto utf8 = std::make_unique<TReading>(Utf8Encoding(),
                                         settings.mixed ? utf8_words.Handler() : no_words);
  TReading windows1251(Windows1251Encoding(),
                       settings.mixed ? windows1251_words.Handler() : no_words);
  const auto add = [&](std::string_view piece) {
    if (utf8) {
      utf8->Add(piece);
      if (utf8->IllFormed() > 0) {
        utf8.reset();
        windows1251_words.Release();
      }
    }
    windows1251.Add(piece);
  };
  add(head);
  for (std::string_view piece; !(piece = reader.Read()).empty();) add(piece);
  if (reader.Error() != 0) return Failed(reader.Error());
  if (utf8) {
    utf8->Finish();
    if (utf8->IllFormed() == 0) {
      utf8_words.Release();
      return utf8->Result();
    }
    windows1251_words.Release();
  }
  windows1251.Finish();
  return windows1251.Result();
}

}  // namespace

char* TReadBuffer::Get(std::size_t size) {
  if (size > size_) {
    // Page-aligned, as TReader's.
    data_.reset(static_cast<char*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)));
    if (!data_) throw std::bad_alloc();
    size_ = size;
  }
  return data_.get();
}

TInputResult CountInput(int fd, const TCountSettings& settings, const TWordHandler& on_word,
                        TReadBuffer* buffer) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start >= 0) {
    if (auto mapped = CountMapped(fd, start, settings, on_word, buffer)) return std::move(*mapped);
  }
  return CountRead(fd, settings, on_word);
}

}  // namespace ruseng::cli
