#include "ruseng/lines.h"

#include <algorithm>
#include <cstring>

namespace ruseng {
namespace {

TCounts Difference(const TCounts& later, const TCounts& earlier) {
  return {.eng = later.eng - earlier.eng,
          .rus = later.rus - earlier.rus,
          .znak = later.znak - earlier.znak,
          .mathz = later.mathz - earlier.mathz,
          .probel = later.probel - earlier.probel};
}

// The bytes that end records in one piece of input, found in order. Each
// byte is looked at once however many lines there are: where LF and CR next
// stand is remembered.
class TEndFinder {
 public:
  TEndFinder(std::string_view bytes, TRecordEnd end) : bytes_(bytes), end_(end) {}

  // The first byte at or after `from` that ends a record, or the size.
  std::size_t Next(std::size_t from) {
    if (end_ == TRecordEnd::Nul) return Find(from, '\0');
    if (!known_ || next_lf_ < from) next_lf_ = Find(from, '\n');
    if (!known_ || next_cr_ < from) next_cr_ = Find(from, '\r');
    known_ = true;
    return std::min(next_lf_, next_cr_);
  }

 private:
  std::size_t Find(std::size_t from, char byte) const {
    const void* found = std::memchr(bytes_.data() + from, byte, bytes_.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data())
                 : bytes_.size();
  }

  std::string_view bytes_;
  TRecordEnd end_;
  bool known_ = false;
  std::size_t next_lf_ = 0, next_cr_ = 0;
};

}  // namespace

bool CanPartRecords(const TEncoding& encoding) {
  if (encoding.kind != TEncodingKind::Iconv) return true;
  if (!encoding.single_byte) return false;
  const auto& table = *encoding.single_byte;
  for (unsigned b = 0; b < 256; ++b) {
    const bool is_end_byte = b == '\n' || b == '\r' || b == 0;
    const bool is_end_character = table[b] == U'\n' || table[b] == U'\r' || table[b] == 0;
    if (is_end_byte != is_end_character || (is_end_byte && table[b] != b)) return false;
  }
  return true;
}

std::size_t RecordStartAtOrAfter(std::string_view bytes, TRecordEnd end, std::size_t at) {
  const std::size_t n = bytes.size();
  if (at == 0 || at >= n) return std::min(at, n);
  const char* p = bytes.data();
  const std::size_t k = TEndFinder(bytes, end).Next(at - 1);
  if (k == n) return n;
  if (end == TRecordEnd::Line && p[k] == '\r' && k + 1 < n && p[k + 1] == '\n') return k + 2;
  return k + 1;
}

std::uint64_t CountRecords(std::string_view bytes, TRecordEnd end, bool at_input_end) {
  if (bytes.empty()) return 0;
  const char last = bytes.back();
  if (end == TRecordEnd::Nul) {
    return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\0')) +
           (at_input_end && last != '\0');
  }
  const auto lf = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  const auto cr = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\r'));
  std::uint64_t cr_lf = 0;
  if (cr > 0) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) cr_lf += bytes[i] == '\r' && bytes[i + 1] == '\n';
  }
  return lf + cr - cr_lf + (at_input_end && last != '\n' && last != '\r');
}

std::unique_ptr<TRecordCensus> TRecordCensus::Make(const TEncoding& encoding,
                                                   const TSettings& settings,
                                                   THandler on_record) {
  if (!CanPartRecords(encoding)) return nullptr;
  auto census = MakeInputCensus(encoding, {.start_offset = settings.start_offset});
  if (!census) return nullptr;
  return std::unique_ptr<TRecordCensus>(
      new TRecordCensus(std::move(census), settings, std::move(on_record)));
}

TRecordCensus::TRecordCensus(std::unique_ptr<TInputCensus> census, const TSettings& settings,
                             THandler on_record)
    : census_(std::move(census)),
      end_(settings.end),
      on_record_(std::move(on_record)),
      offset_(settings.start_offset) {
  record_.number = settings.first_number;
  record_.offset = settings.start_offset;
}

void TRecordCensus::EndContent(std::size_t at) {
  // Nothing composes with, or completes a sequence across, the end that
  // follows, so the census settles the record's bytes here and goes on.
  census_->Finish();
  record_.size = offset_ + at - record_.offset;
  record_.counts = Difference(census_->Counts(), before_);
}

void TRecordCensus::Emit(unsigned end_size) {
  record_.end_size = end_size;
  on_record_(record_);
  // A NUL is held like any character that may meet a combining mark, but
  // none composes with it: it is settled here, with the record it ends.
  census_->Finish();
  const std::uint64_t next = record_.offset + record_.size + end_size;
  record_ = TRecord{.number = record_.number + 1, .offset = next, .counts = {}};
  before_ = census_->Counts();
}

void TRecordCensus::Add(std::string_view bytes) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  if (cr_pending_ && n > 0) {
    cr_pending_ = false;
    if (p[0] == '\n') {
      census_->Add(bytes.substr(0, 1));
      i = 1;
      Emit(2);
    } else {
      Emit(1);
    }
  }
  TEndFinder finder(bytes, end_);
  while (i < n) {
    const std::size_t at = finder.Next(i);
    if (at == n) {
      census_->Add(bytes.substr(i));
      break;
    }
    if (at > i) census_->Add(bytes.substr(i, at - i));
    EndContent(at);
    if (p[at] != '\r') {
      census_->Add(bytes.substr(at, 1));
      i = at + 1;
      Emit(1);
    } else if (at + 1 == n) {
      // CR LF or a lone CR: the next piece tells.
      census_->Add(bytes.substr(at, 1));
      i = n;
      cr_pending_ = true;
    } else {
      const unsigned end_size = p[at + 1] == '\n' ? 2 : 1;
      census_->Add(bytes.substr(at, end_size));
      i = at + end_size;
      Emit(end_size);
    }
  }
  offset_ += n;
}

void TRecordCensus::Finish() {
  if (cr_pending_) {
    cr_pending_ = false;
    Emit(1);
  } else if (offset_ > record_.offset) {
    EndContent(0);
    Emit(0);
  }
  census_->Finish();
}

}  // namespace ruseng
