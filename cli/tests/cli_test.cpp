// Runs the real ruseng-cli and checks what it prints and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "ruseng/census.h"
#include "ruseng/encoding_regions.h"
#include "ruseng/text_bridge.h"
#include "test_random.h"

namespace ruseng {
namespace {

namespace fs = std::filesystem;

// The last line of a usage error, which goes with status 2. Cases also puts it inside regular
// expressions, where its final dot matches any character, the dot included.
const std::string kTry = "Try 'ruseng-cli --help' for more information.\n";

// One run with `input` on a pipe. The three expectations cover all of standard output, all of
// standard error and the status.
struct TCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;  // a regular expression for the whole of standard error
  int status;
};

// Walks through the options and messages one short run at a time. The statuses follow one scheme:
// 0 when the input was counted, even with a note on standard error; 1 when an input could not be
// read; 2 when the command line was wrong.
TEST(Cli, Cases) {
  // Report takes its counts in the order eng, rus, znak, mathz, probel. In the worked example
  // "ab\r\nвг" has two letters of each kind, and CR and LF count one each as probel, so the length
  // is 6. A lone LF gives the same 2 because it becomes CR LF first, while with --as-is it stays a
  // single character and gives 1.
  const std::vector<TCase> cases = {
      {"worked example", {}, "ab\r\nвг", Report(2, 2, 0, 0, 2), "", 0},
      {"LF becomes CR LF", {}, "ab\nвг", Report(2, 2, 0, 0, 2), "", 0},
      {"lone CR becomes CR LF", {"-"}, "ab\rвг", Report(2, 2, 0, 0, 2), "", 0},
      {"no break added at the end", {}, "a", Report(1, 0, 0, 0, 0), "", 0},
      {"empty", {}, "", Report(0, 0, 0, 0, 0), "", 0},
      {"signs and digits", {}, "2+2=4%", Report(0, 0, 2, 4, 0), "", 0},
      // Two letters read as Russian in several encodings: Windows-1251 stays,
      // and the guess is noted as weak.
      {"Windows-1251 detected", {}, "\xE2\xE3 ab", Report(2, 2, 0, 0, 1),
       "ruseng-cli: -: read as windows-1251, a weak guess \\(confidence 0\\.\\d\\d\\); the "
       "runner-up is [a-z0-9-]+\n",
       0},
      // é has no Windows-1251 form; NFC makes e + U+0301 one "?" (a sign).
      {"composed before counting", {}, "e\xCC\x81", Report(0, 0, 1, 0, 0), "", 0},
      {"as-is keeps LF", {"--as-is"}, "ab\n\xE2\xE3", Report(2, 2, 0, 0, 1), "", 0},
      // D0 counts as a Cyrillic letter, B2 and B3 as signs.
      {"as-is takes UTF-8 bytes as they stand", {"--as-is"}, "вг", Report(0, 2, 2, 0, 0), "", 0},
      {"0x98 is ill-formed in Windows-1251",
       {"--from=cp1251"},
       "a\x98",
       Report(1, 0, 1, 0, 0),
       "ruseng-cli: -: ill-formed windows-1251 at byte 1\n",
       0},
      {"from koi8-r", {"--from", "KOI8-R"}, "\xF7\xC5", Report(0, 2, 0, 0, 0), "", 0},
      {"-- ends options",
       {"--", "--json"},
       "",
       "",
       "ruseng-cli: --json: No such file or directory\n",
       1},
      {"unknown option",
       {"--bogus"},
       "",
       "",
       "ruseng-cli: unrecognized option '--bogus'\n" + kTry,
       2},
      {"unknown short option", {"-x"}, "", "", "ruseng-cli: invalid option -- 'x'\n" + kTry, 2},
      {"raw with json",
       {"--raw", "--json"},
       "",
       "",
       "ruseng-cli: .*cannot be used together\n" + kTry,
       2},
      {"as-is with from",
       {"--as-is", "--from=utf-8"},
       "",
       "",
       "ruseng-cli: .*together\n" + kTry,
       2},
      {"from without a name", {"--from"}, "", "", "ruseng-cli: .*requires an argument\n" + kTry, 2},
      {"unknown encoding",
       {"--from=klingon"},
       "",
       "",
       "ruseng-cli: unknown encoding 'klingon'\n" + kTry,
       2},
      {"directory",
       {kData},
       "",
       "",
       "ruseng-cli: .*/data: Is a directory \\(use -r to count what it holds\\)\n",
       1},
      {"total word unknown",
       {"--total=bogus"},
       "",
       "",
       "ruseng-cli: invalid argument 'bogus' for '--total' \\(auto, always, only or never\\)\n" +
           kTry,
       2},
      // glibc's KOI8 has no ё; the short name means KOI8-R.
      {"koi8 is KOI8-R", {"--from=koi8"}, "\xA3\xC1", Report(0, 1, 1, 0, 0), "", 0},
      {"missing file",
       {"nothing-here"},
       "",
       "",
       "ruseng-cli: nothing-here: No such file or directory\n",
       1},
      // Reading it from offset 0 fails at once with EIO.
      {"failing read",
       {"/proc/self/mem"},
       "",
       "",
       "ruseng-cli: /proc/self/mem: Input/output error\n",
       1},
      {"NUL is a control character", {}, std::string("a\0b\0", 4), Report(2, 0, 0, 0, 2),
       "ruseng-cli: -: binary file counted as text\n", 0},
      {"jobs on a pipe", {"-j", "3"}, "ab", Report(2, 0, 0, 0, 0), "", 0},
      {"jobs glued", {"-j3", "--jobs=2", "--jobs", "4"}, "ab", Report(2, 0, 0, 0, 0), "", 0},
      {"no jobs", {"-j", "0"}, "", "", "ruseng-cli: invalid number of jobs '0'\n" + kTry, 2},
      {"jobs not a number",
       {"-j", "abc"},
       "",
       "",
       "ruseng-cli: invalid number of jobs 'abc'\n" + kTry,
       2},
      {"jobs too many",
       {"--jobs=99999999999"},
       "",
       "",
       "ruseng-cli: invalid number of jobs '99999999999'\n" + kTry,
       2},
      {"jobs empty", {"--jobs="}, "", "", "ruseng-cli: invalid number of jobs ''\n" + kTry, 2},
      {"jobs without a number",
       {"-j"},
       "",
       "",
       "ruseng-cli: option requires an argument -- 'j'\n" + kTry,
       2},
      {"encoding as a separate word",
       {"--from", "nonsense"},
       "",
       "",
       "ruseng-cli: unknown encoding 'nonsense'\n" + kTry,
       2},
  };
  for (const TCase& c : cases) {
    // The input is passed even when it is empty, so standard input is a pipe in each row, and
    // messages about it name it "-".
    const TRun run = RunWith(c.args, c.input);
    EXPECT_EQ(run.out, c.out) << c.name;
    // regex_match has to cover the whole text, so an empty pattern demands an empty standard
    // error, and an extra line fails the row.
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << c.name << ": " << run.err;
    EXPECT_EQ(run.status, c.status) << c.name;
  }
}

// Files cut into pieces, counted in order or on threads, give the output
// of one pass: counts, encoding and the ill-formed lines with their offsets.
TEST(Cli, PiecesAndThreadsGiveTheOutputOfOnePass) {
  // Each copy is dense with places where a cut could do harm: CR LF pairs next to lone CRs and
  // LFs, letters followed by one or two combining marks, and characters of two to four bytes. A
  // KOI8-R copy has five line breaks: CR LF, CR, CR LF, LF, CR. The broken text ends in a cut-off
  // four-byte sequence, which is thus met both before the next copy's "ok" and at the very end of
  // the input.
  std::string utf8, windows1251, broken, koi8;
  for (int k = 0; k < 4; ++k) {
    koi8 += "\xF0\xD2\xC9\r\n\r\r\n\nz\xA3\r";  // При, ё
    utf8 += "ab\r\ncd\r\rE\xCC\x81\xCC\x81z\r\nприветмир\xD0\xB9\xCC\x86日本語 \xF0\x9F\x98\x80\r";
    windows1251 += "\xCF\xF0\xE8\r\n\r\r\n\n\x98z\r";
    broken += "ok\r\n\xFF\xC3(\xE2\x82\r\n\xED\xA0\x80\xC0\x80й\xCC\x86\xF0\x9F\x98";
  }
  // Every text is read in every mode, the wrong ones included. KOI8-R bytes forced to UTF-8, for
  // example, give many ill-formed sequences, whose messages must also come out alike however the
  // file is cut.
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--from=utf-8"}, {"--from=windows-1251"}, {"--as-is"}, {"--from=koi8-r"}};
  int i = 0;
  for (const std::string& text : {utf8, windows1251, broken, koi8}) {
    const fs::path file = TempDir() / ("pieces-" + std::to_string(i++) + ".txt");
    WriteFile(file, text);
    for (const auto& mode : modes) {
      for (const char* format : {"--json", "--raw"}) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), {format, file.string()});
        // The reference run: one job and no piece size set. Four texts, five modes and two formats
        // make 40 references, and each is compared with six piece sizes on one and on eight jobs,
        // 480 cut runs in all.
        std::vector<std::string> one_pass = args;
        one_pass.insert(one_pass.begin(), {"-j", "1"});
        const TRun expected = RunWith(one_pass);
        // Stops the test here, since comparing further runs with a failed reference would prove
        // nothing.
        ASSERT_EQ(expected.status, 0) << expected.err;
        // Pieces of one byte split each CR LF pair and each multi-byte character. The larger sizes
        // put the cuts at other points of the repeated text, so a seam falls before, inside and
        // after the sensitive places.
        for (const char* piece : {"1", "2", "3", "5", "17", "64"}) {
          for (const char* jobs : {"1", "8"}) {
            std::vector<std::string> cut = args;
            cut.insert(cut.begin(), {"-j", jobs});
            const TRun run = RunWith(cut, std::nullopt, {PieceSize(piece)});
            EXPECT_EQ(run.out, expected.out)
                << file << " " << format << " " << piece << " " << jobs;
            // The ill-formed offsets count from the start of the file, so a piece that reported
            // them from its own start would differ here.
            EXPECT_EQ(run.err, expected.err) << file << " " << piece << " " << jobs;
          }
        }
      }
    }
  }
}

// Checks the fixed parts of the help, the encoding list and the version text. All three are
// answers to a request, so they belong on standard output with status 0.
TEST(Cli, HelpAndVersion) {
  const TRun help = RunWith({"--help"});
  EXPECT_TRUE(help.out.starts_with("Usage: ruseng-cli [OPTION]... [FILE]...\n"));
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\nExamples:\n"), std::string::npos);
  std::istringstream lines(help.out);
  // The limit of 79 is in bytes, which equals columns as long as the help is plain ASCII. A line
  // that is too long is printed with the failure.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  // The word "help" in place of an encoding name asks for the list of names instead of failing as
  // "klingon" does in Cases.
  const TRun names = RunWith({"--from=help"});
  EXPECT_NE(names.out.find("\n  koi8-r         also koi8\n"), std::string::npos) << names.out;
  EXPECT_EQ(names.status, 0);
  const TRun version = RunWith({"--version"});
  EXPECT_TRUE(version.out.starts_with("ruseng-cli (RUS/ENG) "));
  // The kernel's name is left open, because it may differ from one machine to another; a word of
  // lower-case letters and digits passes.
  EXPECT_TRUE(std::regex_search(version.out, std::regex("\nkernel: [a-z0-9]+\n$"))) << version.out;
  EXPECT_EQ(version.status, 0);
}

// A fixture and the options to read it with. Empty `args` leave the encoding to detection.
struct TEncodingCase {
  const char* file;
  std::vector<std::string> args;
  // The name expected in the JSON record, which also pins what an alias or a detection resolves
  // to.
  const char* encoding;
};

// `text` is the raw bytes of the input, with the mark in front.
struct TByteOrderMarkCase {
  std::vector<std::string> args;
  std::string text;
  std::string expected;  // the report
};

// A byte order mark is dropped in the Unicode encodings only; in a
// single-byte encoding EF BB BF are three characters, as the window counts
// them.
TEST(Cli, LeadingByteOrderMarkOnlyInUnicode) {
  // The literal is in two parts because a and b are hexadecimal digits: written together they
  // would become part of the \xBF escape.
  const std::string utf8_bom = "\xEF\xBB\xBF" "ab";
  // In UTF-8 the mark vanishes and leaves the two Latin letters. In Windows-1251 the same three
  // bytes are one Russian letter and two characters counted as signs, hence 2, 1, 2. The UTF-16LE
  // text is built with an explicit length of 4, as its last byte is a NUL.
  const std::vector<TByteOrderMarkCase> cases = {
      {{}, utf8_bom, Report(2, 0, 0, 0, 0)},
      {{"--from=utf-8"}, utf8_bom, Report(2, 0, 0, 0, 0)},
      {{"--from=utf-16le"}, std::string("\xFF\xFE" "a\0", 4), Report(1, 0, 0, 0, 0)},
      // п, », ї and the two letters.
      {{"--from=windows-1251"}, utf8_bom, Report(2, 1, 2, 0, 0)},
      {{"--from=cp1251"}, utf8_bom, Report(2, 1, 2, 0, 0)},
      {{"--as-is"}, utf8_bom, Report(2, 1, 2, 0, 0)},
  };
  const fs::path file = TempDir() / "bom.txt";
  for (const TByteOrderMarkCase& c : cases) {
    WriteFile(file, c.text);
    std::vector<std::string> args = c.args;
    // The pipe comes first, then the same bytes as a named file, since the mark has to be handled
    // alike on both ways in.
    EXPECT_EQ(RunWith(args, c.text).out, c.expected) << args.front();
    args.push_back(file.string());
    EXPECT_EQ(RunWith(args).out, c.expected) << args.front();
  }
}

// Every fixture holds the same text; read in its encoding it must give the
// window's report for that text, from a file and from a pipe, whole and in
// pieces of one byte (which splits byte order marks and sequences).
TEST(Cli, EachEncodingGivesTheWindowsReport) {
  // The expected report is computed once, from the UTF-8 fixture and through the library, without
  // running the program. It can serve for all rows because the fixtures differ in their bytes but
  // not in their text.
  const TText expected = WindowReport(Slurp(kData + "/utf8.txt"));
  const std::vector<TEncodingCase> cases = {
      {"utf8.txt", {}, "utf-8"},
      {"utf8-bom.txt", {}, "utf-8"},
      {"utf8-bom.txt", {"--from=utf-8"}, "utf-8"},
      {"utf16le-bom.txt", {}, "utf-16le"},
      {"cp1251.txt", {}, "windows-1251"},
      {"cp1251.txt", {"--from=windows-1251"}, "windows-1251"},
      {"koi8r.txt", {"--from=koi8-r"}, "koi8-r"},
      {"cp866.txt", {"--from=cp866"}, "cp866"},
      // Detected: the 8-bit encodings by how Russian they read, UTF-16 by
      // its zero bytes.
      {"koi8r.txt", {}, "koi8-r"},
      {"cp866.txt", {}, "cp866"},
      {"iso8859-5.txt", {}, "iso-8859-5"},
      {"mac-cyrillic.txt", {}, "mac-cyrillic"},
      {"utf16le.txt", {}, "utf-16le"},
      {"utf16be.txt", {}, "utf-16be"},
      {"koi8r.txt", {"--from=auto:utf-8,koi8-r"}, "koi8-r"},
  };
  for (const TEncodingCase& c : cases) {
    const std::string path = kData + "/" + c.file;
    // Reads of one byte mean that a mark, a UTF-16 unit or a UTF-8 sequence arrives in parts and
    // has to be put together again. The large size lets a fixture arrive whole.
    for (const char* read_size : {"1", "1048576"}) {
      std::vector<std::string> args = c.args;
      // Designated initializers have to follow the order of the fields in TRunRequest, so `args`
      // comes before `input` and `env` last.
      TRunRequest from_file{.args = args, .env = {ReadSize(read_size)}};
      from_file.args.insert(from_file.args.end(), {"--raw", path});
      TRunRequest from_pipe{.args = args, .input = Slurp(path), .env = {ReadSize(read_size)}};
      from_pipe.args.push_back("--raw");
      // The raw report is compared byte for byte, and standard error must be empty: a weak guess
      // or an ill-formed sequence in a fixture would fail here even if the counts were right.
      for (const TRunRequest& request : {from_file, from_pipe}) {
        const TRun run = Execute(request);
        EXPECT_EQ(run.out, expected) << c.file << " " << read_size;
        EXPECT_EQ(run.err, "") << c.file;
      }
      // The raw report does not name the encoding, so a third run asks for the JSON record. This
      // catches a wrong choice that happens to give the same counts.
      args.insert(args.end(), {"--json", path});
      const TRun json = RunWith(args, std::nullopt, {ReadSize(read_size)});
      EXPECT_NE(json.out.find(std::string("\"encoding\":\"") + c.encoding + "\""),
                std::string::npos)
          << c.file << ": " << json.out;
    }
  }
}

// Texts with line breaks, composition and characters without a Windows-1251
// form, cut into pieces of many sizes: the raw report must equal the
// window's.
TEST(Cli, RawReportEqualsTheWindowsReport) {
  // The third text is four breaks: CR, CR LF, LF, CR. The one with a NUL needs its length of 12
  // spelled out, or the string would end at the NUL. The last has 5000 letters before its
  // combining mark, more than the largest read used below, so state has to be carried from one
  // read to the next.
  const std::vector<std::string> texts = {
      "Привет, world!\r\n2+2=4\n",
      "CR at the end\r",
      "\r\r\n\n\r",
      "e\xCC\x81te\xCC\x81 И\xCC\x86 Ё ё а\xCC\x88",
      "\xE2\x80\xA8"
      "para\xE2\x80\xA9",
      "\xF0\x9F\x98\x80 中文 한국어 € № „quotes“ — ©",
      std::string("tab\tnul\0del\x7F", 12),
      std::string(5000, 'x') + "й\xCC\x86" + std::string(3000, ' '),
  };
  int i = 0;
  for (const std::string& text : texts) {
    const fs::path file = TempDir() / ("window-" + std::to_string(i++) + ".txt");
    WriteFile(file, text);
    // No --from is given in the runs below, so the program has to find out for itself that these
    // texts are UTF-8, while the window's report is told so.
    const TText expected = WindowReport(text);
    for (const char* size : {"1", "2", "3", "5", "4096"}) {
      // The file and the pipe are both cut by the same read size. Sizes 1, 2, 3 and 5 shift the
      // cuts through the sequences of two, three and four bytes.
      EXPECT_EQ(RunWith({"--raw"}, text, {ReadSize(size)}).out, expected) << text << " " << size;
      EXPECT_EQ(RunWith({"--raw", file.string()}, std::nullopt, {ReadSize(size)}).out, expected)
          << text << " " << size;
    }
  }
}

// Two runs on the same bytes, one named by its path and one "-", can be compared this way. The
// result starts at the comma before "encoding" and so keeps the encoding, the confidence and all
// counts. If the output has no such member, as with an error record, substr throws and the test
// fails.
std::string CountsOf(const std::string& json_line) {
  // The line without its "file" member.
  return json_line.substr(json_line.find(",\"encoding\""));
}

// `text` is the bytes of the input and `expected_text` the same input already converted to what
// AnalyzeText takes, in the encoding the program should choose.
struct TDetectCase {
  const char* name;
  std::string text;
  const char* encoding;
  TText expected_text;
};

// A megabyte of ASCII decides nothing: the choice covers the whole input,
// for a file (checked first) and for a pipe (counted both ways).
TEST(Cli, DetectsTheEncodingOnTheWholeInput) {
  // The limit is 1.5 MiB, or 1572864 bytes. With lines of 17 bytes the loop stops at 92522 lines
  // and 1572874 bytes, so the first Cyrillic byte comes after more than one read of 1 MiB.
  std::string ascii;
  while (ascii.size() < (std::size_t{3} << 19)) ascii += "line of text 123\n";
  const std::string cyrillic_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0";
  const std::string cyrillic_utf8 = "Привет мир";
  // Goes to Unicode and back rather than using the bytes directly, so that this text passes
  // through TextFromUnicode just as the text from via_utf8 does.
  const auto via_1251 = [](const std::string& bytes) {
    return TextFromUnicode(UnicodeFromText(bytes)).text;
  };
  const auto via_utf8 = [](const std::string& bytes) {
    return TextFromUnicode(Utf16FromUtf8(bytes)).text;
  };
  // In the third row a single 0xFF turns the whole input into Windows-1251, and the valid UTF-8
  // letters before it are then counted byte by byte. The long ASCII run just before the 0xFF
  // matters: with plain UTF-8 close to the fault the input would stay UTF-8 with a later encoding.
  const std::vector<TDetectCase> cases = {
      {"ASCII then Windows-1251", ascii + cyrillic_1251, "windows-1251",
       via_1251(ascii + cyrillic_1251)},
      {"ASCII then UTF-8", ascii + cyrillic_utf8, "utf-8", via_utf8(ascii + cyrillic_utf8)},
      {"ASCII, UTF-8, then one invalid byte", ascii + cyrillic_utf8 + ascii + "\xFF",
       "windows-1251", via_1251(ascii + cyrillic_utf8 + ascii + "\xFF")},
  };
  for (const TDetectCase& c : cases) {
    const fs::path file = TempDir() / "detect.txt";
    WriteFile(file, c.text);
    const TRun from_file = RunWith({"--json", file.string()});
    // Standard input is a regular file here, a third way in beside a named file and a pipe. The
    // record names it "-", which is why the comparison below leaves the name out.
    const TRun redirected = Execute({.args = {"--json"}, .input_file = file.string()});
    const TRun from_pipe = RunWith({"--json"}, c.text, {ReadSize("4096")});
    EXPECT_NE(from_file.out.find(std::string("\"encoding\":\"") + c.encoding + "\""),
              std::string::npos)
        << c.name << ": " << from_file.out;
    EXPECT_EQ(CountsOf(redirected.out), CountsOf(from_file.out)) << c.name;
    EXPECT_EQ(CountsOf(from_pipe.out), CountsOf(from_file.out)) << c.name;
    // The record's counts were compared only between runs. This ties them to the library's own
    // analysis of the text in the expected encoding.
    TntStr window;
    AnalyzeText(c.expected_text, window);
    EXPECT_EQ(RunWith({"--raw", file.string()}).out, window.ReportText) << c.name;
    EXPECT_EQ(RunWith({"--raw"}, c.text).out, window.ReportText) << c.name;
  }
}

// `utf8` in an 8-bit encoding through iconv (every character must fit).
std::string Iconv(std::string_view utf8, const std::string& encoding) {
  // The two file names are fixed, so each call overwrites the last one's files. That is harmless
  // because the result is read into memory before returning. The encoding goes into the shell
  // command unquoted and must be a plain name.
  const fs::path in = TempDir() / "iconv-in.txt", out = TempDir() / "iconv-out.txt";
  WriteFile(in, utf8);
  const std::string command =
      "iconv -f UTF-8 -t " + encoding + " '" + in.string() + "' > '" + out.string() + "'";
  // iconv returns a non-zero status for a character the encoding lacks, so a source text that does
  // not fit shows up here and not as a puzzling difference later.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return Slurp(out);
}

// Where an input reads in another encoding further on, its record says so;
// --strict-encoding makes that, or a weak guess, an error of the input.
TEST(Cli, DoubtfulEncodingIsShownAndCanBeRefused) {
  // Both loops fill 16 KiB of UTF-8. The converted parts are shorter, as a Cyrillic letter shrinks
  // from two bytes to one, but still long enough for either encoding to be recognised firmly.
  std::string koi8, cp866;
  while (koi8.size() < (16 << 10)) koi8 += "Дорогой друг! Пишу тебе из деревни, где мы были.\n";
  while (cp866.size() < (16 << 10)) cp866 += "Внимание! Завтра в доме отключат горячую воду.\n";
  const std::string mixed = Iconv(koi8, "KOI8-R") + Iconv(cp866, "CP866");
  // Without the strict option a mixed input is still counted and ends with status 0; the change
  // appears as the "later" member. Its offset is matched as any number here, and
  // MixedEncodingsAreNamedAndCountedByRegions checks exact ones.
  const TRun shown = RunWith({"--json"}, mixed);
  EXPECT_TRUE(std::regex_search(shown.out,
                                std::regex(R"("encoding":"koi8-r","confidence":1,"later":)"
                                           R"(\{"encoding":"cp866","at":\d+\},)")))
      << shown.out;
  EXPECT_EQ(shown.status, 0);
  // The same bytes with the option give no report, one message that names both encodings, and
  // status 1 like an input that cannot be read.
  const TRun refused = RunWith({"--strict-encoding"}, mixed);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(std::regex_match(refused.err,
                               std::regex("ruseng-cli: -: mixed encodings: from byte \\d+ it reads "
                                          "as cp866, before it as koi8-r \\(--from sets one\\)\n")))
      << refused.err;
  EXPECT_EQ(refused.status, 1);
  // A single letter is too little to decide on. With --json the refusal is an error record on
  // standard output, so a reader of the records sees it in its place.
  const TRun weak = RunWith({"--strict-encoding", "--json"}, "\xE0");
  EXPECT_TRUE(weak.out.starts_with(R"({"type":"error","version":1,"file":"-","message":"the )"
                                   R"(encoding is a weak guess: windows-1251 (confidence 0.)"))
      << weak.out;
  EXPECT_EQ(weak.status, 1);
  // The counterpart: the first part alone is not mixed and not a weak guess, so the option must
  // let it through without a word.
  const TRun sure = RunWith({"--strict-encoding"}, Iconv(koi8, "KOI8-R"));
  EXPECT_EQ(sure.err, "");
  EXPECT_EQ(sure.status, 0);
}

// `text` with every `from` replaced by `to`; for outputs of many megabytes,
// where std::regex takes minutes under the sanitizers.
std::string ReplacedAll(std::string_view text, std::string_view from, std::string_view to) {
  // Copies the stretch before each match, then the replacement, and goes on after the match, so
  // replaced text is not searched again: "aaa" with "aa" to "b" gives "ba". `from` must not be
  // empty, because an empty match would not move `start` forward and the loop would not end.
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  out.append(text, start);
  return out;
}

// Inputs that change encoding part way, at the sizes users met: counted in
// the first encoding with `later` naming the other at its first byte, and
// with --from=auto-regions each part in its own, as the parts hold. A valid
// UTF-8 start that turns invalid is UTF-8 with a later encoding, not 8-bit
// text ill-formed at offsets of valid UTF-8.
TEST(Cli, MixedEncodingsAreNamedAndCountedByRegions) {
  const std::string letter = "Дорогой друг! Пишу тебе из деревни, где мы были.\n";
  const std::string notice = "Внимание! Завтра в доме отключат горячую воду.\n";
  // Whole lines, at least `bytes` of them in an 8-bit encoding.
  const auto lines = [](const std::string& line, std::size_t bytes) {
    // Measures one line in an 8-bit encoding and rounds the number of lines up. The letter's line
    // is 49 bytes, so 300000 bytes take 6123 lines, or 300027 bytes. The text returned is still
    // UTF-8 and therefore longer.
    const std::size_t one = Iconv(line, "KOI8-R").size();
    std::string text;
    for (std::size_t k = 0; k < (bytes + one - 1) / one; ++k) text += line;
    return text;
  };
  const std::string koi8_source = lines(letter, 300'000);
  const std::string cp866_source = lines(notice, 10'000);
  const std::string koi8 = Iconv(koi8_source, "KOI8-R"), cp866 = Iconv(cp866_source, "CP866");
  // This makes 41 lines. A line is 86 bytes in UTF-8, for 37 of its characters take two bytes, so
  // the change to Windows-1251 comes at byte 3526.
  const std::string utf8 = lines(letter, 2000);
  const std::string koi8_then_cp866 = koi8 + cp866, cp866_then_koi8 = cp866 + koi8;
  const std::string utf8_then_1251 = utf8 + Iconv(utf8, "WINDOWS-1251");
  // Long enough that the change falls past the first parts of a piece.
  const std::string long_utf8 = lines(letter, 100'000);
  const std::string long_utf8_then_1251 = long_utf8 + Iconv(long_utf8, "WINDOWS-1251");
  // The rows rely on both parts being this large; these two checks stop the test if the sources or
  // the conversion ever yield less.
  ASSERT_GE(koi8.size(), 300'000u);
  ASSERT_GE(cp866.size(), 10'000u);
  // The expectation for counting by regions: the sources are joined while both are still UTF-8, so
  // the result is what the window gives for text that was never in two encodings.
  const auto window_report = [](const std::string& utf8_text) {
    TntStr window;
    AnalyzeText(TextFromUnicode(Utf16FromUtf8(utf8_text)).text, window);
    return window.ReportText;
  };
  const fs::path file = TempDir() / "mixed.txt";
  const std::string name = file.string();
  // Lets the program write the expected record with the encoding given outright. The counts thus
  // need not be spelled out, and the test checks that detection counts just as --from does. It
  // also overwrites the shared file, so the rows write their own bytes again before they run.
  const auto record_as = [&](const std::string& bytes, const char* encoding) {
    WriteFile(file, bytes);
    return RunWith({"--json", "--from=" + std::string(encoding), name}).out;
  };
  // A run with a given encoding has "later":null. For KOI8-R followed by CP866 this becomes
  // "later":{"encoding":"cp866","at":300027}, and everything else in the record has to match as it
  // stands.
  const auto with_later = [](const std::string& record, const std::string& encoding,
                             std::size_t at) {
    std::string later = R"("later":{"encoding":")";
    later += encoding;
    later += R"(","at":)";
    later += std::to_string(at);
    later += '}';
    return ReplacedAll(record, R"("later":null)", later);
  };
  // Collects the ill-formed lines of the second half read as UTF-8. A detected UTF-8 input must
  // print the same lines before its note on mixed encodings, so they are taken from a run instead
  // of being listed by hand.
  const std::string utf8_given = [&] {
    WriteFile(file, utf8_then_1251);
    return RunWith({"--json", "--from=utf-8", name}).err;
  }();
  const std::string long_utf8_given = [&] {
    WriteFile(file, long_utf8_then_1251);
    return RunWith({"--json", "--from=utf-8", name}).err;
  }();
  // Cut off inside its last letter, as `head -c` cuts.
  const std::string utf8_cut = utf8 + letter.substr(0, 1);
  // The "later" offset is the size of the first part, since the second starts right there. The cut
  // text differs from the mixed ones: a single leftover byte at its end is an ill-formed sequence
  // at byte 3526 and no sign of another encoding, so "later" stays null.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } rows[] = {
      {"KOI8-R, then CP866", koi8_then_cp866, {"--json"},
       with_later(record_as(koi8_then_cp866, "koi8-r"), "cp866", koi8.size()),
       "ruseng-cli: " + name + ": read as koi8-r; mixed encodings: from byte " +
           std::to_string(koi8.size()) +
           " it reads as cp866, but the whole input is counted as koi8-r\n",
       0},
      {"CP866, then KOI8-R", cp866_then_koi8, {"--json"},
       with_later(record_as(cp866_then_koi8, "cp866"), "koi8-r", cp866.size()),
       "ruseng-cli: " + name + ": read as cp866; mixed encodings: from byte " +
           std::to_string(cp866.size()) +
           " it reads as koi8-r, but the whole input is counted as cp866\n",
       0},
      {"KOI8-R, then CP866, by regions", koi8_then_cp866, {"--raw", "--from=auto-regions"},
       window_report(koi8_source + cp866_source),
       "ruseng-cli: " + name + ": counted by regions: koi8-r from byte 0, cp866 from byte " +
           std::to_string(koi8.size()) + "\n",
       0},
      {"CP866, then KOI8-R, by regions", cp866_then_koi8, {"--raw", "--from=auto-regions"},
       window_report(cp866_source + koi8_source),
       "ruseng-cli: " + name + ": counted by regions: cp866 from byte 0, koi8-r from byte " +
           std::to_string(cp866.size()) + "\n",
       0},
      {"UTF-8, then its Windows-1251 copy", utf8_then_1251, {"--json"},
       with_later(record_as(utf8_then_1251, "utf-8"), "windows-1251", utf8.size()),
       utf8_given + "ruseng-cli: " + name + ": read as utf-8; mixed encodings: from byte " +
           std::to_string(utf8.size()) +
           " it reads as windows-1251, but the whole input is counted as utf-8\n",
       0},
      {"100 KB of UTF-8, then its Windows-1251 copy", long_utf8_then_1251, {"--json"},
       with_later(record_as(long_utf8_then_1251, "utf-8"), "windows-1251", long_utf8.size()),
       long_utf8_given + "ruseng-cli: " + name + ": read as utf-8; mixed encodings: from byte " +
           std::to_string(long_utf8.size()) +
           " it reads as windows-1251, but the whole input is counted as utf-8\n",
       0},
      {"UTF-8, then Windows-1251, by regions", utf8_then_1251, {"--raw", "--from=auto-regions"},
       window_report(utf8 + utf8),
       "ruseng-cli: " + name + ": counted by regions: utf-8 from byte 0, windows-1251 from byte " +
           std::to_string(utf8.size()) + "\n",
       0},
      {"UTF-8, then Windows-1251, refused", utf8_then_1251, {"--strict-encoding"}, "",
       utf8_given + "ruseng-cli: " + name + ": mixed encodings: from byte " +
           std::to_string(utf8.size()) +
           " it reads as windows-1251, before it as utf-8 (--from sets one)\n",
       1},
      {"UTF-8 cut inside its last letter", utf8_cut, {"--json"}, record_as(utf8_cut, "utf-8"),
       "ruseng-cli: " + name + ": ill-formed utf-8 at byte " + std::to_string(utf8.size()) + "\n",
       0},
      // One region: the record lists it, and nothing is said.
      {"UTF-8 alone, by regions", utf8, {"--json", "--from=auto-regions:utf-8,koi8-r"},
       ReplacedAll(record_as(utf8, "utf-8"), R"("later":null,)",
                    R"("later":null,"regions":[{"at":0,"encoding":"utf-8"}],)"),
       "", 0},
  };
  for (const auto& row : rows) {
    // Needed before each row: the file holds whatever the last record_as call or the previous row
    // left in it.
    WriteFile(file, row.bytes);
    std::vector<std::string> args = row.args;
    args.push_back(name);
    const TRun from_file = RunWith(args);
    EXPECT_EQ(from_file.out, row.out) << row.name;
    EXPECT_EQ(from_file.err, row.err) << row.name;
    EXPECT_EQ(from_file.status, row.status) << row.name;
    // Through a pipe, in small pieces and in pieces of the default size
    // (where the change falls inside a piece): the same but for the name.
    args.pop_back();
    // Both the records and the messages carry the input's name. Replacing the path with "-" turns
    // the expectation for the file into the one for standard input.
    const auto as_pipe = [&](const std::string& text) { return ReplacedAll(text, name, "-"); };
    // With 4096 bytes a read, the change at byte 3526 falls in the first block and the one at byte
    // 300027 in the seventy-fourth. No row is as long as 1048576 bytes.
    for (const char* read_size : {"4096", "1048576"}) {
      const TRun from_pipe = RunWith(args, row.bytes, {ReadSize(read_size)});
      EXPECT_EQ(from_pipe.out, as_pipe(row.out)) << row.name << ", through a pipe by " << read_size;
      EXPECT_EQ(from_pipe.err, as_pipe(row.err)) << row.name << ", through a pipe by " << read_size;
      EXPECT_EQ(from_pipe.status, row.status) << row.name << ", through a pipe by " << read_size;
    }
  }
}

// An input, the options that limit the choice, and what the program should decide and say about
// it.
struct TDecisionCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> args;
  const char* encoding;
  // The prefix is added for the first line only. A note of several lines has to match the prefix
  // of the later ones itself, and an empty note demands silence.
  std::string note;  // a regular expression for standard error after "ruseng-cli: NAME: "
};

// The rules of the encoding decision, with the same choice, counts and note
// for a file, a pipe, a file cut into pieces on threads and with --mixed.
TEST(Cli, DecidesTheEncodingByTheRules) {
  const std::string russian =
      "Дорогой друг! Пишу тебе из деревни, где мы провели всё лето. Погода стояла "
      "тёплая, и каждое утро мы ходили на речку купаться.\n";
  const std::string notice =
      "Внимание! Завтра с 9:00 до 18:00 в доме будет отключена горячая вода.\n";
  // 64 KiB of noise, to see that an input with no language in it ends as a weak guess and not as a
  // firm choice of some encoding.
  std::string random_bytes(1 << 16, '\0');
  testing_support::TRandom random(12);
  // Without a NUL, which would make them a binary file.
  for (char& byte : random_bytes) byte = static_cast<char>(1 + random.Below(255));
  // The counter is an int because an unsigned char could not pass 0xFF and the loop would not end.
  // The result is 128 bytes, each high byte once.
  std::string every_high;
  for (int b = 0x80; b <= 0xFF; ++b) every_high += static_cast<char>(b);
  std::string koi8_then_cp866, long_koi8, long_cp866;
  while (long_koi8.size() < (16 << 10)) long_koi8 += russian;
  while (long_cp866.size() < (16 << 10)) long_cp866 += notice;
  koi8_then_cp866 = Iconv(long_koi8, "KOI8-R") + Iconv(long_cp866, "CP866");
  // Past the size read whole: read in pieces on one thread, mapped on more.
  std::string large;
  while (large.size() < (std::size_t{3} << 19)) large += russian;
  // `large` ends with a whole line, so a byte appended to it stands at exactly this offset.
  const std::string large_at = std::to_string(large.size());
  // The confidence and the runner-up are left open, as small changes to the scoring would move
  // them; what is fixed is the choice and that it is called weak.
  const std::string weak = R"(read as windows-1251, a weak guess \(confidence 0\.\d\d\); )"
                           R"(the runner-up is [a-z0-9-]+\n)";
  // The rows go from inputs that are decided by validity alone, through the Russian texts in each
  // encoding, to noise, mixed inputs, limited candidates and large files. In "large UTF-8, then
  // Windows-1251" the text just before the fault is real UTF-8, so the input keeps that encoding,
  // in contrast to the input with a long ASCII run in DetectsTheEncodingOnTheWholeInput.
  const std::vector<TDecisionCase> cases = {
      {"ASCII is UTF-8", "plain text\n", {}, "utf-8", ""},
      {"empty", "", {}, "utf-8", ""},
      {"valid UTF-8", russian, {}, "utf-8", ""},
      {"Windows-1251", Iconv(russian, "WINDOWS-1251"), {}, "windows-1251", ""},
      {"KOI8-R", Iconv(russian, "KOI8-R"), {}, "koi8-r", ""},
      {"CP866, capitals and small letters",
       Iconv("ПРИВЕТ МИР, это тест", "CP866"),
       {},
       "cp866",
       ""},
      {"ISO-8859-5", Iconv(russian, "ISO-8859-5"), {}, "iso-8859-5", ""},
      {"Mac Cyrillic", Iconv(russian, "MAC-CYRILLIC"), {}, "mac-cyrillic", ""},
      {"UTF-16LE without a mark", Iconv(russian, "UTF-16LE"), {}, "utf-16le", ""},
      {"UTF-16BE without a mark", Iconv(notice, "UTF-16BE"), {}, "utf-16be", ""},
      // Small letters but я read the same in Windows-1251 and Mac Cyrillic.
      {"a tie stays Windows-1251",
       Iconv("мы пили чай и ели пироги с медом\n", "WINDOWS-1251"),
       {},
       "windows-1251",
       ""},
      {"a megabyte of ASCII, then CP866",
       std::string(1 << 20, 'a') + "\n" + Iconv(russian, "CP866"),
       {},
       "cp866",
       ""},
      {"random bytes", random_bytes, {}, "windows-1251", weak.c_str()},
      {"every byte from 0x80 up", every_high, {}, "windows-1251", weak.c_str()},
      {"one letter", "\xE0", {}, "windows-1251", weak.c_str()},
      // Its accented letters read as Cyrillic letters joined to Latin ones
      // in every candidate: no Russian in any.
      {"French in Latin-1", Slurp(kData + "/french-latin1.txt"), {}, "windows-1251", weak.c_str()},
      {"KOI8-R, then CP866",
       koi8_then_cp866,
       {},
       "koi8-r",
       R"(read as koi8-r; mixed encodings: from byte \d+ it reads as cp866, but the whole )"
       R"(input is counted as koi8-r\n)"},
      {"the candidates restricted",
       Iconv(russian, "KOI8-R"),
       {"--from=auto:utf-8,cp1251"},
       "windows-1251",
       ""},
      // The anchor: Windows-1251, else the first of the candidates in the order
      // windows-1251, koi8-r, cp866, iso-8859-5, mac-cyrillic.
      {"ASCII with no UTF-8 candidate", "plain text\n", {"--from=auto:cp866,koi8-r"}, "koi8-r", ""},
      {"large UTF-8", large, {}, "utf-8", ""},
      {"large UTF-8 cut inside its last letter",
       large + "\xD0",
       {},
       "utf-8",
       "ill-formed utf-8 at byte " + large_at + "\n"},
      {"large UTF-8, then Windows-1251",
       large + Iconv(russian, "WINDOWS-1251"),
       {},
       "utf-8",
       "ill-formed utf-8 at byte " + large_at + "\n(ruseng-cli: [^\n]*\n)*ruseng-cli: [^\n]*: " +
           "read as utf-8; mixed encodings: from byte " + large_at +
           " it reads as windows-1251, but the whole input is counted as utf-8\n"},
      {"large KOI8-R", Iconv(large, "KOI8-R"), {}, "koi8-r", ""},
      {"large UTF-8 given",
       large + "\xD0",
       {"--from=utf-8"},
       "utf-8",
       "ill-formed utf-8 at byte " + large_at + "\n"},
  };
  for (const TDecisionCase& c : cases) {
    const fs::path file = TempDir() / "decision.txt";
    WriteFile(file, c.bytes);
    // Builds a run from the row's options, --json and what one way of reading adds. The path goes
    // last, or is left out for a pipe; for a file, no input text is passed, so standard input is
    // /dev/null.
    const auto json_of = [&](std::vector<std::string> extra, bool pipe,
                             std::vector<std::string> env) {
      std::vector<std::string> args = c.args;
      args.push_back("--json");
      args.insert(args.end(), extra.begin(), extra.end());
      if (!pipe) args.push_back(file.string());
      return RunWith(args, pipe ? std::optional(c.bytes) : std::nullopt, std::move(env));
    };
    // The plain run on the named file is checked against the row, and then serves as the reference
    // for all other ways of reading.
    const TRun from_file = json_of({}, false, {});
    ASSERT_EQ(from_file.status, 0) << c.name << ": " << from_file.err;
    // The ill-formed Windows-1251 bytes (0x98) of the noise are reported first.
    const std::string err = std::regex_replace(
        from_file.err, std::regex(R"(ruseng-cli: [^
]*(ill-formed windows-1251 at byte|ill-formed sequences in all)[^
]*
)"),
        "");
    EXPECT_NE(from_file.out.find(std::string("\"encoding\":\"") + c.encoding + "\""),
              std::string::npos)
        << c.name << ": " << from_file.out;
    // The path stands in the pattern unescaped; its dots match themselves among other characters,
    // which is close enough here.
    const std::string note = std::string(c.note).empty()
                                 ? std::string()
                                 : "ruseng-cli: " + file.string() + ": " + c.note;
    EXPECT_TRUE(std::regex_match(err, std::regex(note))) << c.name << ": " << from_file.err;
    // Seven ways to read the same bytes. The sizes 7 and 4099 are odd, so their cuts also fall
    // inside UTF-16 units, which a size such as 4096 would not do.
    const struct {
      const char* how;
      std::vector<std::string> args;
      bool pipe;
      std::vector<std::string> env = {};
    } readings[] = {
        {"a pipe", {}, true, {ReadSize("7")}},
        {"a pipe in large pieces", {}, true},
        {"threads", {"-j", "4"}, false, {PieceSize("4096")}},
        {"--mixed", {"--mixed"}, false},
        {"--mixed from a pipe", {"--mixed"}, true, {ReadSize("4096")}},
        {"one thread", {"-j", "1"}, false, {ReadSize("4099")}},
        {"one thread in large pieces", {"-j", "1"}, false},
    };
    for (const auto& reading : readings) {
      const TRun run = json_of(reading.args, reading.pipe, reading.env);
      std::string out = run.out;
      // The mixed search adds two members to the record, and they are taken out before comparing.
      // Findings printed ahead of the record drop out in CountsOf, because they have no "encoding"
      // member.
      if (!reading.args.empty() && reading.args.front() == "--mixed") {
        out = std::regex_replace(out, std::regex(R"(,"mixed_words":\d+,"mixed_kinds":\{[^}]*\})"),
                                 "");
      }
      EXPECT_EQ(CountsOf(out), CountsOf(from_file.out)) << c.name << ", " << reading.how;
      const std::string name = reading.pipe ? "-" : file.string();
      // Compared with the full standard error of the reference, the ill-formed lines included, so
      // their offsets and order must not depend on how the input was cut.
      EXPECT_EQ(run.err, std::regex_replace(from_file.err, std::regex(file.string()), name))
          << c.name << ", " << reading.how;
    }
  }
}

// A candidate that --from might accept by itself can still be unusable for choosing. Both rows are
// wrong command lines: status 2 and the closing hint, although the input is plain ASCII that would
// need no choice.
TEST(Cli, AutoChoosesOnlyAmongTheEncodingsItKnows) {
  const struct {
    const char* from;
    const char* err;
  } cases[] = {
      {"--from=auto:utf-8,shift_jis",
       "ruseng-cli: auto cannot choose 'shift_jis'; it chooses among utf-8, utf-16le, utf-16be, "
       "windows-1251, koi8-r, cp866, iso-8859-5 and mac-cyrillic\n"},
      {"--from=auto:", "ruseng-cli: auto: needs at least one encoding to choose\n"},
  };
  for (const auto& c : cases) {
    const TRun run = RunWith({c.from}, "text");
    EXPECT_EQ(run.status, 2) << c.from;
    EXPECT_EQ(run.err, std::string(c.err) + kTry) << c.from;
  }
}

// Seven lines stay below the limit of ten, so no summary line follows. Offsets 18, 19 and 20 are
// neighbours, each reported as a sequence of its own. Reading by single bytes must give the same
// offsets as reading the file in one go.
TEST(Cli, ReportsIllFormedUtf8WithOffsets) {
  const std::string path = kData + "/ill-formed-utf8.txt";
  std::string expected_err;
  for (const int offset : {3, 4, 10, 18, 19, 20, 49}) {
    expected_err +=
        "ruseng-cli: " + path + ": ill-formed utf-8 at byte " + std::to_string(offset) + "\n";
  }
  for (const char* size : {"1", "65536"}) {
    const TRun run = RunWith({"--from=utf-8", "--json", path}, std::nullopt, {ReadSize(size)});
    EXPECT_EQ(run.err, expected_err);
    // Seven ill-formed sequences and the emoji, each one "?".
    EXPECT_NE(run.out.find("\"replaced\":8"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 0);
  }
}

// Of 25 bad bytes the first ten are listed, offsets 0 to 9, and one line gives the full number.
// The limit concerns the messages alone: all 25 are still counted as signs.
TEST(Cli, LimitsTheIllFormedLines) {
  const TRun run = RunWith({"--from=utf-8"}, std::string(25, '\xFF'));
  std::string expected_err;
  for (int offset = 0; offset < 10; ++offset) {
    expected_err += "ruseng-cli: -: ill-formed utf-8 at byte " + std::to_string(offset) + "\n";
  }
  expected_err += "ruseng-cli: -: 25 ill-formed sequences in all\n";
  EXPECT_EQ(run.err, expected_err);
  EXPECT_EQ(run.out, Report(0, 0, 25, 0, 0));
}

// The missing file stands between the two good ones to show that the run goes on after it. It gets
// no heading and adds nothing to the total, but it makes the status 1.
TEST(Cli, ReportsTheOthersWhenOneFileIsMissing) {
  const std::string utf8 = kData + "/utf8.txt";
  const std::string cp1251 = kData + "/cp1251.txt";
  const std::string missing = kData + "/missing.txt";
  const TRun run = RunWith({utf8, missing, cp1251});
  // The counts add up to a length of 149. The second file holds the same text in Windows-1251, so
  // its report is the same and the total is twice each count.
  const std::string one = Report(45, 50, 13, 11, 30);
  EXPECT_EQ(run.out, "==> " + utf8 + " <==\n" + one + "\n==> " + cp1251 + " <==\n" + one +
                         "\n==> total <==\n" + Report(90, 100, 26, 22, 60));
  EXPECT_EQ(run.err, "ruseng-cli: " + missing + ": No such file or directory\n");
  EXPECT_EQ(run.status, 1);
}

// --total as GNU wc has it: auto with more than one input, always, only
// (the total alone, with no heading), never.
TEST(Cli, TotalModes) {
  const std::string a = kData + "/utf8.txt", b = kData + "/cp1251.txt";
  const std::string one = Report(45, 50, 13, 11, 30), two = Report(90, 100, 26, 22, 60);
  // The expected section of one input: its heading and then its report. The empty line between
  // sections is added by the rows, because none follows the last.
  const auto block = [](const std::string& name, const std::string& report) {
    return "==> " + name + " <==\n" + report;
  };
  // The ratio is the Russian share of all letters, 50 / (50 + 45), written with enough digits to
  // read back the same number; the percentage is that value rounded.
  const std::string file_a = R"({"type":"file","version":1,"file":")" + a +
                             R"(","encoding":"utf-8","confidence":1,"later":null,"compression":null,"eng":45,"rus":50,)"
                             R"("znak":13,"mathz":11,"probel":30,"length":149,)"
                             R"("ratio":0.5263157894736842,"percent":"53%","replaced":0})"
                             "\n";
  const std::string error = R"({"type":"error","version":1,"file":"missing","message":)"
                            R"("No such file or directory"})"
                            "\n";
  // "files" is 1 although two names were given, since the missing one was not counted.
  const std::string total_a = R"({"type":"total","version":1,"files":1,"eng":45,"rus":50,)"
                              R"("znak":13,"mathz":11,"probel":30,"length":149,)"
                              R"("ratio":0.5263157894736842,"percent":"53%","replaced":0})"
                              "\n";
  struct TRow {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // A single input prints its bare report, but --total=always gives it a heading as well, since a
  // second section follows. In the last row the total appears because two inputs were named, even
  // though one of them failed. With --total=only the errors are still recorded.
  const std::vector<TRow> rows = {
      {{a}, one, 0},
      {{"--total=auto", a, b},
       block(a, one) + "\n" + block(b, one) + "\n" + block("total", two),
       0},
      {{"--total=always", a}, block(a, one) + "\n" + block("total", one), 0},
      {{"--total=never", a, b}, block(a, one) + "\n" + block(b, one), 0},
      {{"--total=only", a, b}, two, 0},
      {{"--total=o", a}, one, 0},  // a unique prefix
      {{"--json", "--total=never", a, "missing"}, file_a + error, 1},
      {{"--json", "--total=only", a, "missing"}, error + total_a, 1},
      {{"--json", a, "missing"}, file_a + error + total_a, 1},
  };
  for (const TRow& row : rows) {
    const TRun run = RunWith(row.args);
    EXPECT_EQ(run.out, row.out) << row.args[0];
    EXPECT_EQ(run.status, row.status) << row.args[0];
  }
  // "a" fits both auto and always, so it is refused, while "o" above is accepted as the start of
  // only one word. The test compares just the end of the message, so the wording before it may
  // differ among the three.
  for (const char* wrong : {"--total=a", "--total=sometimes", "--total="}) {
    const TRun run = RunWith({wrong, a});
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.ends_with(" for '--total' (auto, always, only or never)\n" + kTry))
        << run.err;
    EXPECT_EQ(run.status, 2);
  }
}

// The raw report has no line end of its own, so CR LF twice ends it and adds an empty line, and
// nothing follows the last one. The expected total comes from analysing the text written twice, as
// counts simply add up. Standard input takes its place among the named files by "-".
TEST(Cli, RawReportsOfSeveralInputsArePartedByAnEmptyLine) {
  const std::string utf8 = kData + "/utf8.txt";
  const TText one = WindowReport(Slurp(utf8));
  TntStr total;
  AnalyzeText(TextFromUnicode(Utf16FromUtf8(Slurp(utf8) + Slurp(utf8))).text, total);
  const TRun run = RunWith({"--raw", utf8, "-"}, Slurp(utf8));
  EXPECT_EQ(run.out, one + "\r\n\r\n" + one + "\r\n\r\n" + total.ReportText);
}

TEST(Cli, JsonReadsBack) {
  // A quote, a backslash, a line feed and a byte that is not valid in UTF-8, all in one name: the
  // first three would break a record if written as they are.
  const fs::path odd = TempDir() / "a\"b\\c\nd\xFF.txt";
  // The second letter is a Latin p, which makes this the one mixed word of the run.
  WriteFile(odd, "Пpивет ab");
  const std::string utf8 = kData + "/utf8.txt";
  const TRun run = RunWith({"--json", "--mixed", utf8, odd.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<QJsonObject> objects;
  std::istringstream lines(run.out);
  // Each line is parsed on its own, so a record spread over two lines by the line feed in the name
  // would fail at once.
  for (std::string line; std::getline(lines, line);) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    objects.push_back(doc.object());
  }
  // The record of the clean file, the finding, the record of its file and the total. The checks
  // below go by these positions, so a different number has to stop the test.
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0]["file"].toString().toStdString(), utf8);
  EXPECT_EQ(objects[0]["encoding"].toString(), "utf-8");
  EXPECT_EQ(objects[0]["eng"].toInteger(), 45);
  EXPECT_EQ(objects[0]["length"].toInteger(), 149);
  // Compared for equality, without a tolerance: the printed digits must give back the very same
  // double.
  EXPECT_EQ(objects[0]["ratio"].toDouble(), CyrillicRatio(50, 45));
  EXPECT_EQ(objects[0]["percent"].toString(), "53%");
  EXPECT_EQ(objects[0]["mixed_words"].toInteger(), 0);
  EXPECT_EQ(objects[0]["type"].toString(), "file");
  EXPECT_EQ(objects[0]["version"].toInteger(), 1);
  EXPECT_TRUE(objects[0]["compression"].isNull());
  // The finding comes before the record of its file.
  // A name that is not UTF-8 is written as its bytes.
  const QJsonObject odd_name{
      {"bytes", QString::fromLatin1(QByteArray::fromStdString(odd.string()).toBase64())}};
  EXPECT_EQ(objects[1]["type"].toString(), "mixed");
  EXPECT_EQ(objects[1]["version"].toInteger(), 1);
  EXPECT_EQ(objects[1]["file"].toObject(), odd_name);
  EXPECT_EQ(objects[1]["line"].toInteger(), 1);
  EXPECT_EQ(objects[1]["column"].toInteger(), 1);
  // Offsets count from 0, while lines and columns count from 1.
  EXPECT_EQ(objects[1]["offset"].toInteger(), 0);
  EXPECT_EQ(objects[1]["word"].toString(), QString::fromUtf8("Пpивет"));
  EXPECT_EQ(objects[1]["kind"].toString(), "mixed");
  EXPECT_EQ(objects[1]["suggestion"].toString(), QString::fromUtf8("Привет"));
  EXPECT_EQ(objects[2]["file"].toObject(), odd_name);
  EXPECT_EQ(objects[2]["mixed_words"].toInteger(), 1);
  // The kinds add up to "mixed_words": one word of mixed letters and none written wholly in the
  // other alphabet.
  EXPECT_EQ(objects[2]["mixed_kinds"].toObject()["mixed"].toInteger(), 1);
  EXPECT_EQ(objects[2]["mixed_kinds"].toObject()["whole-script"].toInteger(), 0);
  EXPECT_EQ(objects[3]["type"].toString(), "total");
  EXPECT_EQ(objects[3]["version"].toInteger(), 1);
  EXPECT_EQ(objects[3]["files"].toInteger(), 2);
  EXPECT_FALSE(objects[3].contains("file"));
  // The clean file has 50 and the odd one 5: its mixed word has six letters, one of them Latin.
  EXPECT_EQ(objects[3]["rus"].toInteger(), 55);
  EXPECT_EQ(objects[3]["mixed_words"].toInteger(), 1);
}

// Lines of Debian's Russian fortunes and man pages and of English man
// pages: the slips are found; compounds, signs, ё and English are not.
TEST(Cli, FindsOnlyTheSlipsInRealText) {
  const std::string file = kData + "/mixed-real.txt";
  const TRun run = RunWith({"--mixed", file});
  ASSERT_EQ(run.status, 0) << run.err;
  // The list is complete, eleven findings on five lines, so a false finding fails the test just as
  // a missed one does. The suggestion may go either way, to Russian or to Latin letters, depending
  // on the word.
  std::string expected;
  for (const char* line : {"1:15: Hе (mixed, Не)", "2:1: Пpогpаммист (mixed, Программист)",
                           "2:24: котоpый (mixed, который)", "2:32: pешает (mixed, решает)",
                           "2:39: пpоблемy (mixed, проблему)", "2:51: котоpой (mixed, которой)",
                           "3:5: IMНO (mixed, IMHO)", "3:13: IMНO (mixed, IMHO)",
                           "4:1: CРU (mixed, CPU)", "4:28: CРU (mixed, CPU)",
                           // A physicist's Latin I before a Russian subscript.
                           "5:13: Iмакс (mixed, Імакс)"}) {
    expected += file + ":" + line + "\n";
  }
  // The report follows the findings, and its first word marks where they end. The counts
  // themselves are not looked at here.
  EXPECT_EQ(run.out.substr(0, run.out.find("Англиских")), expected);
}

TEST(Cli, FindsWordsWithDigitsAndWholeScriptLookAlikes) {
  const fs::path protect = TempDir() / "protect.txt", allow = TempDir() / "allow.txt";
  // "сосоа" in the text is written in Cyrillic letters alone and looks like the protected "cocoa".
  // "paypal" has no look-alike there and must stay without effect.
  WriteFile(protect, "cocoa\npaypal\n");
  WriteFile(allow, "Пpивет\n");
  // The words start at columns 1, 8, 15, 21 and 25. A digit or an underscore does not part a word,
  // so the first two are reported whole.
  const std::string text = "а1pple а_pple сосоа сор Пpивет";
  const std::string found = "-:1:1: а1pple (mixed, a1pple)\n-:1:8: а_pple (mixed, a_pple)\n";
  const auto listed = [](const TRun& run) { return run.out.substr(0, run.out.find("Англиских")); };
  // Without the lists "сосоа" passes, as it mixes nothing. With them it is reported as
  // whole-script, the allowed word at column 25 disappears, and "сор" stays unreported because it
  // is not on the protected list.
  EXPECT_EQ(listed(RunWith({"--mixed"}, text)), found + "-:1:25: Пpивет (mixed, Привет)\n");
  // The lists imply --mixed.
  EXPECT_EQ(listed(RunWith({"--protect=" + protect.string(), "--mixed-allow=" + allow.string()},
                           text)),
            found + "-:1:15: сосоа (whole-script, cocoa)\n");
  const TRun json = RunWith({"--json", "--protect", protect.string()}, "сосоа");
  EXPECT_TRUE(json.out.starts_with(
      R"({"type":"mixed","version":1,"file":"-","line":1,"column":1,"offset":0,"word":"сосоа","kind":"whole-script","suggestion":"cocoa"})"
      "\n"))
      << json.out;
  // The word is counted under its own kind, and the sum includes it.
  EXPECT_NE(json.out.find(R"("mixed_words":1,"mixed_kinds":{"mixed":0,"whole-script":1})"),
            std::string::npos)
      << json.out;
}

// A missing list gives status 2, not the 1 of a missing input, and nothing is counted: a result
// made without the list the user asked for would mislead.
TEST(Cli, AWordListThatCannotBeReadIsAnError) {
  for (const std::string option : {"--protect=", "--mixed-allow="}) {
    const TRun run = RunWith({option + (TempDir() / "no-such-list").string()}, "x");
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.out, "") << option;
    EXPECT_NE(run.err.find("no-such-list: No such file or directory"), std::string::npos) << run.err;
  }
}

TEST(Cli, ListsMixedWordsWithTheirPlaces) {
  const TRun run = RunWith({"--mixed"}, "Пpивет мир\r\nи Hellо\rend\nЁlka\n\ne\xCC\x81x Пy");
  // Columns count code points: e and its combining accent are two.
  EXPECT_EQ(run.out.substr(0, run.out.find("Англиских")),
            "-:1:1: Пpивет (mixed, Привет)\n-:2:3: Hellо (mixed, Hello)\n-:4:1: Ёlka (mixed)\n"
            "-:6:5: Пy (mixed, Пу)\n");
  // With --as-is the bytes are taken as Windows-1251, where 0xE0 is the letter а, and the finding
  // is still printed in UTF-8. Both words start at the fourth character.
  const TRun as_is = RunWith({"--mixed", "--as-is"}, "ab \xE0z\r\n12 z\xE0");
  EXPECT_EQ(as_is.out.substr(0, as_is.out.find("Англиских")),
            "-:1:4: аz (mixed, az)\n-:2:4: zа (mixed, za)\n");
  const std::string utf8 = kData + "/utf8.txt";
  // With several inputs, findings stand below the heading of their own input and before its
  // report. The clean file shows no findings at all.
  const TRun several = RunWith({"--mixed", utf8, "-"}, "xы");
  EXPECT_EQ(several.out.substr(0, several.out.find("==> total")),
            "==> " + utf8 + " <==\n" + Report(45, 50, 13, 11, 30) + "\n==> - <==\n-:1:1: xы (mixed, хы)\n" +
                Report(1, 1, 0, 0, 0) + "\n");
}

// Findings alone, and grep's status: 0 when a word was found, 1 when none
// was, 2 on an error; columns in characters or in bytes.
TEST(Cli, FindingsAloneGateByTheirStatus) {
  const std::string text = "Пpивет мир\nжж Hellо\n";
  const std::string utf8 = kData + "/utf8.txt";
  struct TRow {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
  };
  // In "жж Hellо" the second word starts at column 4 by characters, but at 6 by bytes, after two
  // letters of two bytes and a space. With Windows-1251 input both ways give 4, since bytes are
  // those of the input and not of the printed text. A missing file gives 2 here, where plain
  // counting gives 1.
  const std::vector<TRow> rows = {
      {{"--mixed=only"}, text, "-:1:1: Пpивет (mixed, Привет)\n-:2:4: Hellо (mixed, Hello)\n", 0},
      {{"--mixed", "--total=never"},
       text,
       "-:1:1: Пpивет (mixed, Привет)\n-:2:4: Hellо (mixed, Hello)\n",
       0},
      // ж is two bytes of UTF-8.
      {{"--mixed=only", "--column=bytes"},
       text,
       "-:1:1: Пpивет (mixed, Привет)\n-:2:6: Hellо (mixed, Hello)\n",
       0},
      {{"--mixed=only", "--column=bytes", "--from=cp1251"},
       "\xE6\xE6 Hell\xEE",
       "-:1:4: Hellо (mixed, Hello)\n",
       0},
      {{"--mixed=only", utf8}, "", "", 1},
      {{"--mixed", utf8}, "", Report(45, 50, 13, 11, 30), 1},
      {{"--mixed=only", utf8, "missing"}, "", "", 2},
      {{"--mixed=only", "--json"},
       "Hellо",
       R"({"type":"mixed","version":1,"file":"-","line":1,"column":1,"offset":0,"word":"Hellо",)"
       R"("kind":"mixed","suggestion":"Hello"})"
       "\n",
       0},
  };
  for (const TRow& row : rows) {
    // Rows that name a file have an empty input on the pipe, and it must not show up in their
    // output or status.
    const TRun run = RunWith(row.args, row.input);
    EXPECT_EQ(run.out, row.out) << row.args[0] << " " << row.args.back();
    EXPECT_EQ(run.status, row.status) << row.args[0] << " " << row.args.back();
  }
  // Unknown words for either option are usage errors. The status 2 is the same as for a failed
  // input, so only standard error tells the two apart.
  for (const char* wrong : {"--mixed=all", "--column=words"}) {
    const TRun run = RunWith({wrong});
    EXPECT_TRUE(run.err.starts_with("ruseng-cli: invalid argument")) << run.err;
    EXPECT_EQ(run.status, 2);
  }
}

// Tables: a header, a row for each input and the total; names quoted as
// each format needs; a row for each line with --per-line.
TEST(Cli, TablesOfInputsAndOfLines) {
  const fs::path dir = TempDir() / "tables";
  fs::create_directories(dir);
  // A comma and quotes in the name are the characters that CSV has to quote; for TSV they are
  // ordinary.
  const std::string plain = (dir / "a.txt").string(), odd = (dir / "b,\"c\".txt").string();
  WriteFile(plain, "ab\nвг");
  WriteFile(odd, "x");
  const std::string header =
      "file encoding eng rus znak mathz probel length ratio percent replaced\n";
  // Writes the expected header once for both formats. It works because no column name contains a
  // space.
  const auto with = [](std::string line, char separator) {
    for (char& ch : line) {
      if (ch == ' ') ch = separator;
    }
    return line;
  };
  // The first file gives ratio 2 / (2 + 2) = 0.5 and the total 2 / (3 + 2) = 0.4, so the total is
  // computed from the added counts and not as a mean of 0.5 and 0. The total has no encoding, and
  // its field stays empty to keep the columns in line.
  EXPECT_EQ(RunWith({"--format=tsv", plain, odd}).out,
            with(header, '\t') + plain + "\tutf-8\t2\t2\t0\t0\t2\t6\t0.5\t50%\t0\n" + odd +
                "\tutf-8\t1\t0\t0\t0\t0\t1\t0\t0%\t0\n"
                "total\t\t3\t2\t0\t0\t2\t7\t0.4\t40%\t0\n");
  // CSV puts the name in quotes and doubles the quotes inside it.
  const std::string quoted = "\"" + (dir / "b,\"\"c\"\".txt").string() + "\"";
  EXPECT_EQ(RunWith({"--format=csv", "--total=never", odd}).out,
            with(header, ',') + quoted + ",utf-8,1,0,0,0,0,1,0,0%,0\n");
  // The break between lines belongs to neither row: both have a length of 2, while the same text
  // counted whole has a length of 6.
  EXPECT_EQ(RunWith({"--format=tsv", "--per-line"}, "ab\nвг").out,
            "file\tline\teng\trus\tznak\tmathz\tprobel\tlength\tratio\tpercent\n"
            "-\t1\t2\t0\t0\t0\t0\t2\t0\t0%\n-\t2\t0\t2\t0\t0\t0\t2\t1\t100%\n");
  // The first line has no Russian letters and falls below 50, the second has 100% and stays. The
  // option brings the rows for lines without --per-line, and the line keeps its number 2.
  EXPECT_EQ(RunWith({"--format=csv", "--min-share=50"}, "ab\nвг").out,
            "file,line,eng,rus,znak,mathz,probel,length,ratio,percent\n"
            "-,2,0,2,0,0,0,2,1,100%\n");
  // The first element spells out its type because a range-for cannot deduce it from nested braces
  // alone; the other two then follow it.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--format=tsv", "--mixed"}, {"--format=csv", "--json"},
        {"--format=xml"}}) {
    const TRun run = RunWith(wrong);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 2) << wrong[0];
  }
}

// open returns the lowest free number, so with descriptor 0 closed the first file could get it,
// and "-" would then read that file as standard input. The second run, with a file before "-",
// watches for this.
TEST(Cli, ClosedStandardInputIsAnError) {
  const TRun run = Execute({.args = {}, .close_stdin = true});
  EXPECT_EQ(run.err, "ruseng-cli: -: Bad file descriptor\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 1);
  // A file opened then must not take standard input's place.
  const TRun files = Execute({.args = {kData + "/utf8.txt", "-"}, .close_stdin = true});
  EXPECT_EQ(files.err, "ruseng-cli: -: Bad file descriptor\n");
  EXPECT_EQ(files.status, 1);
}

// Writes to /dev/full fail with "No space left on device". The report is short enough to stay in a
// buffer until the end, so the program has to check the final flush too, not just its earlier
// writes.
TEST(Cli, FullDiskIsAWriteError) {
  const TRun run = Execute({.args = {kData + "/utf8.txt"}, .output_file = "/dev/full"});
  EXPECT_EQ(run.err, "ruseng-cli: write error: No space left on device\n");
  EXPECT_EQ(run.status, 1);
}

// With the default action the first write may end the program by signal 13, which Execute gives as
// 141; with SIGPIPE ignored the write fails with an error instead. The two can differ in status,
// so the test asks only for a failure without a message.
TEST(Cli, ClosedPipeEndsQuietly) {
  for (const bool ignore_sigpipe : {false, true}) {
    const TRun run = Execute({.args = {kData + "/utf8.txt"},
                              .output_to_closed_pipe = true,
                              .ignore_sigpipe = ignore_sigpipe});
    EXPECT_EQ(run.err, "") << ignore_sigpipe;
    EXPECT_NE(run.status, 0) << ignore_sigpipe;
  }
}

TEST(Cli, TotalAddsTheReplacedCharacters) {
  const fs::path a = TempDir() / "replaced-a.txt", b = TempDir() / "replaced-b.txt";
  WriteFile(a, "x\xF0\x9F\x98\x80\xFF");     // an emoji without a form and an ill-formed byte
  WriteFile(b, "\xE2\x82\xAC\xE4\xB8\x80");  // the euro has a form, the ideograph none
  // The total has four signs: the emoji, the bad byte, the euro and the ideograph. Three of them
  // were replaced, two in the first file and one in the second, as the euro has a form of its own.
  const TRun run = RunWith({"--json", "--from=utf-8", a.string(), b.string()});
  EXPECT_NE(
      run.out.find("{\"type\":\"total\",\"version\":1,\"files\":2,\"eng\":1,\"rus\":0,\"znak\":4,"),
      std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\"replaced\":3}\n")) << run.out;
}

// The decision waits for the end of the input on every road: a fault past
// the first MiB, and past the words held back, still makes it Windows-1251,
// and the mixed words then come from that reading only.
TEST(Cli, MixedWordsFollowTheEncodingDecidedOnTheWholeInput) {
  // Two mixed words in a line of 13 bytes: a Latin p among Russian letters, and a Russian о at the
  // end of a Latin word.
  const std::string line = "\xD0\x9Fp\xD0\xB8 Hell\xD0\xBE\n";  // Пpи Hellо
  std::string text;
  while (text.size() < (std::size_t{3} << 20)) text += line;
  // The text passes 3 MiB after 241980 lines, or 3145740 bytes, so a file with it takes several
  // reads of 1 MiB.
  const std::size_t lines = text.size() / line.size();
  const fs::path valid = TempDir() / "mixed-valid.txt", faulty = TempDir() / "mixed-faulty.txt";
  WriteFile(valid, text);
  // 4 KiB of ASCII before the fault: nothing there plainly reads as UTF-8
  // (else the input would be UTF-8 with a later encoding).
  WriteFile(faulty, text + std::string(kUtf8Evidence, '.') + "\xFF");
  for (const fs::path& file : {valid, faulty}) {
    const bool utf8 = file == valid;
    const TRun mapped = RunWith({"--mixed", file.string()});
    const TRun piped = RunWith({"--mixed"}, Slurp(file));
    // The reference names the right encoding for each file, so nothing is left to decide. The runs
    // that decide by themselves must print the same findings, which they could not if they had
    // already printed some from a reading given up later.
    const TRun given = RunWith({"--mixed", utf8 ? "--from=utf-8" : "--from=cp1251", file.string()});
    EXPECT_EQ(mapped.out, given.out) << file;
    // ReplacedAll and not a regular expression, for the path occurs once in each of some hundred
    // thousand findings.
    EXPECT_EQ(piped.out, ReplacedAll(given.out, file.string(), "-")) << file;
  }
  const TRun json = RunWith({"--mixed", "--json", valid.string()});
  // Two words a line make 483960; a word lost or found twice where two pieces meet would change
  // the number.
  EXPECT_NE(json.out.find("\"mixed_words\":" + std::to_string(2 * lines)), std::string::npos);
  const TRun listed = RunWith({"--mixed", valid.string()});
  // The second word of the last line, at column 5 after three letters and a space. It shows that
  // line numbers stay right up to the end of a long file.
  EXPECT_NE(listed.out.find(valid.string() + ":" + std::to_string(lines) +
                            ":5: Hell\xD0\xBE (mixed, Hello)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ruseng
