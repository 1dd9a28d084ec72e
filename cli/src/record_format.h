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

// The decimal text of a number that goes up by one at a time, as the
// numbers of records do: a step mostly changes its last digit.
class TCountingNumber {
 public:
  explicit TCountingNumber(std::uint64_t value)
      : size_(static_cast<unsigned>(PutNumber(digits_, value) - digits_)) {}

  // The text of the number one more.
  void Next() {
    for (unsigned k = size_; k-- > 0;) {
      if (digits_[k] != '9') {
        ++digits_[k];
        return;
      }
      digits_[k] = '0';
    }
    // 9...9 became 10...0.
    digits_[0] = '1';
    digits_[size_++] = '0';
  }

  // Writes the text at `p` in one copy of its whole buffer and returns the
  // end: room for 24 bytes at `p`.
  char* Put(char* p) const {
    std::memcpy(p, digits_, sizeof digits_);
    return p + size_;
  }

 private:
  char digits_[24] = {};
  unsigned size_;
};

// The decimal text of a number that rises by small steps, as the offsets of
// records do: a step below 10^4 mostly changes only the last four digits,
// written from the value they hold as two pairs of digits.
class TRisingNumber {
 public:
  explicit TRisingNumber(std::uint64_t value) { Set(value); }

  // The text of `value`; any value, though one below the last or far above
  // it is written whole.
  void MoveTo(std::uint64_t value) {
    const std::uint64_t step = value - value_;
    if (value < value_ || step >= 10000 || size_ <= 4) {
      Set(value);
      return;
    }
    value_ = value;
    low_ += static_cast<unsigned>(step);
    if (low_ >= 10000) {
      low_ -= 10000;
      if (!CarryIntoHigh()) {
        Set(value);
        return;
      }
    }
    std::memcpy(digits_ + size_ - 4, kPairs + 2 * (low_ / 100), 2);
    std::memcpy(digits_ + size_ - 2, kPairs + 2 * (low_ % 100), 2);
  }

  // Writes the text at `p` in one copy of its whole buffer and returns the
  // end: room for 24 bytes at `p`.
  char* Put(char* p) const {
    std::memcpy(p, digits_, sizeof digits_);
    return p + size_;
  }

 private:
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

  void Set(std::uint64_t value) {
    value_ = value;
    size_ = static_cast<unsigned>(PutNumber(digits_, value) - digits_);
    low_ = static_cast<unsigned>(value % 10000);
  }
  // One more in the digits before the last four; false when they were all
  // nines, and the number grows a digit.
  bool CarryIntoHigh() {
    for (unsigned k = size_ - 4; k-- > 0;) {
      if (digits_[k] != '9') {
        ++digits_[k];
        return true;
      }
      digits_[k] = '0';
    }
    return false;
  }

  char digits_[24] = {};
  std::uint64_t value_ = 0;
  unsigned size_ = 0;
  unsigned low_ = 0;  // the value of the last four digits
};

// The ratio (shortest form that reads back) and the percentage text of a
// pair of counts, and the JSON members of both, ,"ratio":R,"percent":"P",
// each with room past it for copies of a fixed size. A percentage is at
// most "100%"; a ratio in [0, 1] at most 22 characters
// ("d.dddddddddddddddde-dd"), so the members at most 48.
struct TShareTexts {
  std::uint64_t rus = 0, eng = 0;
  char ratio[24] = {};
  char percent[8] = {};
  char json[48] = {};
  std::uint8_t ratio_size = 0;
  std::uint8_t percent_size = 0;
  std::uint8_t json_size = 0;
  bool known = false;

  // Sets the texts from those of the ratio and the percentage.
  constexpr void Set(std::string_view ratio_text, std::string_view percent_text) {
    ratio_size = static_cast<std::uint8_t>(ratio_text.size());
    percent_size = static_cast<std::uint8_t>(percent_text.size());
    json_size = 0;
    for (std::size_t k = 0; k < ratio_size; ++k) ratio[k] = ratio_text[k];
    for (std::size_t k = 0; k < percent_size; ++k) percent[k] = percent_text[k];
    for (const std::string_view part :
         {std::string_view(",\"ratio\":"), ratio_text, std::string_view(",\"percent\":\""),
          percent_text, std::string_view("\"")}) {
      for (const char c : part) json[json_size++] = c;
    }
    known = true;
  }

  std::string_view Ratio() const { return {ratio, ratio_size}; }
  std::string_view Percent() const { return {percent, percent_size}; }
};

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
  char* PutCounts(const TRecord& record, TRisingNumber* offset, char* p) const;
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
