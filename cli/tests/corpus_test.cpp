// The real ruseng-cli on many inputs: the pool of workers, file lists,
// directory walks, compressed input and merged records.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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

// The text output of several inputs: each report under its heading.
std::string Blocks(const std::vector<std::pair<std::string, std::string>>& blocks) {
  std::string out;
  for (const auto& [name, report] : blocks) {
    if (!out.empty()) out += "\n";
    out += "==> " + name + " <==\n" + report;
  }
  return out;
}

const std::string kAb = Report(2, 0, 0, 0, 0);  // "ab"
const std::string kЖ = Report(0, 1, 0, 0, 0);   // "ж"

// A fresh directory that other users may enter.
fs::path OpenDir(const std::string& name) {
  const fs::path dir = TempDir() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(TempDir(), open);
  fs::permissions(dir, open);
  return dir;
}

// A walk in sorted order, depth first, whatever the order of creation and
// the number of threads reading ahead; links are not followed without -L;
// a FIFO is skipped with a note.
TEST(Corpus, WalksInSortedOrderAndSkipsWhatIsNotAFile) {
  const fs::path dir = TempDir() / "walk";
  fs::create_directories(dir / "b" / "d");
  fs::create_directories(dir / "a");
  WriteFile(dir / "c.txt", "ab");
  WriteFile(dir / "b" / "d" / "e", "ж");
  WriteFile(dir / "b" / "B", "ab");
  WriteFile(dir / "a" / "z", "ж");
  WriteFile(dir / "A", "ab");
  fs::create_symlink("c.txt", dir / "link");
  ASSERT_EQ(mkfifo((dir / "b" / "fifo").c_str(), 0644), 0);
  const std::string d = dir.string();
  const std::string expected = Blocks({{d + "/A", kAb},
                                       {d + "/a/z", kЖ},
                                       {d + "/b/B", kAb},
                                       {d + "/b/d/e", kЖ},
                                       {d + "/c.txt", kAb},
                                       {"total", Report(6, 2, 0, 0, 0)}});
  for (const char* jobs : {"1", "2", "8"}) {
    const TRun run = RunWith({"-r", "-j", jobs, d});
    EXPECT_EQ(run.out, expected) << jobs;
    EXPECT_EQ(run.err, "ruseng-cli: " + d + "/b/fifo: not a regular file; skipped\n" +
                           "ruseng-cli: " + d + "/link: symbolic link; skipped (-L follows it)\n")
        << jobs;
    EXPECT_EQ(run.status, 0) << jobs;
  }
  // A directory named without -r is an input that cannot be read.
  const TRun plain = RunWith({d});
  EXPECT_EQ(plain.err, "ruseng-cli: " + d + ": Is a directory (use -r to count what it holds)\n");
  EXPECT_EQ(plain.status, 1);
  // With -L the link is a file like any other, and with a trailing slash
  // the names are the same.
  const TRun followed = RunWith({"-rL", "--total=never", d + "/"});
  EXPECT_NE(followed.out.find("==> " + d + "/link <==\n" + kAb), std::string::npos);
  EXPECT_NE(followed.out.find("==> " + d + "/b/B <==\n"), std::string::npos);
}

// A loop through a link followed with -L is an error of that entry; the
// walk goes on, and a link to a missing file is an error too.
TEST(Corpus, LinkLoopIsAnErrorOfItsEntry) {
  const fs::path dir = TempDir() / "loop";
  fs::create_directories(dir / "sub");
  WriteFile(dir / "sub" / "f", "ab");
  fs::create_directory_symlink("..", dir / "sub" / "up");
  fs::create_symlink("nowhere", dir / "sub" / "zz");
  const std::string d = dir.string();
  const TRun run = RunWith({"-rL", d});
  EXPECT_EQ(run.out, Blocks({{d + "/sub/f", kAb}, {"total", kAb}}));
  EXPECT_EQ(run.err, "ruseng-cli: " + d + "/sub/up: file system loop\nruseng-cli: " + d +
                         "/sub/zz: No such file or directory\n");
  EXPECT_EQ(run.status, 1);
  const TRun unfollowed = RunWith({"-r", d});
  EXPECT_EQ(unfollowed.out, Blocks({{d + "/sub/f", kAb}, {"total", kAb}}));
  EXPECT_EQ(unfollowed.err,
            "ruseng-cli: " + d + "/sub/up: symbolic link; skipped (-L follows it)\nruseng-cli: " +
                d + "/sub/zz: symbolic link; skipped (-L follows it)\n");
  EXPECT_EQ(unfollowed.status, 0);
}

// An unreadable directory is an error of its entry; the rest is walked.
TEST(Corpus, UnreadableDirectoryIsAnErrorOfItsEntry) {
  std::vector<std::string> wrapper;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0 || getpwnam("nobody") == nullptr ||
        getgrnam("nogroup") == nullptr) {
      GTEST_SKIP() << "needs setpriv and the user nobody to run as another user";
    }
    wrapper = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    if (Execute({.args = {"--version"}, .wrapper = wrapper}).status != 0) {
      GTEST_SKIP() << "the program cannot be run as nobody from where it was built";
    }
  }
  const fs::path dir = OpenDir("unreadable");
  fs::create_directories(dir / "closed");
  WriteFile(dir / "closed" / "f", "ab");
  WriteFile(dir / "open", "ab");
  fs::permissions(dir / "open", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(dir / "closed", fs::perms::none);
  const std::string d = dir.string();
  const TRun run = Execute({.args = {"-r", "--json", "--total=never", d}, .wrapper = wrapper});
  fs::permissions(dir / "closed", fs::perms::owner_all);
  EXPECT_EQ(run.out,
            R"({"type":"error","version":1,"file":")" + d +
                R"(/closed","message":"Permission denied"})"
                "\n"
                R"({"type":"file","version":1,"file":")" +
                d +
                R"(/open","encoding":"utf-8","confidence":1,"later":null,"compression":null,"eng":2,"rus":0,)"
                R"("znak":0,"mathz":0,"probel":0,"length":2,"ratio":0,"percent":"0%",)"
                R"("replaced":0})"
                "\n");
  EXPECT_EQ(run.err, "ruseng-cli: " + d + "/closed: Permission denied\n");
  EXPECT_EQ(run.status, 1);
}

// A file that the walk listed and that is gone when its turn comes is an
// error of its entry. The first file is large enough to be counted for a
// while, and the second is removed as soon as the first is opened.
TEST(Corpus, FileRemovedAfterTheWalkIsAnErrorOfItsEntry) {
  const fs::path dir = TempDir() / "vanish";
  fs::create_directories(dir);
  const fs::path big = dir / "a-big", gone = dir / "b-gone";
  WriteFile(big, "");
  fs::resize_file(big, std::uint64_t{1} << 30);
  WriteFile(gone, "ab");
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, big.c_str(), IN_OPEN), 0);
  std::thread remover([&] {
    char event[sizeof(inotify_event) + 256];
    if (read(watch, event, sizeof event) > 0) fs::remove(gone);
  });
  // Its zeros make the first a binary file, counted all the same.
  const TRun run = RunWith({"-r", "-j", "1", "--total=never", "--binary=count", dir.string()});
  remover.join();
  close(watch);
  fs::remove(big);
  EXPECT_EQ(run.out, Blocks({{big.string(), Report(0, 0, 0, 0, std::uint64_t{1} << 30)}}));
  EXPECT_EQ(run.err, "ruseng-cli: " + gone.string() + ": No such file or directory\n");
  EXPECT_EQ(run.status, 1);
}

// Names from a list: NUL-separated ones may hold a newline; an empty name
// is an error of its entry, named by the list and its place in it.
TEST(Corpus, ReadsNamesFromLists) {
  const fs::path dir = TempDir() / "lists";
  fs::create_directories(dir);
  const std::string odd = (dir / "new\nline").string(), plain = (dir / "plain").string();
  // Its heading stays on one line, quoted as coreutils quote it.
  const std::string odd_quoted = "'" + (dir / "new").string() + "'$'\\n''line'";
  WriteFile(odd, "ab");
  WriteFile(plain, "ж");
  const std::string list0 = (dir / "list0").string(), list = (dir / "list").string();
  WriteFile(list0, odd + std::string(1, '\0') + plain + std::string(1, '\0'));
  WriteFile(list, plain + "\n\n" + plain);  // the last name has no line end
  struct TRow {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<TRow> rows = {
      {{"--files0-from=" + list0},
       std::nullopt,
       Blocks({{odd_quoted, kAb}, {plain, kЖ}, {"total", Report(2, 1, 0, 0, 0)}}),
       "",
       0},
      {{"--files0-from=-"},
       odd + std::string(1, '\0') + plain,
       Blocks({{odd_quoted, kAb}, {plain, kЖ}, {"total", Report(2, 1, 0, 0, 0)}}),
       "",
       0},
      {{"--files-from", list},
       std::nullopt,
       Blocks({{plain, kЖ}, {plain, kЖ}, {"total", Report(0, 2, 0, 0, 0)}}),
       "ruseng-cli: " + list + ":2: invalid zero-length file name\n",
       1},
      // Standard input holds the list, so it cannot be an input too.
      {{"--files0-from=-", "--total=only"},
       plain + std::string(1, '\0') + "-" + std::string(1, '\0'),
       kЖ,
       "ruseng-cli: -:2: when reading file names from standard input, no file name of '-' "
       "allowed\n",
       1},
      {{"--files-from=" + list, "x"},
       std::nullopt,
       "",
       "ruseng-cli: extra operand 'x': file operands cannot be combined with --files-from\n"
       "Try 'ruseng-cli --help' for more information.\n",
       2},
      {{"--files-from=" + list, "--files0-from=" + list0},
       std::nullopt,
       "",
       "ruseng-cli: options '--files0-from' and '--files-from' cannot be used together\n"
       "Try 'ruseng-cli --help' for more information.\n",
       2},
      {{"--files-from=" + (dir / "none").string(), "--total=never"},
       std::nullopt,
       "",
       "ruseng-cli: " + (dir / "none").string() + ": No such file or directory\n",
       1},
      // A list that cannot be read gives no inputs, so no total of them.
      {{"--files0-from=" + (dir / "none").string()},
       std::nullopt,
       "",
       "ruseng-cli: " + (dir / "none").string() + ": No such file or directory\n",
       1},
  };
  for (const TRow& row : rows) {
    const TRun run = RunWith(row.args, row.input);
    EXPECT_EQ(run.out, row.out) << row.args[0];
    EXPECT_EQ(run.err, row.err) << row.args[0];
    EXPECT_EQ(run.status, row.status) << row.args[0];
  }
}

const char* const kFormats[][2] = {{"gz", "gzip"}, {"zst", "zstd"}, {"xz", "xz"}, {"bz2", "bzip2"}};

// `text` as one gzip member.
std::string Gzipped(std::string_view text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The lines of `out` by the file they name, each with the name as "-".
std::map<std::string, std::string> LinesByFile(const std::string& out) {
  static const std::string kFile = R"("file":")";
  std::map<std::string, std::string> by_file;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(kFile);
    if (at == std::string::npos) continue;
    const std::size_t from = at + kFile.size(), to = line.find('"', from);
    const std::string name = line.substr(from, to - from);
    by_file[name] += line.substr(0, from) + "-" + line.substr(to) + '\n';
  }
  return by_file;
}

// A regular file of up to 1 MiB is read with one call into the worker's
// buffer and counted from there: its records, the mixed words too, are
// those of the same bytes read as a stream from a pipe, in every size
// class (empty, one byte, around 4 KiB, around the 16 KiB of the head
// check, 64 KiB, 1 MiB), in UTF-8, Windows-1251, KOI8-R and gzip, plain,
// with CR LF, and with a stray byte three quarters in; on one thread and
// on several.
TEST(Corpus, SmallFilesCountAsTheirStreams) {
  const fs::path dir = TempDir() / "small-files";
  fs::create_directories(dir);
  const std::string utf8 = Slurp(kData + "/mixed-real.txt");
  const std::string sources[] = {utf8, Slurp(kData + "/cp1251.txt"), Slurp(kData + "/koi8r.txt"),
                                 utf8};
  const std::size_t sizes[] = {0,     1,     4095,  4096,  4097,
                               16383, 16384, 16385, 65536, std::size_t{1} << 20};
  std::vector<std::string> names;
  std::vector<std::string> contents;
  std::vector<std::size_t> sized;  // the size class of each
  for (std::size_t kind = 0; kind < std::size(sources); ++kind) {
    for (const std::size_t size : sizes) {
      for (int variant = 0; variant < 3; ++variant) {
        const std::string piece = variant == 1
                                      ? std::regex_replace(sources[kind], std::regex("\n"), "\r\n")
                                      : sources[kind];
        std::string text;
        while (text.size() < size) text += piece;
        text.resize(size);
        if (variant == 2 && size > 0) text[size * 3 / 4] = '\xFF';
        if (kind == 3) text = Gzipped(text);
        const fs::path file =
            dir / ("k" + std::to_string(kind) + "-" + std::to_string(size) + "-" +
                   std::to_string(variant));
        WriteFile(file, text);
        names.push_back(file.string());
        contents.push_back(std::move(text));
        sized.push_back(size);
      }
    }
  }
  ASSERT_EQ(names.size(), 120u);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--json"}, std::vector<std::string>{"--json", "--mixed"}}) {
    // The mixed words up to 64 KiB: a MiB of them is 14,000 lines a file.
    std::vector<std::size_t> taken;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (options.size() == 1 || sized[k] <= 65536) taken.push_back(k);
    }
    // The same bytes through pipes: a named pipe for each file, written
    // in turn as the program opens them one after another.
    std::vector<std::string> pipes(names.size());
    for (const std::size_t k : taken) {
      pipes[k] = (dir / "pipe") += std::to_string(k);
      fs::remove(pipes[k]);
      ASSERT_EQ(mkfifo(pipes[k].c_str(), 0600), 0);
    }
    std::thread writer([&] {
      for (const std::size_t k : taken) {
        const int fd = open(pipes[k].c_str(), O_WRONLY | O_CLOEXEC);
        for (std::size_t at = 0; fd >= 0 && at < contents[k].size();) {
          const ssize_t n = write(fd, contents[k].data() + at, contents[k].size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        if (fd >= 0) close(fd);
      }
    });
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-j", "1"});
    for (const std::size_t k : taken) args.push_back(pipes[k]);
    const TRun streams = RunWith(args);
    writer.join();
    ASSERT_LE(streams.status, 1) << streams.err;
    std::map<std::string, std::string> streamed = LinesByFile(streams.out);
    for (const char* jobs : {"1", "8"}) {
      args = options;
      args.insert(args.end(), {"-j", jobs});
      for (const std::size_t k : taken) args.push_back(names[k]);
      const TRun run = RunWith(args);
      ASSERT_LE(run.status, 1) << run.err;
      std::map<std::string, std::string> by_file = LinesByFile(run.out);
      for (const std::size_t k : taken) {
        EXPECT_EQ(by_file[names[k]], streamed[pipes[k]]) << names[k] << " -j " << jobs;
      }
    }
  }
}

// Compressed input is known by its first bytes, from a file and from a
// pipe, and keeps its name; concatenated members or frames are read one
// after another; --no-decompress counts the bytes as they stand.
TEST(Corpus, DecompressesByTheFirstBytes) {
  const std::string one = Report(45, 50, 13, 11, 30), two = Report(90, 100, 26, 22, 60);
  for (const auto& [suffix, format] : kFormats) {
    const std::string path = kData + "/utf8.txt." + suffix;
    const std::string twice = (TempDir() / "twice.") += suffix;
    WriteFile(twice, Slurp(path) + Slurp(path));
    for (const char* jobs : {"1", "4"}) {
      EXPECT_EQ(RunWith({"-j", jobs, path}).out, one) << format;
      EXPECT_EQ(RunWith({"-j", jobs}, Slurp(path)).out, one) << format;
      EXPECT_EQ(RunWith({"-j", jobs, twice}).out, two) << format;
    }
    const TRun json = RunWith({"--json", path});
    EXPECT_NE(json.out.find(R"("file":")" + path + R"(","encoding":"utf-8",)"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"(,"compression":")" + std::string(format) + R"(",)"),
              std::string::npos)
        << json.out;
    // As they stand: as many characters as the file has bytes.
    const TRun raw = RunWith({"--json", "--no-decompress", "--as-is", path});
    EXPECT_NE(raw.out.find(R"(,"compression":null,)"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("\"length\":" + std::to_string(Slurp(path).size()) + ","),
              std::string::npos)
        << raw.out;
  }
}

// A stream cut short or damaged is an error of that input: no report, a
// message naming it, status 1, and the inputs after it still counted.
TEST(Corpus, TruncatedOrCorruptStreamIsAnErrorOfItsInput) {
  const std::string plain = kData + "/utf8.txt";
  for (const auto& [suffix, format] : kFormats) {
    const std::string whole = Slurp(kData + "/utf8.txt." + suffix);
    std::string corrupt = whole;
    corrupt[corrupt.size() / 2] ^= 0x55;
    struct TRow {
      const char* damage;
      std::string bytes;
    };
    for (const TRow& row :
         {TRow{"truncated", whole.substr(0, whole.size() - 1)},
          TRow{"truncated", whole.substr(0, whole.size() / 2)}, TRow{"corrupt", corrupt}}) {
      const std::string file = (TempDir() / "damaged.") += suffix;
      WriteFile(file, row.bytes);
      const std::string message = std::string(row.damage) + " " + format + " data";
      const TRun run = RunWith({"--total=never", file, plain});
      EXPECT_EQ(run.out, Blocks({{plain, Report(45, 50, 13, 11, 30)}})) << format;
      EXPECT_EQ(run.err, "ruseng-cli: " + file + ": " + message + "\n") << format;
      EXPECT_EQ(run.status, 1);
      const TRun piped = RunWith({"--json"}, row.bytes);
      EXPECT_EQ(piped.out,
                R"({"type":"error","version":1,"file":"-","message":")" + message + "\"}\n");
      EXPECT_EQ(piped.err, "ruseng-cli: -: " + message + "\n");
      EXPECT_EQ(piped.status, 1);
    }
  }
}

// A small file that expands to 10 GB of zeros (10^10 bytes in a hundred
// zstd frames) is valid input, counted exactly in constant memory (as a
// binary file, since it is named).
TEST(Corpus, DecompressionBombCountsExactlyInConstantMemory) {
  const std::string frame = Slurp(kData + "/zeros-1e8.zst");  // 10^8 zero bytes
  const int frames = kSanitized ? 10 : 100;
  std::string bomb;
  for (int k = 0; k < frames; ++k) bomb += frame;
  const fs::path file = TempDir() / "bomb.zst";
  WriteFile(file, bomb);
  const std::uint64_t zeros = std::uint64_t{100'000'000} * frames;
  const TRun run = RunWith({"--json", file.string()});
  EXPECT_NE(run.out.find(R"("compression":"zstd","binary":true,"eng":0,"rus":0,"znak":0,"mathz":0,"probel":)" +
                         std::to_string(zeros) + ",\"length\":" + std::to_string(zeros) + ","),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 0) << run.err;
  if (!kSanitized) {
    EXPECT_LT(run.max_rss_kib, 64 * 1024);
  }
}

// The last line of a run's output: its total record.
std::string LastLine(const std::string& out) {
  const std::size_t start = out.rfind('\n', out.size() - 2);
  return out.substr(start == std::string::npos ? 0 : start + 1);
}

// Records of several runs, made with different --total modes, one input
// failing, one run of a single file, merge into the total of one direct
// run; the file and error records come out again as they were.
TEST(Corpus, MergesTheRecordsOfRunsIntoTheTotalOfOneRun) {
  const std::string a = kData + "/utf8.txt", b = kData + "/cp1251.txt", c = kData + "/koi8r.txt",
                    z = kData + "/utf8.txt.zst", missing = kData + "/missing";
  const TRun direct = RunWith({"--json", a, b, c, z});
  const fs::path dir = TempDir() / "merge";
  fs::create_directories(dir);
  const std::string one = (dir / "one").string(), two = (dir / "two").string();
  WriteFile(one, RunWith({"--json", a, b}).out + RunWith({"--json", missing}).out +
                     RunWith({"--json", c}).out);
  WriteFile(two, RunWith({"--json", "--total=only", z}).out);
  const TRun merged = RunWith({"--merge", "--json", one, "-"}, Slurp(two));
  EXPECT_EQ(LastLine(merged.out), LastLine(direct.out));
  EXPECT_EQ(merged.out.substr(0, merged.out.size() - LastLine(merged.out).size()),
            RunWith({"--json", "--total=never", a, b, missing, c}).out);
  EXPECT_EQ(merged.err, "ruseng-cli: " + missing + ": No such file or directory\n");
  EXPECT_EQ(merged.status, 1);
  // In text, the reports of the records and of the total.
  const TRun text = RunWith({"--merge", "--total=only", one, two});
  EXPECT_EQ(text.out, RunWith({"--total=only", a, b, c, z}).out);
  // The same records twice count twice, with one warning for each name.
  const TRun twice = RunWith({"--merge", "--total=only", one, one, one});
  EXPECT_EQ(twice.out, RunWith({"--total=only", a, b, c, a, b, c, a, b, c}).out);
  const std::string again = ": merged twice; the total counts it twice\n";
  const std::string lost = "ruseng-cli: " + missing + ": No such file or directory\n";
  EXPECT_EQ(twice.err, lost + "ruseng-cli: " + a + again + "ruseng-cli: " + b + again + lost +
                           "ruseng-cli: " + c + again + lost);
}

// A record that cannot be merged stops the merge with its place: no total,
// status 2. Records of other kinds are passed over.
TEST(Corpus, MergeRefusesDamagedAndForeignRecords) {
  const std::string good = RunWith({"--json", kData + "/utf8.txt"}).out;
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  struct TRow {
    std::string records;
    std::string reason;  // empty: merged
  };
  const std::vector<TRow> rows = {
      {with("\"version\":1", "\"version\":2"), "a record of version 2, not 1"},
      {with("\"version\":1,", ""), "a record without a version"},
      {with("\"type\":\"file\",", ""), "a record without a type"},
      {with("\"eng\":45", "\"eng\":45.5"), "a file record without a whole number eng"},
      {with("\"eng\":45", "\"eng\":-45"), "a file record without a whole number eng"},
      {with("\"rus\":50", "\"rus\":\"50\""), "a file record without a whole number rus"},
      {with("\"replaced\":0", "\"replacd\":0"), "a file record without a whole number replaced"},
      {with("\"length\":149", "\"length\":150"), "a length that is not the sum of its counts"},
      // Counts whose sum wraps around 64 bits to the length given.
      {R"({"type":"file","version":1,"file":"x","eng":9223372036854775807,)"
       R"("rus":9223372036854775807,"znak":9223372036854775807,"mathz":0,"probel":0,)"
       R"("length":9223372036854775805,"replaced":0})"
       "\n",
       "a length that is not the sum of its counts"},
      {with("\"file\":", "\"name\":"), "a file record without its file"},
      {good.substr(0, 40) + "\n", "not a JSON record"},
      // Malformed where no member is read, or followed by more.
      {with("\"version\":1,", "\"version\":1,\"note\":[tru],"), "not a JSON record"},
      {with("}\n", "} 1\n"), "not a JSON record"},
      {"[1,2]\n", "not a JSON record"},
      {R"({"type":"line","version":1,"file":"x","line":3})"
       "\n",
       ""},
      {"\n\n", ""},
  };
  for (const TRow& row : rows) {
    const TRun run = RunWith({"--merge", "--json"}, good + row.records + good);
    if (row.reason.empty()) {
      EXPECT_TRUE(run.out.ends_with(R"(,"eng":90,"rus":100,"znak":26,"mathz":22,"probel":60,)"
                                    R"("length":298,"ratio":0.5263157894736842,"percent":"53%",)"
                                    R"("replaced":0})"
                                    "\n"))
          << run.out;
      EXPECT_EQ(run.status, 0) << row.records;
      continue;
    }
    EXPECT_EQ(run.out, good) << row.records;
    EXPECT_EQ(run.err, "ruseng-cli: -:2: " + row.reason + "\n") << row.records;
    EXPECT_EQ(run.status, 2) << row.records;
  }
  // Records each within 64 bits whose total is not: in one count, or only
  // in the length, whichever counts make it.
  const auto record = [](const char* file, const char* name, const char* value) {
    std::string counts;
    for (const char* count : {"eng", "rus", "znak", "mathz", "probel"}) {
      counts += std::string("\"") + count + "\":" + (count == std::string(name) ? value : "0") + ",";
    }
    return R"({"type":"file","version":1,"file":")" + std::string(file) + "\"," + counts +
           "\"length\":" + value + ",\"replaced\":0}\n";
  };
  const char* const kMax = "9223372036854775807";
  const std::vector<std::vector<std::string>> past_64_bits = {
      {record("a", "eng", kMax), record("b", "eng", kMax), record("c", "eng", kMax)},
      {record("a", "eng", kMax), record("b", "probel", kMax), record("c", "rus", "2")},
      {record("a", "znak", kMax), record("b", "mathz", kMax), record("c", "eng", "2")},
  };
  for (const auto& records : past_64_bits) {
    const TRun past = RunWith({"--merge", "--json"}, records[0] + records[1] + records[2]);
    EXPECT_EQ(past.out, records[0] + records[1]) << records[1];
    EXPECT_EQ(past.err, "ruseng-cli: -:3: counts that take the total past 64 bits\n") << records[1];
    EXPECT_EQ(past.status, 2) << records[1];
  }

  const TRun unreadable = RunWith({"--merge", kData + "/missing"});
  EXPECT_EQ(unreadable.out, "");
  EXPECT_EQ(unreadable.err, "ruseng-cli: " + kData + "/missing: No such file or directory\n");
  EXPECT_EQ(unreadable.status, 2);
}

// The progress line: shown after a second of work when asked for (or on a
// terminal), redrawn in place, erased before another message and at the
// end; never written otherwise. Standard input is held open for more than
// a second, so that there is a second of work to show.
TEST(Corpus, ProgressLineIsShownOnlyWhenAskedAndErased) {
  const std::string line =
      R"(\rruseng-cli: [0-9]+/2 files, [0-9.]+ [MG]B, [0-9.]+ [MG]B/s(, [0-9]+:[0-9]{2} left)?\x1b\[K)";
  const std::string erase = R"(\r\x1b\[K)";
  struct TRow {
    std::vector<std::string> args;
    std::string err;  // a regular expression for the whole of standard error
  };
  const std::vector<TRow> rows = {
      {{"--progress", "-", "missing"},
       "(" + line + ")+" + erase + "ruseng-cli: missing: No such file or directory\n(" + line +
           ")*(" + erase + ")?"},
      {{"--no-progress", "-", "missing"}, "ruseng-cli: missing: No such file or directory\n"},
      {{"-", "missing"}, "ruseng-cli: missing: No such file or directory\n"},  // not a terminal
  };
  for (const TRow& row : rows) {
    int held[2];
    ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
    std::thread writer([fd = held[1]] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      EXPECT_EQ(write(fd, "ab", 2), 2);
      close(fd);
    });
    const TRun run = Execute({.args = row.args, .input_fd = held[0]});
    writer.join();
    close(held[0]);
    EXPECT_TRUE(std::regex_match(run.err, std::regex(row.err))) << row.args[0] << ": " << run.err;
    EXPECT_EQ(run.out, Blocks({{"-", kAb}, {"total", kAb}})) << row.args[0];
    EXPECT_EQ(run.status, 1);
  }
}

}  // namespace
}  // namespace ruseng
