/*
 * Gathers bytes in a string until the next piece would pass the limit, then writes the string to
 * an unlinked temporary file, where later pieces follow. Reads and writes carry their own offsets,
 * so Replay can run between Appends. An error is kept, even by Clear, and makes each later Append
 * fail.
 */
#include "spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace ruseng::cli {
namespace {

constexpr std::size_t kReplayPiece = std::size_t{1} << 20;

bool WriteAll(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, and callers copy errno into error_, where 0 means no
      // failure.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

TSpool::~TSpool() {
  if (fd_ >= 0) close(fd_);
}

bool TSpool::MoveToFile() {
  if (fd_ >= 0) {
    // A file kept by Clear still holds its old bytes; they go before writing restarts at offset 0.
    if (ftruncate(fd_, 0) != 0) {
      error_ = errno;
      return false;
    }
  } else if (!MakeFile()) {
    return false;
  }
  if (!WriteAll(fd_, memory_, 0)) {
    error_ = errno;
    return false;
  }
  in_file_ = true;
  memory_.clear();
  memory_.shrink_to_fit();
  return true;
}

bool TSpool::MakeFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  path += "/ruseng-cli.XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  unlink(name.data());
  return true;
}

bool TSpool::Append(std::string_view bytes) {
  if (error_ != 0) return false;
  // With a limit of 10 and 8 bytes held, 2 more stay in memory; 3 more move the 8 to the file and
  // land at offset 8.
  if (!in_file_ && memory_.size() + bytes.size() > memory_limit_ && !MoveToFile()) return false;
  if (!in_file_) {
    memory_.append(bytes);
  } else if (!WriteAll(fd_, bytes, size_)) {
    error_ = errno;
    return false;
  }
  size_ += bytes.size();
  return true;
}

void TSpool::Clear() {
  memory_.clear();
  in_file_ = false;
  size_ = 0;
}

bool TSpool::Replay(std::uint64_t from, std::uint64_t to,
                    const std::function<bool(std::string_view)>& out) {
  if (!in_file_) {
    return from >= to || out(std::string_view(memory_).substr(from, to - from));
  }
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kReplayPiece, to - from)),
                     '\0');
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
    const ssize_t n = pread(fd_, buffer.data(), want, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file ending before `to` is a failure too, though pread sets no errno for it.
      error_ = n == 0 ? EIO : errno;
      return false;
    }
    if (!out(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    from += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace ruseng::cli
