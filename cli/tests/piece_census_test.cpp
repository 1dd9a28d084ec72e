// Counting in pieces and on threads against counting in one go, and the fast
// Windows-1251 count against decoding.
#include "piece_census.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "breaks_kernel.h"
#include "byte_census.h"
#include "text_stream.h"

namespace ruseng::cli {
namespace {

// Both builds of the loop against a plain one, at sizes around the block
// and vector widths and the 255 vectors an 8-bit lane can count, on random
// breaks and on a text of nothing but LF.
TEST(CountBreaks, AgreesWithAPlainLoop) {
  std::vector<TBreakCounts (*)(std::string_view)> routines = {&CountBreaksPortable};
#ifdef RUSENG_CLI_AVX2
  if (__builtin_cpu_supports("avx2")) routines.push_back(&CountBreaksAvx2);
#endif
  std::mt19937 random(7);
  const unsigned char alphabet[] = {'\r', '\n', 0x98, 'a', 0xE0};
  std::string mixed(20000, '\0');
  for (char& ch : mixed) ch = static_cast<char>(alphabet[random() % 5]);
  for (const std::string& bytes : {mixed, std::string(20000, '\n'), std::string(20000, '\r')}) {
    for (std::size_t size : {0, 1, 2, 31, 32, 33, 239, 240, 241, 8159, 8160, 8161, 16321, 20000}) {
      const std::string_view s(bytes.data(), size);
      TBreakCounts expected;
      for (std::size_t i = 0; i < size; ++i) {
        expected.lf += s[i] == '\n';
        expected.cr += s[i] == '\r';
        expected.x98 += s[i] == '\x98';
        expected.cr_lf += s[i] == '\r' && i + 1 < size && s[i + 1] == '\n';
      }
      for (const auto routine : routines) {
        const TBreakCounts got = routine(s);
        EXPECT_EQ(got.lf, expected.lf) << size;
        EXPECT_EQ(got.cr, expected.cr) << size;
        EXPECT_EQ(got.x98, expected.x98) << size;
        EXPECT_EQ(got.cr_lf, expected.cr_lf) << size;
      }
    }
  }
}

// Every character that a piece of UTF-8 may start with leaves what precedes
// it alone under NFC: combining class 0, its own NFC form, and never a later
// part of a canonical decomposition.
TEST(Utf8CutTable, StartsOnlyCharactersThatNeverComposeBackward) {
  std::set<char32_t> later_parts;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const QList<uint> parts =
        QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D).toUcs4();
    for (qsizetype i = 1; i < parts.size(); ++i) later_parts.insert(parts[i]);
  }
  int checked = 0;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const unsigned char lead = c < 0x80    ? static_cast<unsigned char>(c)
                               : c < 0x800 ? static_cast<unsigned char>(0xC0 | (c >> 6))
                                           : static_cast<unsigned char>(0xE0 | (c >> 12));
    if (!kUtf8CutTable[lead]) continue;
    ++checked;
    const QString one = QString::fromUcs4(&c, 1);
    EXPECT_EQ(QChar::combiningClass(c), 0) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(one.normalized(QString::NormalizationForm_C), one)
        << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_FALSE(later_parts.contains(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_GT(checked, 20000);
  for (int b = 0xF0; b <= 0xF4; ++b) EXPECT_FALSE(kUtf8CutTable[b]);
  for (int b = 0x80; b <= 0xBF; ++b) EXPECT_FALSE(kUtf8CutTable[b]);
}

void ExpectSameReading(const TReading& got, const TReading& expected, const std::string& what) {
  EXPECT_EQ(got.counts, expected.counts) << what;
  EXPECT_EQ(got.replaced, expected.replaced) << what;
  EXPECT_EQ(got.ill_formed.Count(), expected.ill_formed.Count()) << what;
  EXPECT_EQ(got.ill_formed.FirstOffsets(), expected.ill_formed.FirstOffsets()) << what;
}

TPieceCounts CountWhole(std::string_view bytes, TByteMode mode) {
  std::atomic<bool> ruled_out{false};
  TPieceCounter counter(mode, 0, &ruled_out);
  counter.Add(bytes);
  return counter.Finish();
}

// The decoding road, as the reference for Windows-1251.
TReading DecodedWindows1251(std::string_view bytes) {
  TTally tally;
  TWindows1251Stream stream(tally);
  stream.Add(bytes);
  stream.Finish();
  return {tally.census.Counts(), tally.replaced, stream.Log()};
}

TEST(PieceCounter, Windows1251AgreesWithDecodingWhenCutAnywhere) {
  const std::string text =
      "a\rb\nc\r\nd\r\r\n\n\r\x98\xE0\xFF\x98" + std::string(500, 'x') + "\r" + "\n\x98\r";
  const TReading expected = DecodedWindows1251(text);
  for (std::size_t part : {1, 2, 3, 7, 240, 241, 100000}) {
    std::atomic<bool> ruled_out{false};
    TPieceCounter counter(TByteMode::Windows1251, 0, &ruled_out);
    for (std::size_t at = 0; at < text.size(); at += part) counter.Add(text.substr(at, part));
    ExpectSameReading(counter.Finish().bytes, expected, "part " + std::to_string(part));
  }
}

// Tricky sequences at every place a cut can fall: CR LF, a lone CR, a letter
// and its combining mark, Cyrillic and CJK runs without ASCII, ill-formed
// and cut-off sequences, 0x98, more than ten ill-formed sequences.
std::string TrickyText() {
  std::string text;
  for (int k = 0; k < 3; ++k) {
    text += "ab\r\ncd\r\rE\xCC\x81\xCC\x81z\r";
    text += "\nприветмир\xD0\xB9\xCC\x86日本語\xE4\xB8\x80\xF0\x9F\x98\x80";
    text += "\xFF\xC3(\xE2\x82\x98\xED\xA0\x80\xC0\x80x\x98y";
  }
  return text + "\xE2\x82";  // cut off at the end
}

TEST(CountInPieces, EqualsCountingInOneGoForEveryPieceSizeAndThreadCount) {
  const std::string text = TrickyText();
  for (const TByteMode mode :
       {TByteMode::AsIs, TByteMode::Windows1251, TByteMode::Utf8, TByteMode::Auto}) {
    const TPieceCounts whole = CountWhole(text, mode);
    for (std::size_t piece = 1; piece <= 40; ++piece) {
      for (const unsigned jobs : {1u, 8u}) {
        const TPieceCounts got = CountInPieces(
            text, 0, mode, {.jobs = jobs, .piece_size = piece, .part_size = piece % 5 + 1});
        const std::string what = "mode " + std::to_string(static_cast<int>(mode)) + " piece " +
                                 std::to_string(piece) + " jobs " + std::to_string(jobs);
        ExpectSameReading(got.bytes, whole.bytes, what);
        EXPECT_EQ(got.utf8_valid, whole.utf8_valid) << what;
        if (whole.utf8_valid) ExpectSameReading(got.utf8, whole.utf8, what);
      }
    }
  }
  EXPECT_EQ(CountWhole(text, TByteMode::Windows1251).bytes.ill_formed.Count(), 9u);
  EXPECT_GT(CountWhole(text, TByteMode::Utf8).utf8.ill_formed.Count(), 10u);
}

TEST(CountInPieces, OneIllFormedByteInTheLastPieceRulesOutUtf8) {
  std::string text;
  while (text.size() < 100000) text += "Привет, world!\r\n";
  const TPieceCounts valid = CountInPieces(text, 0, TByteMode::Auto, {8, 1000, 4096});
  EXPECT_TRUE(valid.utf8_valid);
  ExpectSameReading(valid.utf8, CountWhole(text, TByteMode::Utf8).utf8, "valid");
  text += '\xFF';
  const TPieceCounts invalid = CountInPieces(text, 0, TByteMode::Auto, {8, 1000, 4096});
  EXPECT_FALSE(invalid.utf8_valid);
  ExpectSameReading(invalid.bytes, DecodedWindows1251(text), "invalid");
}

TEST(CountInPieces, OffsetsAreFromTheStartOfTheInput) {
  const TPieceCounts got = CountInPieces(
      "ab\xFF"
      "cd\xFF",
      3, TByteMode::Utf8, {.jobs = 2, .piece_size = 2});
  EXPECT_EQ(got.utf8.ill_formed.FirstOffsets(), (std::vector<std::uint64_t>{5, 8}));
}

}  // namespace
}  // namespace ruseng::cli
