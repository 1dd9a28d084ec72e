// The census of input bytes in any encoding, counted as the Text the window
// would make of them: the one interface behind which each encoding's decoder
// and census sit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "ruseng/census.h"
#include "ruseng/encoding.h"
#include "ruseng/ill_formed_log.h"

namespace ruseng {

// What a census of (a stretch of) input counted.
struct TInputCounts {
  TCounts counts;
  std::uint64_t replaced = 0;  // characters that became "?", the ill-formed ones too
  TIllFormedLog ill_formed;

  // Appends the counts of the stretch that follows.
  void Append(const TInputCounts& later);
};

struct TInputCensusSettings {
  // Where the bytes start in the input, for the ill-formed offsets; at 0, a
  // byte order mark that starts a Unicode input is dropped.
  std::uint64_t start_offset = 0;
  // When set, the Text counted is also appended here, in order.
  TText* text = nullptr;
};

// Counts input in one encoding as it arrives in pieces cut anywhere.
class TInputCensus {
 public:
  virtual ~TInputCensus() = default;
  virtual void Add(std::string_view bytes) = 0;
  // Counts what was held back, as at the end of the input. Add may go on
  // after it where nothing can carry over: before a line break or a NUL,
  // which no sequence or composition spans (the census of lines does so).
  virtual void Finish() = 0;
  // The counts so far.
  virtual const TCounts& Counts() const = 0;
  // Ill-formed sequences found so far.
  virtual std::uint64_t IllFormed() const = 0;
  // Complete after Finish().
  virtual TInputCounts Result() const = 0;
};

// A census of input in `encoding`; nothing when iconv cannot open it.
std::unique_ptr<TInputCensus> MakeInputCensus(const TEncoding& encoding,
                                              const TInputCensusSettings& settings = {});

// True when input in `encoding` can be cut into pieces counted apart: every
// encoding but the multi-byte and stateful ones iconv reads.
bool CanCut(const TEncoding& encoding);

// True when input in `encoding` may be cut between the bytes `before` and
// `at` so that the pieces, counted apart, count as the whole.
bool IsCut(const TEncoding& encoding, unsigned char before, unsigned char at);

// The last offset of `bytes`, followed in the input by the byte `next`,
// where input in each of `encodings` may be cut (IsCut); 0 when there is
// none after 0. So readings in several encodings can start at one place.
std::size_t LastCutInAll(std::span<const TEncoding> encodings, std::string_view bytes,
                         unsigned char next);

// `utf8` as the Text its census counts: composed, with "?" for a character
// that has no Windows-1251 form. Read as from past an input's start, so that
// a byte order mark is a character like another.
TText TextFromUtf8(std::string_view utf8);

}  // namespace ruseng
