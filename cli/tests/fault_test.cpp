// The real ruseng-cli reading many files while something fails: the output
// device fills up, one file cannot be read, the output pipe closes, the
// open-file limit is low, a mapped file shrinks. Each must end with the
// exact records of what could be read, in order, and the right status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace ruseng {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `count` small files of mixed text, each a little different.
std::vector<std::string> SmallFiles(const fs::path& dir, int count) {
  fs::create_directories(dir);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const fs::path path = dir / (std::to_string(i) + ".txt");
    std::string text = "Привет, world ";
    text += std::to_string(i);
    text += '\n';
    text.append(static_cast<std::size_t>(i % 7), 'z');
    WriteFile(path, text);
    names.push_back(path.string());
  }
  return names;
}

bool CanMountTmpfs() {
  return Execute({.args = {"--version"},
                  .wrapper = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                              "d=$(mktemp -d) && mount -t tmpfs -o size=4k none \"$d\" && "
                              "exec \"$0\" \"$@\""}})
             .status == 0;
}

// The output on a small file system of its own that fills up part way:
// what reached it is whole records, the first of the full output.
TEST(Faults, FullDiskHalfwayLeavesNoHalfRecord) {
  if (!CanMountTmpfs()) GTEST_SKIP() << "cannot mount a tmpfs in a new namespace";
  const std::vector<std::string> files = SmallFiles(TempDir() / "full-disk", 400);
  // The program writes to a file on a 16 KiB tmpfs; the script then shows
  // what the file holds as the program's output.
  const std::vector<std::string> on_small_disk = {
      "/usr/bin/unshare", "-rm", "/bin/sh", "-c",
      "d=$(mktemp -d) && mount -t tmpfs -o size=16k none \"$d\" || exit 99\n"
      "\"$0\" \"$@\" >\"$d/out\"; status=$?\n"
      "cat \"$d/out\"; exit $status"};
  struct TRow {
    std::vector<std::string> options;
    std::string record_end;  // how every whole record ends
    int status, failed;      // when all is written (--mixed: nothing found), and when not
  };
  const TRow rows[] = {
      {{"--json"}, "}\n", 0, 1},
      {{}, "%\n", 0, 1},
      {{"--mixed", "-j", "8"}, "%\n", 1, 2},
  };
  for (const TRow& row : rows) {
    std::vector<std::string> args = row.options;
    args.insert(args.end(), files.begin(), files.end());
    const TRun whole = RunWith(args);
    ASSERT_EQ(whole.status, row.status) << whole.err;
    ASSERT_GT(whole.out.size(), 16u << 10);

    const TRun full = Execute({.args = args, .wrapper = on_small_disk});
    const std::string what = row.options.empty() ? "report" : row.options[0];
    EXPECT_EQ(full.status, row.failed) << what;
    EXPECT_EQ(full.err, "ruseng-cli: write error: No space left on device\n") << what;
    EXPECT_FALSE(full.out.empty()) << what;
    EXPECT_EQ(whole.out.substr(0, full.out.size()), full.out) << what;
    EXPECT_TRUE(full.out.ends_with(row.record_end))
        << what << ": ..." << full.out.substr(full.out.size() - std::min<std::size_t>(40, full.out.size()));
  }
}

// /proc/self/mem opens, and its first read fails with EIO: the program's
// own page 0 is not mapped.
TEST(Faults, FileFailingWithIoErrorLeavesTheOthersExactAndInOrder) {
  const std::vector<std::string> files = SmallFiles(TempDir() / "eio", 40);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--json"}, {"--json", "-j", "8"}}) {
    std::vector<std::string> good = options;
    good.insert(good.end(), files.begin(), files.end());
    const TRun expected = RunWith(good);
    ASSERT_EQ(expected.status, 0) << expected.err;

    std::vector<std::string> with_failures = good;
    const auto at = [&](std::size_t file) { return with_failures.begin() + options.size() + file; };
    with_failures.insert(at(17), "/proc/self/mem");
    with_failures.insert(at(0), "/proc/self/mem");
    const TRun run = RunWith(with_failures);

    const std::string error =
        R"({"type":"error","version":1,"file":"/proc/self/mem","message":"Input/output error"})";
    std::vector<std::string> lines = Lines(expected.out);
    lines.insert(lines.begin() + 17, error);
    lines.insert(lines.begin(), error);
    EXPECT_EQ(Lines(run.out), lines) << options.back();
    EXPECT_EQ(run.err, "ruseng-cli: /proc/self/mem: Input/output error\n"
                       "ruseng-cli: /proc/self/mem: Input/output error\n");
    EXPECT_EQ(run.status, 1);
  }
}

// A closed output while the threads are busy with many inputs: a quiet end,
// and (under the sanitizers) nothing left running or leaking.
TEST(Faults, ClosedPipeWithBusyThreadsEndsQuietly) {
  const fs::path dir = TempDir() / "closed-pipe";
  fs::create_directories(dir);
  std::vector<std::string> args = {"-j", "8"};
  for (int i = 0; i < 64; ++i) {
    const fs::path path = dir / ("big" + std::to_string(i) + ".txt");
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) text += "Привет, world! Пpивет.\n";
    WriteFile(path, text);
    args.push_back(path.string());
  }
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--json"}, {"--mixed"}}) {
    std::vector<std::string> all = options;
    all.insert(all.end(), args.begin(), args.end());
    for (const bool ignore_sigpipe : {false, true}) {
      const TRun run =
          Execute({.args = all, .output_to_closed_pipe = true, .ignore_sigpipe = ignore_sigpipe});
      EXPECT_EQ(run.err, "") << ignore_sigpipe;
      // Ended by SIGPIPE, or a failure when it is ignored (2 for --mixed).
      const int failed = options == std::vector<std::string>{"--mixed"} ? 2 : 1;
      EXPECT_EQ(run.status, ignore_sigpipe ? failed : 128 + SIGPIPE);
    }
  }
}

// With room for 64 descriptors, 10,000 inputs are all counted.
TEST(Faults, LowOpenFileLimitCountsEveryInput) {
  const std::vector<std::string> files = SmallFiles(TempDir() / "many", 10000);
  std::vector<std::string> args = {"--json", "--total=only", "-j", "8"};
  args.insert(args.end(), files.begin(), files.end());
  const TRun expected = RunWith(args);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_NE(expected.out.find(R"("files":10000,)"), std::string::npos) << expected.out;

  const TRun run = Execute({.args = args, .wrapper = {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\""}});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.status, 0);
}

// A large file cut short while it is counted, mapped on threads or read on
// one: an error for it, never a smaller count, and the next file counted
// exactly. The program is stopped as soon as the file shows in its mappings
// (or, read, among its open files), so the file is cut before it can have
// been read.
TEST(Faults, FileTruncatedWhileCountedIsAnError) {
  const fs::path dir = TempDir() / "shrinking";
  fs::create_directories(dir);
  const fs::path big = dir / "big.bin";
  const fs::path after = dir / "after.txt";
  WriteFile(after, "ab\n");
  const std::string mapped = "grep -q big.bin /proc/$pid/maps";
  const std::string opened = "ls -l /proc/$pid/fd 2>/dev/null | grep -q big.bin";
  for (const auto& [options, shows] : {std::pair{std::vector<std::string>{"-j", "8"}, mapped},
                                       {{"--from=windows-1251", "-j", "8"}, mapped},
                                       {{"-j", "1"}, opened},
                                       {{"--from=windows-1251", "-j", "1"}, opened}}) {
    WriteFile(big, "");
    fs::resize_file(big, std::uint64_t{2} << 30);  // sparse: zeros
    const std::string cut_when_mapped =
        "\"$0\" \"$@\" & pid=$!\n"
        "while kill -0 $pid 2>/dev/null && ! " +
        shows +
        " 2>/dev/null; do :; done\n"
        "kill -STOP $pid; truncate -s 1M \"" +
        big.string() +
        "\"; kill -CONT $pid\n"
        "wait $pid";
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--json", big.string(), after.string()});
    const TRun run = Execute({.args = args, .wrapper = {"/bin/sh", "-c", cut_when_mapped}});
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], R"({"type":"error","version":1,"file":")" + big.string() +
                            R"(","message":"file shrank while it was read"})");
    EXPECT_NE(lines[1].find(R"("eng":2,"rus":0,"znak":0,"mathz":0,"probel":2,)"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(run.err, "ruseng-cli: " + big.string() + ": file shrank while it was read\n");
    EXPECT_EQ(run.status, 1);
  }
  fs::remove(big);
}

}  // namespace
}  // namespace ruseng
