#include "work_pool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ruseng::cli {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void TSignal::Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

void TSignal::Sleep(std::uint32_t seen) {
  // Returns at once when the counter moved since `seen`; a spurious return
  // only makes the caller look again.
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&events_), FUTEX_WAIT_PRIVATE, seen,
          nullptr, nullptr, 0);
}

void TSignal::WakeAll() {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&events_), FUTEX_WAKE_PRIVATE, INT_MAX,
          nullptr, nullptr, 0);
}

void RunOnThreads(unsigned workers, const std::function<void(unsigned worker)>& serve) {
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < workers; ++k) {
    try {
      threads.emplace_back(serve, k);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others do the work
    }
  }
  serve(0);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace ruseng::cli
