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
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&events_), FUTEX_WAIT_PRIVATE, seen, nullptr,
          nullptr, 0);
}

void TSignal::WakeSome(int count) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&events_), FUTEX_WAKE_PRIVATE,
          count == kAll ? INT_MAX : count, nullptr, nullptr, 0);
}

TWorkerThreads::TWorkerThreads(unsigned count, std::function<void(unsigned worker)> serve)
    : serve_(std::move(serve)) {
  for (unsigned k = 0; k < count; ++k) {
    try {
      threads_.emplace_back(serve_, k);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others do the work
    }
  }
}

TWorkerThreads::~TWorkerThreads() {
  for (std::thread& thread : threads_) thread.join();
}

void RunOnThreads(unsigned workers, const std::function<void(unsigned worker)>& serve) {
  const TWorkerThreads others(workers > 0 ? workers - 1 : 0,
                              [&serve](unsigned worker) { serve(worker + 1); });
  serve(0);
}

}  // namespace ruseng::cli
