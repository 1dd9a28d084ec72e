#include "ruseng/cyrillic_detector.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/input_census.h"
#include "test_random.h"

namespace ruseng {
namespace {

using E = TCyrillicEncoding;

constexpr std::string_view kLetter =
    "Дорогой друг! Пишу тебе из деревни, где мы провели всё лето. Погода стояла "
    "тёплая, и каждое утро мы ходили на речку купаться. Вечером бабушка пекла "
    "пироги с яблоками, а дед рассказывал истории о войне.\n";
constexpr std::string_view kNotice =
    "Внимание! Завтра с 9:00 до 18:00 в доме будет отключена горячая вода. "
    "Просим жильцов заранее запастись водой. Управляющая компания «Уют».\n";

// `utf8` in `encoding`, each character it lacks as '?'.
std::string Encoded(std::string_view utf8, std::string_view encoding) {
  const iconv_t cd = iconv_open((std::string(encoding) + "//TRANSLIT").c_str(), "UTF-8");
  std::string in(utf8), out(utf8.size() * 4 + 16, '\0');
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
      // Skip the character it cannot hold, leaving a '?'.
      *out_at++ = '?';
      --out_left;
      do {
        ++in_at;
        --in_left;
      } while (in_left > 0 && (static_cast<unsigned char>(*in_at) & 0xC0) == 0x80);
    }
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

TCyrillicGuess GuessOf(std::string_view bytes, TCyrillicSet candidates = TCyrillicSet::All()) {
  TCyrillicDetector detector(candidates);
  detector.Add(bytes);
  return detector.Guess();
}

std::string Upper(std::string_view utf8) {
  // Cyrillic small letters are D0 B0-BF and D1 80-8F (ё D1 91); capitals
  // D0 90-AF (Ё D0 81).
  std::string out(utf8);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    auto& lead = reinterpret_cast<unsigned char&>(out[i]);
    auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
    if (lead == 0xD0 && next >= 0xB0 && next <= 0xBF) {
      next -= 0x20;
    } else if (lead == 0xD1 && next >= 0x80 && next <= 0x8F) {
      lead = 0xD0;
      next += 0x20;
    } else if (lead == 0xD1 && next == 0x91) {
      lead = 0xD0;
      next = 0x81;
    } else if (lead < 0x80 && lead >= 'a' && lead <= 'z') {
      lead -= 0x20;
    }
  }
  return out;
}

struct TClearCase {
  const char* name;
  std::string text;
};

TEST(CyrillicDetector, NamesEachEncodingOfClearRussianText) {
  const std::vector<TClearCase> cases = {
      {"a letter", std::string(kLetter)},
      {"a notice with guillemets and digits", std::string(kNotice)},
      {"in capitals", Upper(kLetter)},
      {"with English", std::string(kLetter.substr(0, 120)) +
                           " The quick brown fox jumps over the lazy dog, twice.\n"},
  };
  for (const TClearCase& c : cases) {
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      const auto encoding = static_cast<E>(e);
      // Capitals alone read the same in CP866 and Mac Cyrillic.
      if (std::string_view(c.name) == "in capitals" && encoding == E::MacCyrillic) continue;
      const std::string name(CyrillicEncodingName(encoding));
      const TCyrillicGuess guess = GuessOf(Encoded(c.text, name));
      EXPECT_EQ(CyrillicEncodingName(guess.encoding), name) << c.name;
      EXPECT_TRUE(guess.evidence) << c.name << " in " << name;
      EXPECT_GT(guess.confidence, 0.99) << c.name << " in " << name << ": " << guess.confidence;
      EXPECT_TRUE(guess.runner_up.has_value()) << c.name << " in " << name;
    }
  }
}

// Bytes that read the same in two candidates, or as Russian in none, leave
// the anchor: Windows-1251, else the first candidate.
TEST(CyrillicDetector, KeepsTheAnchorWithoutPlainEvidence) {
  testing_support::TRandom random(12);
  std::string noise(1 << 16, '\0');
  for (char& byte : noise) byte = static_cast<char>(random.Below(256));
  std::string every_high;
  for (int b = 0x80; b <= 0xFF; ++b) every_high += static_cast<char>(b);
  std::string ascii(1 << 12, 'a');
  const TCyrillicSet all = TCyrillicSet::All();
  TCyrillicSet koi_and_mac;
  koi_and_mac.Add(E::Koi8R);
  koi_and_mac.Add(E::MacCyrillic);
  const struct {
    const char* name;
    std::string bytes;
    TCyrillicSet candidates;
    bool evidence;
  } cases[] = {
      {"nothing", "", all, false},
      {"ASCII", ascii, all, false},
      {"random bytes", noise, all, false},
      {"every byte from 0x80 up", every_high, all, false},
      {"one letter", "\xE0", all, true},
      // Small letters but я sit at the same bytes in both.
      {"small letters, same in Windows-1251 and Mac Cyrillic",
       Encoded("мы пили чай и ели пироги с медом", "windows-1251"), all, true},
      {"another anchor", noise, koi_and_mac, false},
  };
  for (const auto& c : cases) {
    const TCyrillicGuess guess = GuessOf(c.bytes, c.candidates);
    EXPECT_EQ(guess.encoding, c.candidates.Anchor()) << c.name;
    EXPECT_EQ(guess.evidence, c.evidence) << c.name;
    if (!c.evidence) {
      const bool alike = c.bytes.find_first_of(every_high) == std::string::npos;
      EXPECT_EQ(guess.confidence, alike ? 1 : 0) << c.name;
      EXPECT_EQ(guess.contested, !alike) << c.name;
    }
  }
  EXPECT_EQ(koi_and_mac.Anchor(), E::Koi8R);
}

// Short inputs cut from real text, each near one of the detector's tunings:
// the margin by which a candidate displaces Windows-1251, the share of
// foreign signs that leaves no evidence, a CR as the start of a line, the
// lead that makes a later stretch another encoding.
TEST(CyrillicDetector, BorderlineInputsFromRealText) {
  // A man page's table of characters in capitals, after a letter that
  // settles the guess: the window of the table reads a little better in
  // CP866, where Mac Cyrillic's capitals sit too, but not plainly.
  std::string settled_then_table = Encoded(kLetter, "mac-cyrillic");
  settled_then_table.resize((settled_then_table.size() + 1023) / 1024 * 1024, ' ');
  settled_then_table += Encoded(
      "236\t158\t9E\t \tКИРИЛЛИЧЕСКАЯ СТРОЧНАЯ БУКВА «ГЕРВЬ»\n"
      "237\t159\t9F\tџ\tКИРИЛЛИЧЕСКАЯ СТРОЧНАЯ БУКВА «ДЖЕ»\n"
      "240\t160\tA0\t \tНЕРАЗРЫВНЫЙ ПРОБЕЛ\n"
      "241\t161\tA1\tЎ\tКИРИЛЛИЧЕСКАЯ ЗАГЛАВНАЯ БУКВА КРАТКАЯ «У» \n"
      "242\t162\tA2\tў\tКИРИЛЛИЧЕСКАЯ СТРОЧНАЯ",
      "mac-cyrillic");
  const struct {
    const char* name;
    std::string bytes;
    E encoding;
    double confidence;
    std::optional<E> later;
  } rows[] = {
      // Mac Cyrillic reads it better, by less than the margin.
      {"a word in Windows-1251", Encoded("  Здесь:", "windows-1251"), E::Windows1251, 0.363, {}},
      // More than one foreign sign to four letters where it reads best.
      {"a fortune's signature in Mac Cyrillic", Encoded("\t\t-- Гюго", "mac-cyrillic"),
       E::Windows1251, 0, {}},
      {"verse with CR line ends in Mac Cyrillic",
       Encoded("И славить взлетом гнусь - \rУж смыла, стерла деготь \r", "mac-cyrillic"),
       E::MacCyrillic, 0.996, {}},
      {"a table after a letter in Mac Cyrillic", settled_then_table, E::MacCyrillic, 1, {}},
      // French in Latin-1: each accented letter is joined to Latin ones.
      {"French in Latin-1",
       Encoded("Lorsque les journées raccourcissent et que les premières gelées arrivent,\n",
               "iso-8859-1"),
       E::Windows1251, 0, {}},
      {"a French heading in capitals in Latin-1",
       Encoded("      LEÇON 2 : LE POTAGER AU REPOS\n\nAu potager, les derniers poireaux, les "
               "choux et la mâche résistent très bien\nau froid. Récoltez-les au fur et à "
               "mesure des besoins.\n",
               "iso-8859-1"),
       E::Windows1251, 0, {}},
  };
  for (const auto& row : rows) {
    const TCyrillicGuess guess = GuessOf(row.bytes);
    EXPECT_EQ(guess.encoding, row.encoding) << row.name;
    EXPECT_NEAR(guess.confidence, row.confidence, 0.0005) << row.name;
    EXPECT_EQ(guess.later, row.later) << row.name;
  }
}

// A line ends alike at LF, CR and CR LF: the guess is the same.
TEST(CyrillicDetector, LineEndsDoNotChangeTheGuess) {
  const char* const texts[] = {
      "И славить взлетом гнусь - \nУж смыла, стерла деготь \n",
      "\t\t-- Е. Юрандот\nЛюбу дорого смотреть!\n",
      "DT_PLTRELSZ\nРазмер в байтах элементов перемещений PLT\n",
  };
  for (const char* text : texts) {
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      const std::string name(CyrillicEncodingName(static_cast<E>(e)));
      const std::string lf = Encoded(text, name);
      const TCyrillicGuess guess = GuessOf(lf);
      for (const char* end : {"\r", "\r\n"}) {
        std::string other;
        for (const char ch : lf) ch == '\n' ? other += end : other += ch;
        const TCyrillicGuess with = GuessOf(other);
        const std::string what = name + " " + ::testing::PrintToString(std::string(end)) + ": " + text;
        EXPECT_EQ(with.encoding, guess.encoding) << what;
        EXPECT_EQ(with.confidence, guess.confidence) << what;
        EXPECT_EQ(with.runner_up, guess.runner_up) << what;
        EXPECT_EQ(with.evidence, guess.evidence) << what;
      }
    }
  }
}

TEST(CyrillicDetector, ChoosesOnlyAmongItsCandidates) {
  TCyrillicSet two;
  two.Add(E::Windows1251);
  two.Add(E::Cp866);
  const TCyrillicGuess guess = GuessOf(Encoded(kLetter, "koi8-r"), two);
  EXPECT_TRUE(guess.encoding == E::Windows1251 || guess.encoding == E::Cp866);
  ASSERT_TRUE(guess.runner_up.has_value());
  EXPECT_TRUE(*guess.runner_up == E::Windows1251 || *guess.runner_up == E::Cp866);
}

void ExpectSameGuess(const TCyrillicGuess& a, const TCyrillicGuess& b, const std::string& what) {
  EXPECT_EQ(a.encoding, b.encoding) << what;
  EXPECT_EQ(a.confidence, b.confidence) << what;
  EXPECT_EQ(a.runner_up, b.runner_up) << what;
  EXPECT_EQ(a.evidence, b.evidence) << what;
  EXPECT_EQ(a.later, b.later) << what;
  EXPECT_EQ(a.later_at, b.later_at) << what;
}

// Settled early on a long text, in a file that then changes encoding: the
// choice stays with the start, `later` names the other, and both are the
// same whatever the pieces.
TEST(CyrillicDetector, SettlesEarlyAndNotesALaterEncodingWhateverThePieces) {
  std::string koi8, cp866;
  while (koi8.size() < (24 << 10)) koi8 += Encoded(kLetter, "koi8-r");
  while (cp866.size() < (24 << 10)) cp866 += Encoded(kNotice, "cp866");
  const std::string text = std::string(1 << 20, ' ') + koi8 + cp866;

  TCyrillicDetector whole;
  whole.Add(text);
  const TCyrillicGuess guess = whole.Guess();
  EXPECT_TRUE(whole.Settled());
  EXPECT_EQ(guess.encoding, E::Koi8R);
  EXPECT_EQ(guess.later, E::Cp866);
  EXPECT_GE(guess.later_at, (1 << 20) + koi8.size() - 4096);
  EXPECT_LE(guess.later_at, (1 << 20) + koi8.size() + 4096);

  testing_support::TRandom random(3);
  for (int round = 0; round < 20; ++round) {
    TCyrillicDetector pieces;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t size = std::min(text.size() - at, 1 + random.Below(round < 10 ? 7 : 9000));
      pieces.Add(std::string_view(text).substr(at, size));
      at += size;
    }
    ExpectSameGuess(pieces.Guess(), guess, "round " + std::to_string(round));
  }

  // Unsettled short text, cut at every place.
  const std::string short_text = Encoded("Пишу тебе из деревни.", "cp866");
  const TCyrillicGuess short_guess = GuessOf(short_text);
  for (std::size_t cut = 0; cut <= short_text.size(); ++cut) {
    TCyrillicDetector two;
    two.Add(std::string_view(short_text).substr(0, cut));
    two.Add(std::string_view(short_text).substr(cut));
    ExpectSameGuess(two.Guess(), short_guess, "cut at " + std::to_string(cut));
  }
}

// Whole lines of the letter and the notice in `encoding`, at least `size` bytes.
std::string LinesOf(std::string_view encoding, std::size_t size) {
  const std::string letter = Encoded(kLetter, encoding), notice = Encoded(kNotice, encoding);
  std::string text;
  for (bool one = true; text.size() < size; one = !one) text += one ? letter : notice;
  return text;
}

// 10 KB of one encoding after 300 KB of another (and before it) is seen,
// from the start of its first line, for pairs of candidates that read the
// text's lower-case letters apart (Windows-1251 and Mac Cyrillic share all
// but я, too few to move a probe); the pieces change nothing.
TEST(CyrillicDetector, FindsTenKilobytesOfAnotherEncodingAfterThreeHundred) {
  const struct {
    E first, second;
  } rows[] = {
      {E::Koi8R, E::Cp866},        {E::Cp866, E::Koi8R},        {E::Windows1251, E::Koi8R},
      {E::Koi8R, E::Windows1251},  {E::Windows1251, E::Cp866},  {E::Iso88595, E::Windows1251},
      {E::Windows1251, E::Iso88595}, {E::MacCyrillic, E::Koi8R},  {E::Cp866, E::MacCyrillic},
  };
  testing_support::TRandom random(5);
  for (const auto& row : rows) {
    const std::string first(CyrillicEncodingName(row.first)),
        second(CyrillicEncodingName(row.second));
    for (const bool long_first : {true, false}) {
      const std::string a = LinesOf(first, long_first ? 300'000 : 10'000);
      const std::string text = a + LinesOf(second, long_first ? 10'000 : 300'000);
      const std::string what = first + (long_first ? " long" : " short") + ", then " + second;
      const TCyrillicGuess guess = GuessOf(text);
      EXPECT_EQ(guess.encoding, row.first) << what;
      EXPECT_EQ(guess.later, row.second) << what;
      EXPECT_EQ(guess.later_at, a.size()) << what;
      // Cut in two at places around the blocks, and in random pieces.
      for (std::size_t cut = a.size() - 9000; cut < a.size() + 9000; cut += 331) {
        TCyrillicDetector two;
        two.Add(std::string_view(text).substr(0, cut));
        two.Add(std::string_view(text).substr(cut));
        ExpectSameGuess(two.Guess(), guess, what + ", cut at " + std::to_string(cut));
      }
      TCyrillicDetector pieces;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = std::min(text.size() - at, 1 + random.Below(6000));
        pieces.Add(std::string_view(text).substr(at, size));
        at += size;
      }
      ExpectSameGuess(pieces.Guess(), guess, what + ", in pieces");
      // Settled on its own, then checked by stretches in any order, as a
      // census on threads checks it: the first found is the one.
      TCyrillicDetector head;
      for (std::size_t at = 0; !head.Settled(); at += 4096) {
        head.Add(std::string_view(text).substr(at, 4096));
      }
      std::optional<TCyrillicLater> found;
      for (std::size_t stretch = text.size() / 65536 + 1; stretch-- > 0;) {
        const auto later = head.LaterIn(text, stretch * 65536, (stretch + 1) * 65536);
        if (later && (!found || later->at < found->at)) found = later;
      }
      ASSERT_TRUE(found.has_value()) << what;
      EXPECT_EQ(found->encoding, row.second) << what;
      EXPECT_EQ(found->at, a.size()) << what;
    }
  }
}

// A stretch shorter than two blocks may fall across two and go unseen, but
// the end of the input counts as it stands: 5 KB at the end is seen.
TEST(CyrillicDetector, SeesAShortStretchAtTheEnd) {
  const std::string a = LinesOf("koi8-r", 300'000);
  const TCyrillicGuess guess = GuessOf(a + LinesOf("cp866", 5'000));
  EXPECT_EQ(guess.later, E::Cp866);
  EXPECT_EQ(guess.later_at, a.size());
  EXPECT_EQ(GuessOf(a).later, std::nullopt);
}

TEST(CyrillicDetector, EncodingsAreFoundByName) {
  const struct {
    const char* name;
    E encoding;
  } cases[] = {{"windows-1251", E::Windows1251}, {"CP1251", E::Windows1251},
               {"koi8-r", E::Koi8R},             {"KOI8R", E::Koi8R},
               {"cp866", E::Cp866},              {"IBM866", E::Cp866},
               {"iso-8859-5", E::Iso88595},      {"ISO_8859-5", E::Iso88595},
               {"mac-cyrillic", E::MacCyrillic}, {"MacCyrillic", E::MacCyrillic},
               // Short names, whatever else glibc takes them for.
               {"1251", E::Windows1251},         {"koi8", E::Koi8R},
               {"866", E::Cp866},                {"mac", E::MacCyrillic},
               {"x-mac-cyrillic", E::MacCyrillic}};
  for (const auto& c : cases) {
    EXPECT_EQ(CyrillicEncodingNamed(c.name), c.encoding) << c.name;
    EXPECT_EQ(EncodingOf(c.encoding).name, CyrillicEncodingName(c.encoding));
  }
  EXPECT_FALSE(CyrillicEncodingNamed("utf-8").has_value());
  EXPECT_FALSE(CyrillicEncodingNamed("koi8-u").has_value());
}

// A stream's 8-bit candidates are started at a cut before its first byte
// from 0x80 up: before it, or before the ASCII byte or CR LF ahead of it.
TEST(CyrillicDetector, EveryCandidateMayBeCutBeforeAnAsciiByte) {
  for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
    const TEncoding encoding = EncodingOf(static_cast<E>(e));
    for (int before = 0; before < 0x80; ++before) {
      for (int at = 0; at < 0x80; ++at) {
        if (before == '\r' && at == '\n') continue;
        ASSERT_TRUE(IsCut(encoding, static_cast<unsigned char>(before),
                          static_cast<unsigned char>(at)))
            << encoding.name << " " << before << " " << at;
      }
    }
  }
}

// Where readings in all the candidates can start, before the byte that
// follows an ASCII stretch: at its end, or before the CR of a CR LF there.
TEST(CyrillicDetector, CandidatesStartAtOneCut) {
  std::vector<TEncoding> all;
  for (std::size_t e = 0; e < kCyrillicEncodings; ++e) all.push_back(EncodingOf(static_cast<E>(e)));
  const struct {
    std::string_view stretch;
    unsigned char next;
    std::size_t cut;
  } rows[] = {
      {"", 0xE0, 0}, {"abc", 0xE0, 3}, {"abc\r", '\n', 3}, {"abc\r\n", 0xE0, 5}, {"\r", '\n', 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(LastCutInAll(all, row.stretch, row.next), row.cut)
        << testing::PrintToString(row.stretch);
  }
}

TEST(Encodings, Utf16WithoutAMarkIsShownByItsZeroBytes) {
  const std::string text = "Hello, мир! Привет, world.";
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;  // nullptr: none
  } cases[] = {
      {"UTF-16LE", Encoded(text, "utf-16le"), "utf-16le"},
      {"UTF-16BE", Encoded(text, "utf-16be"), "utf-16be"},
      {"Russian alone in UTF-16LE", Encoded(kLetter, "utf-16le"), "utf-16le"},
      {"UTF-8", text, nullptr},
      {"Windows-1251", Encoded(text, "windows-1251"), nullptr},
      {"UTF-32LE", Encoded(text, "utf-32le"), nullptr},
      // Eight characters, most of them Russian, and fewer ASCII zeros than
      // the zeros alone need.
      {"short Russian in UTF-16LE", Encoded("Привет, мир\n", "utf-16le"), "utf-16le"},
      {"short Russian in UTF-16BE", Encoded("Привет, мир\n", "utf-16be"), "utf-16be"},
      {"eight Russian letters", Encoded("Здравствуй", "utf-16le"), "utf-16le"},
      {"seven Russian letters", Encoded("Москвой", "utf-16le"), nullptr},
      {"short Russian in UTF-32LE", Encoded("Привет, мир\n", "utf-32le"), nullptr},
      {"short Russian in KOI8-R", Encoded("Привет, мир\n", "koi8-r"), nullptr},
      {"too short", std::string("a\0b\0", 4), nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto shown = EncodingOfZeroBytes(c.bytes);
    if (c.encoding) {
      ASSERT_TRUE(shown.has_value()) << c.name;
      EXPECT_EQ(shown->name, c.encoding) << c.name;
    } else {
      EXPECT_FALSE(shown.has_value()) << c.name;
    }
  }
}

// A NUL byte in the first 64 KiB makes an input binary, unless the zero
// bytes are those of UTF-16 or UTF-32.
TEST(Encodings, BinaryIsANulInTheHeadOutsideUtf16And32) {
  const std::string text = "Hello, мир! Привет, world.";
  std::string long_text;
  while (long_text.size() < kBinaryHead + 10) long_text += text;
  const auto with_nul_at = [&](std::size_t at) {
    std::string bytes = long_text;
    bytes[at] = '\0';
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
    bool binary;
  } cases[] = {
      {"NUL at byte 0", with_nul_at(0), true},
      {"NUL at 64 KiB - 1", with_nul_at(kBinaryHead - 1), true},
      {"NUL just after 64 KiB", with_nul_at(kBinaryHead), false},
      {"NUL alone", std::string(1, '\0'), true},
      {"text", long_text, false},
      {"empty", "", false},
      {"UTF-16LE without a mark", Encoded(text, "utf-16le"), false},
      {"UTF-16BE without a mark", Encoded(text, "utf-16be"), false},
      {"UTF-32LE without a mark", Encoded(text, "utf-32le"), false},
      {"UTF-32BE without a mark", Encoded(text, "utf-32be"), false},
      {"UTF-32LE with a mark", Encoded("\uFEFF" + text, "utf-32le"), false},
      {"UTF-16 mark, then zeros", "\xFF\xFE" + std::string(100, '\0'), false},
      {"UTF-8 mark, then a NUL", std::string("\xEF\xBB\xBF" "ab\0cd", 8), true},
      {"an ELF header", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16), true},
      {"UTF-32 with a NUL unit", Encoded(text, "utf-32le") + std::string(4, '\0'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBinaryHead(c.bytes), c.binary) << c.name;
}

}  // namespace
}  // namespace ruseng
