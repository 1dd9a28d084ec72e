// ruseng-cli taking JSON Lines document by document (--jsonl): the records
// of each output, bad lines as errors of their own, the same counts as the
// text in a file, and the same output however the input is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"

namespace ruseng {
namespace {

namespace fs = std::filesystem;

const std::string kTry = "Try 'ruseng-cli --help' for more information.\n";

// Six lines: two documents that pass 50 %, a blank line, a line without the
// text, one that is no object, and a last document without its LF.
const std::string kCorpus =
    "{\"id\":\"a\",\"text\":\"Привет, world\"}\n"
    "{\"id\":2,\"text\":\"\\u0416\\u0416 z\\n\"}\r\n"
    "\n"
    "{\"id\":3}\n"
    "[1]\n"
    "{\"id\":4,\"text\":\"\\ud800\"}";

const std::string kCorpusErr =
    "ruseng-cli: -:4: no string field 'text'\n"
    "ruseng-cli: -:5: not a JSON object\n";

TEST(Documents, EachOutput) {
  struct TCase {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<TCase> cases = {
      {{"--json"},
       "{\"type\":\"document\",\"version\":1,\"file\":\"-\",\"line\":1,\"id\":\"a\",\"eng\":5,"
       "\"rus\":6,\"znak\":1,\"mathz\":0,\"probel\":1,\"length\":13,"
       "\"ratio\":0.5454545454545454,\"percent\":\"55%\",\"replaced\":0}\n"
       // The line break in the text counts as CR LF; the CR before the LF
       // that ends the line is the line's, not the text's.
       "{\"type\":\"document\",\"version\":1,\"file\":\"-\",\"line\":2,\"id\":2,\"eng\":1,"
       "\"rus\":2,\"znak\":0,\"mathz\":0,\"probel\":3,\"length\":6,"
       "\"ratio\":0.6666666666666666,\"percent\":\"67%\",\"replaced\":0}\n"
       "{\"type\":\"error\",\"version\":1,\"file\":\"-\",\"line\":4,"
       "\"message\":\"no string field 'text'\"}\n"
       "{\"type\":\"error\",\"version\":1,\"file\":\"-\",\"line\":5,"
       "\"message\":\"not a JSON object\"}\n"
       // A lone surrogate is one character with no Windows-1251 form.
       "{\"type\":\"document\",\"version\":1,\"file\":\"-\",\"line\":6,\"id\":4,\"eng\":0,"
       "\"rus\":0,\"znak\":1,\"mathz\":0,\"probel\":0,\"length\":1,"
       "\"ratio\":0,\"percent\":\"0%\",\"replaced\":1}\n"
       "{\"type\":\"file\",\"version\":1,\"file\":\"-\",\"encoding\":\"utf-8\",\"confidence\":1,\"later\":null,"
       "\"compression\":null,\"eng\":6,\"rus\":8,\"znak\":2,\"mathz\":0,\"probel\":4,"
       "\"length\":20,\"ratio\":0.5714285714285714,\"percent\":\"57%\",\"replaced\":1}\n"},
      {{"--attributes=ruseng"},
       "{\"id\":\"a\",\"attributes\":{\"ruseng\":{\"eng\":5,\"rus\":6,\"znak\":1,\"mathz\":0,"
       "\"probel\":1,\"length\":13,\"replaced\":0,\"ratio\":0.5454545454545454}}}\n"
       "{\"id\":2,\"attributes\":{\"ruseng\":{\"eng\":1,\"rus\":2,\"znak\":0,\"mathz\":0,"
       "\"probel\":3,\"length\":6,\"replaced\":0,\"ratio\":0.6666666666666666}}}\n"
       "{\"id\":3,\"attributes\":{\"ruseng\":null}}\n"
       "{\"id\":null,\"attributes\":{\"ruseng\":null}}\n"
       "{\"id\":4,\"attributes\":{\"ruseng\":{\"eng\":0,\"rus\":0,\"znak\":1,\"mathz\":0,"
       "\"probel\":0,\"length\":1,\"replaced\":1,\"ratio\":0}}}\n"},
      // The lines that pass, byte for byte, CR LF and all.
      {{"--min-share=50"},
       "{\"id\":\"a\",\"text\":\"Привет, world\"}\n"
       "{\"id\":2,\"text\":\"\\u0416\\u0416 z\\n\"}\r\n"},
      // Bad lines pass neither way.
      {{"--min-share=50", "-v"}, "{\"id\":4,\"text\":\"\\ud800\"}"},
      {{"--min-share=50", "--count"}, "2\n"},
      {{"--per-line", "--total=never"},
       "-:1\t\"a\"\t5\t6\t1\t0\t1\t13\t55%\n"
       "-:2\t2\t1\t2\t0\t0\t3\t6\t67%\n"
       "-:6\t4\t0\t0\t1\t0\t0\t1\t0%\n"},
      // Without --total=never the input's report follows.
      {{"--per-line"},
       "-:1\t\"a\"\t5\t6\t1\t0\t1\t13\t55%\n"
       "-:2\t2\t1\t2\t0\t0\t3\t6\t67%\n"
       "-:6\t4\t0\t0\t1\t0\t0\t1\t0%\n" +
           Report(6, 8, 2, 0, 4)},
      // A table: a row for each document, the id as written (quoted
      // again in csv), and the total of all of them.
      {{"--format=tsv"},
       "file\tline\tid\teng\trus\tznak\tmathz\tprobel\tlength\tratio\tpercent\treplaced\n"
       "-\t1\t\"a\"\t5\t6\t1\t0\t1\t13\t0.5454545454545454\t55%\t0\n"
       "-\t2\t2\t1\t2\t0\t0\t3\t6\t0.6666666666666666\t67%\t0\n"
       "-\t6\t4\t0\t0\t1\t0\t0\t1\t0\t0%\t1\n"
       "total\t\t\t6\t8\t2\t0\t4\t20\t0.5714285714285714\t57%\t1\n"},
      {{"--format=csv", "--per-line", "--total=never"},
       "file,line,id,eng,rus,znak,mathz,probel,length,ratio,percent,replaced\n"
       "-,1,\"\"\"a\"\"\",5,6,1,0,1,13,0.5454545454545454,55%,0\n"
       "-,2,2,1,2,0,0,3,6,0.6666666666666666,67%,0\n"
       "-,6,4,0,0,1,0,0,1,0,0%,1\n"},
      {{"--format=csv", "--total=only"},
       "file,line,id,eng,rus,znak,mathz,probel,length,ratio,percent,replaced\n"
       "total,,,6,8,2,0,4,20,0.5714285714285714,57%,1\n"},
      // Under a share bound, the rows that pass and no total.
      {{"--format=tsv", "--min-share=50"},
       "file\tline\tid\teng\trus\tznak\tmathz\tprobel\tlength\tratio\tpercent\treplaced\n"
       "-\t1\t\"a\"\t5\t6\t1\t0\t1\t13\t0.5454545454545454\t55%\t0\n"
       "-\t2\t2\t1\t2\t0\t0\t3\t6\t0.6666666666666666\t67%\t0\n"},
      {{"--total=only", "--json", "--min-share=50", "--count"},
       "{\"type\":\"total\",\"version\":1,\"files\":1,\"eng\":6,\"rus\":8,\"znak\":2,\"mathz\":0,\"probel\":4,"
       "\"length\":20,\"ratio\":0.5714285714285714,\"percent\":\"57%\",\"replaced\":1,"
       "\"lines\":5,\"passed\":2}\n"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"--jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = RunWith(args, kCorpus);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(args);
    EXPECT_EQ(run.err, kCorpusErr) << ::testing::PrintToString(args);
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(args);
  }
  // Without bad lines, all is well.
  const TRun good = RunWith({"--jsonl", "--min-share=50"}, "{\"text\":\"ж\"}\n");
  EXPECT_EQ(good.out, "{\"text\":\"ж\"}\n");
  EXPECT_EQ(good.status, 0);
}

TEST(Documents, FieldsIdsAndStrictness) {
  const std::string nested = "{\"meta\":{\"body\":\"жж\",\"n\":7},\"text\":\"zz\"}\n";
  EXPECT_EQ(RunWith({"--jsonl=meta.body", "--id-field=meta.n", "--per-line", "--total=never"},
                    nested).out,
            "-:1\t7\t0\t2\t0\t0\t0\t2\t100%\n");
  EXPECT_EQ(RunWith({"--jsonl", "--id-field=meta", "--attributes=a"}, nested).out,
            "{\"id\":null,\"attributes\":{\"a\":null}}\n");
  // --jsonl-strict stops at the first bad line: nothing after it, no report.
  const TRun strict = RunWith({"--jsonl", "--json", "--jsonl-strict"}, kCorpus);
  EXPECT_EQ(strict.err, "ruseng-cli: -:4: no string field 'text'\n");
  EXPECT_EQ(strict.out.find("\"line\":5"), std::string::npos) << strict.out;
  EXPECT_EQ(strict.out.find("\"type\":\"file\""), std::string::npos) << strict.out;
  EXPECT_EQ(strict.status, 1);
}

// The text of a document in JSON with every character outside ASCII
// escaped, as Python writes it by default.
std::string AsciiEscaped(const std::u32string& text) {
  std::string out = "\"";
  char unit[16];
  const auto escape = [&](unsigned u) {
    std::snprintf(unit, sizeof unit, "\\u%04x", u);
    out += unit;
  };
  for (const char32_t c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      escape(static_cast<unsigned>(c));
    } else {
      escape(0xD800 + ((static_cast<unsigned>(c) - 0x10000) >> 10));
      escape(0xDC00 + ((static_cast<unsigned>(c) - 0x10000) & 0x3FF));
    }
  }
  return out + "\"";
}

std::string Utf8Of(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The counts of a JSON record, from "eng" up to its end.
std::string CountsOf(const std::string& record) {
  const std::size_t at = record.find("\"eng\"");
  return at == std::string::npos ? record : record.substr(at, record.find('}', at) - at);
}

std::string WithoutPercentAndReplaced(std::string counts) {
  return counts.substr(0, counts.find(",\"ratio\""));
}

// Each document counts as the same text in a file, escaped or not:
// composition, line breaks, signs with and without a Windows-1251 form,
// characters past U+FFFF, NUL.
TEST(Documents, CountsAsTheTextInAFile) {
  const std::u32string texts[] = {
      U"Ёжик в тумане — «сказка», № 5…\u00A0конец.\n",
      U"e\u0301 и\u0306 \r\n\tТаб\rCR",
      U"日本語 \U0001F600 mixed ЖЖЖ zzz 1+2=3",
      std::u32string(U"nul\0inside", 10),
      U"",
  };
  for (const std::u32string& text : texts) {
    const std::string utf8 = Utf8Of(text);
    const fs::path file = TempDir() / "document.txt";
    WriteFile(file, utf8);
    const TRun as_file = RunWith({"--from=utf-8", "--json", file.string()});
    ASSERT_EQ(as_file.status, 0) << as_file.err;
    std::string raw_literal = "\"";
    for (const char c : utf8) {
      if (c == '"' || c == '\\') raw_literal += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        char unit[16];
        std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(c));
        raw_literal += unit;
      } else {
        raw_literal += c;
      }
    }
    raw_literal += '"';
    for (const std::string& literal : {AsciiEscaped(text), raw_literal}) {
      const TRun run = RunWith({"--jsonl", "--json", "--total=never"},
                               "{\"id\":1,\"text\":" + literal + "}\n");
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string document = run.out.substr(0, run.out.find('\n'));
      EXPECT_EQ(WithoutPercentAndReplaced(CountsOf(document)),
                WithoutPercentAndReplaced(CountsOf(as_file.out)))
          << literal;
      EXPECT_EQ(document.substr(document.find("\"replaced\"")),
                as_file.out.substr(as_file.out.find("\"replaced\""),
                                   as_file.out.find('}') - as_file.out.find("\"replaced\"") + 1))
          << literal;
    }
  }
}

// A corpus of a few hundred documents of every kind, bad lines among them.
std::string MixedCorpus() {
  std::string corpus = "\xEF\xBB\xBF";
  for (int k = 0; k < 300; ++k) {
    const std::string n = std::to_string(k);
    const std::string lines[] = {
        "{\"id\":" + n + ",\"text\":\"Привет " + std::string(k % 13, 'z') + "\"}\n",
        "{\"text\":\"\\u0416\\u0401 \\ud83d\\ude00 q\\n\",\"id\":\"d" + n + "\"}\r\n",
        "\n",
        "{\"id\":" + n + ",\"text\":" + n + "}\n",
        "{\"id\":" + n + ",\"text\":\"" + std::string(k % 50, 'a') + "ж\"}\n",
        "{\"id\":" + n + ",\"text\":\"cut\n",
    };
    corpus += lines[k % 6];
  }
  return corpus + "{\"id\":\"last\",\"text\":\"жж\"}";
}

// Every way of reading gives the same output: a mapped file on one thread or
// in pieces on several, a pipe read in small pieces, gzip and zstd.
TEST(Documents, SameOutputFromFilePipeCompressedAndThreads) {
  const std::string corpus = MixedCorpus();
  const fs::path file = TempDir() / "corpus.jsonl";
  WriteFile(file, corpus);
  for (const char* tool : {"gzip", "zstd -q"}) {
    const std::string command = std::string(tool) + " -c '" + file.string() + "' > '" +
                                file.string() + (tool[0] == 'g' ? ".gz'" : ".zst'");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::vector<std::vector<std::string>> modes = {
      {"--json"}, {"--attributes=x"}, {"--min-share=50"}, {"--max-share=50", "-v"},
      {"--min-share=50", "--count", "--json"}, {"--per-line"},
  };
  for (const auto& mode : modes) {
    std::vector<std::string> args = {"--jsonl", "-j", "1"};
    args.insert(args.end(), mode.begin(), mode.end());
    const TRun expected = Execute({.args = args, .input_file = file.string()});
    ASSERT_EQ(expected.status, 1);
    ASSERT_FALSE(expected.out.empty());
    const auto same = [&](TRunRequest request, const std::string& how) {
      request.args.insert(request.args.begin(), mode.begin(), mode.end());
      request.args.insert(request.args.begin(), "--jsonl");
      TRun run = Execute(request);
      // A compressed input names its format in its record; the rest is the same.
      for (const char* format : {"\"gzip\"", "\"zstd\""}) {
        for (std::size_t at; (at = run.out.find(format)) != std::string::npos;) {
          run.out.replace(at, std::string(format).size(), "null");
        }
      }
      EXPECT_EQ(run.out, expected.out) << ::testing::PrintToString(mode) << " " << how;
      EXPECT_EQ(run.err, expected.err) << ::testing::PrintToString(mode) << " " << how;
      EXPECT_EQ(run.status, 1) << ::testing::PrintToString(mode) << " " << how;
    };
    for (const char* piece : {"1", "7", "64", "4096"}) {
      same({.args = {"-j", "8"}, .input_file = file.string(), .env = {PieceSize(piece)}},
           std::string("pieces of ") + piece);
    }
    for (const char* read : {"1", "3", "1000000"}) {
      same({.input = corpus, .env = {ReadSize(read)}},
           std::string("pipe read in ") + read);
    }
    for (const char* suffix : {".gz", ".zst"}) {
      same({.args = {"-j", "4"}, .input_file = file.string() + suffix}, suffix);
    }
  }
}

// A line over --jsonl-max-record is an error of its own, its bytes not
// kept; the lines after it are read as ever.
TEST(Documents, LinesOverTheLimit) {
  const std::string line = "{\"id\":1,\"text\":\"" + std::string(3000, 'z') + "\"}\n";
  const std::string input = line + "{\"id\":2,\"text\":\"ж\"}\n";
  for (const char* read : {"100", "1000000"}) {
    const TRun run =
        RunWith({"--jsonl", "--attributes=x", "--jsonl-max-record=2K"}, input, {ReadSize(read)});
    EXPECT_EQ(run.out,
              "{\"id\":null,\"attributes\":{\"x\":null}}\n"
              "{\"id\":2,\"attributes\":{\"x\":{\"eng\":0,\"rus\":1,\"znak\":0,\"mathz\":0,"
              "\"probel\":0,\"length\":1,\"replaced\":0,\"ratio\":1}}}\n");
    EXPECT_EQ(run.err, "ruseng-cli: -:1: a line of 3018 bytes, over the limit of 2048 bytes "
                       "(--jsonl-max-record)\n");
  }
  // A text of 40 MiB in a pipe, over the default limit, in bounded memory.
  const fs::path big = TempDir() / "big.jsonl";
  WriteFile(big, "{\"text\":\"" + std::string(40 << 20, 'z') + "\"}\n{\"text\":\"ok\"}\n");
  FILE* pipe = popen(("cat '" + big.string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const TRun run = Execute({.args = {"--jsonl", "--per-line", "--total=never"},
                            .input_fd = fileno(pipe)});
  pclose(pipe);
  EXPECT_EQ(run.out, "-:2\tnull\t2\t0\t0\t0\t0\t2\t0%\n");
  EXPECT_NE(run.err.find("over the limit of 16777216 bytes"), std::string::npos) << run.err;
  if (!kSanitized) {
    EXPECT_LT(run.max_rss_kib, 64 << 10);
  }
}

TEST(Documents, NoteWhenInputLooksLikeJsonLines) {
  const fs::path file = TempDir() / "docs.jsonl";
  WriteFile(file, kCorpus);
  const std::string note =
      "looks like JSON Lines; --jsonl=FIELD counts a field of each record\n";
  EXPECT_EQ(RunWith({file.string()}).err, "ruseng-cli: " + file.string() + ": " + note);
  EXPECT_EQ(RunWith({"--json"}, kCorpus).err, "ruseng-cli: -: " + note);
  EXPECT_EQ(RunWith({"--from=utf-8"}, kCorpus).err, "ruseng-cli: -: " + note);
  EXPECT_EQ(RunWith({}, "{ not json }\nplain text\n").err, "");
  EXPECT_EQ(RunWith({}, "Привет\n").err, "");
}

TEST(Documents, WrongCommandLines) {
  struct TCase {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<TCase> cases = {
      {{"--jsonl=a..b"}, "ruseng-cli: invalid field 'a..b' for '--jsonl'\n"},
      {{"--jsonl", "--id-field="}, "ruseng-cli: invalid field '' for '--id-field'\n"},
      {{"--id-field=id"}, "ruseng-cli: option '--id-field' needs '--jsonl'\n"},
      {{"--attributes=x"}, "ruseng-cli: option '--attributes' needs '--jsonl'\n"},
      {{"--jsonl-strict"}, "ruseng-cli: option '--jsonl-strict' needs '--jsonl'\n"},
      {{"--jsonl", "--jsonl-max-record=0"},
       "ruseng-cli: invalid size '0' for '--jsonl-max-record' (bytes, or with K, M or G)\n"},
      {{"--jsonl", "-z"}, "ruseng-cli: options '--jsonl' and '--null-data' cannot be used together\n"},
      {{"--jsonl", "--from=koi8-r"},
       "ruseng-cli: option '--jsonl' reads UTF-8 (as JSON is), not 'koi8-r'\n"},
      {{"--jsonl", "--mixed"}, "ruseng-cli: options '--jsonl' and '--mixed' cannot be used together\n"},
      {{"--jsonl", "--attributes=x", "--json"},
       "ruseng-cli: options '--attributes' and '--json' cannot be used together\n"},
      {{"--jsonl", "--attributes=x", "--format=tsv"},
       "ruseng-cli: options '--attributes' and '--format=tsv' cannot be used together\n"},
      {{"--jsonl", "--attributes=x", "--min-share=5"},
       "ruseng-cli: options '--attributes' and '--min-share' cannot be used together\n"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunWith(c.args, "");
    EXPECT_EQ(run.err, c.err + kTry) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, 2);
  }
}

}  // namespace
}  // namespace ruseng
