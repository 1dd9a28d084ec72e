#include "ruseng/cyrillic_detector.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "cyrillic_probe.h"
#include "ruseng/kernels.h"

namespace ruseng {
namespace {

#include "cyrillic_model.inc"

// The symbols of the model (text/tools/make_cyrillic_model.py).
constexpr unsigned kSymbolMask = 0x3F;
constexpr unsigned kUpper = 0x40;
constexpr unsigned kFirstNonLetter = 33;
constexpr unsigned kGraphic = 42;  // and kForeign, 43
constexpr int kCostScale = 16;  // cost units per bit

constexpr bool IsLetter(unsigned symbol) { return (symbol & kSymbolMask) < kFirstNonLetter; }
constexpr unsigned IsAsciiLetter(unsigned char byte) { return (byte | 0x20u) - 'a' < 26u ? 1 : 0; }

// kCaseCost with a third column of 0, for a non-letter.
constexpr auto kCaseCostOrNone = [] {
  std::array<std::array<std::int16_t, 3>, 5> table{};
  for (std::size_t context = 0; context < 5; ++context) {
    table[context] = {kCaseCost[context][0], kCaseCost[context][1], 0};
  }
  return table;
}();

// Settling is checked each time this many more bytes from 0x80 up are scored.
constexpr std::uint64_t kCheckEvery = 64;
// Settled when the leader leads by this many bits with at least this many
// letters, or after this many bytes from 0x80 up in all.
constexpr std::int64_t kSettleMargin = 48 * kCostScale;
constexpr std::uint32_t kSettleLetters = 64;
constexpr std::uint64_t kMaxScored = std::uint64_t{1} << 16;
// Windows-1251 gives way only to a candidate this many bits more likely in
// which the bytes from 0x80 up give at least this many letters: never to a
// guess from a word or two.
constexpr std::int64_t kDisplaceMargin = 6 * kCostScale;
constexpr std::uint32_t kDisplaceLetters = 4;
// After settling, every block of kLaterBlock bytes (from offset 0) is
// checked for `later`, as cheaply as a census that reads every byte allows:
// a probe of its first kProbe bytes counts the lower-case letters each
// candidate reads there, and only where another candidate reads plainly
// more of them than the settled one are the probe, then kConfirm bytes,
// scored. A stretch of another encoding of kLaterBlock + kConfirm - 1
// bytes or more holds a probe and what confirms it.
constexpr std::size_t kProbe = 64;
constexpr std::size_t kConfirm = 1024;
// A probe with fewer bytes from 0x80 up says nothing; another candidate
// leads it with this many more lower-case letters, or an eighth of them.
constexpr unsigned kProbeHigh = 16;
constexpr unsigned kProbeLead = 4;
// The bytes before a block's confirming window kept across pieces: the
// block before, where a later encoding may start, and the window itself.
constexpr std::size_t kTail = kLaterBlock + kConfirm;

// Per byte, 1 in the field of each encoding that reads it as a lower-case
// letter, and 1 in the last field for a byte from 0x80 up: summed over a
// probe, the counts of all at once.
using cyrillic_probe::kFieldBits;
static_assert(cyrillic_probe::kCandidates == kCyrillicEncodings);
constexpr auto kLowerFields = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0x80; byte < 256; ++byte) {
    std::uint64_t fields = std::uint64_t{1} << (kFieldBits * kCyrillicEncodings);
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      const unsigned symbol = kByteSymbols[e][byte];
      if ((symbol & kSymbolMask) < kFirstNonLetter && (symbol & kUpper) == 0) {
        fields |= std::uint64_t{1} << (kFieldBits * e);
      }
    }
    table[byte] = fields;
  }
  return table;
}();
static_assert(kProbe == cyrillic_probe::kMostBytes && kProbe < (1U << kFieldBits) &&
              kProbe <= kConfirm && kConfirm <= kLaterBlock);
// а in Windows-1251 and Mac Cyrillic, р in CP866 and ISO-8859-5.
static_assert(kLowerFields[0xE0] == (1ULL << 50 | 1ULL << 0 | 1ULL << 20 | 1ULL << 30 | 1ULL << 40));
static_assert(kLowerFields[0xC1] == (1ULL << 50 | 1ULL << 10));  // KOI8-R а
static_assert(kLowerFields['a'] == 0);

// The same for the bytes from 0x80 up, a bit for each encoding: the vector
// probe's table, made from the plain one's.
constexpr auto kLowerBits = [] {
  std::array<unsigned char, 128> bits{};
  for (unsigned i = 0; i < 128; ++i) {
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      if ((kLowerFields[0x80 + i] >> (kFieldBits * e)) & 1) bits[i] |= 1U << e;
    }
  }
  return bits;
}();
static_assert(kLowerBits[0xE0 - 0x80] == 0b11101 && kLowerBits[0xC1 - 0x80] == 0b00010);

// The first byte from 0x80 up at or after `at`, or `size`.
std::size_t NextHigh(const unsigned char* bytes, std::size_t at, std::size_t size) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (at + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    if (word & kHighBits) break;
    at += 8;
  }
  while (at < size && bytes[at] < 0x80) ++at;
  return at;
}

constexpr std::array<std::string_view, kCyrillicEncodings> kNames{
    "windows-1251", "koi8-r", "cp866", "iso-8859-5", "mac-cyrillic"};

}  // namespace

std::string_view CyrillicEncodingName(TCyrillicEncoding encoding) {
  return kNames[static_cast<std::size_t>(encoding)];
}

std::optional<TCyrillicEncoding> CyrillicEncodingNamed(std::string_view name) {
  const std::string_view canonical = CanonicalEncodingName(name);
  for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
    if (kNames[e] == canonical) return static_cast<TCyrillicEncoding>(e);
  }
  return std::nullopt;
}

TEncoding EncodingOf(TCyrillicEncoding encoding) {
  // Each table is built once, from some 770 iconv calls, and shared by
  // every copy: a stream's readings and every decision of a small file
  // would pay them again otherwise.
  static const std::array<TEncoding, kCyrillicEncodings> kEncodings = [] {
    std::array<TEncoding, kCyrillicEncodings> encodings;
    encodings[0] = Windows1251Encoding();
    // glibc's iconv knows the other four; the name reported is the one given.
    for (std::size_t e = 1; e < kCyrillicEncodings; ++e) {
      encodings[e] = EncodingNamed(kNames[e]).value();
    }
    return encodings;
  }();
  static_assert(static_cast<std::size_t>(TCyrillicEncoding::Windows1251) == 0);
  return kEncodings[static_cast<std::size_t>(encoding)];
}

TCyrillicDetector::TCyrillicDetector(TCyrillicSet candidates)
    : candidates_(candidates.Empty() ? TCyrillicSet::All() : candidates),
      next_check_(kCheckEvery) {
  for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
    if (candidates_.Has(static_cast<TCyrillicEncoding>(e))) {
      active_[active_count_++] = static_cast<std::uint8_t>(e);
    }
  }
}

// True when a letter after `prior` and `before` starts a line or a sentence.
constexpr bool StartsLine(unsigned char prior, unsigned char before) {
  return before == '\n' || before == '\r' ||
         ((before == ' ' || before == '\t') && (prior == '.' || prior == '!' || prior == '?'));
}

// Scores the pairs that end in bytes[0..) after `previous`, and stops after
// the byte that brings the count of bytes from 0x80 up to `stop_at`.
// Returns the number of bytes taken.
std::size_t TCyrillicDetector::Score(std::string_view bytes, TScores& scores,
                                     std::array<unsigned char, 2>& previous,
                                     std::uint64_t stop_at) const {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // All five are scored, in locals (a store through a byte may alias
  // anything); Decide looks only at the candidates.
  std::array<std::int64_t, kCyrillicEncodings> score = scores.score;
  std::array<std::uint32_t, kCyrillicEncodings> letters = scores.letters;
  std::array<std::uint32_t, kCyrillicEncodings> foreign = scores.foreign;
  std::array<unsigned, kCyrillicEncodings> capitals{};
  for (std::size_t e = 0; e < kCyrillicEncodings; ++e) capitals[e] = scores.capitals[e];
  std::uint64_t high_count = scores.high;
  unsigned char prior = previous[0], before = previous[1];
  // The two bytes before p[high], after a skip from p[at].
  const auto skip_to = [&](std::size_t from, std::size_t high) {
    if (high >= from + 2) {
      prior = p[high - 2];
    } else if (high == from + 1) {
      prior = before;
    }
    if (high > from) before = p[high - 1];
  };
  std::size_t at = 0;
  while (at < size) {
    if (before < 0x80) {
      const std::size_t high = NextHigh(p, at, size);
      skip_to(at, high);
      at = high;
      if (high == size) break;
      capitals = {};
    }
    const unsigned char byte = p[at++];
    const unsigned is_high = byte >> 7;
    const unsigned start = StartsLine(prior, before) ? 4 : 0;
    const unsigned before_latin = IsAsciiLetter(before), byte_latin = IsAsciiLetter(byte);
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      // Without branches, which letters and signs would make unpredictable:
      // the case's context is 1 + the capitals in a row before after a
      // letter (a small letter has none), else 4 at the start of a line or
      // sentence and 0 elsewhere.
      const unsigned a = kByteSymbols[e][before];
      const unsigned b = kByteSymbols[e][byte];
      const unsigned a_letter = IsLetter(a) ? 1 : 0;
      const unsigned b_letter = IsLetter(b) ? 1 : 0;
      const unsigned b_upper = (b & kUpper) ? b_letter : 0;
      const unsigned context = a_letter ? 1 + capitals[e] : start;
      score[e] += kPairCost[a & kSymbolMask][b & kSymbolMask] +
                  kCaseCostOrNone[context][b_letter ? b_upper : 2];
      capitals[e] = b_upper * (capitals[e] < 2 ? capitals[e] + 1 : 2);
      letters[e] += b_letter & is_high;
      // A letter joined to a Latin letter counts as foreign too: Russian
      // words have none, while in Latin-1 text (été, Leçon) every
      // accented letter is one.
      foreign[e] += ((b & kSymbolMask) >= kGraphic ? 1 : 0) + (a_letter & byte_latin) +
                    (b_letter & before_latin);
    }
    prior = before;
    before = byte;
    high_count += is_high;
    if (is_high && high_count == stop_at) break;
  }
  scores.score = score;
  scores.letters = letters;
  scores.foreign = foreign;
  for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
    scores.capitals[e] = static_cast<std::uint8_t>(capitals[e]);
  }
  scores.high = high_count;
  previous = {prior, before};
  return at;
}

TCyrillicGuess TCyrillicDetector::Decide(const TScores& scores) const {
  TCyrillicGuess guess;
  std::size_t best = active_[0];
  for (std::size_t k = 1; k < active_count_; ++k) {
    if (scores.score[active_[k]] > scores.score[best]) best = active_[k];
  }
  const auto anchor = static_cast<std::size_t>(candidates_.Anchor());
  guess.evidence = scores.letters[best] > 0 && scores.foreign[best] * 4 <= scores.letters[best];
  // The share of the likelihood that `e` has among the candidates.
  const auto share = [&](std::size_t e) {
    double sum = 0;
    for (std::size_t k = 0; k < active_count_; ++k) {
      sum += std::exp2(static_cast<double>(scores.score[active_[k]] - scores.score[e]) / kCostScale);
    }
    return 1 / sum;
  };
  std::size_t chosen = best;
  if (!guess.evidence ||
      (best != anchor && (scores.score[best] - scores.score[anchor] < kDisplaceMargin ||
                          scores.letters[best] < kDisplaceLetters))) {
    chosen = anchor;
  }
  guess.encoding = static_cast<TCyrillicEncoding>(chosen);
  std::optional<std::size_t> runner_up;
  for (std::size_t k = 0; k < active_count_; ++k) {
    const std::size_t e = active_[k];
    if (e != chosen && (!runner_up || scores.score[e] > scores.score[*runner_up])) runner_up = e;
  }
  if (runner_up) guess.runner_up = static_cast<TCyrillicEncoding>(*runner_up);
  guess.confidence = guess.evidence ? share(chosen) : 0;
  // The anchor kept against a candidate that reads better is a guess too.
  guess.contested = !guess.evidence || chosen != anchor || best != anchor;
  if (scores.high == 0) {
    // Bytes below 0x80 alone read the same in every candidate.
    guess.confidence = 1;
    guess.contested = false;
  }
  return guess;
}

bool TCyrillicDetector::Certain(const TCyrillicGuess& guess, const TScores& scores) const {
  if (scores.high >= kMaxScored) return true;
  if (!guess.evidence) return false;
  const auto chosen = static_cast<std::size_t>(guess.encoding);
  if (scores.letters[chosen] < kSettleLetters) return false;
  for (std::size_t k = 0; k < active_count_; ++k) {
    const std::size_t e = active_[k];
    if (e != chosen && scores.score[chosen] - scores.score[e] < kSettleMargin) return false;
  }
  return true;
}

void TCyrillicDetector::Add(std::string_view bytes) {
  const std::string_view piece = bytes;
  const std::uint64_t piece_at = offset_;
  while (!bytes.empty() && !settled_) {
    const std::size_t used = Score(bytes, scores_, previous_, next_check_);
    offset_ += used;
    bytes.remove_prefix(used);
    if (scores_.high == next_check_) {
      next_check_ += kCheckEvery;
      const TCyrillicGuess guess = Decide(scores_);
      if (Certain(guess, scores_)) {
        settled_ = guess;
        next_block_ = (offset_ + kLaterBlock - 1) / kLaterBlock;
      }
    }
  }
  offset_ = piece_at + piece.size();
  if (settled_ && settled_->evidence && !settled_->later) {
    // The blocks whose window is whole by now.
    for (; next_block_ * kLaterBlock + kConfirm <= offset_; ++next_block_) {
      const std::uint64_t start = next_block_ * kLaterBlock;
      std::string window_copy, before_copy;
      const auto later = LaterAt(
          *settled_, Bytes(start >= kLaterBlock ? start - kLaterBlock : 0, start, piece, piece_at,
                           before_copy),
          Bytes(start, start + kConfirm, piece, piece_at, window_copy), start);
      if (later) {
        settled_->later = later->encoding;
        settled_->later_at = later->at;
        break;
      }
    }
  }
  KeepTail(piece);
}

std::string_view TCyrillicDetector::Bytes(std::uint64_t from, std::uint64_t to,
                                          std::string_view piece, std::uint64_t piece_at,
                                          std::string& copy) const {
  const std::uint64_t tail_at = piece_at - tail_.size();
  from = std::max(from, tail_at);
  to = std::min(to, piece_at + piece.size());
  if (from >= to) return {};
  if (from >= piece_at) return piece.substr(from - piece_at, to - from);
  copy.assign(std::string_view(tail_).substr(from - tail_at, std::min(to, piece_at) - from));
  if (to > piece_at) copy.append(piece.substr(0, to - piece_at));
  return copy;
}

void TCyrillicDetector::KeepTail(std::string_view piece) {
  if (piece.size() >= kTail) {
    tail_.assign(piece.substr(piece.size() - kTail));
    return;
  }
  tail_.append(piece);
  // Trimmed now and then, so that small pieces copy each byte about once.
  if (tail_.size() >= 2 * kTail) tail_.erase(0, tail_.size() - kTail);
}

bool TCyrillicDetector::ProbeMoved(TCyrillicEncoding settled, std::string_view probe) const {
  const std::uint64_t sum =
      cyrillic_probe::Fields(reinterpret_cast<const unsigned char*>(probe.data()), probe.size());
  constexpr std::uint64_t kField = (1U << kFieldBits) - 1;
  const std::uint64_t high = (sum >> (kFieldBits * kCyrillicEncodings)) & kField;
  if (high < kProbeHigh) return false;
  const auto lower = [&](std::size_t e) { return (sum >> (kFieldBits * e)) & kField; };
  const std::uint64_t bar =
      lower(static_cast<std::size_t>(settled)) + std::max<std::uint64_t>(kProbeLead, high / 8);
  for (std::size_t k = 0; k < active_count_; ++k) {
    if (lower(active_[k]) >= bar) return true;
  }
  return false;
}

namespace cyrillic_probe {

std::uint64_t FieldsPlain(const unsigned char* p, std::size_t size) {
  // Eight bytes at a time into four sums, so that the additions do not wait
  // on one another; a word of ASCII adds nothing.
  std::uint64_t sums[4] = {};
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + at, 8);
    if ((word & 0x8080808080808080ULL) == 0) continue;
    for (unsigned k = 0; k < 8; ++k) sums[k % 4] += kLowerFields[(word >> (8 * k)) & 0xFF];
  }
  for (; at < size; ++at) sums[0] += kLowerFields[p[at]];
  return sums[0] + sums[1] + sums[2] + sums[3];
}

TFields VectorFields() {
#if RUSENG_HAVE_CYRILLIC_PROBE_X86
  for (const TKernel& kernel : SupportedKernels()) {
    if (kernel.name == "avx512") {
      return [](const unsigned char* p, std::size_t size) {
        return FieldsAvx512(p, size, kLowerBits.data());
      };
    }
  }
#endif
  return nullptr;
}

std::uint64_t Fields(const unsigned char* p, std::size_t size) {
  static const TFields chosen = [] {
    const TFields vector = VectorFields();
    return vector && ActiveKernel().name == "avx512" ? vector : &FieldsPlain;
  }();
  return chosen(p, size);
}

}  // namespace cyrillic_probe

std::optional<TCyrillicLater> TCyrillicDetector::LaterAt(const TCyrillicGuess& settled,
                                                         std::string_view before,
                                                         std::string_view window,
                                                         std::uint64_t start) const {
  if (!ProbeMoved(settled.encoding, window.substr(0, kProbe))) return std::nullopt;
  // The probe first: most probes that the letters alone move are capitals,
  // which the pairs read back as the settled encoding.
  const auto other_in = [&](std::string_view bytes) -> std::optional<TCyrillicEncoding> {
    TScores scores;
    std::array<unsigned char, 2> previous{' ', ' '};
    Score(bytes, scores, previous, 0);
    return Other(settled, scores);
  };
  const auto other = other_in(window.substr(0, kProbe));
  if (!other || other_in(window) != other) return std::nullopt;
  return TCyrillicLater{*other, Refined(settled.encoding, *other, before, start)};
}

// The start of the first line, in `before` (the bytes up to `start`), after
// the last line there that reads better as the settled encoding than as
// `other`; `start` itself when that line runs up to it.
std::uint64_t TCyrillicDetector::Refined(TCyrillicEncoding settled, TCyrillicEncoding other,
                                         std::string_view before, std::uint64_t start) const {
  const std::uint64_t before_at = start - before.size();
  std::uint64_t boundary = start;
  // Lines from the end back, each scored on its own.
  for (std::size_t end = before.size(); end > 0;) {
    std::size_t line = end - 1;
    while (line > 0 && before[line - 1] != '\n' && before[line - 1] != '\r') --line;
    TScores scores;
    std::array<unsigned char, 2> previous{'\n', '\n'};
    Score(before.substr(line, end - line), scores, previous, 0);
    if (scores.high > 0 && scores.score[static_cast<std::size_t>(settled)] >=
                               scores.score[static_cast<std::size_t>(other)]) {
      break;
    }
    if (line > 0 || before_at == 0) boundary = before_at + line;
    end = line;
  }
  return boundary;
}

std::optional<TCyrillicEncoding> TCyrillicDetector::Other(const TCyrillicGuess& settled,
                                                         const TScores& window) const {
  if (!settled.evidence || window.high == 0) return std::nullopt;
  const TCyrillicGuess guess = Decide(window);
  const auto chosen = static_cast<std::size_t>(settled.encoding);
  const auto other = static_cast<std::size_t>(guess.encoding);
  if (!guess.evidence || other == chosen ||
      window.score[other] - window.score[chosen] < kSettleMargin) {
    return std::nullopt;
  }
  return guess.encoding;
}

std::optional<TCyrillicLater> TCyrillicDetector::Later() const {
  if (!settled_ || !settled_->later) return std::nullopt;
  return TCyrillicLater{*settled_->later, settled_->later_at};
}

std::uint64_t TCyrillicDetector::NextBlock() const {
  return settled_ ? next_block_ * kLaterBlock : offset_;
}

std::uint64_t TCyrillicDetector::LaterFrom() const {
  if (!settled_) return offset_;
  if (settled_->later) return settled_->later_at;
  if (!settled_->evidence) return offset_;
  const std::uint64_t start = next_block_ * kLaterBlock;
  return start >= kLaterBlock ? start - kLaterBlock : 0;
}

TCyrillicGuess TCyrillicDetector::Guess() const {
  if (!settled_) return Decide(scores_);
  TCyrillicGuess guess = *settled_;
  // A window not yet whole counts as it stands.
  const std::uint64_t start = next_block_ * kLaterBlock;
  if (!guess.later && guess.evidence && start < offset_) {
    const std::string_view tail = tail_;
    const std::uint64_t tail_at = offset_ - tail.size();
    const std::uint64_t from = std::max(tail_at, start >= kLaterBlock ? start - kLaterBlock : 0);
    const auto later = LaterAt(guess, tail.substr(from - tail_at, start - from),
                               tail.substr(start - tail_at), start);
    if (later) {
      guess.later = later->encoding;
      guess.later_at = later->at;
    }
  }
  return guess;
}

std::optional<TCyrillicLater> TCyrillicDetector::LaterIn(std::string_view input,
                                                         std::uint64_t from,
                                                         std::uint64_t to) const {
  if (!settled_ || !settled_->evidence) return std::nullopt;
  const std::uint64_t first = std::max(NextBlock(), (from + kLaterBlock - 1) / kLaterBlock * kLaterBlock);
  // The probes a few blocks on are asked for ahead: each is a cache line
  // the census has counted and left, and waiting on each in turn costs more
  // than reading it.
  constexpr std::uint64_t kAhead = 8 * kLaterBlock;
  for (std::uint64_t start = first; start < to && start < input.size(); start += kLaterBlock) {
    if (start + kAhead < input.size()) __builtin_prefetch(input.data() + start + kAhead);
    const std::uint64_t before = start >= kLaterBlock ? start - kLaterBlock : 0;
    if (auto later = LaterAt(*settled_, input.substr(before, start - before),
                             input.substr(start, kConfirm), start)) {
      return later;
    }
  }
  return std::nullopt;
}

}  // namespace ruseng
