// The texts of the record modes: numbers two digits a step, the ratio and
// percentage of a pair of counts, the JSON counts members, and the records
// of one input (TRecordWriter).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "ruseng/census.h"
#include "ruseng/json_lines.h"
#include "ruseng/record_census.h"

namespace ruseng::cli {

// Writes `value` in decimal at `p` (room for 20 digits) and returns the end.
char* PutNumber(char* p, std::uint64_t value);
void AppendNumber(std::uint64_t value, std::string& out);

// The decimal text of a number that rises by small steps, as the numbers of
// records do (by one) and their offsets (by their sizes). It is kept as the
// text of all but its last four digits and the value of those four, so that
// a step mostly changes only that value, and it is written in two stores
// from registers: a text changed byte by byte in memory and then copied out
// whole stalls each copy until those bytes have reached the cache.
class TCountingNumber {
 public:
  explicit TCountingNumber(std::uint64_t value) { Set(value); }

  // The text of the number one more.
  void Next() { MoveTo(value_ + 1); }

  // The text of `value`: any value, though one below the last or 10^4 or
  // more above it is set anew.
  void MoveTo(std::uint64_t value) {
    const std::uint64_t step = value - value_;
    if (value < value_ || step >= 10000 || !split_) {
      Set(value);
      return;
    }
    value_ = value;
    low_ += static_cast<unsigned>(step);
    // Past the last four digits, the digits before them change (or the
    // number leaves the range kept in two parts).
    if (low_ >= 10000) Set(value);
  }

  // Writes the text at `p` and returns the end: room for 24 bytes at `p`.
  char* Put(char* p) const {
    if (!split_) return PutNumber(p, value_);
    std::memcpy(p, &high_, sizeof high_);
    std::uint16_t hundreds, units;
    std::memcpy(&hundreds, kPairs + 2 * (low_ / 100), 2);
    std::memcpy(&units, kPairs + 2 * (low_ % 100), 2);
    const std::uint32_t low = hundreds | static_cast<std::uint32_t>(units) << 16;
    std::memcpy(p + high_size_, &low, sizeof low);
    return p + high_size_ + 4;
  }

 private:
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

  void Set(std::uint64_t value);

  std::uint64_t value_ = 0;
  std::uint64_t high_ = 0;  // the text of the digits before the last four
  unsigned high_size_ = 0;
  unsigned low_ = 0;  // the value of the last four digits
  // Whether the number is kept in two parts: from 10^4 to below 10^12; else
  // it is written whole.
  bool split_ = false;
};

// The JSON members of the ratio (shortest form that reads back) and the
// percentage of a pair of counts, ,"ratio":R,"percent":"P", in which the
// ratio and the percentage are read too, each with room past it for copies
// of a fixed size (24 and 8 bytes). A percentage is at most "100%"; a ratio
// in [0, 1] at most 22 characters ("d.dddddddddddddddde-dd"), so the members
// at most 48. One line of the cache: the pair kept with its texts, where
// they are kept, in 32 bits each.
struct alignas(64) TShareTexts {
  static constexpr std::size_t kRatioAt = 9;  // after ,"ratio":
  std::uint32_t rus = 0, eng = 0;
  char json[52] = {};
  std::uint8_t ratio_size = 0;
  std::uint8_t percent_size = 0;
  std::uint8_t json_size = 0;

  // Sets the texts from those of the ratio and the percentage.
  constexpr void Set(std::string_view ratio_text, std::string_view percent_text) {
    ratio_size = static_cast<std::uint8_t>(ratio_text.size());
    percent_size = static_cast<std::uint8_t>(percent_text.size());
    json_size = 0;
    for (const std::string_view part :
         {std::string_view(",\"ratio\":"), ratio_text, std::string_view(",\"percent\":\""),
          percent_text, std::string_view("\"")}) {
      for (const char c : part) json[json_size++] = c;
    }
  }

  const char* RatioStart() const { return json + kRatioAt; }
  const char* PercentStart() const { return json + kRatioAt + ratio_size + 12; }
  std::string_view Ratio() const { return {RatioStart(), ratio_size}; }
  std::string_view Percent() const { return {PercentStart(), percent_size}; }
};
static_assert(sizeof(TShareTexts) == 64);

// The texts of (rus, eng). A line with the letters of one alphabet only,
// the most common by far, has those of 0 or 1 (as CyrillicRatio gives
// them) with no look-up; other lines repeat the same few pairs over and
// over, so their last texts are kept per thread, each in the slot its pair
// hashes to, valid until the next call on the same thread.
const TShareTexts& MixedShareTextsOf(std::uint64_t rus, std::uint64_t eng);  // neither 0

namespace share_texts {
constexpr TShareTexts Fixed(std::string_view ratio, std::string_view percent) {
  TShareTexts texts;
  texts.Set(ratio, percent);
  return texts;
}
inline constexpr TShareTexts kNoCyrillic = Fixed("0", "0%");
inline constexpr TShareTexts kAllCyrillic = Fixed("1", "100%");
}  // namespace share_texts

inline const TShareTexts& ShareTextsOf(std::uint64_t rus, std::uint64_t eng) {
  if (rus == 0) return share_texts::kNoCyrillic;
  if (eng == 0) return share_texts::kAllCyrillic;
  return MixedShareTextsOf(rus, eng);
}

// The counts of every JSON record (of a file, a total, a line, a document,
// an attribute), written at `p`: ,"eng":N,"rus":N,"znak":N,"mathz":N,
// "probel":N,"length":N, then with `share` ,"ratio":R,"percent":"P" (R the
// shortest decimal that reads back as the same double). Returns the end;
// it writes at most kJsonCountsSize bytes.
char* PutJsonCounts(char* p, const TCounts& counts, bool share = true);
inline constexpr std::size_t kJsonCountsSize = 256;

// Writes the records of one input: as a line of text, "NAME:LINE", then the
// five counts, the length and the percentage, parted by tabs; as a JSON
// record "line" with file, line, offset and the counts; or as a row of a
// table parted by `table` (LineTableHeader's columns; for documents,
// DocumentTableHeader's).
//
// Documents: "NAME:LINE", the id as written (null when there is none), the
// counts and the percentage, parted by tabs; or a JSON record "document"
// with file, line, id, the counts, ratio, percent and replaced. A line that
// is no document is an "error" record with file, line and message. As
// attributes, {"id":ID,"attributes":{"NAME":{counts, replaced, ratio}}},
// with null for the attribute of a line that is no document.
class TRecordWriter {
 public:
  TRecordWriter(std::string_view name, bool json, std::string_view attributes = {}, char table = 0);
  void Append(const TRecord& record, std::string& out) const;
  // Writes the record at `p` and returns the end: at most MaxRecordSize()
  // bytes, though it may write up to that many past `p` in copies of a
  // fixed size.
  char* PutRecord(const TRecord& record, char* p) const;
  // Writes the records of a batch, numbered one after another, that
  // `passes` marks (all when it is empty) at `p`, one after another, and
  // returns the end: at most MaxRecordSize() bytes each.
  char* PutRecords(std::span<const TRecord> records, std::span<const std::uint8_t> passes,
                   char* p) const;
  std::size_t MaxRecordSize() const { return std::max(head_.size(), kHeadBlock) + kRecordRoom; }
  void AppendDocument(const TDocument& document, std::string& out) const;
  void AppendBadLine(std::uint64_t number, std::string_view message, std::string& out) const;
  void AppendAttributes(const TDocument& document, std::string& out) const;

 private:
  // What every record of the input starts with; also in a block of whole
  // 32-byte copies when it fits.
  static constexpr std::size_t kHeadBlock = 256;
  // What follows the head: eight numbers of at most 20 digits, the ratio,
  // the percentage and the members' names, and room past them.
  static constexpr std::size_t kRecordRoom = kJsonCountsSize + 64;
  char* PutHead(char* p) const;
  // What follows the record's number; its offset from `offset` when given.
  char* PutCounts(const TRecord& record, TCountingNumber* offset, char* p) const;
  // A count below 100 after the separator of the writer's text, in one copy
  // of 4 bytes, the last its length.
  std::array<std::array<char, 4>, 100> separated_{};
  std::string head_;
  std::array<char, kHeadBlock + 32> head_block_{};
  std::string document_head_, error_head_;
  std::string attributes_;  // what follows the id in an attribute line
  bool json_;
  char table_;
};

}  // namespace ruseng::cli
