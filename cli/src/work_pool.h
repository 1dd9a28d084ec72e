// The one pool of threads of the command line: items taken from a source,
// worked on threads and handed on in their order.
//
// Written here rather than taken from a library (a pipeline of ordered
// filters would do the same) because the road needs what such a pipeline
// leaves out: a call when the results run dry (to flush the output), work
// that waits for its turn (standard input, a piece that prints its own
// large output), a stop from the consumer, a slot of its own per worker,
// and threads that sleep rather than spin, so that the CPU time measured is
// the work's.
//
// The hand-off: the window is a ring of slots. The items taken, the items
// claimed and the results handed on are three counters; a worker claims a
// batch of items by moving the claim counter, publishes each result in its
// slot with the item's number, and whoever publishes the first result in
// line hands on every ready one (one thread at a time, by a flag). The
// source is read by one thread at a time, by another flag. No lock is held
// anywhere; a thread with nothing to do sleeps on a counter of events
// (TSignal), and only a thread that finds sleepers makes a system call.
// Idle workers and workers awaiting their turn sleep on two signals: every
// idle worker can take the same work, so that a hand-off wakes one of them
// (who wakes the next if work is left), while each turn is another's.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ruseng::cli {

// Threads waiting for something to change, woken when it may have: each
// change moves a counter, and a waiter sleeps (on a futex) only while the
// counter stays where it read it before it looked. Waiters spin a little
// first but never yield: on a loaded machine a yield gives the core away
// for a whole time slice.
class TSignal {
 public:
  // Sleeps until `ready()` holds, looking again after every Wake.
  template <typename TReady>
  void WaitUntil(const TReady& ready) {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (ready()) return;
      Pause();
    }
    for (;;) {
      if (ready()) return;
      sleepers_.fetch_add(1);
      const std::uint32_t seen = events_.load();
      if (ready()) {
        sleepers_.fetch_sub(1);
        return;
      }
      Sleep(seen);
      sleepers_.fetch_sub(1);
    }
  }
  // Tells the sleepers that something changed; costs no system call when
  // no one sleeps.
  void Wake() {
    events_.fetch_add(1);
    if (sleepers_.load() > 0) WakeSome(kAll);
  }
  // Tells one sleeper, for waiters that all wait for the same thing: the
  // first to look takes it. A sleeper woken by it that finds nothing to do
  // sleeps again without waking another, so that its waker must leave it
  // something or wake them all.
  void WakeOne() {
    events_.fetch_add(1);
    if (sleepers_.load() > 0) WakeSome(1);
  }

 private:
  // About 7 microseconds of looking before sleeping (a pause takes 36 ns
  // on AMD Zen 4): long enough to catch the next batch of small files,
  // which a sleep and a wake would cost the source and the sleeper more;
  // longer spins cost more CPU time than they save in wall time.
  static constexpr int kSpins = 200;
  static constexpr int kAll = -1;
  static void Pause();
  void Sleep(std::uint32_t seen);
  void WakeSome(int count);  // kAll: every sleeper

  std::atomic<std::uint32_t> events_{0};
  std::atomic<std::uint32_t> sleepers_{0};
};

// Threads that run `serve(worker)`, worker 0 .. count-1, from their start;
// joined when this goes (`serve` must have been told to return by then).
// Fewer when the system has no more threads to give.
class TWorkerThreads {
 public:
  TWorkerThreads(unsigned count, std::function<void(unsigned worker)> serve);
  ~TWorkerThreads();
  TWorkerThreads(const TWorkerThreads&) = delete;
  TWorkerThreads& operator=(const TWorkerThreads&) = delete;

  unsigned Count() const { return static_cast<unsigned>(threads_.size()); }

 private:
  std::function<void(unsigned)> serve_;
  std::vector<std::thread> threads_;
};

// Runs `serve(worker)` on `workers` threads, the calling thread worker 0,
// and waits for them all; fewer when the system has no more threads.
void RunOnThreads(unsigned workers, const std::function<void(unsigned worker)>& serve);

// Where an item is worked on, given to the work of each item.
class TWorkPlace {
 public:
  TWorkPlace(unsigned worker_id, std::uint64_t item_index,
             const std::function<bool(std::uint64_t)>* turn)
      : worker(worker_id), index(item_index), turn_(turn) {}
  // The worker (0 .. workers-1), which may keep what it reuses in a slot
  // of its own; and the item's place in the order, from 0.
  unsigned worker;
  std::uint64_t index;
  // Waits until every item before this one has been handed on (so that
  // this one may, say, read standard input or write output itself); false
  // when the run stopped meanwhile.
  bool AwaitTurn() const { return turn_ == nullptr || (*turn_)(index); }

 private:
  const std::function<bool(std::uint64_t)>* turn_;
};

// What an ordered run is given.
template <typename TItem, typename TResult>
struct TOrderedWork {
  // The next item, or nothing at the end. Called on one thread at a time.
  std::function<std::optional<TItem>()> next;
  // Whether `next` can answer now, without waiting for its source; items
  // are then taken several at a time.
  std::function<bool()> at_hand = [] { return true; };
  // The work on one item; may run on any worker.
  std::function<TResult(const TItem&, const TWorkPlace&)> work;
  // Takes the result of each item, one at a time and in the order of the
  // items; false stops the run (no further item is taken, those under way
  // are finished and dropped).
  std::function<bool(TItem&, TResult&)> done;
  // Called after a run of results has been handed on, when the next one is
  // not ready yet; not at the same time as `done`. False stops the run, as
  // from `done`.
  std::function<bool()> idle = [] { return true; };
};

// Works every item that `next` gives on `workers` threads (the calling
// thread one of them), with at most `window` items between being taken and
// being handed to `done`. Each result goes to `done` as soon as it and
// those of every item before it are ready, handed on by the worker that
// published the last of them, so that no thread waits to hand them on and
// a slow `next` holds back no result. With `workers` 1 or less it all runs
// on the calling thread, one item at a time, `idle` is never called and
// no thread is made.
template <typename TItem, typename TResult>
class TOrderedPool {
 public:
  TOrderedPool(const TOrderedWork<TItem, TResult>& work, unsigned workers, std::size_t window)
      : w_(work),
        workers_(std::max(1u, workers)),
        window_(std::max<std::size_t>(1, window)),
        most_claimed_(std::clamp<std::size_t>(window_ / (2 * workers_), 1, kMostClaimed)) {}
  TOrderedPool(const TOrderedPool&) = delete;
  TOrderedPool& operator=(const TOrderedPool&) = delete;

  // Returns false when `done` or `idle` stopped the run; a failure in
  // `next`, `work`, `done` or `idle` stops it and is thrown again here.
  bool Run() {
    if (workers_ == 1) return RunHere();
    slots_ = std::make_unique<TSlot[]>(window_);
    RunOnThreads(workers_, [this](unsigned worker) { Serve(worker); });
    if (failure_) std::rethrow_exception(failure_);
    return finished_;
  }

 private:
  // A batch claimed at most, however large the window: enough to make the
  // claim counter cold, few enough to spread a short run over the workers.
  static constexpr std::size_t kMostClaimed = 64;

  struct TSlot {
    std::optional<TItem> item;
    std::optional<TResult> result;
    std::atomic<std::uint64_t> ready{0};  // the item's number + 1 once `result` is set
  };

  TSlot& SlotOf(std::uint64_t index) { return slots_[index % window_]; }

  bool RunHere() {
    const std::function<bool(std::uint64_t)>* no_turn = nullptr;
    for (std::uint64_t index = 0;; ++index) {
      std::optional<TItem> item = w_.next();
      if (!item) return true;
      TResult result = w_.work(*item, TWorkPlace(0, index, no_turn));
      if (!w_.done(*item, result)) return false;
    }
  }

  // The loop of each worker: hand on what is ready, work on what is
  // taken, take more from the source, else sleep until one of them can be
  // done; until the source is at its end and every item taken is claimed,
  // or the run stops.
  void Serve(unsigned worker) {
    for (;;) {
      if (stopped_.load()) return;
      if (Claim(worker)) continue;
      if (Take()) continue;
      if (source_ended_.load() && claimed_.load() == taken_.load()) return;
      idle_.WaitUntil([&] {
        return stopped_.load() || claimed_.load() < taken_.load() ||
               (source_ended_.load() ? claimed_.load() == taken_.load() : CanTake());
      });
    }
  }

  // Claims a batch of the items taken and not yet claimed, works on each
  // and publishes its result; false when there was none.
  bool Claim(unsigned worker) {
    std::uint64_t from = claimed_.load();
    std::uint64_t to;
    do {
      const std::uint64_t untaken = taken_.load() - from;
      if (untaken == 0) return false;
      to = from + std::clamp<std::uint64_t>(untaken / workers_, 1, most_claimed_);
    } while (!claimed_.compare_exchange_weak(from, to));
    // What is left goes to the next idle worker, or, at the end, every idle
    // worker learns that there is no more.
    if (to < taken_.load()) {
      idle_.WakeOne();
    } else if (source_ended_.load()) {
      idle_.Wake();
    }
    for (std::uint64_t index = from; index < to; ++index) {
      if (stopped_.load()) return true;
      TSlot& slot = SlotOf(index);
      try {
        slot.result.emplace(w_.work(*slot.item, TWorkPlace(worker, index, &turn_)));
      } catch (...) {
        Fail();
        return true;
      }
      Publish(index);
    }
    return true;
  }

  // Makes the result of `index` visible, and hands on the results ready
  // from the first in line.
  void Publish(std::uint64_t index) {
    SlotOf(index).ready.store(index + 1);
    if (index == handed_.load()) HandOn();
  }

  bool FrontReady() {
    const std::uint64_t front = handed_.load();
    return front < taken_.load() && SlotOf(front).ready.load() == front + 1;
  }

  // Hands on every ready result from the first in line, on one thread at a
  // time: a thread that finds another handing on leaves it the results, and
  // the one handing on looks again after it lets go, so that no result
  // published meanwhile is left behind.
  void HandOn() {
    while (!stopped_.load() && FrontReady() && !handing_on_.exchange(true)) {
      bool handed_any = false;
      while (!stopped_.load() && FrontReady()) {
        const std::uint64_t front = handed_.load();
        TSlot& slot = SlotOf(front);
        bool go_on = false;
        try {
          go_on = w_.done(*slot.item, *slot.result);
        } catch (...) {
          Fail();
        }
        slot.item.reset();
        slot.result.reset();
        handed_.store(front + 1);
        handed_any = true;
        if (!go_on) Stop(false);
      }
      if (handed_any && !stopped_.load()) {
        bool go_on = false;
        try {
          go_on = w_.idle();
        } catch (...) {
          Fail();
        }
        if (!go_on) Stop(false);
      }
      handing_on_.store(false);
      // Room in the window, for one idle worker to fill; and turns come,
      // each to its own waiter.
      if (handed_any) {
        WakeIdle();
        turns_.Wake();
      }
    }
  }

  bool CanTake() {
    return !source_ended_.load() && !source_busy_.load() &&
           taken_.load() < handed_.load() + window_;
  }

  // Takes items from the source into the free slots of the window, one
  // thread at a time, while the source has them at hand; false when
  // another thread has the source, the window is full or the source ended.
  bool Take() {
    if (!CanTake() || source_busy_.exchange(true)) return false;
    bool any = false;
    try {
      for (;;) {
        const std::uint64_t index = taken_.load();
        if (index >= handed_.load() + window_ || stopped_.load()) break;
        if (any && !w_.at_hand()) break;
        std::optional<TItem> item = w_.next();
        if (!item) {
          source_ended_.store(true);
          break;
        }
        SlotOf(index).item = std::move(item);
        taken_.store(index + 1);
        any = true;
        // A sleeper is woken for a batch, not for each item: a wake costs
        // the source a system call, and a worker woken for one item sleeps
        // again after it. It wakes the next if more are left (Claim).
        if (index + 1 - claimed_.load() == most_claimed_) idle_.WakeOne();
      }
    } catch (...) {
      Fail();
    }
    source_busy_.store(false);
    // The taker claims next; a sleeper is woken for what it leaves (Claim),
    // or for the source, which another may take now.
    WakeIdle();
    return true;
  }

  // One idle worker, while the run goes on; every one once it stops or the
  // source has ended, when each of them has to see it.
  void WakeIdle() {
    if (stopped_.load() || source_ended_.load()) {
      idle_.Wake();
    } else {
      idle_.WakeOne();
    }
  }

  void Stop(bool failed) {
    if (!failed) finished_ = false;
    stopped_.store(true);
    idle_.Wake();
    turns_.Wake();
  }
  void Fail() {
    // The first failure is kept; the run stops at once.
    if (!failing_.exchange(true)) failure_ = std::current_exception();
    Stop(true);
  }

  const TOrderedWork<TItem, TResult>& w_;
  const unsigned workers_;
  const std::size_t window_;
  const std::size_t most_claimed_;
  std::unique_ptr<TSlot[]> slots_;
  std::atomic<std::uint64_t> taken_{0};    // items taken from the source
  std::atomic<std::uint64_t> claimed_{0};  // items claimed by workers
  std::atomic<std::uint64_t> handed_{0};   // results handed on
  std::atomic<bool> source_busy_{false}, source_ended_{false};
  std::atomic<bool> handing_on_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failing_{false};
  bool finished_ = true;  // written only by the thread handing on, read after the join
  std::exception_ptr failure_;
  TSignal idle_;   // workers with nothing to do
  TSignal turns_;  // workers awaiting the turn of their item
  const std::function<bool(std::uint64_t)> turn_ = [this](std::uint64_t index) {
    turns_.WaitUntil([&] { return stopped_.load() || handed_.load() >= index; });
    return !stopped_.load();
  };
};

// Runs `work` on a TOrderedPool; see there.
template <typename TItem, typename TResult>
bool RunOrdered(const TOrderedWork<TItem, TResult>& work, unsigned workers, std::size_t window) {
  return TOrderedPool<TItem, TResult>(work, workers, window).Run();
}

}  // namespace ruseng::cli
