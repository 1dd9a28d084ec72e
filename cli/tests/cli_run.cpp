/*
 * Starts the program under test as a child process and collects its output, status and peak
 * memory. Execute joins the wrapper, the program and the arguments into one command, connects the
 * child's standard descriptors as the request asks, feeds piped input from a thread, waits, and
 * then reads both outputs back from memory files. RunWith is a short form of it. The other
 * functions prepare environment entries and files, and build the reports a run should print, from
 * counts or by calling the library on decoded text.
 */
#include "cli_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ruseng/text_bridge.h"
#include "utf8_reference.h"
#include "share_reference.h"

namespace ruseng {

namespace fs = std::filesystem;

namespace {

// Takes over `fd` and closes it. The child wrote through a duplicate that shares this offset, so
// without the seek the first read would start at the end.
std::string ReadAll(int fd) {
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fd);
  return out;
}

}  // namespace

TRun Execute(const TRunRequest& request) {
  // Ignored once for the whole test process: if the child exits before reading all its input, the
  // writer thread's write then fails instead of killing the tests.
  static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  EXPECT_TRUE(sigpipe_ignored);
  // Memory files, unlike pipes, do not fill up and block the child while this process waits before
  // reading them.
  const int out_fd = memfd_create("out", 0);
  const int err_fd = memfd_create("err", 0);
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (request.input) {
    EXPECT_EQ(pipe(in_pipe), 0);
  }
  if (request.output_to_closed_pipe) {
    EXPECT_EQ(pipe(out_pipe), 0);
    // Closed before the program starts, so that not even its first write
    // finds a reader.
    close(out_pipe[0]);
  }

  std::vector<std::string> args = request.wrapper;
  args.push_back(RUSENG_CLI_PATH);
  args.insert(args.end(), request.args.begin(), request.args.end());
  // The pointers lead into `args`, which must not change from here on. With a wrapper, argv[0] is
  // the wrapper's program.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The environment is made before the fork: the child of a process with
  // threads may only make async-signal-safe calls.
  std::vector<std::string> env = request.env;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across execve, so the child has to set this one explicitly
    // either way.
    std::signal(SIGPIPE, request.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (request.input) {
      dup2(in_pipe[0], 0);
      close(in_pipe[0]);
      // While the child held this write end, it would never see the end of its own input.
      close(in_pipe[1]);
    } else if (!request.input_file.empty()) {
      dup2(open(request.input_file.c_str(), O_RDONLY), 0);
    } else if (request.input_fd >= 0) {
      dup2(request.input_fd, 0);
    } else if (request.close_stdin) {
      close(0);
    } else {
      dup2(open("/dev/null", O_RDONLY), 0);
    }
    if (request.output_to_closed_pipe) {
      dup2(out_pipe[1], 1);
      close(out_pipe[1]);
    } else if (!request.output_file.empty()) {
      dup2(open(request.output_file.c_str(), O_WRONLY), 1);
    } else {
      dup2(out_fd, 1);
    }
    dup2(err_fd, 2);
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and stream buffers copied from the test process.
    _exit(127);
  }
  std::thread writer;
  if (request.input) {
    close(in_pipe[0]);
    // A pipe holds a limited amount, so writing a large input here would block before wait4 is
    // reached. The captured reference stays valid because the thread is joined before Execute
    // returns.
    writer = std::thread([fd = in_pipe[1], &input = *request.input] {
      for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n <= 0) break;  // the program stopped reading
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  if (request.output_to_closed_pipe) {
    close(out_pipe[1]);
  }
  int wait_status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child. Joining afterwards cannot hang on a full pipe: with
  // the reader gone, a blocked write fails.
  wait4(pid, &wait_status, 0, &usage);
  if (writer.joinable()) writer.join();
  TRun run;
  run.out = ReadAll(out_fd);
  run.err = ReadAll(err_fd);
  run.max_rss_kib = usage.ru_maxrss;
  // A child ended by SIGPIPE, signal 13, gives 141.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}

TRun RunWith(std::vector<std::string> args, std::optional<std::string> input,
             std::vector<std::string> env) {
  TRunRequest request;
  request.args = std::move(args);
  request.input = std::move(input);
  request.env = std::move(env);
  return Execute(request);
}

std::string ReadSize(std::string_view size) { return "RUSENG_READ_SIZE=" + std::string(size); }
std::string PieceSize(std::string_view size) { return "RUSENG_PIECE_SIZE=" + std::string(size); }
std::string ReadFrom(std::string_view size) { return "RUSENG_READ_FROM=" + std::string(size); }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path TempDir() {
  struct TDir {
    fs::path path;
    TDir() {
      // mkdtemp writes the final name over the X's, so it needs a string it may change.
      std::string pattern = (fs::temp_directory_path() / "ruseng-cli-test-XXXXXX").string();
      path = mkdtemp(pattern.data());
    }
    ~TDir() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  // One directory serves all calls, so tests that use the same file name overwrite each other's
  // file.
  static const TDir dir;
  return dir.path;
}

std::string Report(std::uint64_t eng, std::uint64_t rus, std::uint64_t znak, std::uint64_t mathz,
                   std::uint64_t probel) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  return "Англиских букв " + n(eng) + "\nРусских букв " + n(rus) + "\nЗнаков " + n(znak) +
         "\nЦифр и (мат знаков 0-9,%,/,+,-,*,\\)  " + n(mathz) + "\nВсего пробелов " + n(probel) +
         "\nВсего длина текста " + n(eng + rus + znak + mathz + probel) +
         "\nПроцентное соотношение RUS/ENG = " + reference::ReferencePercentText(reference::ReferenceRatio(rus, eng)) +
         "\n";
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
  std::uint64_t ill_formed = 0;
  return DecodeReference(utf8, ill_formed);
}

TText WindowReport(std::string_view utf8) {
  TntStr result;
  AnalyzeText(
      TextFromUnicode(Utf16FromUtf8(utf8)).text,
      result);
  return result.ReportText;
}

}  // namespace ruseng
