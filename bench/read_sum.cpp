// read_sum FILE: reads FILE with read(2) into one reused buffer of 128 KiB
// and sums its bytes with the widest plain sum this CPU has; prints the
// sum. The ceiling of a reader that looks at every byte of a file once,
// which the command line's one-thread census is measured against.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "baselines.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_sum FILE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "read_sum: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  constexpr std::size_t kBuffer = std::size_t{128} << 10;
  // Page-aligned: the kernel copies into a misaligned buffer more slowly.
  const std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
      static_cast<unsigned char*>(std::aligned_alloc(4096, kBuffer)), &std::free);
  const ruseng::bench::TByteSum sum = ruseng::bench::MemoryCeiling();
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.get(), kBuffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "read_sum: %s: %s\n", argv[1], std::strerror(errno));
      return 1;
    }
    total += sum.Sum(buffer.get(), static_cast<std::size_t>(n));
  }
  close(fd);
  std::printf("%llu\n", static_cast<unsigned long long>(total));
  return 0;
}
