// The real ruseng-cli on many inputs: the pool of workers, file lists,
// directory walks, compressed input and merged records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "test_random.h"

namespace ruseng {
namespace {

namespace fs = std::filesystem;

// Files of every size class (empty, small, read whole, mapped, counted in
// pieces), valid and ill-formed UTF-8 and Windows-1251, among missing names
// and standard input, counted on one thread and on many: the output and the
// messages are those of one thread, in the order of the inputs.
TEST(Corpus, ManyFilesOnThreadsGiveTheOutputOfOneThread) {
  testing_support::TRandom random(20261222);
  const fs::path dir = TempDir() / "many";
  fs::create_directories(dir);
  const std::vector<std::string> pieces = {"Привет, мир! ", "hello 42 ", "\xCF\xF0\xE8 ",
                                           "\xFF",          "\r\n",      "ё № «»"};
  std::vector<std::string> names;
  for (int k = 0; k < 120; ++k) {
    std::size_t size = random.Below(5000);
    if (k % 10 == 3) size = (std::size_t{1} << 20) - 64 + random.Below(128);  // around read-whole
    if (k == 57) size = std::size_t{17} << 20;                                // counted in pieces
    std::string text;
    // Mostly UTF-8; every fifth file also has Windows-1251 or a stray byte.
    const std::size_t kinds = k % 5 == 0 ? pieces.size() : 2;
    while (text.size() < size) text += pieces[random.Below(kinds)];
    const fs::path file = dir / "f" += std::to_string(k) + ".txt";
    WriteFile(file, text);
    names.push_back(file.string());
    if (k % 17 == 0) names.push_back((dir / "missing" += std::to_string(k)).string());
    if (k % 40 == 1) names.push_back("-");
  }
  for (const char* format : {"--json", "--raw", "--total=always"}) {
    std::vector<std::string> args = {format, "-j", "1"};
    args.insert(args.end(), names.begin(), names.end());
    const TRunRequest one{.args = args, .input_file = names[4]};
    const TRun expected = Execute(one);
    ASSERT_EQ(expected.status, 1) << format;
    for (const char* jobs : {"2", "8"}) {
      TRunRequest many = one;
      many.args[2] = jobs;
      const TRun run = Execute(many);
      EXPECT_EQ(run.out, expected.out) << format << " " << jobs;
      EXPECT_EQ(run.err, expected.err) << format << " " << jobs;
      EXPECT_EQ(run.status, 1);
    }
  }
}

// A full disk stops the workers, with one message.
TEST(Corpus, WriteErrorStopsTheRunOnce) {
  std::vector<std::string> args = {"-j", "4", "--json"};
  for (int k = 0; k < 2000; ++k) args.push_back(kData + "/utf8.txt");
  const TRun run = Execute({.args = args, .output_file = "/dev/full"});
  EXPECT_EQ(run.err, "ruseng-cli: write error: No space left on device\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace ruseng
