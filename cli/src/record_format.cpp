#include "record_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "output.h"

namespace ruseng::cli {

namespace {

// The digits of 00 to 99, two by two.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (unsigned k = 0; k < 100; ++k) {
    pairs[2 * k] = static_cast<char>('0' + k / 10);
    pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

// Writes a text known at compile time at `p` and returns the end.
template <std::size_t N>
[[gnu::always_inline]] inline char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// The ratio and percentage texts, each in one copy of a fixed size, which
// may run up to 24 and 8 bytes past `p`.
[[gnu::always_inline]] inline char* PutRatio(char* p, const TShareTexts& texts) {
  std::memcpy(p, texts.RatioStart(), 24);
  return p + texts.ratio_size;
}

[[gnu::always_inline]] inline char* PutPercent(char* p, const TShareTexts& texts) {
  std::memcpy(p, texts.PercentStart(), 8);
  return p + texts.percent_size;
}

// 10^k for k in [0, 20).
constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The number of decimal digits of `value`: from its bit length the smaller
// count that bit length allows (times log10 2 as 1233 / 4096), one more when
// it reaches the next power of ten.
[[gnu::always_inline]] inline unsigned DigitsOf(std::uint64_t value) {
  const unsigned estimate = static_cast<unsigned>(64 - __builtin_clzll(value | 1)) * 1233 >> 12;
  return estimate + (value >= kPowersOfTen[estimate]) + (value == 0);
}

// The eight decimal digits of `value` < 10^8, leading zeros included, the
// first in the lowest byte: the two halves of four digits side by side in
// 32-bit lanes, parted into pairs in 16-bit lanes, then into digits in bytes,
// each quotient by a multiplication that is exact in its range (x / 100 as
// x * 10486 >> 20 for x < 10^4, x / 10 as x * 103 >> 10 for x < 100).
[[gnu::always_inline]] inline std::uint64_t EightDigits(std::uint64_t value) {
  const std::uint64_t fours = value / 10000 | (value % 10000) << 32;
  const std::uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t pairs = hundreds | (fours - 100 * hundreds) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;
  const std::uint64_t digits = tens | (pairs - 10 * tens) << 8;
  return digits + 0x3030303030303030u;
}

// `value` < 10^8 without its leading zeros, in one copy of 8 bytes.
[[gnu::always_inline]] inline char* PutBelow100Million(char* p, std::uint64_t value) {
  const unsigned digits = DigitsOf(value);
  const std::uint64_t text = EightDigits(value) >> (8 * (8 - digits));
  std::memcpy(p, &text, 8);
  return p + digits;
}

// All eight digits of `value` < 10^8.
[[gnu::always_inline]] inline char* PutEightDigits(char* p, std::uint64_t value) {
  const std::uint64_t text = EightDigits(value);
  std::memcpy(p, &text, 8);
  return p + 8;
}

// PutNumber, inlined into the record writers.
[[gnu::always_inline]] inline char* PutDecimal(char* p, std::uint64_t value) {
  // Most counts of a line are below 100: written with no branch on their
  // length, as the pair of digits (a one-digit value from its second
  // digit, the byte after it written over by what follows).
  if (value < 100) {
    std::memcpy(p, kDigitPairs.data() + 2 * value + (value < 10), 2);
    return p + 1 + (value >= 10);
  }
  constexpr std::uint64_t k8 = 100'000'000;
  if (value < k8) return PutBelow100Million(p, value);
  if (value < k8 * k8) {
    // An offset into a file of up to 10 GB has one or two digits before
    // the last eight.
    const std::uint64_t high = value / k8;
    if (high < 100) {
      std::memcpy(p, kDigitPairs.data() + 2 * high + (high < 10), 2);
      return PutEightDigits(p + 1 + (high >= 10), value % k8);
    }
    return PutEightDigits(PutBelow100Million(p, high), value % k8);
  }
  const std::uint64_t low = value % (k8 * k8);
  return PutEightDigits(PutEightDigits(PutBelow100Million(p, value / (k8 * k8)), low / k8),
                        low % k8);
}

}  // namespace

char* PutNumber(char* p, std::uint64_t value) { return PutDecimal(p, value); }

void TCountingNumber::Set(std::uint64_t value) {
  value_ = value;
  split_ = value >= 10000 && value < 1'000'000'000'000;
  if (!split_) return;
  low_ = static_cast<unsigned>(value % 10000);
  const std::uint64_t high = value / 10000;
  high_size_ = DigitsOf(high);
  high_ = EightDigits(high) >> (8 * (8 - high_size_));
}

void AppendNumber(std::uint64_t value, std::string& out) {
  char digits[20];
  out.append(digits, PutNumber(digits, value));
}

namespace {

void SetShareTexts(std::uint64_t rus, std::uint64_t eng, TShareTexts& texts) {
  const double ratio = CyrillicRatio(rus, eng);
  char ratio_text[32];
  const auto [end, ec] = std::to_chars(ratio_text, ratio_text + sizeof ratio_text, ratio);
  texts.Set(std::string_view(ratio_text, static_cast<std::size_t>(end - ratio_text)),
            PercentTextOf(ratio));
}

}  // namespace

const TShareTexts& MixedShareTextsOf(std::uint64_t rus, std::uint64_t eng) {
  // Two slots for the pairs that hash alike, the one last filled first: two
  // pairs that come often and hash alike do not push each other out. An
  // empty slot holds rus 0, which no pair asked for has.
  constexpr unsigned kSetBits = 11;
  thread_local std::vector<std::array<TShareTexts, 2>> sets(std::size_t{1} << kSetBits);
  if ((rus | eng) > UINT32_MAX) {
    thread_local TShareTexts large;
    SetShareTexts(rus, eng, large);
    return large;
  }
  const std::uint64_t hash = (rus * 0x9E3779B97F4A7C15u ^ eng) * 0xC2B2AE3D27D4EB4Fu;
  std::array<TShareTexts, 2>& set = sets[hash >> (64 - kSetBits)];
  if (set[0].rus == rus && set[0].eng == eng) return set[0];
  if (set[1].rus == rus && set[1].eng == eng) return set[1];
  set[1] = set[0];
  SetShareTexts(rus, eng, set[0]);
  set[0].rus = static_cast<std::uint32_t>(rus);
  set[0].eng = static_cast<std::uint32_t>(eng);
  return set[0];
}

TRecordWriter::TRecordWriter(std::string_view name, bool json, std::string_view attributes,
                             char table)
    : head_(json    ? TJsonRecordLine("line").FileName("file", name).Head() + ",\"line\":"
            : table ? TableField(name, table) + table
                    : QuotedName(name) + ":"),
      document_head_(json ? TJsonRecordLine("document").FileName("file", name).Head() + ",\"line\":"
                          : head_),
      error_head_(TJsonRecordLine("error").FileName("file", name).Head() + ",\"line\":"),
      attributes_(",\"attributes\":{" + JsonString(attributes) + ":"),
      json_(json),
      table_(table) {
  if (head_.size() <= kHeadBlock) std::memcpy(head_block_.data(), head_.data(), head_.size());
  const char separator = table_ ? table_ : '\t';
  for (unsigned value = 0; value < 100; ++value) {
    auto& text = separated_[value];
    text[0] = separator;
    text[3] = static_cast<char>(PutDecimal(text.data() + 1, value) - text.data());
  }
}

namespace {

// The JSON counts' members, in their order.
constexpr std::array<std::string_view, 6> kCountNames = {
    ",\"eng\":", ",\"rus\":", ",\"znak\":", ",\"mathz\":", ",\"probel\":", ",\"length\":"};

// Each member with each value below 100 (",\"eng\":42"), in 16 bytes, the
// last its length: a member in one copy of a fixed size.
using TMemberTexts = std::array<std::array<char, 16>, 100>;
constexpr auto kCountMembers = [] {
  std::array<TMemberTexts, kCountNames.size()> members{};
  for (std::size_t m = 0; m < kCountNames.size(); ++m) {
    for (unsigned value = 0; value < 100; ++value) {
      auto& text = members[m][value];
      std::size_t size = 0;
      for (const char c : kCountNames[m]) text[size++] = c;
      if (value >= 10) text[size++] = static_cast<char>('0' + value / 10);
      text[size++] = static_cast<char>('0' + value % 10);
      text[15] = static_cast<char>(size);
    }
  }
  return members;
}();
static_assert(kCountMembers[4][99][15] == 12 && kCountMembers[0][7][7] == '7');

// The member `m` of `value` at `p`, which may write up to 16 bytes past it.
template <std::size_t m>
[[gnu::always_inline]] inline char* PutCountMember(char* p, std::uint64_t value) {
  if (value < 100) [[likely]] {
    const auto& text = kCountMembers[m][value];
    std::memcpy(p, text.data(), 16);
    return p + text[15];
  }
  std::memcpy(p, kCountNames[m].data(), kCountNames[m].size());
  return PutDecimal(p + kCountNames[m].size(), value);
}

// PutJsonCounts, inlined into the record writer.
[[gnu::always_inline]] inline char* PutJsonCountsOf(char* p, const TCounts& c, bool share) {
  // Six numbers of at most 20 digits after names of at most 10 bytes, and
  // the members of the ratio and the percentage, copied in 52 bytes.
  static_assert(kJsonCountsSize >= 6 * (10 + 20) + sizeof TShareTexts::json);
  p = PutCountMember<0>(p, c.eng);
  p = PutCountMember<1>(p, c.rus);
  p = PutCountMember<2>(p, c.znak);
  p = PutCountMember<3>(p, c.mathz);
  p = PutCountMember<4>(p, c.probel);
  p = PutCountMember<5>(p, c.Length());
  if (!share) return p;
  const TShareTexts& texts = ShareTextsOf(c.rus, c.eng);
  std::memcpy(p, texts.json, sizeof texts.json);
  return p + texts.json_size;
}

}  // namespace

char* PutJsonCounts(char* p, const TCounts& c, bool share) { return PutJsonCountsOf(p, c, share); }

namespace {

std::string_view IdOf(const TDocument& document) {
  return document.id.empty() ? std::string_view("null") : document.id;
}

}  // namespace

void TRecordWriter::AppendDocument(const TDocument& document, std::string& out) const {
  const TCounts& c = document.line.counts;
  const TShareTexts& share = ShareTextsOf(c.rus, c.eng);
  out += document_head_;
  AppendNumber(document.line.number, out);
  if (table_) {
    out += table_;
    out += TableField(IdOf(document), table_);
    char buffer[kJsonCountsSize + 40];
    char* p = buffer;
    for (const std::uint64_t value : {c.eng, c.rus, c.znak, c.mathz, c.probel, c.Length()}) {
      *p++ = table_;
      p = PutNumber(p, value);
    }
    *p++ = table_;
    p = PutRatio(p, share);
    out.append(buffer, p);
    out += table_;
    out += share.Percent();
    out += table_;
    AppendNumber(document.replaced, out);
    out += '\n';
    return;
  }
  if (!json_) {
    out += '\t';
    out += IdOf(document);
    for (const std::uint64_t value : {c.eng, c.rus, c.znak, c.mathz, c.probel, c.Length()}) {
      out += '\t';
      AppendNumber(value, out);
    }
    out += '\t';
    out += share.Percent();
    out += '\n';
    return;
  }
  out += ",\"id\":";
  out += IdOf(document);
  char buffer[kJsonCountsSize + 40];
  char* p = PutNumber(Put(PutJsonCounts(buffer, c), ",\"replaced\":"), document.replaced);
  p = Put(p, "}\n");
  out.append(buffer, p);
}

void TRecordWriter::AppendBadLine(std::uint64_t number, std::string_view message,
                                  std::string& out) const {
  out += error_head_;
  AppendNumber(number, out);
  out += ",\"message\":";
  out += JsonString(message);
  out += "}\n";
}

void TRecordWriter::AppendAttributes(const TDocument& document, std::string& out) const {
  out += "{\"id\":";
  out += IdOf(document);
  out += attributes_;
  if (!document.error.empty()) {
    out += "null}}\n";
    return;
  }
  const TCounts& c = document.line.counts;
  const TShareTexts& share = ShareTextsOf(c.rus, c.eng);
  char buffer[kJsonCountsSize + 40];
  char* p = PutNumber(Put(PutJsonCounts(buffer, c, false), ",\"replaced\":"), document.replaced);
  buffer[0] = '{';
  out.append(buffer, p);
  out += ",\"ratio\":";
  out += share.Ratio();
  out += "}}}\n";
}

// An input may have millions of lines, so each record is written straight
// into the caller's buffer: the head and the texts in copies of a fixed size
// (that may run past what they hold, into room the buffer keeps) and each
// number two digits a step.
[[gnu::always_inline]] inline char* TRecordWriter::PutHead(char* p) const {
  // Most heads (a name of up to about 80 bytes) in one or two copies.
  if (head_.size() <= 64) {
    std::memcpy(p, head_block_.data(), 64);
  } else if (head_.size() <= 128) {
    std::memcpy(p, head_block_.data(), 128);
  } else if (head_.size() <= kHeadBlock) {
    for (std::size_t k = 0; k < head_.size(); k += 32) {
      std::memcpy(p + k, head_block_.data() + k, 32);
    }
  } else {
    std::memcpy(p, head_.data(), head_.size());
  }
  return p + head_.size();
}

char* TRecordWriter::PutRecord(const TRecord& record, char* p) const {
  return PutCounts(record, nullptr, PutDecimal(PutHead(p), record.number));
}

[[gnu::always_inline]] inline char* TRecordWriter::PutCounts(const TRecord& record,
                                                            TCountingNumber* offset,
                                                            char* p) const {
  const TCounts& c = record.counts;
  if (!json_) {
    const TShareTexts& share = ShareTextsOf(c.rus, c.eng);
    const char separator = table_ ? table_ : '\t';
    for (const std::uint64_t value : {c.eng, c.rus, c.znak, c.mathz, c.probel, c.Length()}) {
      if (value < 100) [[likely]] {
        std::memcpy(p, separated_[value].data(), 4);
        p += separated_[value][3];
      } else {
        *p++ = separator;
        p = PutDecimal(p, value);
      }
    }
    if (table_) {
      *p++ = separator;
      p = PutRatio(p, share);
    }
    *p++ = separator;
    p = PutPercent(p, share);
    *p++ = '\n';
  } else {
    p = Put(p, ",\"offset\":");
    if (offset) {
      offset->MoveTo(record.offset);
      p = offset->Put(p);
    } else {
      p = PutDecimal(p, record.offset);
    }
    p = PutJsonCountsOf(p, c, true);
    p = Put(p, "}\n");
  }
  return p;
}

char* TRecordWriter::PutRecords(std::span<const TRecord> records,
                                std::span<const std::uint8_t> passes, char* p) const {
  if (records.empty()) return p;
  // The numbers rise by one, the offsets by the records' sizes.
  TCountingNumber number(records.front().number);
  TCountingNumber offset(records.front().offset);
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (passes.empty() || passes[k]) p = PutCounts(records[k], &offset, number.Put(PutHead(p)));
    number.Next();
  }
  return p;
}

void TRecordWriter::Append(const TRecord& record, std::string& out) const {
  if (head_.size() > kHeadBlock) {
    std::string buffer(MaxRecordSize(), '\0');
    out.append(buffer.data(), PutRecord(record, buffer.data()));
    return;
  }
  char buffer[kHeadBlock + kRecordRoom];
  out.append(buffer, PutRecord(record, buffer));
}

}  // namespace ruseng::cli
