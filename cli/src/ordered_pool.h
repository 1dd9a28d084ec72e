// Work on many items on a pool of threads, with the results handed on in
// the order of the items.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ruseng::cli {

// What RunOrdered is given.
template <typename TItem, typename TResult>
struct TOrderedWork {
  // The next item, or nothing at the end. Called on one thread at a time.
  std::function<std::optional<TItem>()> next;
  // Whether `next` can answer now, without waiting for its source; items
  // are then taken several at a time.
  std::function<bool()> at_hand = [] { return true; };
  // The work on one item, on worker `worker` (0 .. workers-1), which may
  // keep what it reuses in a slot of its own.
  std::function<TResult(const TItem&, unsigned worker)> work;
  // Takes the result of each item, one at a time and in the order of the
  // items; false stops the run (no further item is taken, those under way
  // are finished and dropped).
  std::function<bool(TItem&, TResult&)> done;
  // Called after a run of results has been handed on, when the next one is
  // not ready yet; not at the same time as `done`. False stops the run, as
  // from `done`.
  std::function<bool()> idle = [] { return true; };
  // Items that must run one after another in their order (they share a
  // stream): each waits for the one before it to be finished.
  std::function<bool(const TItem&)> serial = [](const TItem&) { return false; };
};

// Runs the work of every item that `next` gives on `workers` threads (the
// calling thread one of them), with at most `window` items between being
// taken and being handed to `done`; each result goes to `done` as soon as
// it and those of every item before it are ready, handed on by the worker
// that finished the last of them, so that no thread waits to hand them on
// and a slow `next` holds back no result. With `workers` 1 or less it all
// runs on the calling thread, one item at a time, and no thread is made.
// Returns false when `done` stopped it; a failure in `next`, `work` or
// `done` stops it and is thrown again here.
template <typename TItem, typename TResult>
bool RunOrdered(const TOrderedWork<TItem, TResult>& w, unsigned workers, std::size_t window) {
  if (workers <= 1) {
    while (std::optional<TItem> item = w.next()) {
      TResult result = w.work(*item, 0);
      if (!w.done(*item, result)) return false;
    }
    return true;
  }

  struct TSlot {
    TItem item;
    std::size_t serial_turn;  // of a serial item: its place among them
    std::optional<TResult> result = {};
  };
  // Workers waiting for one thing, woken only when it may have come.
  struct TSignal {
    std::condition_variable cv;
    int waiting = 0;
    void Wake() {
      if (waiting > 0) cv.notify_all();
    }
    void Wait(std::unique_lock<std::mutex>& lock) {
      ++waiting;
      cv.wait(lock);
      --waiting;
    }
  };
  std::mutex mutex;
  TSignal given;                          // items given, or the source free again or at its end
  TSignal roomy;                          // the window half empty again
  TSignal turn;                           // a serial item finished
  std::deque<TSlot> slots;                // slots[0] is item `first`; references stay valid
  std::size_t first = 0;                  // the next item to hand on
  std::atomic<std::size_t> first_now{0};  // `first`, read without the lock
  std::size_t taken = 0;                  // items taken to be worked on, from 0
  std::size_t serial_given = 0, serial_finished = 0;
  bool source_busy = false, source_ended = false;
  bool handing_on = false, stopped = false, finished = true;
  std::exception_ptr failure;

  // Each of these runs with the lock held.
  const auto stop = [&] {
    stopped = true;
    given.Wake();
    roomy.Wake();
    turn.Wake();
  };
  const auto fail = [&] {
    if (!failure) failure = std::current_exception();
    stop();
  };

  // Calls `call` with the lock released. Its false stops the run unfinished;
  // what it throws stops it as failed, and then this gives false.
  const auto call_unlocked = [&](std::unique_lock<std::mutex>& lock, const auto& call) {
    lock.unlock();
    bool go_on = false;
    try {
      go_on = call();
    } catch (...) {
      lock.lock();
      fail();
      return false;
    }
    lock.lock();
    if (!go_on) {
      finished = false;
      stop();
    }
    return true;
  };

  // Hands on every result ready at the front, unlocking around `done`,
  // until the front is not ready with the lock held: so a worker that
  // finishes while another hands on can leave its result to it.
  const auto hand_on = [&](std::unique_lock<std::mutex>& lock) {
    handing_on = true;
    while (!stopped && !slots.empty() && slots.front().result) {
      while (!stopped && !slots.empty() && slots.front().result) {
        TSlot slot = std::move(slots.front());
        slots.pop_front();
        first_now.store(++first);
        if (slots.size() <= window / 2) roomy.Wake();
        if (!call_unlocked(lock, [&] { return w.done(slot.item, *slot.result); })) break;
      }
      if (stopped) break;
      if (!call_unlocked(lock, [&] { return w.idle(); })) break;
    }
    handing_on = false;
  };

  // Items are taken several at a time, and their results published
  // together, unless the first item waits for them: so that small items
  // cost few turns of the lock.
  const std::size_t most_taken = std::max<std::size_t>(1, window / (2 * workers));

  const auto worker = [&](unsigned id) {
    std::vector<std::pair<TSlot*, std::optional<TResult>>> batch;
    std::unique_lock lock(mutex);
    while (!stopped) {
      if (!handing_on && !slots.empty() && slots.front().result) {
        hand_on(lock);
        continue;
      }
      const std::size_t untaken = first + slots.size() - taken;
      if (untaken > 0) {
        const std::size_t count = std::clamp<std::size_t>(untaken / workers, 1, most_taken);
        const std::size_t from = taken;
        batch.clear();
        for (std::size_t k = 0; k < count; ++k)
          batch.emplace_back(&slots[taken++ - first], std::nullopt);
        std::size_t published = 0;
        // Publishes the results of the batch up to `end`, with the lock held.
        const auto publish = [&](std::size_t end) {
          for (; published < end; ++published) {
            TSlot& slot = *batch[published].first;
            slot.result = std::move(batch[published].second);
            if (w.serial(slot.item)) {
              ++serial_finished;
              turn.Wake();
            }
          }
        };
        for (std::size_t k = 0; k < count; ++k) {
          TSlot& slot = *batch[k].first;
          const bool serial = w.serial(slot.item);
          if (serial) {
            if (!lock.owns_lock()) lock.lock();
            publish(k);  // a serial item before it may be in this batch
            while (!stopped && serial_finished != slot.serial_turn) turn.Wait(lock);
          }
          if (lock.owns_lock()) {
            if (stopped) break;
            lock.unlock();
          }
          try {
            batch[k].second.emplace(w.work(slot.item, id));
          } catch (...) {
            lock.lock();
            fail();
            break;
          }
          // Published at once when the item is first in line, or a serial
          // one that others wait for; else with the end of the batch.
          const bool first_in_line = first_now.load() == from + k;
          if (serial || first_in_line || k + 1 == count) {
            lock.lock();
            publish(k + 1);
            if (first_in_line && !handing_on) hand_on(lock);
          }
        }
        if (!lock.owns_lock()) lock.lock();
        if (stopped) break;
        if (!handing_on && !slots.empty() && slots.front().result) hand_on(lock);
        continue;
      }
      if (!source_ended && !source_busy && slots.size() < window) {
        source_busy = true;
        const std::size_t room = window - slots.size();
        lock.unlock();
        std::vector<TItem> items;
        bool ended = false;
        try {
          do {
            std::optional<TItem> item = w.next();
            if (!item) {
              ended = true;
              break;
            }
            items.push_back(std::move(*item));
          } while (items.size() < room && w.at_hand());
        } catch (...) {
          lock.lock();
          source_busy = false;
          fail();
          break;
        }
        lock.lock();
        source_busy = false;
        for (TItem& item : items) {
          const std::size_t place = w.serial(item) ? serial_given++ : 0;
          slots.push_back(TSlot{std::move(item), place});
        }
        source_ended = ended;
        given.Wake();
        continue;
      }
      // All is taken: what is under way is handed on by those who finish it.
      if (source_ended) break;
      if (source_busy) {
        given.Wait(lock);
      } else {
        roomy.Wait(lock);
      }
    }
  };

  std::vector<std::thread> threads;
  for (unsigned k = 1; k < workers; ++k) {
    try {
      threads.emplace_back(worker, k);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others do the work
    }
  }
  worker(0);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return finished;
}

}  // namespace ruseng::cli
