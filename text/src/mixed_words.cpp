// The word finder: reads the input as it arrives, cuts it into stretches
// between word boundaries, passes over those that cannot hold a finding
// (mixed_word_quick.h for whole blocks of UTF-8, the character classes for
// the rest) and hands the others to Unicode's word rules and the judge
// (mixed_word_judge.h). It keeps the line and column of where it is.
#include "ruseng/mixed_words.h"

#include <unicode/ubrk.h>

#include <array>
#include <stdexcept>

#include "breaks_kernel.h"
#include "mixed_word_judge.h"
#include "mixed_word_quick.h"
#include "mixed_word_rules.h"
#include "ruseng/iconv_decoder.h"
#include "ruseng/line_breaks.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8.h"

namespace ruseng {

using namespace mixed_words;
static_assert(kQuickLatin == kLatin && kQuickCyrillic == kCyrillic);

class TMixedWordFinder::TImpl {
 public:
  TImpl(const TEncoding& encoding, std::shared_ptr<const TMixedWordRules> rules,
        std::function<void(const TMixedWord&)> on_word)
      : rules_(std::move(rules)), on_word_(std::move(on_word)) {
    const TMixedWordRules::TData& data = rules_->Data();
    protect_ = !data.protected_words.empty();
    classes_ = protect_ ? data.classes.get() : &BmpClasses();
    switch (encoding.kind) {
      case TEncodingKind::Utf8:
        break;
      case TEncodingKind::AsIs:
      case TEncodingKind::Windows1251:
        single_byte_ = true;
        for (int b = 0; b < 256; ++b) {
          code_points_[b] = CodePointFromWindows1251(static_cast<std::uint8_t>(b));
        }
        break;
      case TEncodingKind::Iconv:
        if (encoding.single_byte) {
          single_byte_ = true;
          code_points_ = *encoding.single_byte;
        } else {
          decoder_ = TIconvDecoder::Open(encoding);
          offsets_known_ = false;
        }
        break;
    }
    drop_byte_order_mark_ = !single_byte_;
    if (single_byte_) {
      unsigned char cr = '\r', lf = '\n';
      for (int b = 255; b >= 0; --b) {
        if (code_points_[b] == U'\r') cr = static_cast<unsigned char>(b);
        if (code_points_[b] == U'\n') lf = static_cast<unsigned char>(b);
      }
      breaks_ = TLineBreaks(cr, lf);
    }
    for (int b = 0; b < 256; ++b) {
      const char32_t c = single_byte_ ? code_points_[b] : static_cast<char32_t>(b);
      byte_classes_[b] = c < 0x10000 ? (*classes_)[c] : ClassOf(c);
    }
    // Protected words need the skeleton lengths of the character pass.
    if (!single_byte_ && !protect_) quick_ = ActiveQuickPath().take;
    UErrorCode error = U_ZERO_ERROR;
    words_ = ubrk_open(UBRK_WORD, "", nullptr, 0, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
  }
  ~TImpl() { ubrk_close(words_); }

  void Add(std::string_view bytes) {
    if (decoder_) {
      decoded_.clear();
      decoder_->Decode(bytes, decoded_);
      Feed(decoded_);
    } else {
      Feed(bytes);
    }
  }

  void Finish() {
    if (decoder_) {
      decoded_.clear();
      decoder_->Finish(decoded_);
      Feed(decoded_);
    }
    if (!carry_.empty()) Scan(carry_, carry_start_, true);
    carry_.clear();
  }

  TMixedWordCounts counts;

 private:
  // A stretch longer than this with no ASCII word boundary in it is looked
  // at in slices, so memory stays bounded; a word longer than a slice may be
  // seen as two.
  static constexpr std::size_t kMaxCarry = std::size_t{1} << 20;

  // Hands the input on to Scan in buffers that end at an ASCII word
  // boundary, so no word is cut; the stretch after the last one waits for
  // the next bytes.
  void Feed(std::string_view bytes) {
    std::uint64_t start = fed_;
    fed_ += bytes.size();
    if (!carry_.empty()) {
      std::size_t k = 0;
      while (k < bytes.size() &&
             !(static_cast<unsigned char>(bytes[k]) < 0x80 &&
               (byte_classes_[static_cast<unsigned char>(bytes[k])] & kBreak))) {
        ++k;
      }
      if (k == bytes.size()) {
        carry_.append(bytes);
        if (carry_.size() >= kMaxCarry) Slice();
        return;
      }
      carry_.append(bytes.substr(0, k + 1));
      const std::string buffer = std::move(carry_);
      carry_.clear();
      Scan(buffer, carry_start_, false);  // leaves nothing open
      bytes.remove_prefix(k + 1);
      start += k + 1;
    }
    const std::size_t open = Scan(bytes, start, false);
    carry_.assign(bytes.substr(open));
    carry_start_ = start + open;
  }

  void Slice() {
    std::size_t cut = carry_.size();
    if (!single_byte_) {
      while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(carry_[cut - 1]))) --cut;
      if (cut > 0) --cut;  // the lead byte of the last sequence stays too
      if (cut == 0) cut = carry_.size();
    }
    Scan(std::string_view(carry_).substr(0, cut), carry_start_, true);
    carry_.erase(0, cut);
    carry_start_ += cut;
  }

  // Looks at the characters of `buffer` (which starts at `start` in the
  // stream) and at each stretch between word boundaries that may hold a
  // finding. Returns where the stretch still open at the end starts; with
  // `final`, there is none.
  std::size_t Scan(std::string_view buffer, std::uint64_t start, bool final) {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
    const std::size_t n = buffer.size();
    base_ = start;
    buffer_ = buffer;
    std::size_t i = 0;
    if (start == 0 && drop_byte_order_mark_ && n >= 3 && p[0] == 0xEF && p[1] == 0xBB &&
        p[2] == 0xBF) {
      i = 3;
      line_start_ = lines_at_ = span_start_ = column_at_ = 3;
    }
    if (single_byte_) {
      for (; i < n; ++i) Step(1, byte_classes_[p[i]], i);
    } else {
      i = ScanUtf8(p, i, n, final);
    }
    if (final) {
      EndSpan(start + n);
      span_start_ = start + n;
    }
    const std::size_t open = static_cast<std::size_t>(span_start_ - start);
    AdvanceLines(span_start_);
    AdvanceColumn(span_start_);
    return open;
  }

  // The quick pass over whole blocks, the character pass over the block it
  // leaves and over the rest.
  std::size_t ScanUtf8(const unsigned char* p, std::size_t i, std::size_t n, bool final) {
    if (quick_) {
      while (n - i > kQuickBlock) {
        std::uint8_t scripts = flags_;
        std::size_t until = 0;
        const std::size_t taken = quick_(p + i, n - i, scripts, until);
        if (taken > 0) {
          // The start of the stretch left open is found when the character
          // pass takes over.
          flags_ = scripts;
          span_known_ = false;
        }
        if (until == 0) {
          i += taken;
          break;
        }
        until += i;
        i = ScanUtf8Characters(p, i + taken, until, n, final);
      }
    }
    return ScanUtf8Characters(p, i, n, n, final);
  }

  // Character by character from `i` until `until` or past it to the end of
  // the character there; stops at a sequence cut off by the buffer's end
  // unless `final`.
  std::size_t ScanUtf8Characters(const unsigned char* p, std::size_t i, std::size_t until,
                                 std::size_t n, bool final) {
    if (!span_known_) {
      // After the quick pass: the stretch starts after the last space or
      // control character, a word boundary, or where it was last known.
      std::size_t k = i;
      const auto known = static_cast<std::size_t>(span_start_ - base_);
      while (k > known && p[k - 1] > 0x20) --k;
      span_start_ = base_ + k;
      span_known_ = true;
    }
    while (i < until) {
      const unsigned char b = p[i];
      if (b < 0x80) {
        Step(1, byte_classes_[b], i);
        ++i;
        continue;
      }
      const TUtf8Step step = DecodeUtf8Sequence(p + i, n - i);
      if (step.length == 0 && !final) return n;  // the open stretch holds it
      // An ill-formed sequence is nothing to the quick pass, as for the
      // block test; the exact pass sees U+FFFD.
      if (step.length == 0 || step.ill_formed) {
        Step(0, kSkeletonBits, i);
        i += step.length == 0 ? n - i : step.length;
        continue;
      }
      const char32_t c = step.code_point;
      // Letters beyond U+FFFF count as look-alikes with long skeletons: they are rare.
      Step(step.length,
           c < 0x10000 ? (*classes_)[c]
                       : static_cast<std::uint8_t>(ClassOf(c) | kLookalike | kSkeletonBits),
           i);
      i += step.length;
    }
    return i;
  }

  // One character at buffer index i.
  void Step(std::size_t length, std::uint8_t cls, std::size_t i) {
    if (cls & kBreak) {
      EndSpan(base_ + i);
      span_start_ = base_ + i + length;
      return;
    }
    const std::uint8_t letter = cls & (kLatin | kCyrillic);
    flags_ |= letter;
    if (protect_) {
      const auto skeleton = static_cast<std::uint8_t>(cls >> kSkeletonShift);
      span_skeleton_ += skeleton == kLongSkeleton ? 255 : skeleton;
      if (letter) {
        run_lookalike_ = (in_run_ ? run_lookalike_ : true) && (cls & kLookalike);
        in_run_ = true;
      } else {
        EndRun();
      }
    }
  }

  void EndRun() {
    if (in_run_ && run_lookalike_) flags_ |= kLookalikeRun;
    in_run_ = false;
  }

  // Characters in the buffer from index `from` to `to`, both at the start of one.
  std::uint64_t CharactersBetween(std::size_t from, std::size_t to) const {
    if (single_byte_) return to - from;
    std::uint64_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data());
    for (std::size_t i = from; i < to; ++count) {
      const TUtf8Step step = DecodeUtf8Sequence(p + i, to - i);
      i += step.length == 0 ? to - i : step.length;
    }
    return count;
  }

  // Moves the line count to `at` in the stream (in the buffer).
  void AdvanceLines(std::uint64_t at) {
    if (at <= lines_at_) return;
    const std::string_view bytes = buffer_.substr(static_cast<std::size_t>(lines_at_ - base_),
                                                  static_cast<std::size_t>(at - lines_at_));
    const unsigned char cr = breaks_.Cr(), lf = breaks_.Lf();
    // The LF of a CR LF cut before it ends no line but still starts one.
    const bool starts_with_pair_lf =
        breaks_.AfterCr() && static_cast<unsigned char>(bytes[0]) == lf;
    std::uint64_t found;
    if (cr == '\r' && lf == '\n') {
      const breaks::TBreakCounts c = breaks::CountBreaks(bytes);
      found = breaks_.CountFrom(c.lf, c.cr, c.cr_lf, bytes);
    } else {
      found = breaks_.Count(bytes);
    }
    if (found > 0 || starts_with_pair_lf) {
      line_ += found;
      const char* q = bytes.data() + bytes.size();
      while (static_cast<unsigned char>(q[-1]) != cr && static_cast<unsigned char>(q[-1]) != lf)
        --q;
      line_start_ = base_ + static_cast<std::uint64_t>(q - buffer_.data());
    }
    lines_at_ = at;
  }

  // Moves the column count to `at` in the stream (in the buffer).
  void AdvanceColumn(std::uint64_t at) {
    if (column_at_ < line_start_) {
      column_at_ = line_start_;
      column_ = 0;
    }
    if (at <= column_at_) return;
    column_ += CharactersBetween(static_cast<std::size_t>(column_at_ - base_),
                                 static_cast<std::size_t>(at - base_));
    column_at_ = at;
  }

  // Ends the stretch that runs up to `end` in the stream.
  void EndSpan(std::uint64_t end) {
    if (protect_) EndRun();
    const std::uint8_t flags = flags_;
    flags_ = 0;
    // No word of the stretch has a longer skeleton than all its characters.
    const bool long_enough = span_skeleton_ >= rules_->Data().min_skeleton;
    span_skeleton_ = 0;
    if (end <= span_start_) return;
    const bool mixed = (flags & (kLatin | kCyrillic)) == (kLatin | kCyrillic);
    if (mixed || ((flags & kLookalikeRun) && long_enough)) {
      Examine(buffer_.substr(static_cast<std::size_t>(span_start_ - base_),
                             static_cast<std::size_t>(end - span_start_)));
    }
  }

  // The exact pass over one stretch: its words by Unicode's rules, each
  // judged for both kinds.
  void Examine(std::string_view span) {
    text_.clear();
    unit_bytes_.clear();
    unit_characters_.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(span.data());
    std::size_t characters = 0;
    bool letters_only = true;
    for (std::size_t i = 0; i < span.size(); ++characters) {
      char32_t c;
      const std::size_t at = i;
      if (single_byte_) {
        c = code_points_[p[i++]];
      } else {
        const TUtf8Step step = DecodeUtf8Sequence(p + i, span.size() - i);
        const bool bad = step.length == 0 || step.ill_formed;
        i += step.length == 0 ? span.size() - i : step.length;
        c = bad ? 0xFFFD : step.code_point;
      }
      if (ScriptClassOf(c) == 0) letters_only = false;
      const std::size_t units = text_.size();
      AppendUtf16(c, text_);
      for (std::size_t u = units; u < text_.size(); ++u) {
        unit_bytes_.push_back(at);
        unit_characters_.push_back(characters);
      }
    }
    unit_bytes_.push_back(span.size());
    unit_characters_.push_back(characters);

    const std::uint64_t span_start = span_start_;
    AdvanceLines(span_start);
    AdvanceColumn(span_start);
    const std::uint64_t column = column_ + 1;
    const TMixedWordRules::TData& rules = rules_->Data();
    if (letters_only) {
      // One word; no need for the word rules.
      Report(Judge(rules, text_), span_start, column, 0);
      return;
    }
    UErrorCode error = U_ZERO_ERROR;
    ubrk_setText(words_, text_.data(), static_cast<int32_t>(text_.size()), &error);
    if (U_FAILURE(error)) return;
    int32_t from = ubrk_first(words_);
    for (int32_t to = ubrk_next(words_); to != UBRK_DONE; from = to, to = ubrk_next(words_)) {
      if (ubrk_getRuleStatus(words_) < UBRK_WORD_NONE_LIMIT) continue;  // spaces, signs
      const auto a = static_cast<std::size_t>(from), b = static_cast<std::size_t>(to);
      Report(Judge(rules, std::u16string_view(text_).substr(a, b - a)), span_start, column, a);
    }
  }

  // Hands on a finding of the stretch at `span_start` (column `column`)
  // whose word starts at UTF-16 unit `unit`.
  void Report(std::optional<TMixedWord> found, std::uint64_t span_start, std::uint64_t column,
              std::size_t unit) {
    if (!found) return;
    found->line = line_;
    found->column = column + unit_characters_[unit];
    if (offsets_known_) {
      found->offset = span_start + unit_bytes_[unit];
      found->byte_column = *found->offset - line_start_ + 1;
    }
    ++counts[found->kind];
    on_word_(*found);
  }

  std::shared_ptr<const TMixedWordRules> rules_;
  std::function<void(const TMixedWord&)> on_word_;
  bool protect_ = false;
  const TBmpClasses* classes_ = nullptr;
  bool single_byte_ = false;
  bool offsets_known_ = true;
  bool drop_byte_order_mark_ = false;
  std::array<char32_t, 256> code_points_{};
  std::array<std::uint8_t, 256> byte_classes_{};
  std::unique_ptr<TIconvDecoder> decoder_;
  std::string decoded_;
  UBreakIterator* words_ = nullptr;
  TQuickPass quick_ = nullptr;  // UTF-8 without protected words

  std::uint64_t fed_ = 0;  // bytes of the stream handed to Feed
  std::string carry_;      // the stretch left open, from carry_start_ in the stream
  std::uint64_t carry_start_ = 0;

  // The buffer being scanned and where it starts in the stream.
  std::string_view buffer_;
  std::uint64_t base_ = 0;

  // Lines are counted when needed, up to lines_at_ in the stream.
  TLineBreaks breaks_;
  std::uint64_t lines_at_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // in the stream
  std::uint64_t column_at_ = 0;   // in the stream, at or after line_start_ when counted
  std::uint64_t column_ = 0;      // characters from line_start_ to column_at_

  std::uint64_t span_start_ = 0;   // in the stream
  bool span_known_ = true;         // else the quick pass left span_start_ behind
  std::uint8_t flags_ = 0;         // kLatin, kCyrillic, kLookalikeRun seen in the stretch
  std::size_t span_skeleton_ = 0;  // with protected words: the skeletons' length in the stretch
  bool in_run_ = false;
  bool run_lookalike_ = false;

  std::u16string text_;                       // the stretch being examined
  std::vector<std::size_t> unit_bytes_;       // per UTF-16 unit: its byte in the stretch
  std::vector<std::size_t> unit_characters_;  // per UTF-16 unit: its character
};

TMixedWordFinder::TMixedWordFinder(const TEncoding& encoding,
                                   std::shared_ptr<const TMixedWordRules> rules,
                                   std::function<void(const TMixedWord&)> on_word)
    : impl_(std::make_unique<TImpl>(encoding, std::move(rules), std::move(on_word))) {}
TMixedWordFinder::~TMixedWordFinder() = default;
void TMixedWordFinder::Add(std::string_view bytes) { impl_->Add(bytes); }
void TMixedWordFinder::Finish() { impl_->Finish(); }
const TMixedWordCounts& TMixedWordFinder::Counts() const { return impl_->counts; }

}  // namespace ruseng
