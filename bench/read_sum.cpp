// read_sum [-j N] FILE: reads FILE with read(2) into one reused buffer of
// 128 KiB and sums its bytes with the widest plain sum this CPU has; prints
// the sum. With -j N, N threads take pieces of 8 MiB in turn from a counter
// and each reads its pieces (pread) into a buffer of its own. The ceiling of
// a reader that looks at every byte of a file once, which the command line's
// census is measured against, on one thread and on all cores.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baselines.h"

namespace {

constexpr std::size_t kBuffer = std::size_t{128} << 10;
constexpr std::uint64_t kPiece = std::uint64_t{8} << 20;

using TBuffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

// Page-aligned: the kernel copies into a misaligned buffer more slowly.
TBuffer Allocate() {
  return TBuffer(static_cast<unsigned char*>(std::aligned_alloc(4096, kBuffer)), &std::free);
}

// The sum of `size` bytes of `fd` from `at`; false on a failure.
bool SumRange(int fd, std::uint64_t at, std::uint64_t size, unsigned char* buffer,
              const ruseng::bench::TByteSum& sum, std::uint64_t& total) {
  while (size > 0) {
    const ssize_t n =
        pread(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, size)),
              static_cast<off_t>(at));
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    total += sum.Sum(buffer, static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 0;  // 0: one read(2) loop
  if (argc == 4 && std::string(argv[1]) == "-j")
    threads = static_cast<unsigned>(std::atoi(argv[2]));
  if (argc != 2 && !(argc == 4 && threads > 0)) {
    std::fprintf(stderr, "usage: read_sum [-j N] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "read_sum: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const ruseng::bench::TByteSum sum = ruseng::bench::MemoryCeiling();
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> failed{false};
  if (threads == 0) {
    const TBuffer buffer = Allocate();
    std::uint64_t own = 0;
    for (;;) {
      const ssize_t n = read(fd, buffer.get(), kBuffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      own += sum.Sum(buffer.get(), static_cast<std::size_t>(n));
    }
    total = own;
  } else {
    struct stat info {};
    if (fstat(fd, &info) != 0) failed = true;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t pieces = (size + kPiece - 1) / kPiece;
    std::atomic<std::uint64_t> next{0};
    const auto work = [&] {
      const TBuffer buffer = Allocate();
      std::uint64_t own = 0;
      for (std::uint64_t i; (i = next.fetch_add(1)) < pieces;) {
        const std::uint64_t at = i * kPiece;
        if (!SumRange(fd, at, std::min(kPiece, size - at), buffer.get(), sum, own)) failed = true;
      }
      total += own;
    };
    std::vector<std::thread> pool;
    for (unsigned k = 1; k < threads; ++k) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
  }
  close(fd);
  if (failed) {
    std::fprintf(stderr, "read_sum: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(total.load()));
  return 0;
}
