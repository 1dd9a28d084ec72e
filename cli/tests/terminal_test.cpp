// The real ruseng-cli on a terminal: typed input, the progress line, and
// the signals that end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "cli_run.h"

namespace ruseng {
namespace {

using namespace std::chrono_literals;

// ruseng-cli with its standard error and output on a new terminal, and its
// standard input on that terminal too or on `input_fd`.
struct TTerminalRun {
  pid_t pid = -1;
  int terminal = -1;  // the controlling side

  explicit TTerminalRun(std::vector<std::string> args, int input_fd = -1) {
    pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (input_fd >= 0) dup2(input_fd, STDIN_FILENO);
      std::vector<char*> argv{const_cast<char*>(RUSENG_CLI_PATH)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TTerminalRun() {
    if (terminal >= 0) close(terminal);
  }

  void Type(std::string_view keys) const {
    ASSERT_EQ(write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the terminal shows until it holds `text` or `limit` passes;
  // true when it does. What was read stays for Finish.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd ready{terminal, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // What the terminal showed until the program ended (or `limit` passed,
  // when it is killed), and how it ended.
  std::pair<std::string, int> Finish(std::chrono::milliseconds limit = 5000ms) {
    std::string shown = std::move(shown_);
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = -1;
    for (;;) {
      pollfd ready{terminal, POLLIN, 0};
      if (poll(&ready, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return {shown + "<still running>", -1};
      }
    }
    // What is left to read.
    for (;;) {
      char buffer[4096];
      pollfd ready{terminal, POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0) break;
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return {shown, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status)};
  }

 private:
  std::string shown_;  // read by WaitFor, not yet by Finish
};

// One Ctrl+D ends typed input, and no progress line draws over what is typed,
// however long the typing takes.
TEST(Terminal, OneEndOfInputAndNoProgressWhileTyping) {
  for (const char* mode : {"--total=auto", "--per-line", "--min-share=0"}) {
    TTerminalRun run({mode});
    run.Type("ab\n");
    std::this_thread::sleep_for(1500ms);
    run.Type("\x04");
    const auto [shown, status] = run.Finish();
    EXPECT_EQ(status, 0) << mode << ": " << shown;
    EXPECT_EQ(shown.find("files,"), std::string::npos) << mode << ": " << shown;
    EXPECT_NE(shown.find("ab\r\n"), std::string::npos) << mode << ": " << shown;
  }
}

// A signal that ends the program erases the progress line first, and the
// program still ends by that signal.
TEST(Terminal, EndingSignalErasesTheProgressLine) {
  for (const bool typed : {true, false}) {  // Ctrl+C, or SIGTERM from elsewhere
    int held[2];
    ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
    TTerminalRun run({"--progress"}, held[0]);
    close(held[0]);
    // The line shows after a second; on a loaded machine it may take longer.
    ASSERT_TRUE(run.WaitFor("ruseng-cli: 0/1 files"));
    if (typed) {
      run.Type("\x03");
    } else {
      kill(run.pid, SIGTERM);
    }
    const auto [shown, status] = run.Finish();
    close(held[1]);
    EXPECT_EQ(status, 128 + (typed ? SIGINT : SIGTERM)) << shown;
    EXPECT_NE(shown.find("ruseng-cli: 0/1 files"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  }
}

}  // namespace
}  // namespace ruseng
