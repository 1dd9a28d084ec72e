#include "small_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "archive_source.h"

namespace ruseng::cli {
namespace {

TInputResult Failed(int error) {
  TInputResult failed;
  failed.error = std::strerror(error);
  failed.error_code = error;
  return failed;
}

// Leaves the file to the caller, read from its start again.
std::optional<TInputResult> Declined(int fd) {
  if (lseek(fd, 0, SEEK_SET) == 0) return std::nullopt;
  return Failed(errno);
}

}  // namespace

std::optional<TInputResult> CountSmallFile(int fd, const TCountSettings& settings,
                                           const std::function<void(const TMixedWord&)>& on_word,
                                           TReadBuffer& buffer, bool archives) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kReadWhole) {
    return std::nullopt;
  }
  const auto expected = static_cast<std::size_t>(info.st_size);
  // One byte more than the bound tells a file that grew past it.
  constexpr std::size_t kAsked = kReadWhole + 1;
  char* data = buffer.Get(kAsked);
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = read(fd, data + size, kAsked - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    size += static_cast<std::size_t>(n);
    if (n == 0) break;
    // Grown past the bound, or a file whose size the system does not tell
    // (st_size 0 with bytes, as in /proc).
    if (size == kAsked || expected == 0) return Declined(fd);
    // A regular file reads short only at its end: a read that gives its
    // size and less than was asked found the end, with no read for it.
    if (size >= expected) break;
  }
  const std::string_view bytes(data, size);
  if (archives && MayBeArchive(bytes.substr(0, 512))) return Declined(fd);
  return CountWholeFile(bytes, settings, on_word);
}

}  // namespace ruseng::cli
