#include "ruseng/encoding_regions.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_random.h"

namespace ruseng {
namespace {

using E = TCyrillicEncoding;

constexpr std::string_view kLetter =
    "Дорогой друг! Пишу тебе из деревни, где мы провели всё лето. Погода стояла "
    "тёплая, и каждое утро мы ходили на речку купаться.\n";
constexpr std::string_view kNotice =
    "Внимание! Завтра с 9:00 до 18:00 в доме будет отключена горячая вода. "
    "Просим жильцов заранее запастись водой.\n";

// `utf8` in `encoding` (every character must fit).
std::string Encoded(std::string_view utf8, const std::string& encoding) {
  if (encoding == "utf-8") return std::string(utf8);
  const iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
  std::string in(utf8), out(utf8.size() * 2 + 16, '\0');
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// Whole lines of the letter and the notice, at least `size` bytes in `encoding`.
std::string LinesOf(const std::string& encoding, std::size_t size) {
  const std::string letter = Encoded(kLetter, encoding), notice = Encoded(kNotice, encoding);
  std::string text;
  for (bool one = true; text.size() < size; one = !one) text += one ? letter : notice;
  return text;
}

struct TFed {
  std::vector<TEncodingRegion> regions;
  // Each Final() on the way, with the regions then.
  std::vector<std::pair<std::uint64_t, std::vector<TEncodingRegion>>> states;
};

TFed Fed(const std::vector<std::string_view>& pieces, bool utf8 = true,
         TCyrillicSet cyrillic = TCyrillicSet::All()) {
  TEncodingRegions finder(utf8, cyrillic);
  TFed fed;
  for (const std::string_view piece : pieces) {
    finder.Add(piece);
    fed.states.emplace_back(finder.Final(), finder.Regions());
  }
  finder.Finish();
  fed.regions = finder.Regions();
  return fed;
}

// The encoding of the region that holds byte `at`.
std::string_view EncodingAt(const std::vector<TEncodingRegion>& regions, std::uint64_t at) {
  std::size_t k = 0;
  while (k + 1 < regions.size() && regions[k + 1].at <= at) ++k;
  return RegionEncodingName(regions[k]);
}

// What was final on the way stays so: every byte before a Final() is, in
// the regions then, in the encoding it ends in, or ASCII.
void ExpectFinalHolds(const TFed& fed, std::string_view text, const std::string& what) {
  std::uint64_t last = 0;
  for (const auto& [final_at, regions] : fed.states) {
    EXPECT_GE(final_at, last) << what;
    last = final_at;
    for (std::size_t k = 0; k < regions.size(); ++k) {
      const std::uint64_t end = std::min<std::uint64_t>(
          final_at, k + 1 < regions.size() ? regions[k + 1].at : text.size());
      for (std::uint64_t at = regions[k].at; at < end; ++at) {
        if (static_cast<unsigned char>(text[at]) < 0x80) continue;
        ASSERT_EQ(RegionEncodingName(regions[k]), EncodingAt(fed.regions, at))
            << what << " at " << at << " final " << final_at;
      }
    }
  }
}

// Inputs made of parts in one encoding each: the regions start where the
// parts do, cut in two anywhere around the joins or fed in random pieces.
TEST(EncodingRegions, StartWhereThePartsDo) {
  const std::string utf8 = LinesOf("utf-8", 3000);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> parts;  // encoding, text
    std::vector<std::pair<std::size_t, std::string>> regions;  // part where each starts
  } rows[] = {
      {"UTF-8 alone", {{"utf-8", utf8}}, {{0, "utf-8"}}},
      {"ASCII alone", {{"utf-8", "plain text\nand more\n"}}, {{0, "utf-8"}}},
      // One sequence cut off by the end is UTF-8 cut short, not a region.
      {"UTF-8 cut inside its last letter", {{"utf-8", utf8 + "\xD0"}}, {{0, "utf-8"}}},
      {"Windows-1251 alone", {{"windows-1251", LinesOf("windows-1251", 3000)}},
       {{0, "windows-1251"}}},
      // Before the first byte from 0x80 up it is ASCII: no UTF-8 region.
      {"ASCII, then KOI8-R", {{"utf-8", "Subject: hello\n"}, {"koi8-r", LinesOf("koi8-r", 2000)}},
       {{0, "koi8-r"}}},
      {"UTF-8, then its Windows-1251 copy",
       {{"utf-8", utf8}, {"windows-1251", Encoded(utf8, "windows-1251")}},
       {{0, "utf-8"}, {1, "windows-1251"}}},
      {"300 KB of KOI8-R, then 10 KB of CP866",
       {{"koi8-r", LinesOf("koi8-r", 300'000)}, {"cp866", LinesOf("cp866", 10'000)}},
       {{0, "koi8-r"}, {1, "cp866"}}},
      {"10 KB of CP866, then 300 KB of KOI8-R",
       {{"cp866", LinesOf("cp866", 10'000)}, {"koi8-r", LinesOf("koi8-r", 300'000)}},
       {{0, "cp866"}, {1, "koi8-r"}}},
      {"UTF-8, KOI8-R, then CP866",
       {{"utf-8", utf8}, {"koi8-r", LinesOf("koi8-r", 40'000)}, {"cp866", LinesOf("cp866", 20'000)}},
       {{0, "utf-8"}, {1, "koi8-r"}, {2, "cp866"}}},
  };
  testing_support::TRandom random(7);
  for (const auto& row : rows) {
    std::string text;
    std::vector<std::size_t> starts;
    for (const auto& [encoding, part] : row.parts) {
      starts.push_back(text.size());
      text += part;
    }
    std::vector<TEncodingRegion> expected;
    for (const auto& [part, name] : row.regions) {
      const auto cyrillic = CyrillicEncodingNamed(name);
      expected.push_back({starts[part], cyrillic});
    }
    const TFed whole = Fed({text});
    EXPECT_EQ(whole.regions, expected) << row.name;
    for (std::size_t join : starts) {
      const std::size_t from = join > 300 ? join - 300 : 0;
      for (std::size_t cut = from; cut < std::min(text.size(), join + 300); cut += 7) {
        const std::string what = std::string(row.name) + ", cut at " + std::to_string(cut);
        const TFed two = Fed({std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)});
        EXPECT_EQ(two.regions, expected) << what;
      }
    }
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t size = std::min(text.size() - at, 1 + random.Below(5000));
      pieces.push_back(std::string_view(text).substr(at, size));
      at += size;
    }
    const TFed in_pieces = Fed(pieces);
    EXPECT_EQ(in_pieces.regions, expected) << row.name << ", in pieces";
    ExpectFinalHolds(in_pieces, text, std::string(row.name) + ", in pieces");
  }
}

TEST(EncodingRegions, KeepToTheCandidates) {
  const std::string mixed = LinesOf("utf-8", 3000) + LinesOf("windows-1251", 3000);
  // Without 8-bit candidates UTF-8 is all there is; without UTF-8 the
  // detector reads from the start.
  EXPECT_EQ(Fed({mixed}, true, TCyrillicSet()).regions,
            (std::vector<TEncodingRegion>{{0, std::nullopt}}));
  EXPECT_EQ(Fed({mixed}, false).regions.front().at, 0u);
  EXPECT_TRUE(Fed({mixed}, false).regions.front().cyrillic.has_value());
}

TEST(EncodingRegions, ReadsAsUtf8WithEightSequences) {
  const struct {
    const char* name;
    std::string before;
    bool utf8;
  } rows[] = {
      {"eight letters", "Здравств", true},
      {"seven letters", "Москвой", false},
      {"ASCII", "plain text", false},
      {"the rest of a sequence first", std::string("\xB0") + "Здравств", true},
      {"Windows-1251", Encoded("Здравствуйте", "windows-1251"), false},
      {"empty", "", false},
  };
  for (const auto& row : rows) EXPECT_EQ(ReadsAsUtf8(row.before), row.utf8) << row.name;
}

}  // namespace
}  // namespace ruseng
