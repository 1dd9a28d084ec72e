#include "mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace ruseng::cli {
namespace {

// The mapping the SIGBUS handler looks after, and whether it had to.
std::atomic<std::uintptr_t> g_begin{0};
std::atomic<std::uintptr_t> g_end{0};
std::atomic<bool> g_faulted{false};
std::uintptr_t g_page_size = 4096;

void OnSigbus(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t begin = g_begin.load();
  const std::uintptr_t end = g_end.load();
  if (address >= begin && address < end) {
    // Zeros from the faulting page to the end, so that no later read faults.
    const std::uintptr_t page = address & ~(g_page_size - 1);
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
             MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
      g_faulted.store(true);
      return;
    }
  }
  // Not ours: the fault repeats on return and ends the program as it would.
  signal(SIGBUS, SIG_DFL);
}

bool InstallHandler() {
  g_page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = &OnSigbus;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, nullptr) == 0;
}

}  // namespace

std::unique_ptr<TMappedFile> TMappedFile::Map(int fd, std::uint64_t offset, std::uint64_t size) {
  static const bool handled = InstallHandler();
  if (!handled || size == 0 || g_begin.load() != 0) return nullptr;
  const std::uint64_t skip = offset % g_page_size;
  const std::uint64_t length = size + skip;
  if (length > SIZE_MAX) return nullptr;
  void* base = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, fd,
                    static_cast<off_t>(offset - skip));
  if (base == MAP_FAILED) return nullptr;
  madvise(base, static_cast<std::size_t>(length), MADV_SEQUENTIAL);
  return std::unique_ptr<TMappedFile>(new TMappedFile(
      static_cast<char*>(base), static_cast<std::size_t>(length), static_cast<std::size_t>(skip)));
}

TMappedFile::TMappedFile(char* base, std::size_t length, std::size_t skip)
    : base_(base), length_(length), bytes_(base + skip, length - skip) {
  g_faulted.store(false);
  g_end.store(reinterpret_cast<std::uintptr_t>(base) + length);
  g_begin.store(reinterpret_cast<std::uintptr_t>(base));
}

TMappedFile::~TMappedFile() {
  g_begin.store(0);
  g_end.store(0);
  munmap(base_, length_);
}

void TMappedFile::Release(std::size_t from, std::size_t to) const {
  const std::uintptr_t mask = ~(g_page_size - 1);
  const auto first = reinterpret_cast<std::uintptr_t>(bytes_.data() + from) & mask;
  const auto last = reinterpret_cast<std::uintptr_t>(bytes_.data() + to) & mask;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool TMappedFile::Faulted() const { return g_faulted.load(); }

}  // namespace ruseng::cli
