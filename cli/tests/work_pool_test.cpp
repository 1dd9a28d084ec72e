#include "work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ruseng::cli {
namespace {

constexpr unsigned kWorkerCounts[] = {1, 2, 3, 8, 16};

// Work that takes longer the smaller the item, so that later items finish
// first; the results must still come out in order, with no more than the
// window between taken and handed on, on the workers named, and the items
// that await their turn after every item before them.
TEST(RunOrdered, HandsOnResultsInOrder) {
  for (const unsigned workers : kWorkerCounts) {
    for (const std::size_t window : {std::size_t{1}, std::size_t{6}, std::size_t{200}}) {
      constexpr int kItems = 400;
      int next = 0;
      std::atomic<int> given{0}, handed{0};
      std::atomic<bool> late_turn{false}, bad_worker{false}, bad_index{false};
      std::vector<int> order;
      std::size_t most_ahead = 0;
      TOrderedWork<int, int> work;
      work.next = [&]() -> std::optional<int> {
        if (next == kItems) return std::nullopt;
        given = next + 1;
        return next++;
      };
      work.work = [&](const int& item, const TWorkPlace& place) {
        if (place.worker >= workers) bad_worker = true;
        if (place.index != static_cast<std::uint64_t>(item)) bad_index = true;
        std::this_thread::sleep_for(std::chrono::microseconds((7 - item % 7) * 20));
        if (item % 5 == 0) {
          EXPECT_TRUE(place.AwaitTurn());
          if (handed.load() != item) late_turn = true;
        }
        return item * 2;
      };
      work.done = [&](int& item, int& result) {
        EXPECT_EQ(result, item * 2);
        most_ahead = std::max(most_ahead, static_cast<std::size_t>(given - item));
        order.push_back(item);
        handed = item + 1;
        return true;
      };
      EXPECT_TRUE(RunOrdered(work, workers, window));
      ASSERT_EQ(order.size(), std::size_t{kItems}) << workers << " " << window;
      for (int k = 0; k < kItems; ++k) ASSERT_EQ(order[k], k) << workers << " " << window;
      EXPECT_FALSE(late_turn) << workers << " " << window;
      EXPECT_FALSE(bad_worker);
      EXPECT_FALSE(bad_index);
      // The item being handed on, and the window after it.
      EXPECT_LE(most_ahead, workers == 1 ? 1 : window + 1) << workers << " " << window;
    }
  }
}

// `idle` runs when the results run dry, never beside `done`, and its false
// stops the run as `done`'s does.
TEST(RunOrdered, CallsIdleBetweenRunsOfResults) {
  for (const unsigned workers : kWorkerCounts) {
    int next = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int idles = 0, handed = 0;
    TOrderedWork<int, int> work;
    work.next = [&]() -> std::optional<int> {
      if (next == 200) return std::nullopt;
      return next++;
    };
    work.work = [](const int& item, const TWorkPlace&) {
      if (item % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      return item;
    };
    const auto enter = [&] {
      if (inside.fetch_add(1) != 0) overlapped = true;
    };
    work.done = [&](int&, int&) {
      enter();
      ++handed;
      inside.fetch_sub(1);
      return true;
    };
    work.idle = [&] {
      enter();
      ++idles;
      inside.fetch_sub(1);
      return true;
    };
    EXPECT_TRUE(RunOrdered(work, workers, 16));
    EXPECT_EQ(handed, 200);
    EXPECT_FALSE(overlapped) << workers;
    if (workers == 1) continue;  // one worker hands on as it goes, never idle
    EXPECT_GE(idles, 1) << workers;

    next = 0;
    handed = 0;
    work.idle = [&] { return handed < 50; };
    EXPECT_FALSE(RunOrdered(work, workers, 16)) << workers;
    EXPECT_LT(handed, 200) << workers;
  }
}

TEST(RunOrdered, StopsWhenToldAndPassesOnAFailure) {
  for (const unsigned workers : kWorkerCounts) {
    int next = 0;
    TOrderedWork<int, int> work;
    work.next = [&]() -> std::optional<int> { return next++; };  // endless
    work.work = [](const int& item, const TWorkPlace&) { return item; };
    work.done = [](int& item, int&) { return item < 10; };
    EXPECT_FALSE(RunOrdered(work, workers, 4));
    EXPECT_LE(next, 10 + 1 + 4 + 1);

    // A failure anywhere: the work, the hand-on, the source.
    work.done = [](int&, int&) { return true; };
    work.work = [](const int& item, const TWorkPlace&) -> int {
      if (item == 3) throw std::runtime_error("work");
      return item;
    };
    next = 0;
    EXPECT_THROW(RunOrdered(work, workers, 4), std::runtime_error) << workers;

    work.work = [](const int& item, const TWorkPlace&) { return item; };
    work.done = [](int& item, int&) -> bool {
      if (item == 3) throw std::runtime_error("done");
      return true;
    };
    next = 0;
    EXPECT_THROW(RunOrdered(work, workers, 4), std::runtime_error) << workers;

    work.done = [](int&, int&) { return true; };
    work.next = [&]() -> std::optional<int> {
      if (next == 7) throw std::runtime_error("next");
      return next++;
    };
    next = 0;
    EXPECT_THROW(RunOrdered(work, workers, 4), std::runtime_error) << workers;
  }
}

// A source that is slow to give its next item holds back no result it has
// given: the first results are handed on while it waits.
TEST(RunOrdered, ASlowSourceHoldsBackNoResult) {
  std::atomic<int> handed{0};
  int next = 0;
  TOrderedWork<int, int> work;
  work.next = [&]() -> std::optional<int> {
    if (next == 3) {
      // The item after the first three waits until they are handed on.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (handed.load() < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (next == 4) return std::nullopt;
    return next++;
  };
  work.at_hand = [&] { return next < 3; };
  work.work = [](const int& item, const TWorkPlace&) { return item; };
  work.done = [&](int&, int&) {
    ++handed;
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunOrdered(work, 4, 8));
  EXPECT_EQ(handed, 4);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ruseng::cli
