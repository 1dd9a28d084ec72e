#include "mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ruseng::cli {
namespace {

// The mappings the SIGBUS handler looks after, and whether it had to. A
// slot is taken by setting `used`; `begin` is set last and cleared first,
// so that the handler sees only whole ranges.
struct TSlot {
  std::atomic<bool> used{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};
constexpr int kSlots = 64;
TSlot g_slots[kSlots];
std::uintptr_t g_page_size = 4096;

void OnSigbus(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (TSlot& slot : g_slots) {
    const std::uintptr_t begin = slot.begin.load();
    const std::uintptr_t end = slot.end.load();
    if (begin == 0 || address < begin || address >= end) continue;
    // Zeros from the faulting page to the end, so that no later read faults.
    const std::uintptr_t page = address & ~(g_page_size - 1);
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
             MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
      slot.faulted.store(true);
      return;
    }
    break;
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

// The page cache holds a file read in order in large folios of up to 2 MiB
// (ext4 on Linux 6 and later); a mapping whose address lies as the file
// offset does within 2 MiB can map each whole one with a single entry,
// which is what makes mapping it cheaper than copying it out.
constexpr std::uintptr_t kFolioAlign = std::uintptr_t{2} << 20;

// Maps `length` bytes of `fd` from the page-aligned `offset` at an address
// congruent to it modulo kFolioAlign (any address when the room for that
// cannot be had); null on failure.
void* MapAligned(int fd, std::uint64_t offset, std::size_t length) {
  const auto at = static_cast<off_t>(offset);
  if (length < kFolioAlign || length > SIZE_MAX - kFolioAlign) {
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, at);
    return base == MAP_FAILED ? nullptr : base;
  }
  // Room for the mapping wherever it falls, then the mapping over it.
  void* room = mmap(nullptr, length + kFolioAlign, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) {
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, at);
    return base == MAP_FAILED ? nullptr : base;
  }
  const auto first = reinterpret_cast<std::uintptr_t>(room);
  const std::uintptr_t phase = static_cast<std::uintptr_t>(offset) % kFolioAlign;
  const std::uintptr_t aligned = (first - phase + kFolioAlign - 1) / kFolioAlign * kFolioAlign + phase;
  void* base = mmap(reinterpret_cast<void*>(aligned), length, PROT_READ, MAP_PRIVATE | MAP_FIXED,
                    fd, at);
  if (base == MAP_FAILED) {
    munmap(room, length + kFolioAlign);
    return nullptr;
  }
  // What the mapping left of the room goes back.
  if (aligned > first) munmap(room, aligned - first);
  const std::uintptr_t end = aligned + length, room_end = first + length + kFolioAlign;
  if (room_end > end) munmap(reinterpret_cast<void*>(end), room_end - end);
  return base;
}

}  // namespace

std::unique_ptr<TMappedFile> TMappedFile::Map(int fd, std::uint64_t offset, std::uint64_t size) {
  static const bool handled = InstallHandler();
  if (!handled || size == 0) return nullptr;
  const std::uint64_t skip = offset % g_page_size;
  const std::uint64_t length = size + skip;
  if (length > SIZE_MAX) return nullptr;
  int slot = 0;
  for (bool expected = false; slot < kSlots; ++slot, expected = false) {
    if (g_slots[slot].used.compare_exchange_strong(expected, true)) break;
  }
  if (slot == kSlots) return nullptr;
  void* base = MapAligned(fd, offset - skip, static_cast<std::size_t>(length));
  if (base == nullptr) {
    g_slots[slot].used.store(false);
    return nullptr;
  }
  madvise(base, static_cast<std::size_t>(length), MADV_SEQUENTIAL);
  return std::unique_ptr<TMappedFile>(new TMappedFile(static_cast<char*>(base),
                                                      static_cast<std::size_t>(length),
                                                      static_cast<std::size_t>(skip), slot));
}

TMappedFile::TMappedFile(char* base, std::size_t length, std::size_t skip, int slot)
    : base_(base), length_(length), bytes_(base + skip, length - skip), slot_(slot) {
  TSlot& record = g_slots[slot_];
  record.faulted.store(false);
  record.end.store(reinterpret_cast<std::uintptr_t>(base) + length);
  record.begin.store(reinterpret_cast<std::uintptr_t>(base));
}

TMappedFile::~TMappedFile() {
  TSlot& record = g_slots[slot_];
  record.begin.store(0);
  record.end.store(0);
  munmap(base_, length_);
  record.used.store(false);
}

void TMappedFile::Release(std::size_t from, std::size_t to) const {
  const std::uintptr_t mask = ~(g_page_size - 1);
  const auto first = reinterpret_cast<std::uintptr_t>(bytes_.data() + from) & mask;
  const auto last = reinterpret_cast<std::uintptr_t>(bytes_.data() + to) & mask;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void TMappedFile::Populate(std::size_t from, std::size_t to) const {
  // Linux 5.14 and later; an older kernel says EINVAL, and the pages fault
  // in as they are read.
#ifndef MADV_POPULATE_READ
  constexpr int MADV_POPULATE_READ = 22;
#endif
  const std::uintptr_t mask = ~(g_page_size - 1);
  const auto first = reinterpret_cast<std::uintptr_t>(bytes_.data() + from) & mask;
  const auto last = reinterpret_cast<std::uintptr_t>(bytes_.data() + to);
  // A page past the end of a file that shrank fails the whole call; the
  // reading then faults there, as without it.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
}

bool TMappedFile::Faulted() const { return g_slots[slot_].faulted.load(); }

std::string MappedFaultMessage(int fd, std::uint64_t size_then) {
  struct stat now {};
  const bool shrank = fstat(fd, &now) == 0 && static_cast<std::uint64_t>(now.st_size) < size_then;
  return shrank ? "file shrank while it was read" : std::strerror(EIO);
}

}  // namespace ruseng::cli
