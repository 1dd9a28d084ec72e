// The real ruseng-cli on inputs that fight back: unreadable, failing part
// way, huge, one endless line, random bytes in every encoding. None may end
// in a crash, and none may print a report for input it did not read whole.
#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"
#include "test_random.h"

namespace ruseng {
namespace {

namespace fs = std::filesystem;

QJsonObject JsonOf(const std::string& line) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  return doc.object();
}

std::int64_t LengthOf(const QJsonObject& object) {
  return object["eng"].toInteger() + object["rus"].toInteger() + object["znak"].toInteger() +
         object["mathz"].toInteger() + object["probel"].toInteger();
}

TEST(HostileInput, UnreadableFileIsAnError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  if (getpwnam("nobody") == nullptr || getgrnam("nogroup") == nullptr) {
    GTEST_SKIP() << "no user nobody or group nogroup";
  }
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups"};
  if (Execute({.args = {"--version"}, .wrapper = nobody}).status != 0) {
    GTEST_SKIP() << "the program cannot be run as nobody from where it was built";
  }
  std::string pattern = (fs::temp_directory_path() / "ruseng-cli-perm-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path secret = dir / "secret.txt";
  const fs::path open = dir / "open.txt";
  WriteFile(secret, "abc");
  WriteFile(open, "abc");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(open, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const TRun run = Execute({.args = {secret.string(), open.string()}, .wrapper = nobody});
  fs::remove_all(dir);
  EXPECT_EQ(run.err, "ruseng-cli: " + secret.string() + ": Permission denied\n");
  EXPECT_EQ(run.out, "==> " + open.string() + " <==\n" + Report(3, 0, 0, 0, 0) +
                         "\n==> total <==\n" + Report(3, 0, 0, 0, 0));
  EXPECT_EQ(run.status, 1);
}

// Standard input on this process's /proc/self/mem, at two readable pages
// followed by a hole: the first read gets the pages, the next fails with EIO.
TEST(HostileInput, ReadThatFailsPartWayPrintsNoReport) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--as-is"}, {"--from=utf-8"}, {"--from=koi8-r"}, {"--mixed"}, {"--json"}};
  for (const auto& mode : modes) {
    for (const char* read_size : {"1048576", "4096"}) {
      auto* area = static_cast<char*>(
          mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      ASSERT_NE(area, MAP_FAILED);
      std::memset(area, 'a', 2 * page);
      munmap(area + 2 * page, page);
      const int fd = open("/proc/self/mem", O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(lseek(fd, reinterpret_cast<off_t>(area), SEEK_SET), reinterpret_cast<off_t>(area));

      const std::vector<std::string>& args = mode;
      const TRun run = Execute({.args = args, .input_fd = fd, .env = {ReadSize(read_size)}});
      close(fd);
      munmap(area, 2 * page);
      // An error record in place of the report, and the message on stderr.
      const bool json = mode == std::vector<std::string>{"--json"};
      EXPECT_EQ(run.out,
                json ? R"({"type":"error","version":1,"file":"-","message":"Input/output error"})"
                       "\n"
                     : "")
          << ::testing::PrintToString(args) << " " << read_size;
      EXPECT_EQ(run.err, "ruseng-cli: -: Input/output error\n") << read_size;
      // --mixed tells of errors apart from finding nothing.
      EXPECT_EQ(run.status, mode == std::vector<std::string>{"--mixed"} ? 2 : 1);
    }
  }
}

// Counts are 64-bit: a sparse file of 5 GiB zeros is 5 GiB of control
// characters, counted on all cores in bounded memory.
TEST(HostileInput, FiveGibibyteSparseFileCountsExactlyInLittleMemory) {
  const fs::path big = TempDir() / "sparse.bin";
  const std::uint64_t size = std::uint64_t{5} << 30;
  WriteFile(big, "");
  fs::resize_file(big, size);
  const std::string probel = "\"probel\":" + std::to_string(size) + ",";
  const TRun detected = RunWith({"--json", big.string()});
  EXPECT_NE(detected.out.find("\"encoding\":\"utf-8\""), std::string::npos) << detected.out;
  EXPECT_NE(detected.out.find(probel), std::string::npos) << detected.out;
  // Sanitizers keep memory of their own.
  if (!kSanitized) {
    EXPECT_LT(detected.max_rss_kib, 64 * 1024);
  }
  const TRun as_is = RunWith({"--as-is", "--json", "-j", "3", big.string()});
  EXPECT_NE(as_is.out.find(probel), std::string::npos) << as_is.out;
  fs::remove(big);
}

// A file of 64 MiB and more is counted on one thread from its mapping, a
// step at a time, and on threads in pieces: both count it alike, whatever
// its end or an 8-bit stretch in it makes of the decision.
TEST(HostileInput, LargeFileOnOneThreadCountsAsOnThreads) {
  std::string body;
  const std::string line = "Привет, world «ёж» — 42.\n";
  while (body.size() < (std::size_t{65} << 20)) body += line;
  const std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0.\n";
  const struct {
    const char* name;
    std::string head, tail;
  } rows[] = {
      {"valid", "", ""},
      {"cut in its last letter", "", "\xD0"},
      {"ill-formed at the end", "", "\xFF\n" + line},
      {"ill-formed in the first piece", "\xFF\n", ""},
      {"windows-1251 at the end", "", cp1251 + cp1251 + cp1251},
  };
  const fs::path file = TempDir() / "large.txt";
  for (const auto& row : rows) {
    WriteFile(file, row.head + body + row.tail);
    const TRun one = RunWith({"--json", "-j", "1", file.string()});
    const TRun threads = RunWith({"--json", "-j", "4", file.string()});
    EXPECT_EQ(one.status, threads.status) << row.name;
    EXPECT_EQ(one.out, threads.out) << row.name;
    EXPECT_EQ(one.err, threads.err) << row.name;
  }
  fs::remove(file);
}

// `utf8` in the 8-bit encoding `to`, as iconv writes it.
std::string Encoded(const std::string& utf8, const char* to) {
  iconv_t convert = iconv_open(to, "UTF-8");
  EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1)) << to;
  std::string out(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  char* put = out.data();
  std::size_t in_left = utf8.size(), out_left = out.size();
  EXPECT_NE(iconv(convert, &in, &in_left, &put, &out_left), static_cast<std::size_t>(-1)) << to;
  iconv_close(convert);
  out.resize(out.size() - out_left);
  return out;
}

// A file that is not UTF-8 is read again on one thread for the 8-bit guess
// and counted in it, with the decision (the guess, its confidence, a later
// encoding and where it starts) of the same file counted on threads.
TEST(HostileInput, EightBitFileOnOneThreadDecidesAsOnThreads) {
  const std::string text =
      "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация "
      "южных губерний даст мощный толчок подъёму сельского хозяйства.\n";
  std::string russian;
  while (russian.size() < (std::size_t{3} << 20)) russian += text;
  const std::string cp1251 = Encoded(russian, "WINDOWS-1251");
  const std::string koi8 = Encoded(text, "KOI8-R");
  std::string koi8_stretch;
  while (koi8_stretch.size() < (std::size_t{64} << 10)) koi8_stretch += koi8;
  const std::string half = cp1251.substr(0, cp1251.size() / 2);
  const std::string ascii(std::size_t{2} << 20, 'z');
  std::string large;
  while (large.size() < (std::size_t{65} << 20)) large += cp1251;
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string bytes;
  } rows[] = {
      {"windows-1251", {}, cp1251},
      {"a koi8-r stretch in the middle", {}, half + koi8_stretch + half},
      {"koi8-r in the last block alone", {}, cp1251 + koi8 + koi8},
      {"8-bit only past 2 MiB of ASCII", {}, ascii + koi8 + ascii},
      {"an ill-formed head before UTF-8", {}, "\xFF\n" + russian},
      {"UTF-8 no candidate", {"--from=auto:windows-1251,koi8-r"}, cp1251},
      {"65 MiB, a koi8-r stretch past 64 MiB",
       {},
       large + koi8_stretch},
  };
  const fs::path file = TempDir() / "eight-bit.txt";
  for (const auto& row : rows) {
    WriteFile(file, row.bytes);
    std::vector<std::string> one = row.options, threads = row.options;
    one.insert(one.end(), {"--json", "-j", "1", file.string()});
    threads.insert(threads.end(), {"--json", "-j", "4", file.string()});
    const TRun on_one = RunWith(one);
    const TRun on_threads = RunWith(threads);
    EXPECT_EQ(on_one.status, 0) << row.name << on_one.err;
    EXPECT_EQ(on_one.out, on_threads.out) << row.name;
  }
  fs::remove(file);
}

TEST(HostileInput, HundredMegabyteLineCountsExactly) {
  const std::string block = "Привет, world 42 ";  // 6 rus, 1 znak, 5 eng, 2 mathz, 3 probel
  const std::uint64_t copies = 100'000'000 / block.size();
  std::string line;
  line.reserve(block.size() * copies);
  for (std::uint64_t k = 0; k < copies; ++k) line += block;
  const fs::path file = TempDir() / "line.txt";
  WriteFile(file, line);
  const std::string expected = Report(5 * copies, 6 * copies, copies, 2 * copies, 3 * copies);
  EXPECT_EQ(RunWith({file.string()}).out, expected);
  EXPECT_EQ(RunWith({"-j", "1"}, line).out, expected);
  const TRun mixed = RunWith({"--mixed", file.string()});
  EXPECT_EQ(mixed.out, expected);
  EXPECT_EQ(mixed.status, 1);  // no mixed word in it
  fs::remove(file);
}

// The extra byte each lone CR or LF gets as a CR LF break.
std::uint64_t LoneBreaks(std::string_view bytes) {
  std::uint64_t lone = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && !(i + 1 < bytes.size() && bytes[i + 1] == '\n')) ++lone;
    if (bytes[i] == '\n' && !(i > 0 && bytes[i - 1] == '\r')) ++lone;
  }
  return lone;
}

TEST(HostileInput, RandomBytesInEveryEncoding) {
  testing_support::TRandom random(20240601);
  std::string bytes(std::size_t{1} << 20, '\0');
  for (char& ch : bytes) ch = static_cast<char>(random());
  const fs::path file = TempDir() / "random.bin";
  WriteFile(file, bytes);
  const std::uint64_t one_byte_length = bytes.size() + LoneBreaks(bytes);

  struct TEncodingRow {
    const char* from;     // nullptr: detect it
    std::int64_t length;  // what the length must be; -1: only consistent
  };
  const std::vector<TEncodingRow> rows = {
      {nullptr, static_cast<std::int64_t>(one_byte_length)},
      {"utf-8", -1},
      {"windows-1251", static_cast<std::int64_t>(one_byte_length)},
      {"koi8-r", static_cast<std::int64_t>(one_byte_length)},
      {"cp866", static_cast<std::int64_t>(one_byte_length)},
      {"utf-16le", -1},
      {"utf-32be", -1},
  };
  for (const TEncodingRow& row : rows) {
    std::vector<std::string> args = {"--json", file.string()};
    if (row.from != nullptr) args.push_back(std::string("--from=") + row.from);
    const TRun run = RunWith(args);
    const char* name = row.from != nullptr ? row.from : "auto";
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    const QJsonObject json = JsonOf(run.out);
    EXPECT_EQ(json["length"].toInteger(), LengthOf(json)) << name;
    EXPECT_GT(json["length"].toInteger(), 0) << name;
    if (row.length >= 0) {
      EXPECT_EQ(json["length"].toInteger(), row.length) << name;
    }
    if (row.from == nullptr) {
      EXPECT_EQ(json["encoding"].toString(), "windows-1251");
    }

    // The same from a pipe, and cut into pieces on threads.
    args.erase(args.begin() + 1);
    EXPECT_EQ(RunWith(args, bytes).out,
              std::regex_replace(run.out, std::regex("\"file\":\"[^\"]*\""), "\"file\":\"-\""))
        << name;
    args.insert(args.begin() + 1, {file.string(), "-j", "8"});
    const TRun pieces = RunWith(args, std::nullopt, {PieceSize("4099")});
    EXPECT_EQ(pieces.out, run.out) << name;
    EXPECT_EQ(pieces.err, run.err) << name;
  }
}

}  // namespace
}  // namespace ruseng
