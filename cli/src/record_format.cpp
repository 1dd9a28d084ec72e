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
char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// The ratio and percentage texts, each in one copy of a fixed size, which
// may run up to 32 and 16 bytes past `p`.
char* PutRatio(char* p, const TShareTexts& texts) {
  std::memcpy(p, texts.ratio, sizeof texts.ratio);
  return p + texts.ratio_size;
}

char* PutPercent(char* p, const TShareTexts& texts) {
  if (texts.percent_size != texts.percent.size()) {
    std::memcpy(p, texts.percent.data(), texts.percent.size());
    return p + texts.percent.size();
  }
  std::memcpy(p, texts.percent_chars, sizeof texts.percent_chars);
  return p + texts.percent_size;
}

}  // namespace

char* PutNumber(char* p, std::uint64_t value) {
  // Most counts of a line are below 100: written with no branch on their
  // length, as the pair of digits (a one-digit value from its second
  // digit, the byte after it written over by what follows).
  if (value < 100) {
    std::memcpy(p, kDigitPairs.data() + 2 * value + (value < 10), 2);
    return p + 1 + (value >= 10);
  }
  // The number of digits from the bit length (times log10 2 as 1233 / 4096),
  // one less when below the power of ten it reaches.
  static constexpr auto kPowers = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (auto& entry : powers) {
      entry = power;
      power *= 10;
    }
    return powers;
  }();
  const unsigned estimate = static_cast<unsigned>(64 - __builtin_clzll(value | 1)) * 1233 >> 12;
  const unsigned digits = estimate + (value >= kPowers[estimate]) + (value == 0);
  char* const end = p + digits;
  char* q = end;
  while (value >= 100) {
    q -= 2;
    std::memcpy(q, kDigitPairs.data() + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(q - 2, kDigitPairs.data() + 2 * value, 2);
  } else {
    q[-1] = static_cast<char>('0' + value);
  }
  return end;
}

void AppendNumber(std::uint64_t value, std::string& out) {
  char digits[20];
  out.append(digits, PutNumber(digits, value));
}

const TShareTexts& ShareTextsOf(std::uint64_t rus, std::uint64_t eng) {
  constexpr std::size_t kSlots = 4096;
  thread_local std::vector<TShareTexts> slots(kSlots);
  TShareTexts& slot = slots[(rus * 0x9E3779B97F4A7C15u + eng) % kSlots];
  if (!slot.known || slot.rus != rus || slot.eng != eng) {
    const double ratio = CyrillicRatio(rus, eng);
    const auto [end, ec] = std::to_chars(slot.ratio, slot.ratio + sizeof slot.ratio, ratio);
    slot.ratio_size = static_cast<std::uint8_t>(end - slot.ratio);
    slot.percent = PercentTextOf(ratio);
    slot.percent_size =
        static_cast<std::uint8_t>(std::min(slot.percent.size(), sizeof slot.percent_chars));
    std::memcpy(slot.percent_chars, slot.percent.data(), slot.percent_size);
    slot.rus = rus;
    slot.eng = eng;
    slot.known = true;
  }
  return slot;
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
}

char* PutJsonCounts(char* p, const TCounts& c, bool share) {
  // Six numbers of at most 20 digits, the ratio, the percentage and the
  // members' names.
  static_assert(kJsonCountsSize >= 6 * 20 + 48 + 32 + 8 + 16 + 8);
  p = PutNumber(Put(p, ",\"eng\":"), c.eng);
  p = PutNumber(Put(p, ",\"rus\":"), c.rus);
  p = PutNumber(Put(p, ",\"znak\":"), c.znak);
  p = PutNumber(Put(p, ",\"mathz\":"), c.mathz);
  p = PutNumber(Put(p, ",\"probel\":"), c.probel);
  p = PutNumber(Put(p, ",\"length\":"), c.Length());
  if (!share) return p;
  const TShareTexts& texts = ShareTextsOf(c.rus, c.eng);
  p = PutRatio(Put(p, ",\"ratio\":"), texts);
  p = PutPercent(Put(p, ",\"percent\":\""), texts);
  *p++ = '"';
  return p;
}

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
    std::memcpy(p, share.ratio, share.ratio_size);
    p += share.ratio_size;
    out.append(buffer, p);
    out += table_;
    out += share.percent;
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
    out += share.percent;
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
  out.append(share.ratio, share.ratio_size);
  out += "}}}\n";
}

// An input may have millions of lines, so each record is written straight
// into the caller's buffer: the head and the texts in copies of a fixed size
// (that may run past what they hold, into room the buffer keeps) and each
// number two digits a step.
char* TRecordWriter::PutHead(char* p) const {
  if (head_.size() <= kHeadBlock) {
    for (std::size_t k = 0; k < head_.size(); k += 32) {
      std::memcpy(p + k, head_block_.data() + k, 32);
    }
  } else {
    std::memcpy(p, head_.data(), head_.size());
  }
  return p + head_.size();
}

char* TRecordWriter::PutRecord(const TRecord& record, char* p) const {
  return PutCounts(record, PutNumber(PutHead(p), record.number));
}

char* TRecordWriter::PutRecord(const TRecord& record, const TCountingNumber& number,
                               char* p) const {
  return PutCounts(record, number.Put(PutHead(p)));
}

char* TRecordWriter::PutCounts(const TRecord& record, char* p) const {
  const TCounts& c = record.counts;
  if (!json_) {
    const TShareTexts& share = ShareTextsOf(c.rus, c.eng);
    const char separator = table_ ? table_ : '\t';
    for (const std::uint64_t value : {c.eng, c.rus, c.znak, c.mathz, c.probel, c.Length()}) {
      *p++ = separator;
      p = PutNumber(p, value);
    }
    if (table_) {
      *p++ = separator;
      p = PutRatio(p, share);
    }
    *p++ = separator;
    p = PutPercent(p, share);
    *p++ = '\n';
  } else {
    p = PutJsonCounts(PutNumber(Put(p, ",\"offset\":"), record.offset), c);
    p = Put(p, "}\n");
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
