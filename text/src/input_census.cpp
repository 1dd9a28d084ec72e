/*
 * Counts the text of an input behind one interface, whatever its encoding. MakeInputCensus picks
 * the implementation. As-is, Windows-1251, UTF-8 and table-driven bytes go straight to a census of
 * their own, while the rest is first turned into UTF-8 and then counted as such. Pieces go to Add
 * in input order, and Finish comes before the final Result, since a sequence cut off at the end of
 * a piece can still be waiting. CanCut, IsCut and LastCutInAll find where an input may be split,
 * and TInputCounts::Append joins the counts of consecutive parts.
 */
#include "ruseng/input_census.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "ruseng/iconv_decoder.h"
#include "ruseng/nfc_inert.h"
#include "ruseng/single_byte_census.h"
#include "ruseng/utf8.h"
#include "ruseng/utf8_census.h"
#include "ruseng/windows1251_census.h"

namespace ruseng {
namespace {

class TUtf8InputCensus final : public TInputCensus {
 public:
  // Only a census that starts at offset 0 drops a byte order mark. In a part that starts later,
  // the same bytes are text and must be counted.
  explicit TUtf8InputCensus(const TInputCensusSettings& settings)
      : census_(TUtf8Census::TSettings{.start_offset = settings.start_offset,
                                       .drop_byte_order_mark = settings.start_offset == 0,
                                       .text = settings.text}) {}
  void Add(std::string_view bytes) override { census_.Add(bytes); }
  void Finish() override { census_.Finish(); }
  const TCounts& Counts() const override { return census_.Counts(); }
  std::uint64_t IllFormed() const override { return census_.IllFormed(); }
  TInputCounts Result() const override {
    return {census_.Counts(), census_.Replaced(), census_.IllFormedLog()};
  }

 private:
  TUtf8Census census_;
};

class TWindows1251InputCensus final : public TInputCensus {
 public:
  TWindows1251InputCensus(bool as_is, const TInputCensusSettings& settings)
      : census_(TWindows1251Census::TSettings{
            .as_is = as_is, .start_offset = settings.start_offset, .text = settings.text}) {}
  void Add(std::string_view bytes) override { census_.Add(bytes); }
  void Finish() override { census_.Finish(); }
  const TCounts& Counts() const override { return census_.Counts(); }
  std::uint64_t IllFormed() const override { return census_.IllFormedLog().Count(); }
  TInputCounts Result() const override {
    return {census_.Counts(), census_.Replaced(), census_.IllFormedLog()};
  }

 private:
  TWindows1251Census census_;
};

// iconv into UTF-8, then the UTF-8 census; the ill-formed sequences are
// those iconv rejected, at their offsets in the input.
class TIconvInputCensus final : public TInputCensus {
 public:
  // The census gets no start offset because its positions are in the decoded UTF-8. Offsets in the
  // input are kept by the decoder, which was opened with the start offset.
  TIconvInputCensus(std::unique_ptr<TIconvDecoder> decoder, const TInputCensusSettings& settings)
      : decoder_(std::move(decoder)),
        census_(TUtf8Census::TSettings{.drop_byte_order_mark = settings.start_offset == 0,
                                       .text = settings.text}) {}
  void Add(std::string_view bytes) override {
    // Decode appends to its output, so without the clear the previous piece would be counted
    // again.
    decoded_.clear();
    decoder_->Decode(bytes, decoded_);
    census_.Add(decoded_);
  }
  // The decoder goes first: it may still write U+FFFD for a sequence cut off by the end, or what a
  // stateful encoding holds, and the census must see that before it finishes.
  void Finish() override {
    decoded_.clear();
    decoder_->Finish(decoded_);
    census_.Add(decoded_);
    census_.Finish();
  }
  const TCounts& Counts() const override { return census_.Counts(); }
  // Taken from the decoder, because a rejected sequence reaches the census as a well-formed U+FFFD
  // and would not show in the census's own log.
  std::uint64_t IllFormed() const override { return decoder_->Log().Count(); }
  TInputCounts Result() const override {
    return {census_.Counts(), census_.Replaced(), decoder_->Log()};
  }

 private:
  std::unique_ptr<TIconvDecoder> decoder_;
  TUtf8Census census_;
  std::string decoded_;
};

// A single-byte encoding iconv knows whose text is its own NFC form,
// counted byte by byte through its census table.
class TTableInputCensus final : public TInputCensus {
 public:
  TTableInputCensus(std::shared_ptr<const TSingleByteTable> table,
                    const TInputCensusSettings& settings)
      : census_(std::move(table), TSingleByteCensus::TSettings{.start_offset = settings.start_offset,
                                                               .text = settings.text}) {}
  void Add(std::string_view bytes) override { census_.Add(bytes); }
  // One byte is one whole character here, so no cut-off sequence can be waiting at the end.
  void Finish() override {}
  const TCounts& Counts() const override { return census_.Counts(); }
  std::uint64_t IllFormed() const override { return census_.IllFormedLog().Count(); }
  TInputCounts Result() const override {
    return {census_.Counts(), census_.Replaced(), census_.IllFormedLog()};
  }

 private:
  TSingleByteCensus census_;
};

// Any other single-byte encoding iconv knows, decoded through its table of code
// points (the same conversion, byte by byte, without a call into iconv per
// piece), then the UTF-8 census. A byte iconv rejects is U+FFFD in the table:
// one U+FFFD, logged at its offset, as the iconv decoder does.
class TSingleByteInputCensus final : public TInputCensus {
 public:
  TSingleByteInputCensus(const std::array<char32_t, 256>& table,
                         const TInputCensusSettings& settings)
      : census_(TUtf8Census::TSettings{.drop_byte_order_mark = settings.start_offset == 0,
                                       .text = settings.text}),
        offset_(settings.start_offset) {
    // The UTF-8 form of each byte is worked out once, so that decoding is a lookup and a copy. The
    // table is not used after the constructor, so the caller need not keep it alive.
    for (unsigned b = 0; b < 256; ++b) {
      std::string utf8;
      AppendUtf8(table[b], utf8);
      utf8_[b].size = static_cast<unsigned char>(utf8.size());
      std::copy(utf8.begin(), utf8.end(), utf8_[b].bytes);
      rejected_[b] = table[b] == 0xFFFD;
    }
  }
  void Add(std::string_view bytes) override {
    // Bounds the buffer whatever the size of the piece: 65536 bytes at up to 4 bytes each take at
    // most 262144.
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t from = 0; from < bytes.size(); from += kChunk) {
      Decode(bytes.substr(from, kChunk));
    }
  }
  void Finish() override { census_.Finish(); }
  const TCounts& Counts() const override { return census_.Counts(); }
  std::uint64_t IllFormed() const override { return log_.Count(); }
  TInputCounts Result() const override { return {census_.Counts(), census_.Replaced(), log_}; }

 private:
  struct TUtf8Form {
    unsigned char size = 0;
    char bytes[4] = {};
  };

  void Decode(std::string_view chunk) {
    decoded_.resize(chunk.size() * 4);
    char* out = decoded_.data();
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const auto b = static_cast<unsigned char>(chunk[i]);
      if (rejected_[b]) log_.Add(offset_ + i);
      const TUtf8Form& form = utf8_[b];
      // Copies a fixed 4 bytes but advances by the real length, so the next character overwrites
      // the surplus: after a one-byte form, three spare bytes are written over. Byte i starts at 4
      // * i at the latest, so the copy ends within the 4 * chunk.size() bytes reserved.
      std::memcpy(out, form.bytes, 4);
      out += form.size;
    }
    // Moved on only after the loop, which logs rejected bytes at offset_ + i.
    offset_ += chunk.size();
    census_.Add(std::string_view(decoded_.data(), static_cast<std::size_t>(out - decoded_.data())));
  }

  TUtf8Census census_;
  std::uint64_t offset_;  // of the next byte in the input
  std::array<TUtf8Form, 256> utf8_;
  std::array<bool, 256> rejected_;
  TIllFormedLog log_;
  std::string decoded_;
};

}  // namespace

// `later` must hold the counts of the input that follows this part, so that the log of ill-formed
// offsets stays in input order.
void TInputCounts::Append(const TInputCounts& later) {
  counts += later.counts;
  replaced += later.replaced;
  ill_formed.Append(later.ill_formed);
}

// Gives null when iconv cannot open the encoding, so the caller has to check.
std::unique_ptr<TInputCensus> MakeInputCensus(const TEncoding& encoding,
                                              const TInputCensusSettings& settings) {
  switch (encoding.kind) {
    case TEncodingKind::AsIs:
      return std::make_unique<TWindows1251InputCensus>(true, settings);
    case TEncodingKind::Windows1251:
      return std::make_unique<TWindows1251InputCensus>(false, settings);
    case TEncodingKind::Utf8:
      return std::make_unique<TUtf8InputCensus>(settings);
    case TEncodingKind::Iconv:
      // The census table is tried first because it counts bytes without decoding them. An encoding
      // may have a code point table and no census table, and then takes the next branch.
      if (encoding.census_table) {
        return std::make_unique<TTableInputCensus>(encoding.census_table, settings);
      }
      if (encoding.single_byte) {
        return std::make_unique<TSingleByteInputCensus>(*encoding.single_byte, settings);
      }
      if (auto decoder = TIconvDecoder::Open(encoding, settings.start_offset)) {
        return std::make_unique<TIconvInputCensus>(std::move(decoder), settings);
      }
      return nullptr;
  }
  return nullptr;
}

// Without a single-byte table, an iconv encoding may be multi-byte or stateful, and a part
// starting in the middle could not be decoded on its own.
bool CanCut(const TEncoding& encoding) {
  return encoding.kind != TEncodingKind::Iconv || encoding.single_byte != nullptr;
}

// Whether the input may be split between the neighbouring bytes `before` and `at`.
bool IsCut(const TEncoding& encoding, unsigned char before, unsigned char at) {
  switch (encoding.kind) {
    case TEncodingKind::AsIs:
      return true;
    case TEncodingKind::Windows1251:
      return IsWindows1251Cut(before, at);
    case TEncodingKind::Utf8:
      return IsUtf8Cut(before, at);
    case TEncodingKind::Iconv:
      if (!encoding.single_byte) return false;
      // As for UTF-8: before a character that never composes with what
      // precedes it, and never inside CR LF.
      return IsNfcInert((*encoding.single_byte)[at]) &&
             !IsCrLf((*encoding.single_byte)[before], (*encoding.single_byte)[at]);
  }
  return false;
}

// The largest cut that suits all the encodings at once, for use while the encoding is still open.
// `next` is the byte after `bytes` and decides whether the very end is a cut. For an
// ASCII-compatible single-byte table, "ab\r" with next '\n' gives 2: 3 would split CR LF. The
// result is 0 when no cut is found or `bytes` is empty.
std::size_t LastCutInAll(std::span<const TEncoding> encodings, std::string_view bytes,
                         unsigned char next) {
  const auto is_cut = [&](std::size_t cut) {
    const auto before = static_cast<unsigned char>(bytes[cut - 1]);
    const auto at = cut < bytes.size() ? static_cast<unsigned char>(bytes[cut]) : next;
    for (const TEncoding& encoding : encodings) {
      if (!IsCut(encoding, before, at)) return false;
    }
    return true;
  };
  std::size_t cut = bytes.size();
  while (cut > 0 && !is_cut(cut)) --cut;
  return cut;
}

TText TextFromUtf8(std::string_view utf8) {
  TText text;
  // A start offset other than 0 keeps a leading byte order mark as part of the text. The shifted
  // offsets do no harm, as the log is not returned.
  const auto census = MakeInputCensus(Utf8Encoding(), {.start_offset = 1, .text = &text});
  census->Add(utf8);
  census->Finish();
  return text;
}

}  // namespace ruseng
