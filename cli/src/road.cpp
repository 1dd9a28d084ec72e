#include "road.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "decision.h"
#include "decompress.h"
#include "mapped_file.h"
#include "reader.h"
#include "spool.h"
#include "pieces.h"
#include "ruseng/cyrillic_detector.h"
#include "ruseng/encoding_regions.h"
#include "ruseng/input_census.h"
#include "ruseng/json_lines.h"
#include "ruseng/utf8.h"

namespace ruseng::cli {
namespace {

using TWordHandler = std::function<void(const TMixedWord&)>;

TInputResult Failed(std::string error, int error_code = 0) {
  TInputResult result;
  result.error = std::move(error);
  result.error_code = error_code;
  return result;
}
TInputResult Failed(int error) { return Failed(std::strerror(error), error); }

// What a result says of the decider's decision.
TInputDecision DecisionOf(const TDecision& decision) {
  return {.encoding = decision.encoding.name,
          .confidence = decision.confidence,
          .weak = decision.weak,
          .runner_up = decision.runner_up,
          .later = decision.later,
          .later_at = decision.later_at};
}

TInputResult ResultOf(const TDecision& decision, TInputCounts counts,
                      TMixedWordCounts mixed_words = {}) {
  TInputResult result;
  result.report.counts = counts.counts;
  result.report.replaced = counts.replaced;
  result.report.mixed_words = mixed_words;
  result.decision = DecisionOf(decision);
  result.ill_formed = std::move(counts.ill_formed);
  return result;
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Where the first ill-formed UTF-8 sequence of `bytes` starts, or the size:
// found by the UTF-8 census at its speed, in parts that grow from 4 KiB to
// 1 MiB, as 8-bit text stops at once and mixed input after a while;
// `release`, if any, gives back each part looked through.
std::size_t FirstIllFormedUtf8(std::string_view bytes,
                               const std::function<void(std::size_t, std::size_t)>& release = {}) {
  const std::unique_ptr<TInputCensus> census = MakeInputCensus(Utf8Encoding());
  const auto first = [&] {
    return static_cast<std::size_t>(census->Result().ill_formed.FirstOffsets().front());
  };
  std::size_t part = std::size_t{4} << 10;
  for (std::size_t at = 0; at < bytes.size(); at += part, part = std::min(part * 2, kMiB)) {
    census->Add(bytes.substr(at, part));
    if (census->IllFormed() > 0) return first();
    if (release) release(at, std::min(bytes.size(), at + part));
  }
  census->Finish();
  return census->IllFormed() > 0 ? first() : bytes.size();
}

// `bytes`, the whole input held in memory, is not valid UTF-8: the decider
// is told where it stops being valid (found by RuleOutUtf8In, given to
// RuleOutUtf8At). True when UTF-8 is decided all the same
// (TEncodingDecider::RuleOutUtf8).
bool RuleOutUtf8At(std::string_view bytes, std::uint64_t first_ill_formed,
                   TEncodingDecider& decider) {
  const auto at = static_cast<std::size_t>(first_ill_formed);
  return decider.RuleOutUtf8(at, bytes.substr(0, at), bytes.substr(at));
}
bool RuleOutUtf8In(std::string_view bytes, TEncodingDecider& decider) {
  return RuleOutUtf8At(bytes, FirstIllFormedUtf8(bytes), decider);
}

// The last bytes before the piece being counted, read in order, so that the
// decider can be told what came before the first ill-formed UTF-8 sequence
// and what followed it, wherever the pieces are cut.
class TRecentBytes {
 public:
  // The first ill-formed sequence starts at `ill`, in `piece` (which starts
  // at `offset`, after the bytes kept) or in the bytes kept: the decider is
  // told (TEncodingDecider::RuleOutUtf8), and its answer returned.
  bool RuleOut(TEncodingDecider& decider, std::uint64_t ill, std::uint64_t offset,
               std::string_view piece) const {
    std::string before = recent_, rest;
    if (ill < offset) {
      before.resize(before.size() - static_cast<std::size_t>(offset - ill));
      rest = recent_.substr(before.size());
      rest.append(piece);
    } else {
      before.append(piece.substr(0, static_cast<std::size_t>(ill - offset)));
      rest = piece.substr(static_cast<std::size_t>(ill - offset));
    }
    return decider.RuleOutUtf8(ill, before, rest);
  }
  // `piece` was counted: its last bytes are kept.
  void Keep(std::string_view piece) {
    recent_.append(piece.substr(piece.size() - std::min(piece.size(), kKept)));
    if (recent_.size() > kKept) recent_.erase(0, recent_.size() - kKept);
  }

 private:
  // The decider's evidence, and the start of a sequence found ill-formed only
  // in the next piece.
  static constexpr std::size_t kKept = kUtf8Evidence + 4;
  std::string recent_;
};

// One reading of an input in order: the census of one encoding and, when
// there is a word handler, the mixed words of the same bytes.
class TReading {
 public:
  // With a word handler, `rules` (none: no word lists) tell the finder what
  // to look for.
  TReading(const TEncoding& encoding, const TWordHandler& on_word, std::uint64_t start = 0,
           const std::shared_ptr<const TMixedWordRules>& rules = {})
      : encoding_(encoding), census_(MakeInputCensus(encoding, {.start_offset = start})) {
    if (on_word && census_) {
      static const auto kNoLists = TMixedWordRules::Make({}, {});
      finder_ = std::make_unique<TMixedWordFinder>(encoding, rules ? rules : kNoLists, on_word);
    }
  }
  TReading(const TReading&) = delete;
  TReading& operator=(const TReading&) = delete;

  bool Opened() const { return census_ != nullptr; }
  void Add(std::string_view bytes) {
    if (!finder_) {
      census_->Add(bytes);
      return;
    }
    // Both read each part while it is in cache.
    for (std::size_t at = 0; at < bytes.size(); at += kPart) {
      const std::string_view part = bytes.substr(at, kPart);
      census_->Add(part);
      finder_->Add(part);
    }
  }
  void Finish() {
    census_->Finish();
    if (finder_) finder_->Finish();
  }
  std::uint64_t IllFormed() const { return census_->IllFormed(); }
  // Where the first ill-formed sequence starts, once there is one.
  std::uint64_t FirstIllFormed() const { return census_->Result().ill_formed.FirstOffsets().front(); }
  TInputCounts Counts() const { return census_->Result(); }
  TMixedWordCounts MixedWords() const { return finder_ ? finder_->Counts() : TMixedWordCounts{}; }
  TInputResult Result() const { return ResultOf({.encoding = encoding_}, Counts(), MixedWords()); }

 private:
  static constexpr std::size_t kPart = std::size_t{64} << 10;

  TEncoding encoding_;
  std::unique_ptr<TInputCensus> census_;
  std::unique_ptr<TMixedWordFinder> finder_;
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
// encoding that cannot be cut. Undecided: counted as UTF-8 and, if that
// fails, counted again in the detector's guess. `release` gives back what
// was counted; `give_back`, if any, what was only looked through, to be
// counted later.
TInputResult CountInOrder(std::string_view bytes, TEncodingDecider& decider,
                          const TCountSettings& settings, const TWordHandler& on_word,
                          const std::function<void(std::size_t, std::size_t)>& release,
                          const std::function<void(std::size_t, std::size_t)>& give_back) {
  const std::size_t part = settings.read_size;
  const TWordHandler no_words;
  const auto count_all = [&](const TDecision& as, const TWordHandler& words) {
    TReading reading(as.encoding, words, 0, settings.mixed_rules);
    if (!reading.Opened()) return Failed("cannot decode " + as.encoding.name);
    for (std::size_t at = 0; at < bytes.size(); at += part) {
      const std::size_t end = std::min(bytes.size(), at + part);
      reading.Add(bytes.substr(at, end - at));
      decider.Counted(at, end);
      release(at, end);
    }
    reading.Finish();
    decider.Finish();
    return ResultOf(decider.Decision(), reading.Counts(), reading.MixedWords());
  };
  // Not UTF-8: the input again from its start, for the detector (or UTF-8
  // after all, with a later encoding).
  const auto detected = [&] {
    if (!decider.Decided() && !decider.Utf8Open()) decider.AddHeld(bytes);
    return decider.Decision();
  };
  if (decider.Decided()) return count_all(decider.Decision(), settings.mixed ? on_word : no_words);
  if (!decider.Utf8Open()) return count_all(detected(), settings.mixed ? on_word : no_words);

  THeldWords held(on_word);
  const TWordHandler held_words = settings.mixed ? held.Handler() : no_words;
  TReading utf8(Utf8Encoding(), held_words, 0, settings.mixed_rules);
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
      const TPiecesResult rest = CountInPieces(bytes.substr(at), Utf8Encoding(), check,
                                               [&](std::size_t from, std::size_t to) {
                                                 if (give_back) give_back(at + from, at + to);
                                               });
      valid = utf8.IllFormed() == 0 && !rest.stopped && !rest.cut_tail;
      if (valid) held.Release();
    }
  }
  // Ill-formed only once finished: the input ends inside a sequence, and if
  // that leaves it UTF-8 cut short, this count is the input's.
  bool cut_tail = false;
  if (valid) {
    utf8.Finish();
    valid = utf8.IllFormed() == 0;
    cut_tail = !valid;
  }
  if (!valid) {
    // Counted in full only with a cut tail; else counted again below.
    if (cut_tail) {
      valid = RuleOutUtf8At(bytes, utf8.FirstIllFormed(), decider);
    } else {
      RuleOutUtf8In(bytes, decider);
    }
  }
  if (valid) {
    decider.Finish();
    held.Release();
    return ResultOf(decider.Decision(), utf8.Counts(), utf8.MixedWords());
  }
  return count_all(detected(), settings.mixed ? on_word : no_words);
}

// An input counted by regions as TEncodingRegions finds them, each in its
// own encoding: the bytes are held from where the regions are not yet
// final, and counted once they are.
class TRegionReadings {
 public:
  TRegionReadings(const TCountSettings& settings, TWordHandler on_word)
      : settings_(settings),
        on_word_(std::move(on_word)),
        finder_(settings.candidates.utf8, settings.candidates.cyrillic) {}

  void Add(std::string_view piece) {
    finder_.Add(piece);
    held_.append(piece);
    CountTo(finder_.Final());
  }

  TInputResult Finish() {
    finder_.Finish();
    CountTo(held_at_ + held_.size());
    if (reading_) {
      reading_->Finish();
      counts_.Append(reading_->Counts());
      mixed_words_ += reading_->MixedWords();
    }
    const std::vector<TEncodingRegion> regions = finder_.Regions();
    TInputResult result = ResultOf(TDecision{.encoding = EncodingOf(regions.front())}, std::move(counts_),
                                   mixed_words_);
    for (const TEncodingRegion& region : regions) {
      result.decision.regions.push_back({region.at, std::string(RegionEncodingName(region))});
    }
    if (failed_) return Failed("cannot decode " + std::string(RegionEncodingName(regions.back())));
    return result;
  }

 private:
  static TEncoding EncodingOf(const TEncodingRegion& region) {
    return region.cyrillic ? ruseng::EncodingOf(*region.cyrillic) : Utf8Encoding();
  }

  void CountTo(std::uint64_t to) {
    if (to <= held_at_) return;
    const std::vector<TEncodingRegion> regions = finder_.Regions();
    std::size_t at = 0;
    while (held_at_ + at < to) {
      const std::uint64_t offset = held_at_ + at;
      std::size_t k = 0;
      while (k + 1 < regions.size() && regions[k + 1].at <= offset) ++k;
      if (!reading_ || region_ != k) {
        if (reading_) {
          reading_->Finish();
          counts_.Append(reading_->Counts());
          mixed_words_ += reading_->MixedWords();
        }
        region_ = k;
        reading_ = std::make_unique<TReading>(EncodingOf(regions[k]), on_word_, offset,
                                              settings_.mixed_rules);
        failed_ = failed_ || !reading_->Opened();
      }
      const std::uint64_t end = std::min(to, k + 1 < regions.size() ? regions[k + 1].at : to);
      if (!failed_) reading_->Add(std::string_view(held_).substr(at, end - offset));
      at += static_cast<std::size_t>(end - offset);
    }
    held_.erase(0, at);
    held_at_ += at;
  }

  const TCountSettings& settings_;
  TWordHandler on_word_;
  TEncodingRegions finder_;
  std::string held_;          // the bytes not yet counted
  std::uint64_t held_at_ = 0;  // where they start
  std::unique_ptr<TReading> reading_;  // of the region being counted
  std::size_t region_ = 0;
  TInputCounts counts_;
  TMixedWordCounts mixed_words_;
  bool failed_ = false;
};

// Inputs from this size on have their head checked for UTF-8 before they
// are counted as UTF-8.
constexpr std::size_t kHeadCheckFrom = 4 * kZeroBytesHead;

// The whole of an input held in memory, counted in pieces on threads where
// its encoding can be cut, else in order; `release` may give back what was
// counted, and `give_back` what was only looked through. `read`, when
// given, reads the bytes of the count in the encoding decided by the head
// or as UTF-8 (TPieceSettings::read).
TInputResult CountHeld(std::string_view bytes, const TCountSettings& settings,
                       const TWordHandler& on_word,
                       const std::function<void(std::size_t, std::size_t)>& release,
                       const std::function<void(std::size_t, std::size_t)>& give_back = {},
                       const TPieceReader& read = {}) {
  TEncodingDecider decider(settings.encoding, settings.candidates, bytes);
  TInputResult result;
  if (settings.regions && !decider.Decided()) {
    TRegionReadings regions(settings, settings.mixed ? on_word : TWordHandler{});
    for (std::size_t at = 0; at < bytes.size(); at += settings.read_size) {
      const std::size_t end = std::min(bytes.size(), at + settings.read_size);
      regions.Add(bytes.substr(at, end - at));
      release(at, end);
    }
    result = regions.Finish();
  } else if (settings.mixed || (decider.Decided() && !CanCut(decider.Decision().encoding))) {
    result = CountInOrder(bytes, decider, settings, on_word, release, give_back);
  } else {
    const bool decided = decider.Decided();
    const TPieceSettings pieces{.jobs = settings.jobs,
                                .piece_size = settings.piece_size,
                                .part_size = settings.read_size,
                                .stop_at_ill_formed = !decided};
    std::optional<TPiecesResult> counted;
    // A head that is not UTF-8 spares the whole first part read as UTF-8. An
    // input of a few heads costs the census of UTF-8 about what the check
    // costs, which valid UTF-8 would pay on top: none for those.
    if (!decided && bytes.size() > kHeadCheckFrom &&
        HoldsIllFormedUtf8(bytes.substr(0, kZeroBytesHead))) {
      RuleOutUtf8In(bytes, decider);
    }
    if (decided || decider.Utf8Open()) {
      TPieceSettings first = pieces;
      first.read = read;
      // What is read leaves nothing of the mapping to give back.
      counted = CountInPieces(bytes, decided ? decider.Decision().encoding : Utf8Encoding(), first,
                              read ? std::function<void(std::size_t, std::size_t)>() : release);
      // A cut tail keeps the count when it leaves the input UTF-8 cut short.
      if (counted->stopped ||
          (counted->cut_tail &&
           !RuleOutUtf8At(bytes, counted->counts.ill_formed.FirstOffsets().front(), decider))) {
        if (counted->stopped) RuleOutUtf8In(bytes, decider);
        counted.reset();
      }
    }
    if (!counted) {
      // The 8-bit guess settles on the start; the census checks the rest.
      if (!decider.Decided()) decider.AddHeld(bytes);
      TPieceSettings whole = pieces;
      whole.stop_at_ill_formed = false;
      counted = CountInPieces(bytes, decider.Decision().encoding, whole,
                              [&](std::size_t from, std::size_t to) {
                                decider.Counted(from, to);
                                release(from, to);
                              });
    }
    decider.Finish();
    result = ResultOf(decider.Decision(), std::move(counted->counts));
  }
  result.decision.json_lines = LooksLikeJsonLines(bytes.substr(0, kZeroBytesHead));
  return result;
}

// The whole of a regular file held in memory: skipped when it is binary and
// the settings say so, else counted and marked as binary when it is.
TInputResult CountHeldFile(std::string_view bytes, const TCountSettings& settings,
                           const TWordHandler& on_word,
                           const std::function<void(std::size_t, std::size_t)>& release,
                           const std::function<void(std::size_t, std::size_t)>& give_back,
                           const TPieceReader& read = {}) {
  const bool binary = BinaryInput(bytes, settings);
  if (binary && settings.skip_binary) {
    TInputResult skipped;
    skipped.skipped = true;
    return skipped;
  }
  TInputResult result = CountHeld(bytes, settings, on_word, release, give_back, read);
  result.decision.binary = binary;
  return result;
}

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

// A regular file read with read(2) in pieces into one buffer, each piece
// full but the last, to the size it had when it was opened: what a mapping
// of that size would give. A file that ends before that shrank.
class TFileReads {
 public:
  // `start`: the offset of `fd`, where the file's bytes start.
  TFileReads(int fd, off_t start, std::uint64_t size, std::size_t piece)
      : fd_(fd), start_(start), size_(size), left_(size), piece_(std::max<std::size_t>(1, piece)) {}

  // The pieces again from the start; false when the file cannot be read so.
  bool Restart() {
    if (lseek(fd_, start_, SEEK_SET) != start_) {
      error_ = errno;
      return false;
    }
    left_ = size_;
    return true;
  }

  // The next piece, valid until the next call; empty at the end, when the
  // file shrank (Shrank()) or on a failure (Error()).
  std::string_view Next() {
    char* data = buffer_.Get(piece_);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece_, left_));
    std::size_t size = 0;
    while (size < wanted) {
      const ssize_t n = read(fd_, data + size, wanted - size);
      if (n > 0) {
        size += static_cast<std::size_t>(n);
      } else if (n == 0) {
        shrank_ = true;
        left_ = size;
        break;
      } else if (errno != EINTR) {
        error_ = errno;
        return {};
      }
    }
    left_ -= size;
    return {data, size};
  }
  bool Shrank() const { return shrank_; }
  int Error() const { return error_; }

 private:
  int fd_;
  off_t start_;
  std::uint64_t size_;
  std::uint64_t left_;
  std::size_t piece_;
  TReadBuffer buffer_;
  bool shrank_ = false;
  int error_ = 0;
};

// The pieces of a regular file counted on one thread. Small enough that the
// census reads each in the cache the kernel copied it through; from 128 KiB
// up the calls cost little.
constexpr std::size_t kFilePiece = std::size_t{256} << 10;

// A regular file mapped whole and handed out in pieces, as TFileReads hands
// out what it reads: each step of the mapping is populated before it is
// read, so that it neither faults page by page nor is copied, and what was
// read goes back in whole large folios as the pieces move on.
class TMappedReads {
 public:
  TMappedReads(std::unique_ptr<TMappedFile> file, std::size_t piece)
      : file_(std::move(file)), piece_(std::max<std::size_t>(1, piece)) {}

  // The next piece, valid until the next call; empty at the end.
  std::string_view Next() {
    const std::string_view bytes = file_->Bytes();
    const std::size_t done = at_ == bytes.size() ? at_ : at_ / kLargeFolio * kLargeFolio;
    if (done > released_) {
      file_->Release(released_, done);
      released_ = done;
    }
    if (at_ == bytes.size()) return {};
    if (at_ >= populated_) {
      populated_ = std::min(bytes.size(), at_ + kPopulateStep);
      file_->Populate(at_, populated_);
    }
    const std::string_view piece = bytes.substr(at_, piece_);
    at_ += piece.size();
    return piece;
  }
  // The pieces again from the start.
  bool Restart() {
    at_ = populated_ = released_ = 0;
    return true;
  }
  // A page could not be read, or the file shrank after it was mapped.
  bool Shrank() const { return file_->Faulted(); }
  int Error() const { return 0; }

 private:
  // The bytes mapped ahead of the reading at a time: a few large folios,
  // and little of the memory bound.
  static constexpr std::size_t kPopulateStep = std::size_t{8} << 20;

  std::unique_ptr<TMappedFile> file_;
  std::size_t piece_;
  std::size_t at_ = 0;         // of the next piece
  std::size_t populated_ = 0;  // mapped up to here
  std::size_t released_ = 0;   // given back up to here
};

// From this size on, a file counted on one thread is read from its mapping
// (TMappedReads) rather than copied out by read(2). The mapping takes, of
// the read road's time, 1.9 x on 2 MiB (a small file stays in the last
// level cache, from which the copy is cheap, and mapping its pages costs
// more), 1.13 x on 16 MiB, 1.04 x on 32 MiB, 0.93 x on 64 MiB and 0.80 x
// from 256 MiB up (AMD EPYC, Zen 4 class, each pair taken in turns).
constexpr std::uint64_t kMappedReadsFrom = std::uint64_t{64} << 20;

template <class TReads>
std::optional<TInputResult> CountFilePieces(TReads& reads, int fd, std::uint64_t size,
                                            std::uint64_t size_then,
                                            const TCountSettings& settings);

// A regular file of `size` bytes from `start`, the offset of `fd`, counted
// on one thread from its pieces (read(2) pieces, or from kMappedReadsFrom on
// the populated pieces of its mapping: no page faults, no copy), as
// CountHeldFile counts the same bytes mapped: in the encoding decided by the
// head, or as UTF-8 for as long as the file is valid UTF-8 (UTF-8 cut short
// at its end included), else read again from its start for the 8-bit
// detector and counted in its guess. Nothing with mixed words or regions:
// the caller counts it mapped.
std::optional<TInputResult> CountReadFile(int fd, off_t start, std::uint64_t size,
                                          std::uint64_t size_then,
                                          const TCountSettings& settings) {
  if (settings.jobs > 1 || settings.mixed || settings.regions) return std::nullopt;
  const std::size_t piece = std::min(settings.read_size, kFilePiece);
  if (size >= kMappedReadsFrom) {
    if (auto file = TMappedFile::Map(fd, static_cast<std::uint64_t>(start), size)) {
      TMappedReads reads(std::move(file), piece);
      std::optional<TInputResult> result = CountFilePieces(reads, fd, size, size_then, settings);
      // Leaves the offset where reading would have left it.
      if (result) lseek(fd, start + static_cast<off_t>(size), SEEK_SET);
      return result;
    }
  }
  TFileReads reads(fd, start, size, piece);
  return CountFilePieces(reads, fd, size, size_then, settings);
}

// CountReadFile's count, from `reads`.
template <class TReads>
std::optional<TInputResult> CountFilePieces(TReads& reads, int fd, std::uint64_t size,
                                            std::uint64_t size_then,
                                            const TCountSettings& settings) {
  std::uint64_t counted = 0;
  bool head_alone = false;
  const auto failed = [&]() -> std::optional<TInputResult> {
    if (reads.Error() != 0) return Failed(reads.Error());
    return Failed(MappedFaultMessage(fd, size_then), EIO);
  };
  // The head, gathered when pieces are smaller than it.
  std::string_view first = reads.Next();
  std::string gathered;
  if (first.size() < std::min<std::uint64_t>(size, kBinaryHead)) {
    gathered.assign(first);
    for (std::string_view piece;
         gathered.size() < kBinaryHead && !(piece = reads.Next()).empty();) {
      gathered.append(piece);
    }
    first = gathered;
  }
  if (reads.Error() != 0) return failed();
  const bool binary = BinaryInput(first, settings);
  if (binary && settings.skip_binary) {
    TInputResult skipped;
    skipped.skipped = true;
    return skipped;
  }
  const bool json_lines = LooksLikeJsonLines(first.substr(0, kZeroBytesHead));
  TEncodingDecider decider(settings.encoding, settings.candidates, first);
  const auto finished = [&](TInputResult result) -> std::optional<TInputResult> {
    result.decision.binary = binary;
    result.decision.json_lines = json_lines;
    return result;
  };
  // UTF-8 is ruled out and the 8-bit detector guesses: the file again from
  // its start, fed to the decider until the guess settles, then counted in
  // the guess from its start, the bytes past those fed going to the decider
  // too, which looks in them for a later encoding.
  const auto detected = [&]() -> std::optional<TInputResult> {
    if (settings.bytes_read) *settings.bytes_read -= counted;
    if (!reads.Restart()) return failed();
    std::uint64_t fed = 0;
    for (std::string_view piece; !decider.Decided() && !(piece = reads.Next()).empty();) {
      decider.Add(piece);
      fed += piece.size();
    }
    if (reads.Error() != 0 || reads.Shrank()) return failed();
    if (!decider.Decided()) decider.Finish();
    TReading guess(decider.Decision().encoding, {});
    if (!guess.Opened()) return Failed("cannot decode " + decider.Decision().encoding.name);
    if (!reads.Restart()) return failed();
    std::uint64_t at = 0;
    for (std::string_view piece; !(piece = reads.Next()).empty();) {
      guess.Add(piece);
      if (settings.bytes_read) *settings.bytes_read += piece.size();
      if (at + piece.size() > fed) {
        decider.Add(piece.substr(static_cast<std::size_t>(std::max(at, fed) - at)));
      }
      at += piece.size();
    }
    if (reads.Error() != 0 || reads.Shrank()) return failed();
    guess.Finish();
    decider.Finish();
    return finished(ResultOf(decider.Decision(), guess.Counts()));
  };
  const bool decided = decider.Decided();
  if (!decided && !decider.Utf8Open()) return detected();
  // A head that is not UTF-8 is read alone first, so that the census
  // finds its ill-formed sequence without going through the whole piece.
  if (!decided && size > kHeadCheckFrom && first.size() > kZeroBytesHead &&
      HoldsIllFormedUtf8(first.substr(0, kZeroBytesHead))) {
    head_alone = true;
  }
  TReading reading(decided ? decider.Decision().encoding : Utf8Encoding(), {});
  if (!reading.Opened()) return Failed("cannot decode " + decider.Decision().encoding.name);
  TRecentBytes recent;
  bool later = false;  // UTF-8 that turned invalid: the rest goes to the decider
  std::uint64_t offset = 0;
  // False when the input is not UTF-8 after all.
  const auto add = [&](std::string_view piece) {
    reading.Add(piece);
    if (settings.bytes_read) *settings.bytes_read += piece.size();
    counted += piece.size();
    if (later) {
      decider.Add(piece);
    } else if (!decided && reading.IllFormed() > 0) {
      if (!recent.RuleOut(decider, reading.FirstIllFormed(), offset, piece)) return false;
      later = true;
    }
    recent.Keep(piece);
    offset += piece.size();
    return true;
  };
  if (head_alone) {
    if (!add(first.substr(0, kZeroBytesHead)) || !add(first.substr(kZeroBytesHead))) {
      return detected();
    }
  } else if (!add(first)) {
    return detected();
  }
  for (std::string_view piece; !(piece = reads.Next()).empty();) {
    if (!add(piece)) return detected();
  }
  if (reads.Error() != 0 || reads.Shrank()) return failed();
  reading.Finish();
  // The only ill-formed sequence is cut off by the end: UTF-8 cut short,
  // unless what came before did not read as UTF-8.
  if (!decided && !later && reading.IllFormed() > 0 &&
      !recent.RuleOut(decider, reading.FirstIllFormed(), offset, {})) {
    return detected();
  }
  decider.Finish();
  return finished(ResultOf(decider.Decision(), reading.Counts()));
}

// Reads `wanted` bytes of `fd` from `at` into `into`: fewer only when the
// file ended or failed, which sets `failed`.
std::string_view ReadAt(int fd, off_t at, std::size_t wanted, char* into,
                        std::atomic<bool>& failed) {
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = pread(fd, into + got, wanted - got, at + static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      failed.store(true, std::memory_order_relaxed);
      break;
    }
  }
  return {into, got};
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
  if (!read_whole) {
    if (auto counted =
            CountReadFile(fd, start, size, static_cast<std::uint64_t>(info.st_size), settings)) {
      if (counted->skipped) lseek(fd, info.st_size, SEEK_SET);
      return counted;
    }
  }
  std::unique_lock<std::mutex> threaded;
  if (!read_whole) {
    if (settings.jobs > 1 && size >= kThreadedFrom) threaded = std::unique_lock(g_threaded_file);
    file = TMappedFile::Map(fd, static_cast<std::uint64_t>(start), size);
    if (!file) return std::nullopt;
    bytes = file->Bytes();
  }
  if (read_whole && settings.bytes_read) *settings.bytes_read += bytes.size();
  const auto give_back = [&](std::size_t from, std::size_t to) {
    if (file) file->Release(from, to);
  };
  const auto release = [&](std::size_t from, std::size_t to) {
    give_back(from, to);
    if (file && settings.bytes_read) *settings.bytes_read += to - from;
  };

  // On threads, a large file is read (pread) by the census into a buffer of
  // each thread rather than faulted in page by page and given back: the
  // mapping is looked at only where pieces are cut and by the 8-bit
  // detector. Below kReadOnThreadsFrom the copy costs more than the faults
  // it saves.
  std::atomic<bool> read_failed{false};
  const auto read = [&](std::size_t at, std::size_t wanted, char* into) {
    const std::string_view got =
        ReadAt(fd, start + static_cast<off_t>(at), wanted, into, read_failed);
    if (settings.bytes_read) *settings.bytes_read += got.size();
    return got;
  };
  const TPieceReader census_reads =
      file && size >= settings.read_from ? TPieceReader(read) : TPieceReader();
  TInputResult result = CountHeldFile(bytes, settings, on_word, release, give_back, census_reads);
  if (result.skipped) {
    if (file) lseek(fd, info.st_size, SEEK_SET);
    return result;
  }
  if (file && (file->Faulted() || read_failed.load())) {
    return Failed(MappedFaultMessage(fd, static_cast<std::uint64_t>(info.st_size)), EIO);
  }
  // Leaves the offset where reading would have left it.
  if (file) lseek(fd, info.st_size, SEEK_SET);
  return result;
}

// The part of a stream's piece that its UTF-8 reading takes at a time while
// UTF-8 is still open.
constexpr std::size_t kUtf8Part = std::size_t{16} << 10;

// A stream's readings in the 8-bit candidates, until the decider's detector
// settles.
// Without mixed words, bytes below 0x80 read the same in all of them, so a
// leading stretch of them is counted once, as Windows-1251, and each
// candidate starts where the stretch is cut, at most two bytes before the
// first byte from 0x80 up. With mixed words each candidate reads from the
// start, its words held until the choice.
class TEightBitReadings {
 public:
  // `decider` is fed each piece before this reading is.
  TEightBitReadings(const TEncodingDecider& decider, TCyrillicSet candidates,
                    const TWordHandler& on_word, std::shared_ptr<const TMixedWordRules> rules)
      : on_word_(on_word), rules_(std::move(rules)), decider_(decider) {
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      const auto encoding = static_cast<TCyrillicEncoding>(e);
      if (candidates.Has(encoding)) encodings_.push_back(EncodingOf(encoding));
    }
    if (on_word_) {
      Start(0);
    } else {
      prefix_.emplace(Windows1251Encoding(), TWordHandler{});
    }
  }

  bool Opened() const {
    for (const auto& reading : readings_) {
      if (reading && !reading->Opened()) return false;
    }
    return true;
  }

  void Add(std::string_view piece) {
    if (prefix_) {
      const std::size_t high =
          AsciiPrefixLength(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
      if (high == piece.size()) {
        // Two bytes are held back, so that the cut can still go before them.
        if (piece.size() >= 2) {
          prefix_->Add(pending_);
          prefix_->Add(piece.substr(0, piece.size() - 2));
          pending_.assign(piece.substr(piece.size() - 2));
        } else {
          pending_.append(piece);
          if (pending_.size() > 2) {
            prefix_->Add(std::string_view(pending_).substr(0, pending_.size() - 2));
            pending_.erase(0, pending_.size() - 2);
          }
        }
        offset_ += piece.size();
        return;
      }
      std::string stretch = std::move(pending_);
      stretch.append(piece.substr(0, high));
      const std::size_t cut =
          LastCutInAll(encodings_, stretch, static_cast<unsigned char>(piece[high]));
      prefix_->Add(std::string_view(stretch).substr(0, cut));
      prefix_->Finish();
      prefix_counts_ = prefix_->Counts();
      prefix_.reset();
      const std::uint64_t piece_at = offset_;
      Start(piece_at - (stretch.size() - high) + cut);
      for (auto& reading : readings_) reading->Add(std::string_view(stretch).substr(cut));
      piece.remove_prefix(high);
      offset_ = piece_at + high;
    }
    for (auto& reading : readings_) {
      if (reading) reading->Add(piece);
    }
    offset_ += piece.size();
    if (const auto settled = decider_.EightBitChoice()) Keep(*settled);
  }

  // UTF-8 is ruled out: once the choice is made, its words can go out.
  void Chosen() {
    chosen_ = true;
    if (decider_.Decided()) ReleaseWords();
  }

  // The decider has finished.
  TInputResult Finish() {
    const TDecision decision = decider_.Decision();
    if (prefix_) {
      prefix_->Add(pending_);
      prefix_->Finish();
      return ResultOf(decision, prefix_->Counts());
    }
    const std::size_t guess = Index(decision.encoding.name);
    Keep(guess);
    chosen_ = true;
    ReleaseWords();
    TReading& reading = *readings_[guess];
    reading.Finish();
    TInputCounts counts = prefix_counts_;
    counts.Append(reading.Counts());
    return ResultOf(decision, std::move(counts), reading.MixedWords());
  }

 private:
  std::size_t Index(TCyrillicEncoding encoding) const {
    return Index(CyrillicEncodingName(encoding));
  }
  std::size_t Index(std::string_view name) const {
    for (std::size_t k = 0; k < encodings_.size(); ++k) {
      if (encodings_[k].name == name) return k;
    }
    return 0;
  }

  void Start(std::uint64_t at) {
    for (const TEncoding& encoding : encodings_) {
      held_.push_back(std::make_unique<THeldWords>(on_word_));
      readings_.push_back(std::make_unique<TReading>(
          encoding, on_word_ ? held_.back()->Handler() : TWordHandler{}, at, rules_));
    }
  }

  // The detector has settled: the other readings go.
  void Keep(TCyrillicEncoding encoding) { Keep(Index(encoding)); }
  void Keep(std::size_t kept) {
    for (std::size_t k = 0; k < readings_.size(); ++k) {
      if (k != kept) readings_[k].reset();
    }
    if (chosen_) ReleaseWords();
  }

  void ReleaseWords() {
    if (held_.empty()) return;
    // The detector's choice while it stands, rather than Decision(), which
    // makes the encoding's tables anew, here on every piece.
    const auto choice = decider_.EightBitChoice();
    held_[choice ? Index(*choice) : Index(decider_.Decision().encoding.name)]->Release();
  }

  const TWordHandler& on_word_;
  std::shared_ptr<const TMixedWordRules> rules_;
  const TEncodingDecider& decider_;
  std::vector<TEncoding> encodings_;
  std::vector<std::unique_ptr<THeldWords>> held_;
  std::vector<std::unique_ptr<TReading>> readings_;  // one per candidate, in order
  std::optional<TReading> prefix_;  // the leading bytes below 0x80, while there are only such
  std::string pending_;             // the last of them, not yet given to prefix_
  TInputCounts prefix_counts_;
  std::uint64_t offset_ = 0;  // of the next piece
  bool chosen_ = false;       // UTF-8 is ruled out
};

TInputResult CountStreamAfterHead(TReader& reader, const std::string& head,
                                  TEncodingDecider& decider, const TCountSettings& settings,
                                  const TWordHandler& on_word);

// A stream, read in pieces and counted on one thread.
TInputResult CountStream(TByteSource& source, const TCountSettings& settings,
                         const TWordHandler& on_word, TReadAhead read_ahead = {}) {
  TReader reader(source, settings.read_size, std::move(read_ahead), settings.bytes_read);
  std::string head;
  // The head tells binary input and, undecided, the encoding.
  while (head.size() < kBinaryHead) {
    const std::string_view piece = reader.Read();
    if (piece.empty()) break;
    head.append(piece);
  }
  if (!reader.Error().empty()) return Failed(reader.Error());
  const bool binary = BinaryInput(head, settings);
  if (binary && settings.skip_binary) {
    TInputResult skipped;
    skipped.skipped = true;
    return skipped;
  }
  TEncodingDecider decider(settings.encoding, settings.candidates, head);
  TInputResult result = CountStreamAfterHead(reader, head, decider, settings, on_word);
  result.decision.binary = binary;
  result.decision.json_lines = LooksLikeJsonLines(std::string_view(head).substr(0, kZeroBytesHead));
  return result;
}

// The rest of CountStream, with the head read and perhaps decided.
TInputResult CountStreamAfterHead(TReader& reader, const std::string& head,
                                  TEncodingDecider& decider, const TCountSettings& settings,
                                  const TWordHandler& on_word) {
  const TWordHandler no_words;
  if (decider.Decided()) {
    const TDecision decision = decider.Decision();
    TReading reading(decision.encoding, settings.mixed ? on_word : no_words, 0,
                     settings.mixed_rules);
    if (!reading.Opened()) return Failed("cannot decode " + decision.encoding.name);
    reading.Add(head);
    for (std::string_view piece; !(piece = reader.Read()).empty();) reading.Add(piece);
    if (!reader.Error().empty()) return Failed(reader.Error());
    reading.Finish();
    return ResultOf(decision, reading.Counts(), reading.MixedWords());
  }

  if (settings.regions) {
    TRegionReadings regions(settings, settings.mixed ? on_word : no_words);
    regions.Add(head);
    for (std::string_view piece; !(piece = reader.Read()).empty();) regions.Add(piece);
    if (!reader.Error().empty()) return Failed(reader.Error());
    return regions.Finish();
  }

  // UTF-8 and the 8-bit candidates at once, until the input stops being
  // valid UTF-8 and the detector settles. The words of each are held until
  // the choice is made.
  THeldWords utf8_words(on_word);
  std::unique_ptr<TReading> utf8;
  if (decider.Utf8Open()) {
    utf8 = std::make_unique<TReading>(Utf8Encoding(),
                                      settings.mixed ? utf8_words.Handler() : no_words, 0,
                                      settings.mixed_rules);
  }
  TEightBitReadings eight_bit(decider, settings.candidates.cyrillic,
                              settings.mixed ? on_word : no_words, settings.mixed_rules);
  if (!eight_bit.Opened()) return Failed("cannot decode the 8-bit encodings");
  if (!utf8) eight_bit.Chosen();
  // UTF-8 that turns invalid after plain UTF-8 stays UTF-8 (with a later
  // encoding): the decider is told where, with the bytes before and after.
  bool mixed = false;
  TRecentBytes recent;       // before the piece being added
  std::uint64_t offset = 0;  // of the piece being added
  const auto rule_out = [&](std::string_view piece) {
    mixed = recent.RuleOut(decider, utf8->FirstIllFormed(), offset, piece);
  };
  const auto add = [&](std::string_view piece) {
    decider.Add(piece);
    if (utf8) {
      // In parts, so that input in an 8-bit encoding leaves the UTF-8
      // reading after the part that shows it, not after the whole piece:
      // each ill-formed byte takes the census's slow road.
      std::size_t fed = 0;
      while (fed < piece.size() && (mixed || utf8->IllFormed() == 0)) {
        const std::size_t part = mixed ? piece.size() - fed : std::min(kUtf8Part, piece.size() - fed);
        utf8->Add(piece.substr(fed, part));
        fed += part;
      }
      if (!mixed && utf8->IllFormed() > 0) {
        rule_out(piece);
        if (mixed) {
          utf8->Add(piece.substr(fed));
        } else {
          utf8.reset();
          eight_bit.Chosen();
        }
      }
    }
    if (!mixed) eight_bit.Add(piece);
    recent.Keep(piece);
    offset += piece.size();
  };
  add(head);
  for (std::string_view piece; !(piece = reader.Read()).empty();) add(piece);
  if (!reader.Error().empty()) return Failed(reader.Error());
  if (utf8) {
    utf8->Finish();
    if (!mixed && utf8->IllFormed() == 0) {
      decider.Finish();
      utf8_words.Release();
      return utf8->Result();
    }
    // A sequence cut off at the end is the first ill-formed one.
    if (!mixed) rule_out({});
    if (mixed) {
      decider.Finish();
      utf8_words.Release();
      return ResultOf(decider.Decision(), utf8->Counts(), utf8->MixedWords());
    }
  }
  decider.Finish();
  return eight_bit.Finish();
}

// The decompressed streams being counted at once.
std::atomic<unsigned> streams_counted{0};

class TStreamCounted {
 public:
  TStreamCounted() { streams_counted.fetch_add(1); }
  ~TStreamCounted() { streams_counted.fetch_sub(1); }
  TStreamCounted(const TStreamCounted&) = delete;
  TStreamCounted& operator=(const TStreamCounted&) = delete;
};

// When a decompressed stream is read a few pieces ahead on a thread of its
// own: when threads are allowed and cores are left for it, that is, no
// other input is counted, or at most half the threads count streams (the
// last inputs of a run, whose threads would wait for them otherwise). Asked
// piece by piece, so that a stream begun among many reads ahead once they
// end; beside other busy inputs that thread would only move the bytes
// between cores. Beside other inputs the pieces read ahead take the memory
// of one piece in all.
TReadAhead ReadsAhead(const TCountSettings& settings) {
  if (settings.jobs <= 1) return {};
  if (settings.alone) return {.when = [] { return true; }};
  return {.when = [jobs = settings.jobs] { return 2 * streams_counted.load() <= jobs; },
          .size = settings.read_size / 4};
}

// A stream from a descriptor, through its decompressor when it starts
// with the magic bytes of one (unless settings say not): `count(source,
// compression)` counts what the source gives.
template <typename TCount>
TInputResult ReadStreamOf(int fd, const TCountSettings& settings, const TCount& count) {
  TDescriptorSource raw(fd);
  if (!settings.decompress) return count(raw, TCompression::None);
  std::string head(kMagicSize, '\0');
  std::size_t size = 0;
  while (size < head.size()) {
    const std::size_t n = raw.Fill(head.data() + size, head.size() - size);
    if (n == 0) break;
    size += n;
  }
  if (!raw.Error().empty()) return Failed(raw.Error());
  head.resize(size);
  const TCompression compression = CompressionOf(head);
  TPrefixedSource source(std::move(head), raw);
  if (compression == TCompression::None) return count(source, compression);
  const std::unique_ptr<TByteSource> decompressed =
      MakeDecompressor(compression, source, settings.jobs);
  const TStreamCounted counted;
  TInputResult result = count(*decompressed, compression);
  result.decision.compression = CompressionName(compression);
  return result;
}

// A stream from a descriptor (ReadStreamOf); a decompressed one read ahead
// (ReadsAhead).
TInputResult CountRead(int fd, const TCountSettings& settings, const TWordHandler& on_word) {
  return ReadStreamOf(fd, settings, [&](TByteSource& source, TCompression compression) {
    return CountStream(source, settings, on_word,
                       compression != TCompression::None ? ReadsAhead(settings) : TReadAhead{});
  });
}

// Whether the regular file or device `fd` from `start` is compressed.
bool StartsCompressed(int fd, off_t start) {
  char magic[kMagicSize];
  ssize_t n;
  do {
    n = pread(fd, magic, sizeof magic, start);
  } while (n < 0 && errno == EINTR);
  return n > 0 && CompressionOf({magic, static_cast<std::size_t>(n)}) != TCompression::None;
}

// A decided reading of `bytes`, the whole input held in memory, in the
// encoding `choice` made.
TInputResult ReadHeld(std::string_view bytes, const TEncodingChoice& choice,
                      TDecidedReading& reading, const TDecidedReading::TRelease& release,
                      const TPieceReader& reads = {}) {
  if (auto refused = reading.Refuses(choice.encoding)) return Failed(std::move(*refused));
  TDecidedReading::TResult read = reading.Held(bytes, choice.encoding, release, reads);
  if (!read.error.empty()) return Failed(std::move(read.error));
  TInputResult result = ResultOf({}, std::move(read.counts));
  result.decision = choice.decision;
  return result;
}

// A regular file from `start` to its end, mapped, through a decided
// reading; nothing when it cannot be mapped.
std::optional<TInputResult> ReadMapped(int fd, off_t start, const TCountSettings& settings,
                                       TDecidedReading& reading) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= start) return std::nullopt;
  auto file = TMappedFile::Map(fd, static_cast<std::uint64_t>(start),
                               static_cast<std::uint64_t>(info.st_size - start));
  if (!file) return std::nullopt;
  const std::string_view bytes = file->Bytes();
  const bool binary = BinaryInput(bytes, settings);
  if (binary && settings.skip_binary) {
    lseek(fd, info.st_size, SEEK_SET);
    TInputResult skipped;
    skipped.skipped = true;
    return skipped;
  }
  const TDecidedReading::TRelease release = [&](std::size_t from, std::size_t to) {
    file->Release(from, to);
  };
  // On threads a large file is read (pread) into a buffer of each thread,
  // for the decision's check and for the reading, rather than faulted in
  // page by page and given back (kReadOnThreadsFrom).
  std::atomic<bool> read_failed{false};
  const TPieceReader reads =
      settings.jobs > 1 && bytes.size() >= settings.read_from
          ? TPieceReader([&, fd](std::size_t at, std::size_t wanted, char* into) {
              return ReadAt(fd, start + static_cast<off_t>(at), wanted, into, read_failed);
            })
          : TPieceReader();
  const TEncodingChoice choice = ChooseEncoding(bytes, settings, release, reads);
  if (auto refused = reading.Refuses(choice.encoding)) return Failed(std::move(*refused));
  TInputResult result = ReadHeld(bytes, choice, reading, release, reads);
  if (file->Faulted() || read_failed.load()) {
    return Failed(MappedFaultMessage(fd, static_cast<std::uint64_t>(info.st_size)));
  }
  lseek(fd, info.st_size, SEEK_SET);
  if (result.error.empty()) result.decision.binary = binary;
  return result;
}

// A stream, from `source`, through a decided reading. With an encoding
// given it is read as it comes; without, it is kept whole (in a temporary
// file once it is large) and then read as a file is, so that the encoding
// is the one its whole decides.
TInputResult ReadSource(TByteSource& source, const TCountSettings& settings,
                        TDecidedReading& reading) {
  // What a stream in memory or a file takes before it moves to a file, and
  // what a decided reading holds of it at most.
  constexpr std::size_t kKeptInMemory = 4 * kMiB;
  TReader reader(source, settings.read_size);
  if (settings.encoding) {
    const TEncoding& encoding = *settings.encoding;
    if (auto refused = reading.Refuses(encoding)) return Failed(std::move(*refused));
    TDecidedReading::TResult read = reading.Stream(
        [&]() -> std::optional<std::string_view> {
          const std::string_view piece = reader.Read();
          if (piece.empty() && !reader.Error().empty()) return std::nullopt;
          return piece;
        },
        encoding);
    if (!reader.Error().empty()) return Failed(reader.Error());
    if (!read.error.empty()) return Failed(std::move(read.error));
    TInputResult result = ResultOf({}, std::move(read.counts));
    result.decision = {.encoding = encoding.name};
    return result;
  }
  TSpool kept(kKeptInMemory);
  for (std::string_view bytes; !(bytes = reader.Read()).empty();) {
    if (!kept.Append(bytes)) {
      return Failed("cannot keep the input: " + std::string(std::strerror(kept.Error())));
    }
  }
  if (!reader.Error().empty()) return Failed(reader.Error());
  const auto skipped = [] {
    TInputResult result;
    result.skipped = true;
    return result;
  };
  if (kept.Fd() < 0) {
    if (settings.skip_binary && BinaryInput(kept.Memory(), settings)) return skipped();
    return ReadHeld(kept.Memory(), ChooseEncoding(kept.Memory(), settings), reading, {});
  }
  auto file = TMappedFile::Map(kept.Fd(), 0, kept.Size());
  if (!file) return Failed("cannot map the input kept: " + std::string(std::strerror(errno)));
  const TDecidedReading::TRelease release = [&](std::size_t from, std::size_t to) {
    file->Release(from, to);
  };
  if (settings.skip_binary && BinaryInput(file->Bytes(), settings)) return skipped();
  TInputResult result =
      ReadHeld(file->Bytes(), ChooseEncoding(file->Bytes(), settings, release), reading, release);
  if (file->Faulted()) return Failed(std::strerror(EIO));
  return result;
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
  // A compressed file is read as a stream, through its decompressor.
  if (start >= 0 && settings.decompress && StartsCompressed(fd, start)) {
    return CountRead(fd, settings, on_word);
  }
  if (start >= 0) {
    if (auto mapped = CountMapped(fd, start, settings, on_word, buffer)) return std::move(*mapped);
  }
  return CountRead(fd, settings, on_word);
}

TInputResult CountInput(int fd, const TCountSettings& settings, TDecidedReading& reading) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start >= 0 && !(settings.decompress && StartsCompressed(fd, start))) {
    if (auto mapped = ReadMapped(fd, start, settings, reading)) return std::move(*mapped);
  }
  return ReadStreamOf(fd, settings, [&](TByteSource& source, TCompression) {
    return ReadSource(source, settings, reading);
  });
}

bool BinaryInput(std::string_view head, const TCountSettings& settings) {
  if (settings.encoding) {
    std::string name = settings.encoding->name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::erase(name, '-');
    for (const std::string_view wide : {"utf16", "utf32", "ucs2", "ucs4"}) {
      if (name.starts_with(wide)) return false;
    }
  }
  return IsBinaryHead(head);
}

TInputResult CountSource(TByteSource& source, const TCountSettings& settings,
                         const TWordHandler& on_word) {
  return CountStream(source, settings, on_word);
}

namespace {

// Bytes held in memory that start with a compression's magic (unless
// settings say not to decompress), counted through their decompressor;
// nothing for other bytes.
std::optional<TInputResult> CountCompressedBytes(std::string_view bytes,
                                                 const TCountSettings& settings,
                                                 const TWordHandler& on_word) {
  if (!settings.decompress) return std::nullopt;
  const TCompression compression = CompressionOf(bytes.substr(0, kMagicSize));
  if (compression == TCompression::None) return std::nullopt;
  TMemorySource compressed(bytes);
  const std::unique_ptr<TByteSource> decompressed =
      MakeDecompressor(compression, compressed, settings.jobs);
  const TStreamCounted counted;
  TInputResult result = CountStream(*decompressed, settings, on_word, ReadsAhead(settings));
  result.decision.compression = CompressionName(compression);
  return result;
}

}  // namespace

TInputResult CountWholeFile(std::string_view bytes, const TCountSettings& settings,
                            const TWordHandler& on_word) {
  if (bytes.empty()) {
    TMemorySource empty(bytes);
    return CountStream(empty, settings, on_word);
  }
  if (std::optional<TInputResult> result = CountCompressedBytes(bytes, settings, on_word)) {
    return std::move(*result);
  }
  if (settings.bytes_read) *settings.bytes_read += bytes.size();
  return CountHeldFile(bytes, settings, on_word, [](std::size_t, std::size_t) {}, {});
}

TInputResult CountInMemory(std::string_view bytes, const TCountSettings& settings) {
  const TWordHandler no_words;
  if (std::optional<TInputResult> result = CountCompressedBytes(bytes, settings, no_words)) {
    return std::move(*result);
  }
  return CountHeld(bytes, settings, no_words, [](std::size_t, std::size_t) {});
}

namespace {

// Where the window of `bytes` that is not well-formed UTF-8 starts, or the
// size when all is: checked in windows that `release` gives back as it
// goes. A window ends before a byte that is no continuation, or after three,
// so that no sequence of valid input is cut and every window before the one
// returned is valid.
std::size_t ValidUtf8Prefix(std::string_view bytes,
                            const std::function<void(std::size_t, std::size_t)>& release) {
  constexpr std::size_t kWindow = std::size_t{4} << 20;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = Utf8SequenceBoundary(bytes, at + kWindow);
    if (!IsValidUtf8(bytes.substr(at, end - at))) return at;
    if (release) release(at, end);
    at = end;
  }
  return bytes.size();
}

// ValidUtf8Prefix on threads: the windows are the pieces of the piece
// runner, cut where Utf8SequenceBoundary allows, each checked whole (read
// into a buffer of its worker with `read`, when given) and handed on in
// order; the first that is not valid stops the run, and where it starts is
// returned.
std::size_t ValidUtf8PrefixOnThreads(std::string_view bytes, const TCountSettings& settings,
                                     const std::function<void(std::size_t, std::size_t)>& release,
                                     const TPieceReader& read) {
  constexpr std::size_t kWindow = std::size_t{4} << 20;
  constexpr std::size_t kReadPart = std::size_t{256} << 10;
  const std::size_t n = bytes.size();
  const TPiecePlan plan = PlanPieces(n, settings.jobs, settings.piece_size, kWindow);
  std::atomic<bool> failed_read{false};
  // Where reading, the few bytes a cut looks at are read too, so that the
  // mapping is not faulted in at all.
  const TCutRule cut = [&](std::size_t at, std::size_t limit) -> std::optional<std::size_t> {
    std::size_t boundary = 0;
    if (read) {
      char near[3];
      const std::size_t wanted = std::min<std::size_t>(3, n - at);
      const std::string_view seen = read(at, wanted, near);
      if (seen.size() < wanted) failed_read.store(true, std::memory_order_relaxed);
      boundary = at + Utf8SequenceBoundary(seen, 0);
    } else {
      boundary = Utf8SequenceBoundary(bytes, at);
    }
    if (boundary < limit) return boundary;
    return std::nullopt;
  };
  std::vector<TReadBuffer> buffers(read ? plan.threads : 0);
  std::size_t invalid_from = n;
  const TPieceWork<bool> work{
      .work = [&](const TPiece& piece, const TWorkPlace& place) {
        const std::size_t size = piece.to - piece.from;
        if (size == 0) return true;
        if (!read) {
          // Given back at once, as the pieces in flight would hold much.
          const bool valid = IsValidUtf8(bytes.substr(piece.from, size));
          if (release) release(piece.from, piece.to);
          return valid;
        }
        // Read in parts that stay in the worker's cache, each checked up to
        // its last sequence boundary and the rest (at most 3 bytes) carried
        // in front of the next.
        char* const buffer = buffers[place.worker].Get(kReadPart + 3);
        std::size_t carried = 0;
        for (std::size_t at = piece.from; at < piece.to;) {
          const std::size_t wanted = std::min(kReadPart, piece.to - at);
          // A failed read is the road's error; the check stops here.
          if (read(at, wanted, buffer + carried).size() < wanted) {
            failed_read.store(true, std::memory_order_relaxed);
            return false;
          }
          at += wanted;
          const std::string_view part(buffer, carried + wanted);
          const std::size_t checked =
              at == piece.to ? part.size()
                             : Utf8SequenceBoundary(part, part.size() - std::min<std::size_t>(3, part.size()));
          if (!IsValidUtf8(part.substr(0, checked))) return false;
          carried = part.size() - checked;
          std::memmove(buffer, buffer + checked, carried);
        }
        return true;
      },
      .done = [&](const TPiece& piece, bool& valid) {
        if (!valid) invalid_from = piece.from;
        return valid;
      },
  };
  // A few pieces in flight for each thread, each given back once checked.
  RunPieces(n, plan, cut, work, plan.threads + 2);
  return failed_read.load() ? n : invalid_from;
}

}  // namespace

TEncodingChoice ChooseEncoding(std::string_view bytes, const TCountSettings& settings,
                               const std::function<void(std::size_t, std::size_t)>& release,
                               const TPieceReader& read) {
  TEncodingDecider decider(settings.encoding, settings.candidates, bytes);
  if (decider.Utf8Open()) {
    // The validity check, in windows on one thread or in pieces on
    // several; the first ill-formed sequence is looked for from the window
    // or piece that failed, if any.
    const std::size_t from = settings.jobs <= 1
                                 ? ValidUtf8Prefix(bytes, release)
                                 : ValidUtf8PrefixOnThreads(bytes, settings, release, read);
    std::optional<std::uint64_t> first_ill_formed;
    if (from < bytes.size()) {
      first_ill_formed =
          from + FirstIllFormedUtf8(bytes.substr(from), [&](std::size_t a, std::size_t b) {
            if (release) release(from + a, from + b);
          });
    }
    if (first_ill_formed) RuleOutUtf8At(bytes, *first_ill_formed, decider);
  }
  if (!decider.Decided() && !decider.Utf8Open()) {
    // The 8-bit detector reads it all: what it read is given back.
    for (std::size_t at = 0; at < bytes.size(); at += kMiB) {
      const std::size_t end = std::min(bytes.size(), at + kMiB);
      decider.Add(bytes.substr(at, end - at));
      if (release) release(at, end);
    }
  }
  decider.Finish();
  const TDecision decision = decider.Decision();
  return {.encoding = decision.encoding, .decision = DecisionOf(decision)};
}

}  // namespace ruseng::cli
