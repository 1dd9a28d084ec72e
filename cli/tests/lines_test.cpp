// ruseng-cli taking its inputs line by line: the records of each line, the
// lines that pass a share bound, and the same output however it reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"

namespace ruseng {
namespace {

namespace fs = std::filesystem;

const std::string kTry = "Try 'ruseng-cli --help' for more information.\n";

// The bytes of a literal, NULs and all.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// Lines at and around the bound of 80 percent, each with its end.
struct TBoundaryLine {
  const char* text;
  bool at_least_80;
  bool at_most_80;
};
const TBoundaryLine kBoundaryLines[] = {
    {"жжжж z\n", true, true},      // exactly 80
    {"жжжжж z\n", true, false},    // 83.3
    {"жжж z\n", false, true},      // 75
    {"12 + 3 = 15.\n", false, true},  // no letters: share 0
    {"\n", false, true},           // empty: share 0
    {"жж\n", true, false},         // only Cyrillic: 100
    {"zz\n", false, true},         // only Latin: 0
};

std::string BoundaryInput() {
  std::string input;
  for (const auto& line : kBoundaryLines) input += line.text;
  return input;
}

std::string Pick(bool (*passes)(const TBoundaryLine&)) {
  std::string out;
  for (const auto& line : kBoundaryLines) {
    if (passes(line)) out += line.text;
  }
  return out;
}

TEST(CliLines, ShareBoundsAreExact) {
  struct TCase {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<TCase> cases = {
      {{"--min-share=80"}, Pick([](const TBoundaryLine& l) { return l.at_least_80; })},
      {{"--max-share=80"}, Pick([](const TBoundaryLine& l) { return l.at_most_80; })},
      {{"--min-share=80", "-v"}, Pick([](const TBoundaryLine& l) { return !l.at_least_80; })},
      {{"--invert-match", "--max-share=80"},
       Pick([](const TBoundaryLine& l) { return !l.at_most_80; })},
      {{"--min-share=80", "--max-share=80"}, "жжжж z\n"},
      {{"--min-share=75", "--max-share=80"}, "жжжж z\n" "жжж z\n"},
      {{"--min-share=80.000000000000001"}, "жжжжж z\n" "жж\n"},
      {{"--max-share=79.999999999999999"}, "жжж z\n" "12 + 3 = 15.\n" "\n" "zz\n"},
      {{"--min-share=0"}, BoundaryInput()},
      {{"--max-share=100"}, BoundaryInput()},
      {{"--max-share=0"}, "12 + 3 = 15.\n" "\n" "zz\n"},
      {{"--min-share=0.000000000000001"}, "жжжж z\n" "жжжжж z\n" "жжж z\n" "жж\n"},
      {{"--min-share=80", "--count"}, "3\n"},
      {{"--max-share=80", "-v", "--count"}, "2\n"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunWith(c.args, BoundaryInput());
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  // 1 in 8 is exactly 12.5 %, though its percentage rounds to 13 %.
  EXPECT_EQ(RunWith({"--max-share=12.5"}, "жzzzzzzz\n").out, "жzzzzzzz\n");
  EXPECT_EQ(RunWith({"--min-share=12.5"}, "жzzzzzzz\n").out, "жzzzzzzz\n");
  EXPECT_EQ(RunWith({"--min-share=12.6"}, "жzzzzzzz\n").out, "");
}

// The lines printed are the input's own bytes: its encoding, its line ends,
// a last line without an end.
TEST(CliLines, LinesPassUnchanged) {
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const std::vector<TCase> cases = {
      {"CR LF and lone CR", {"--min-share=50"}, "ab\r\nжж\rzz\nжжж", "жж\rжжж"},
      {"the others", {"--min-share=50", "-v"}, "ab\r\nжж\rzz\nжжж", "ab\r\nzz\n"},
      {"LF CR is two ends", {"--max-share=0"}, "жж\n\rж", "\r"},
      {"a CR at the very end", {"--min-share=50"}, "z\rж\r", "ж\r"},
      // Decided as Windows-1251 on the whole input: E6 is ж, 98 ill-formed.
      {"Windows-1251", {"--min-share=50"}, "\xE6\xE6 z\r\nzz\xE6\r\n\x98\xE6\n", "\xE6\xE6 z\r\n\x98\xE6\n"},
      {"KOI8-R", {"--from=koi8-r", "--min-share=100"}, "\xD6\xD6\nz\xD6\n", "\xD6\xD6\n"},
      // é is a "?" in UTF-8; as it stands, C3 is a Cyrillic letter.
      {"as-is", {"--as-is", "--min-share=100"}, "\xC3\xA9\nz\n", "\xC3\xA9\n"},
      {"UTF-8 given", {"--from=utf-8", "--min-share=100"}, "\xC3\xA9\nz\n", ""},
      // The mark is part of the first line's bytes, not of its counts.
      {"byte order mark", {"--min-share=100"}, "\xEF\xBB\xBFж\nz\n", "\xEF\xBB\xBFж\n"},
      {"NUL inside a line", {"--min-share=50"}, Bytes("ж\0z\nz\n"), Bytes("ж\0z\n")},
      {"documents", {"-z", "--min-share=50"}, Bytes("ж\nж z\0zz\0жж"), Bytes("ж\nж z\0жж")},
      {"documents counted", {"-z", "--min-share=50", "--count"}, Bytes("ж\0z\0ж"), "2\n"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunWith(c.args, c.input);
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.status, c.out.empty() ? 1 : 0) << c.name << ": " << run.err;
  }
  // Inputs' lines are never joined: a last line without an end gets one
  // when another input prints lines after it.
  const fs::path open = TempDir() / "open-end.txt";
  WriteFile(open, "zz\nж");
  EXPECT_EQ(RunWith({"--min-share=50", open.string(), open.string()}).out, "ж\nж");
  EXPECT_EQ(RunWith({"--min-share=30", "-z", open.string(), open.string()}).out,
            Bytes("zz\nж\0zz\nж"));
}

TEST(CliLines, Records) {
  const std::string input = "ab\r\nвг 1\n\nпривет, world\r";
  const TRun text = RunWith({"--per-line", "--total=never"}, input);
  EXPECT_EQ(text.out,
            "-:1\t2\t0\t0\t0\t0\t2\t0%\n"
            "-:2\t0\t2\t0\t1\t1\t4\t100%\n"
            "-:3\t0\t0\t0\t0\t0\t0\t0%\n"
            "-:4\t5\t6\t1\t0\t1\t13\t55%\n");
  // Without --total=never, the report of the input follows its records.
  EXPECT_EQ(RunWith({"--per-line"}, input).out, text.out + Report(7, 8, 1, 1, 10));
  const TRun json = RunWith({"--per-line", "--json"}, input);
  const std::string whole = RunWith({"--json"}, input).out;
  EXPECT_EQ(json.out,
            "{\"type\":\"line\",\"version\":1,\"file\":\"-\",\"line\":1,\"offset\":0,\"eng\":2,"
            "\"rus\":0,\"znak\":0,\"mathz\":0,\"probel\":0,\"length\":2,\"ratio\":0,\"percent\":\"0%\"}\n"
            "{\"type\":\"line\",\"version\":1,\"file\":\"-\",\"line\":2,\"offset\":4,\"eng\":0,"
            "\"rus\":2,\"znak\":0,\"mathz\":1,\"probel\":1,\"length\":4,\"ratio\":1,\"percent\":\"100%\"}\n"
            "{\"type\":\"line\",\"version\":1,\"file\":\"-\",\"line\":3,\"offset\":11,\"eng\":0,"
            "\"rus\":0,\"znak\":0,\"mathz\":0,\"probel\":0,\"length\":0,\"ratio\":0,\"percent\":\"0%\"}\n"
            "{\"type\":\"line\",\"version\":1,\"file\":\"-\",\"line\":4,\"offset\":12,\"eng\":5,"
            "\"rus\":6,\"znak\":1,\"mathz\":0,\"probel\":1,\"length\":13,\"ratio\":0.5454545454545454,"
            "\"percent\":\"55%\"}\n" +
                whole);
  // With a bound, the records of the lines that pass alone.
  const TRun passing = RunWith({"--json", "--min-share=50"}, input);
  EXPECT_EQ(passing.out, "{\"type\":\"line\",\"version\":1,\"file\":\"-\",\"line\":2,\"offset\":4,"
                         "\"eng\":0,\"rus\":2,\"znak\":0,\"mathz\":1,\"probel\":1,\"length\":4,"
                         "\"ratio\":1,\"percent\":\"100%\"}\n"
                         "{\"type\":\"line\",\"version\":1,\"file\":\"-\",\"line\":4,\"offset\":12,"
                         "\"eng\":5,\"rus\":6,\"znak\":1,\"mathz\":0,\"probel\":1,\"length\":13,"
                         "\"ratio\":0.5454545454545454,\"percent\":\"55%\"}\n");
  EXPECT_EQ(RunWith({"--per-line", "--min-share=50", "-v"}, input).out,
            "-:1\t2\t0\t0\t0\t0\t2\t0%\n-:3\t0\t0\t0\t0\t0\t0\t0%\n");
  // Counted, with the file records.
  const TRun counted = RunWith({"--json", "--count", "--min-share=50", "--total=always"}, input);
  EXPECT_TRUE(std::regex_match(
      counted.out,
      std::regex("\\{\"type\":\"file\",.*\"lines\":4,\"passed\":2\\}\n"
                 "\\{\"type\":\"total\",\"version\":1,\"files\":1,.*\"lines\":4,\"passed\":2\\}\n")))
      << counted.out;
  // A document's own line breaks count as CR LF.
  EXPECT_EQ(RunWith({"-z", "--total=never"}, Bytes("a\nб\0")).out,
            "-:1\t1\t1\t0\t0\t2\t4\t50%\n");
}

// Taken line by line, an input is counted as a whole as it is without: the
// same encoding chosen, the same counts and the same diagnostics.
TEST(CliLines, InputRecordAsWithoutLines) {
  for (const char* name : {"utf8.txt", "cp1251.txt", "koi8r.txt", "cp866.txt", "iso8859-5.txt",
                           "mac-cyrillic.txt", "ill-formed-utf8.txt", "utf8-bom.txt"}) {
    const std::string file = kData + "/" + name;
    const TRun whole = RunWith({"--json", file});
    ASSERT_EQ(whole.status, 0) << name << ": " << whole.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "--per-line", file},
          std::vector<std::string>{"--json", "-z", file}}) {
      const TRun lines = RunWith(args);
      ASSERT_TRUE(lines.out.ends_with(whole.out)) << name << ":\n" << lines.out;
      EXPECT_EQ(lines.err, whole.err) << name;
    }
    // Standard input a pipe, or the file itself.
    const TRun from_pipe = Execute({.args = {"--json", "--per-line"}, .input = Slurp(file)});
    const TRun from_file = Execute({.args = {"--json", "--per-line"}, .input_file = file});
    EXPECT_EQ(from_pipe.out, from_file.out) << name;
    EXPECT_EQ(from_pipe.err, from_file.err) << name;
  }
}

// Compressed input is taken line by line as the bytes it holds, from a file
// and from a pipe.
TEST(CliLines, CompressedInputThroughItsDecompressor) {
  const std::string text = Slurp(kData + "/utf8.txt");
  for (const char* suffix : {"gz", "zst", "xz", "bz2"}) {
    const std::string path = kData + "/utf8.txt." + suffix;
    EXPECT_EQ(RunWith({"--min-share=0", path}).out, text) << suffix;
    EXPECT_EQ(RunWith({"--min-share=0"}, Slurp(path)).out, text) << suffix;
    EXPECT_EQ(RunWith({"--min-share=0", "--from=utf-8"}, Slurp(path)).out, text) << suffix;
  }
}

// Every way of reading an input gives the same output: a mapped file on
// one thread or in pieces on several, a pipe with the encoding given or
// decided, read in small pieces.
TEST(CliLines, SameOutputFromFilePipeAndThreads) {
  std::string utf8, windows1251;
  for (int k = 0; k < 60; ++k) {
    utf8 += "ab\r\nпривет мир\r\rE\xCC\x81 z\n\nжжж zz\r\n\xD0\xB9\xCC\x86 日本語\r";
    utf8 += std::string(k % 7, 'q') + "\xD0\xB6\n";
    windows1251 += "\xCF\xF0\xE8\r\n\r\r\n\n\x98z\r" + std::string(k % 5, '\xE6') + "zz\n";
  }
  const std::vector<std::vector<std::string>> modes = {
      {"--per-line", "--json"},       {"--min-share=50"},         {"--max-share=30", "-v"},
      {"--min-share=50", "--count"}, {"-z", "--per-line"},       {"--per-line", "--as-is"},
      {"-z", "--min-share=10"},       {"--json", "--max-share=60"},
  };
  int i = 0;
  for (const std::string& text : {utf8, windows1251}) {
    const fs::path file = TempDir() / ("lines-" + std::to_string(i++) + ".txt");
    WriteFile(file, text);
    for (const auto& mode : modes) {
      TRunRequest one_pass{.args = mode, .input_file = file.string()};
      one_pass.args.insert(one_pass.args.end(), {"-j", "1"});
      const TRun expected = Execute(one_pass);
      ASSERT_EQ(expected.status, 0) << expected.err;
      ASSERT_FALSE(expected.out.empty());
      const auto same = [&](TRunRequest request, const std::string& how) {
        request.args.insert(request.args.begin(), mode.begin(), mode.end());
        const TRun run = Execute(request);
        EXPECT_EQ(run.out, expected.out) << ::testing::PrintToString(mode) << " " << how;
        EXPECT_EQ(run.err, expected.err) << ::testing::PrintToString(mode) << " " << how;
      };
      for (const char* piece : {"1", "7", "64", "4096"}) {
        same({.args = {"-j", "8"}, .input_file = file.string(), .env = {PieceSize(piece)}},
             std::string("pieces of ") + piece);
        same({.args = {"-j", "8"},
              .input_file = file.string(),
              .env = {PieceSize(piece), ReadFrom("1")}},
             std::string("pieces of ") + piece + " read");
      }
      for (const char* read : {"1", "3", "1000000"}) {
        same({.input = text, .env = {ReadSize(read)}},
             std::string("pipe read in ") + read);
      }
    }
    // With the encoding given, a pipe is taken as it comes.
    const std::string given = i == 1 ? "--from=utf-8" : "--from=windows-1251";
    for (const auto& mode : modes) {
      if (mode.back() == "--as-is") continue;
      std::vector<std::string> args = mode;
      args.push_back(given);
      const TRun expected = Execute({.args = args, .input_file = file.string()});
      const TRun run = Execute({.args = args, .input = text, .env = {ReadSize("2")}});
      EXPECT_EQ(run.out, expected.out) << ::testing::PrintToString(args);
    }
  }
}

// Lines of every length from 0 to 12 bytes, each ended by CR LF, so that
// reads and pieces of a few bytes cut between a CR and its LF at every
// place: the same records from a file on one thread, a file in pieces on
// two or three threads and a pipe read a few bytes at a time, for lines in
// UTF-8 (decided by the input, or by an 8-bit byte at the end), in
// KOI8-R and for documents.
TEST(CliLines, SameRecordsWhereverACrLfIsCut) {
  std::string utf8;
  for (int k = 0; k < 40; ++k) {
    for (int length = 0; length <= 12; ++length) {
      std::string line;
      while (static_cast<int>(line.size()) < length) line += (k + length) % 3 ? "ж" : "z";
      utf8 += line.substr(0, static_cast<std::size_t>(length) & ~std::size_t{1}) + "\r\n";
    }
  }
  std::string jsonl;
  for (int k = 0; k < 50; ++k) {
    jsonl += "{\"id\":" + std::to_string(k) + ",\"text\":\"" + std::string(k % 7, 'z') +
             (k % 2 ? "жж" : "") + "\"}\r\n";
  }
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> mode;
  } cases[] = {
      {"UTF-8 records", utf8, {"--per-line", "--json"}},
      {"UTF-8 share bound", utf8, {"--min-share=50"}},
      {"UTF-8 with an 8-bit byte at the end", utf8 + "\xE6\r\n", {"--per-line"}},
      // The decision's check on threads stops in the piece that fails, and
      // the first ill-formed sequence is looked for from there.
      {"UTF-8 cut inside its last letter", utf8 + "\xD0", {"--per-line", "--json"}},
      {"UTF-8 with an 8-bit byte in the middle", utf8 + "\xE6\r\n" + utf8, {"--min-share=50"}},
      {"KOI8-R", "\xD6\xC5\xCE\xC1 z\r\n\r\n\xE9\xC7\xCF\xD2\xD8\r\nzz\r\n", {"--per-line", "--from=koi8-r"}},
      {"documents", jsonl, {"--jsonl", "--json"}},
      {"documents under a share bound", jsonl, {"--jsonl", "--min-share=50"}},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path file = TempDir() / ("cr-lf-cut-" + std::to_string(i++) + ".txt");
    WriteFile(file, c.text);
    TRunRequest one{.args = c.mode, .input_file = file.string()};
    one.args.insert(one.args.end(), {"-j", "1"});
    const TRun expected = Execute(one);
    ASSERT_EQ(expected.status, 0) << c.name << ": " << expected.err;
    ASSERT_FALSE(expected.out.empty()) << c.name;
    std::vector<TRunRequest> readings;
    for (const char* jobs : {"2", "3"}) {
      for (const char* piece : {"2", "3", "5", "13"}) {
        readings.push_back(
            {.args = {"-j", jobs}, .input_file = file.string(), .env = {PieceSize(piece)}});
        readings.push_back({.args = {"-j", jobs},
                            .input_file = file.string(),
                            .env = {PieceSize(piece), ReadFrom("1")}});
      }
    }
    for (const char* read : {"1", "2", "3", "5", "13"}) {
      readings.push_back({.input = c.text, .env = {ReadSize(read)}});
    }
    for (TRunRequest& request : readings) {
      request.args.insert(request.args.begin(), c.mode.begin(), c.mode.end());
      const TRun run = Execute(request);
      EXPECT_EQ(run.out, expected.out) << c.name << " " << ::testing::PrintToString(request.args)
                                       << " " << ::testing::PrintToString(request.env);
      EXPECT_EQ(run.status, expected.status) << c.name;
      EXPECT_EQ(run.err, expected.err) << c.name << " " << ::testing::PrintToString(request.env);
    }
  }
}

// Pieces of megabytes on threads, where a record runs over a piece or a
// step of the look for ends: the output of one thread in one go.
TEST(CliLines, PiecesOfMegabytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // The output on threads in pieces of `piece`, checked against one thread.
  const auto on_threads = [](const fs::path& file, std::vector<std::string> mode,
                             std::size_t piece) {
    TRunRequest one{.args = mode};
    one.args.insert(one.args.end(), {"-j", "1", file.string()});
    const TRun expected = Execute(one);
    EXPECT_EQ(expected.status, 0) << expected.err;
    mode.insert(mode.end(), {"-j", "4", file.string()});
    const TRun run = Execute({.args = mode, .env = {PieceSize(std::to_string(piece))}});
    EXPECT_TRUE(run.out == expected.out) << ::testing::PrintToString(mode);
    EXPECT_EQ(run.status, 0) << run.err;
    // Read into the threads' buffers rather than mapped: the cuts past the
    // first look of a few KiB, and the pieces longer than a buffer takes.
    const TRun read =
        Execute({.args = mode, .env = {PieceSize(std::to_string(piece)), ReadFrom("1")}});
    EXPECT_TRUE(read.out == expected.out) << ::testing::PrintToString(mode) << " read";
    EXPECT_EQ(read.status, 0) << read.err;
    return run.out;
  };
  // 8 MiB in two pieces of 4 MiB whose first numbering window, looked
  // through in steps of 1 MiB, has the CR of a CR LF as the last byte of
  // its first step and the LF as the first of the next: one line end, so
  // the lines after it keep their numbers.
  {
    const fs::path file = TempDir() / "cr-lf-at-a-step.txt";
    std::string text(kMiB - 1, 'z');
    text += "\r\n";
    const std::string two_lines = "привет, world 12\r\nжж\n";
    while (text.size() < 8 * kMiB) text += two_lines;
    WriteFile(file, text);
    const std::string out = on_threads(file, {"--per-line"}, 4 * kMiB);
    const std::size_t lines = 1 + (text.size() - (kMiB + 1)) / two_lines.size() * 2;
    EXPECT_NE(out.find(std::string("\n") + file.string() + ":" + std::to_string(lines) +
                       "\t0\t2\t0\t0\t0\t2\t100%\n"),
              std::string::npos);
  }
  // A first input ending in a line without an end, passing and longer than
  // a piece, so that the pieces after the one it starts in are empty: the
  // second input's lines start on a line of their own.
  {
    const fs::path open = TempDir() / "long-open-end.txt", next = TempDir() / "next.txt";
    std::string line;
    for (std::size_t k = 0; line.size() < 3 * kMiB / 2; ++k) line += k % 40 == 39 ? " " : "ж";
    WriteFile(open, "zz\n" + line);
    WriteFile(next, "жж\n");
    const TRun run = Execute({.args = {"-j", "4", "--min-share=50", open.string(), next.string()},
                              .env = {PieceSize(std::to_string(kMiB))}});
    EXPECT_TRUE(run.out == line + "\nжж\n")
        << run.out.size() << " bytes, ending " << ::testing::PrintToString(run.out.substr(run.out.size() - 8));
    on_threads(open, {"--min-share=50"}, kMiB);
  }
  // Empty lines, whose records are hundreds of times their bytes: pieces
  // that hold too much write it at their turn.
  {
    const fs::path file = TempDir() / "empty-lines.txt";
    WriteFile(file, std::string(256 << 10, '\n'));
    on_threads(file, {"--per-line", "--json"}, 16 << 10);
    on_threads(file, {"--max-share=0", "--json"}, 64 << 10);
  }
}

// Every mode in bounded memory, on inputs that make each hold much: more
// mixed words than are held back before the rest is checked, lines that
// pass written after their pages were given back, records many times their
// lines' bytes. The memory of a run counts that of this process when it
// forked, so no long text is held here then.
TEST(CliLines, ModesInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "shadow memory";
  const fs::path text = TempDir() / "bounded.txt", empty = TempDir() / "bounded-empty.txt";
  {
    std::string words;
    for (int k = 0; k < 70000; ++k) words += "Пpивет, мир.\n";
    std::string lines;
    while (lines.size() < (1 << 20)) lines += "Дорогой друг! Пишу тебе из деревни, где мы провели лето, zz.\n";
    std::FILE* out = std::fopen(text.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(words.data(), 1, words.size(), out);
    for (int k = 0; k < 256; ++k) std::fwrite(lines.data(), 1, lines.size(), out);
    ASSERT_EQ(std::fclose(out), 0);
    WriteFile(empty, std::string(16 << 20, '\n'));
  }
  const struct {
    std::vector<std::string> args;
    const fs::path& file;
  } rows[] = {
      {{"--mixed", "-j", "1"}, text},
      {{"-j", "1"}, text},
      {{"--min-share=50", "-j", "1"}, text},
      {{"--min-share=50"}, text},
      {{"--per-line", "--json"}, text},
      {{"--per-line", "--json", "-j", "1"}, empty},
      {{"--per-line", "--json", "-j", "4"}, empty},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back(row.file.string());
    const TRun run = Execute({.args = args, .output_file = "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << ::testing::PrintToString(row.args);
  }
  // Cut inside its last letter, as `head -c` cuts: the decision takes the
  // cut from the count, or looks for it in what it gives back.
  {
    std::FILE* out = std::fopen(text.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fputc(0xD0, out);
    ASSERT_EQ(std::fclose(out), 0);
  }
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--min-share=50", "-j", "1"}, {"--min-share=50"},
        {"--per-line", "--json", "-j", "4"}, {"-j", "1"}, {"-j", "4"}}) {
    std::vector<std::string> args = options;
    args.push_back(text.string());
    const TRun run = Execute({.args = args, .output_file = "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << "cut: " << ::testing::PrintToString(options);
  }
  // An 8-bit byte at the very end rules UTF-8 out only there: the look for
  // where, and the guess, go through the whole input in bounded memory too.
  {
    std::FILE* out = std::fopen(text.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fputs("\xE6\n", out);
    ASSERT_EQ(std::fclose(out), 0);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--min-share=50", "-j", "1"}, {"--min-share=50"}}) {
    std::vector<std::string> with_file = args;
    with_file.push_back(text.string());
    const TRun run = Execute({.args = with_file, .output_file = "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << "8-bit byte at the end " << ::testing::PrintToString(args);
  }
  fs::remove(text);
  // Windows-1251, which the 8-bit detector reads through before the count.
  const fs::path cp1251 = TempDir() / "bounded-1251.txt";
  {
    std::string lines;
    while (lines.size() < (1 << 20)) lines += "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0 zz.\n";
    std::FILE* out = std::fopen(cp1251.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    for (int k = 0; k < 96; ++k) std::fwrite(lines.data(), 1, lines.size(), out);
    ASSERT_EQ(std::fclose(out), 0);
  }
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--min-share=50", "-j", "1"}, {"--per-line", "-j", "4"},
        {"-j", "1"}}) {
    std::vector<std::string> args = options;
    args.push_back(cp1251.string());
    const TRun run = Execute({.args = args, .output_file = "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << "1251: " << ::testing::PrintToString(options);
  }
  fs::remove(cp1251);
  fs::remove(empty);
}

// With a share bound the status is grep's: 0 when something passed, 1 when
// nothing did, 2 on an error, whatever passed besides.
TEST(CliLines, StatusTellsWhetherAnythingPassed) {
  const std::string missing = (TempDir() / "missing.txt").string();
  struct TRow {
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  const std::vector<TRow> rows = {
      {{"--min-share=50"}, "zz\nжж\n", 0},
      {{"--min-share=90"}, "zz\nжжz\n", 1},
      {{"--max-share=50", "-v"}, "zz\n", 1},
      {{"--min-share=50", "--count"}, "zz\n", 1},  // and prints 0
      {{"--min-share=50", "--count"}, "жж\n", 0},
      {{"--min-share=50", "--json"}, "zz\n", 1},
      {{"--min-share=50", "-z"}, Bytes("zz\0ж"), 0},
      {{"--min-share=0"}, "", 1},  // no line at all
      {{"--min-share=0", "-", missing}, "ж\n", 2},
      {{"--min-share=100", missing}, "", 2},
      {{"--per-line"}, "", 0},  // no bound: nothing to pass
      {{"--min-share=1000"}, "", 2},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(RunWith(row.args, row.input).status, row.status) << ::testing::PrintToString(row.args);
  }
  const TRun full = Execute({.args = {"--min-share=0", kData + "/utf8.txt"}, .output_file = "/dev/full"});
  EXPECT_EQ(full.err, "ruseng-cli: write error: No space left on device\n");
  EXPECT_EQ(full.status, 2);
}

TEST(CliLines, WrongCommandLines) {
  struct TCase {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<TCase> cases = {
      {{"-v"}, "ruseng-cli: option '--invert-match' needs '--min-share' or '--max-share'\n"},
      {{"--count"}, "ruseng-cli: option '--count' needs '--min-share' or '--max-share'\n"},
      {{"--min-share=101"},
       "ruseng-cli: invalid percentage '101' for '--min-share' (0 to 100, like 80 or 12.5)\n"},
      {{"--max-share", "half"},
       "ruseng-cli: invalid percentage 'half' for '--max-share' (0 to 100, like 80 or 12.5)\n"},
      {{"--per-line", "--mixed"},
       "ruseng-cli: options '--per-line' and '--mixed' cannot be used together\n"},
      {{"-z", "--raw"}, "ruseng-cli: options '--null-data' and '--raw' cannot be used together\n"},
      {{"--merge", "--max-share=5"},
       "ruseng-cli: options '--max-share' and '--merge' cannot be used together\n"},
      {{"--min-share=5", "--per-line", "--count"},
       "ruseng-cli: options '--count' and '--per-line' cannot be used together\n"},
      {{"--from=utf-16le", "--per-line"},
       "ruseng-cli: cannot take utf-16le line by line; convert it to UTF-8 first\n"},
      {{"-vx", "--min-share=1"}, "ruseng-cli: invalid option -- 'x'\n"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunWith(c.args, "");
    EXPECT_EQ(run.err, c.err + kTry) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, 2);
  }
  // Short options joined.
  EXPECT_EQ(RunWith({"-zvj2", "--min-share=50"}, Bytes("ж\0z")).out, "z");
  // A byte order mark can name an encoding that cannot be taken line by line.
  const TRun utf16 = RunWith({"--per-line"}, "\xFF\xFE" "a\0\n\0");
  EXPECT_EQ(utf16.err, "ruseng-cli: -: cannot take utf-16le line by line\n");
  EXPECT_EQ(utf16.status, 1);
}

// A long line in a pipe, kept in a temporary file until its end, and a
// 1 GiB line in a file: both in bounded memory. The memory of a run counts
// that of this process when it forked, so none of the long texts is held
// here then.
TEST(CliLines, LongLinesInBoundedMemory) {
  const fs::path long_line = TempDir() / "long-line.txt";
  {
    std::string line(40 << 20, 'z');
    line += "\n";
    WriteFile(long_line, line);
    for (const char* from : {"--from=utf-8", "--from=auto"}) {
      const TRun run = RunWith({from, "--min-share=0"}, line);
      EXPECT_TRUE(run.out == line) << from << ": " << run.out.size() << " bytes";
      EXPECT_EQ(run.status, 0) << run.err;
    }
  }
  for (const char* from : {"--from=utf-8", "--from=auto"}) {
    FILE* pipe = popen(("cat '" + long_line.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const TRun run = Execute({.args = {from, "--min-share=0"},
                              .input_fd = fileno(pipe),
                              .output_file = "/dev/null"});
    pclose(pipe);
    EXPECT_EQ(run.status, 0) << run.err;
    if (!kSanitized) {
      EXPECT_LT(run.max_rss_kib, 64 * 1024) << from;
    }
  }
  fs::remove(long_line);

  const fs::path big = TempDir() / "one-line.bin";
  const std::uint64_t size = std::uint64_t{1} << 30;
  WriteFile(big, "");
  fs::resize_file(big, size);
  for (const char* jobs : {"1", "4"}) {
    const TRun record =
        Execute({.args = {"-j", jobs, "--per-line", "--total=never", big.string()}});
    EXPECT_TRUE(record.out.starts_with(big.string() + ":1\t0\t0\t0\t0\t" + std::to_string(size)))
        << record.out;
    const TRun passed = Execute({.args = {"-j", jobs, "--min-share=0", "--count", big.string()}});
    EXPECT_EQ(passed.out, "1\n");
    const TRun copied = Execute(
        {.args = {"-j", jobs, "--max-share=0", big.string()}, .output_file = "/dev/null"});
    EXPECT_EQ(copied.status, 0) << copied.err;
    if (!kSanitized) {
      EXPECT_LT(record.max_rss_kib, 64 * 1024) << jobs;
      EXPECT_LT(copied.max_rss_kib, 64 * 1024) << jobs;
    }
  }
  fs::remove(big);
}

}  // namespace
}  // namespace ruseng
