#include "ruseng/single_byte_census.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>

#include "path_choice.h"
#include "ruseng/internal/byte_codes.h"
#include "ruseng/text_bridge.h"
#include "single_byte_kernel_list.h"

namespace ruseng {
namespace {

using TTable = TSingleByteTable;

// A character that is its own NFC form and composes with nothing before it:
// a text made only of such characters is in NFC, whatever their order.
bool IsOwnNfcAlone(char32_t c) {
  return u_getCombiningClass(static_cast<UChar32>(c)) == 0 &&
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
}

void AddToSet(std::uint8_t (&set)[16], unsigned byte) {
  set[byte & 0x0F] = static_cast<std::uint8_t>(set[byte & 0x0F] | (1u << ((byte - 0x80) >> 4)));
}

paths::TPathSet<TSingleBytePath> DetectPaths() {
  paths::TPathSet<TSingleBytePath> set;
  set.paths[set.size++] = {"scalar", nullptr};
#if RUSENG_HAVE_SINGLE_BYTE_X86_KERNELS
  // SSE2 has no byte shuffle to look the sets up: the plain loop.
  set.AddIfSupported({"sse2", nullptr});
  set.AddIfSupported({"avx2", &single_byte::CountBlocksAvx2});
  set.AddIfSupported({"avx512", &single_byte::CountBlocksAvx512});
#endif
  return set;
}

}  // namespace

std::shared_ptr<const TSingleByteTable> MakeSingleByteTable(
    const std::array<char32_t, 256>& code_points) {
  auto table = std::make_shared<TTable>();
  bool vector = true;
  for (unsigned b = 0; b < 256; ++b) {
    const char32_t c = code_points[b];
    if (c == 0xFEFF || !IsOwnNfcAlone(c)) return nullptr;
    std::uint8_t flags = 0;
    // A rejected byte has no form either, so it is also replaced.
    if (c == 0xFFFD) flags |= TTable::kIllFormed;
    if (IsLineBreak(c)) {
      flags |= TTable::kBreak | (c == U'\r' ? TTable::kCr : 0) | (c == U'\n' ? TTable::kLf : 0);
      table->klass[b] = TCharClass::Probel;
      table->text[b] = '\r';
    } else if (const auto form = Windows1251FromCodePoint(c)) {
      table->klass[b] = kCharClassTable[*form];
      table->text[b] = static_cast<char>(*form);
    } else {
      flags |= TTable::kReplaced;
      table->klass[b] = kCharClassTable['?'];
      table->text[b] = '?';
    }
    table->flags[b] = flags;
    table->codes[b] = static_cast<std::uint8_t>(
        byte_codes::CodeOf(table->klass[b]) | (flags & TTable::kReplaced ? TTable::kCodeReplaced : 0) |
        (flags & TTable::kIllFormed ? TTable::kCodeIllFormed : 0));
    if (b < 0x80) {
      vector = vector && c == b;
      continue;
    }
    vector = vector && (flags & TTable::kBreak) == 0 &&
             (table->klass[b] == TCharClass::Rus || table->klass[b] == TCharClass::Znak);
    if (table->klass[b] == TCharClass::Rus) AddToSet(table->rus, b);
    if (flags & TTable::kReplaced) AddToSet(table->replaced, b);
    if (flags & TTable::kIllFormed) {
      AddToSet(table->ill_formed, b);
      table->any_ill_formed = true;
    }
  }
  table->vector = vector;
  return table;
}

std::span<const TSingleBytePath> SupportedSingleBytePaths() {
  static const paths::TPathSet<TSingleBytePath> set = DetectPaths();
  return set.Span();
}

const TSingleBytePath& ActiveSingleBytePath() {
  static const TSingleBytePath& active =
      paths::PathFollowingActiveKernel(SupportedSingleBytePaths());
  return active;
}

void TSingleByteCensus::Add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (text_ || !path_->CountBlocks || !table_->vector) {
    AddPlain(p, 0, bytes.size());
    offset_ += bytes.size();
    return;
  }
  // Parts bound the stretch looked through again for rejected bytes.
  constexpr std::size_t kPart = std::size_t{64} << 10;
  for (std::size_t at = 0; at < bytes.size(); at += kPart) {
    AddPart(p + at, std::min(kPart, bytes.size() - at));
  }
}

void TSingleByteCensus::AddPart(const unsigned char* p, std::size_t size) {
  // The first byte by the plain loop, so that the blocks can look one byte back.
  AddPlain(p, 0, 1);
  TSingleByteTally tally;
  const std::size_t done = 1 + path_->CountBlocks(p + 1, size - 1, *table_, tally);
  // The blocks count each CR and LF once and add (b == LF) xor (b[-1] == CR)
  // for each byte b: one more for each lone LF and for each CR not followed by
  // LF in the blocks. As the plain loop counts, a CR is two at once and the LF
  // after it none: the CR before the blocks was, the last one in them not yet.
  const std::uint64_t cr_before = p[0] == '\r';
  const std::uint64_t cr_last = p[done - 1] == '\r';
  tally.counts.probel += tally.break_steps + cr_last - cr_before;  // modulo 2^64
  counts_ += tally.counts;
  replaced_ += tally.replaced;
  if (tally.ill_formed > 0) LogIllFormed(p, 1, done);
  after_cr_ = cr_last != 0;
  AddPlain(p, done, size);
  offset_ += size;
}

// Byte by byte: the reference that the vector paths agree with.
void TSingleByteCensus::AddPlain(const unsigned char* p, std::size_t from, std::size_t to) {
  const TTable& table = *table_;
  for (std::size_t i = from; i < to; ++i) {
    const unsigned char b = p[i];
    const std::uint8_t flags = table.flags[b];
    if (flags & TTable::kBreak) {
      // CR LF is one line break, counted at its CR.
      if (!((flags & TTable::kLf) && after_cr_)) {
        counts_.probel += 2;
        if (text_) *text_ += "\r\n";
      }
      after_cr_ = (flags & TTable::kCr) != 0;
      continue;
    }
    after_cr_ = false;
    ++counts_[table.klass[b]];
    if (text_) *text_ += table.text[b];
    if (flags & TTable::kReplaced) ++replaced_;
    if (flags & TTable::kIllFormed) ill_formed_.Add(offset_ + i);
  }
}

void TSingleByteCensus::LogIllFormed(const unsigned char* p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (table_->flags[p[i]] & TTable::kIllFormed) ill_formed_.Add(offset_ + i);
  }
}

}  // namespace ruseng
