// The one road from an input's bytes to its counts: the source (a mapped
// regular file, or a stream read in pieces), the encoding decision, the
// census of the chosen encoding (in pieces on threads where it can be cut),
// and the mixed words, handed on in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decision.h"
#include "ruseng/census.h"
#include "ruseng/cyrillic_detector.h"
#include "ruseng/encoding.h"
#include "ruseng/ill_formed_log.h"
#include "ruseng/input_census.h"
#include "ruseng/mixed_words.h"

namespace ruseng::cli {

class TByteSource;

// From this size on, the census on threads reads the file rather than its
// mapping: in turns on 15 cores, 0.94 x the mapping's time on 1 GiB, 0.99 x
// on 256 MiB, 1.08 x on 128 MiB and 1.14 x on 64 MiB.
inline constexpr std::size_t kReadOnThreadsFrom = std::size_t{256} << 20;

struct TCountSettings {
  std::optional<TEncoding> encoding;  // nothing: decide from the input
  TAutoCandidates candidates = {};    // what it may decide
  bool mixed = false;
  std::shared_ptr<const TMixedWordRules> mixed_rules = {};  // with `mixed`; none: no lists
  std::size_t read_size = std::size_t{1} << 20;
  unsigned jobs = 1;           // threads for a large regular file
  // No other input is counted at the same time: with jobs > 1 a compressed
  // input then always decompresses a few pieces ahead on a thread of its
  // own; beside other inputs, only once at most half the threads count
  // streams (see ReadsAhead in road.cpp).
  bool alone = true;
  std::size_t piece_size = 0;  // forces pieces of this size (0: chosen)
  // On threads a file from this size on is read (pread, into a buffer of
  // each thread) rather than faulted in through its mapping.
  std::size_t read_from = kReadOnThreadsFrom;
  bool decompress = true;      // read compressed input through its decompressor
  bool skip_binary = false;    // a binary input (BinaryInput) is skipped, not counted
  // Undecided by its head, an input is counted by regions (TEncodingRegions),
  // each in its own encoding.
  bool regions = false;
  // Added to as bytes are read (for a progress line), when given.
  std::atomic<std::uint64_t>* bytes_read = nullptr;
};

// What was counted in an input: the report's counts, and what the readings
// found beside them.
struct TInputReport {
  TCounts counts;
  std::uint64_t replaced = 0;
  TMixedWordCounts mixed_words;
  // Taken line by line with a share bound: the lines read, and those that
  // passed.
  std::uint64_t lines = 0;
  std::uint64_t passed = 0;
};

// How an input was read: its encoding, how sure that choice is, and what
// was found of the input on the way.
struct TInputDecision {
  std::string encoding;  // the one used, or "as-is"
  // How sure the choice of the encoding is, from 0 to 1 (1 when it was given,
  // marked or valid UTF-8); when it is weak, the next best.
  double confidence = 1;
  bool weak = false;
  std::string runner_up = {};
  // Where the input, counted in one encoding throughout, plainly reads as
  // another (empty when it does not).
  std::string later = {};
  std::uint64_t later_at = 0;
  // Counted by regions: where each starts, and its encoding (`encoding` is
  // the first's).
  struct TRegion {
    std::uint64_t at = 0;
    std::string encoding = {};
  };
  std::vector<TRegion> regions = {};
  std::string compression = {};  // the format decompressed, if any
  bool binary = false;      // counted although it is binary
  // Its first lines read as JSON Lines (LooksLikeJsonLines).
  bool json_lines = false;
};

struct TMemberResult;

struct TInputResult {
  std::string error;  // why the input could not be read whole; the report is then worthless
  bool skipped = false;  // binary, and settings.skip_binary: nothing was counted
  int error_code = 0;  // the errno behind `error`, when the system gave one
  TInputReport report;
  TInputDecision decision;
  TIllFormedLog ill_formed;  // of the reading used
  // An archive: the results of its members, in order (its own report is
  // then empty, and `error` tells why it could not be read to its end).
  std::vector<TMemberResult> members;
  bool archive = false;  // the members are the input's records
};

// A member of an archive: its name (ARCHIVE{MEMBER}), and its result or
// the note it is skipped with.
struct TMemberResult {
  std::string name;
  std::string note;
  TInputResult result;
};

// Regular files up to this size are read whole into a buffer rather than
// mapped: a read costs fewer calls and no page faults.
inline constexpr std::size_t kReadWhole = std::size_t{1} << 20;

// What one thread keeps from one input to the next: the buffer that a small
// file is read into whole.
class TReadBuffer {
 public:
  TReadBuffer() = default;
  TReadBuffer(const TReadBuffer&) = delete;
  TReadBuffer& operator=(const TReadBuffer&) = delete;
  // A buffer of at least `size` bytes, kept for the next input.
  char* Get(std::size_t size);

 private:
  std::unique_ptr<char, void (*)(void*)> data_{nullptr, &std::free};
  std::size_t size_ = 0;
};

// Reads `fd` to its end and counts it. A regular file of up to 1 MiB is
// read whole into `buffer` (when given), a larger one mapped; anything else
// is read as a stream. Input that starts with the magic bytes of gzip,
// zstd, xz or bzip2 is decompressed as it is read (unless
// settings.decompress is off) and counted as a stream; a corrupt or cut-off
// stream is an error. Without an encoding the decision (TEncodingDecider),
// among settings.candidates, is: a byte order mark; else UTF-16 when the first
// 4 KiB plainly show it (EncodingOfZeroBytes); else UTF-8 if the whole input
// is valid UTF-8; else the 8-bit encoding TCyrillicDetector guesses,
// Windows-1251 unless another reads plainly better. A file is counted as
// UTF-8 alone and, only if that meets an ill-formed sequence, detected and
// counted again; a stream is counted as UTF-8 and, from its first byte from
// 0x80 up, in each 8-bit candidate at once until the detector settles. The
// same input gives the same result however it is read, with any number of
// threads.
//
// An input whose first bytes are binary (BinaryInput) is skipped when
// settings.skip_binary says so, else counted and marked as binary.
//
// With settings.mixed, each mixed word goes to `on_word` in order; while the
// decision is open the words are held back.
TInputResult CountInput(int fd, const TCountSettings& settings,
                        const std::function<void(const TMixedWord&)>& on_word,
                        TReadBuffer* buffer = nullptr);

// A reading of an input that takes it only once its encoding is decided,
// and hands on what it finds as it goes (the records, in order). The road
// chooses the source and decides the encoding; the reading counts.
class TDecidedReading {
 public:
  using TRelease = std::function<void(std::size_t from, std::size_t to)>;
  // What a reading counted, or why it could not read the input to its end.
  struct TResult {
    TInputCounts counts;
    std::string error;
  };
  virtual ~TDecidedReading() = default;
  // Why the input cannot be read in `encoding`, or nothing when it can.
  virtual std::optional<std::string> Refuses(const TEncoding& encoding) const = 0;
  // The whole input held in memory, in `encoding`: `release` gives back
  // what no longer need be held; `read`, when given, reads the input's
  // bytes (from the file, on any thread) in place of the ones held.
  virtual TResult Held(std::string_view bytes, const TEncoding& encoding,
                       const TRelease& release,
                       const std::function<std::string_view(std::size_t at, std::size_t size,
                                                            char* buffer)>& read) = 0;
  // A stream in the encoding given, taken as it comes: the pieces of `next`
  // up to the first empty one, or to nothing when the stream failed (the
  // road then tells why, and the reading stops where it is).
  virtual TResult Stream(const std::function<std::optional<std::string_view>()>& next,
                         const TEncoding& encoding) = 0;
};

// Reads `fd` to its end through `reading`, from the same source as the
// other CountInput: a regular file mapped, anything else as a stream, a
// compressed input through its decompressor. The encoding is given or
// decided from the whole input (ChooseEncoding) before the reading starts:
// with an encoding given a stream is read as it comes; else it is kept (in
// a temporary file past a few MiB) until its end decides. A binary input is
// skipped when settings.skip_binary says so. The result's counts are the
// reading's.
TInputResult CountInput(int fd, const TCountSettings& settings, TDecidedReading& reading);

// Whether an input that starts with `head` is binary: IsBinaryHead, unless
// the encoding given is one whose text holds zero bytes (UTF-16, UTF-32).
bool BinaryInput(std::string_view head, const TCountSettings& settings);

// Counts `bytes`, the whole of a regular file read into memory, as
// CountInput counts that file: the same decompression, binary check,
// decision and census (an empty file as the empty stream it is read as).
TInputResult CountWholeFile(std::string_view bytes, const TCountSettings& settings,
                            const std::function<void(const TMixedWord&)>& on_word);

// Counts `bytes`, the whole of an input held in memory, as CountInput
// counts a regular file of those bytes: decompressed first when they start
// with the magic bytes of a compressed format (unless settings.decompress is
// off), the same decision and the same census, in pieces on up to
// settings.jobs threads. settings.mixed must be off.
TInputResult CountInMemory(std::string_view bytes, const TCountSettings& settings);

// Counts what `source` gives to its end as one stream, as CountInput
// counts a pipe (no decompression): the source of an archive's member.
TInputResult CountSource(TByteSource& source, const TCountSettings& settings,
                         const std::function<void(const TMixedWord&)>& on_word);

// The encoding CountInput chooses for `bytes`, the whole of an input held
// in memory, with what its result says of the choice. `release` may give
// back what was looked through; `read`, when given, reads the bytes that
// the check on threads looks through, in place of the ones held.
struct TEncodingChoice {
  TEncoding encoding;
  TInputDecision decision;
};
TEncodingChoice ChooseEncoding(
    std::string_view bytes, const TCountSettings& settings,
    const std::function<void(std::size_t, std::size_t)>& release = {},
    const std::function<std::string_view(std::size_t at, std::size_t size, char* buffer)>& read =
        {});

}  // namespace ruseng::cli
