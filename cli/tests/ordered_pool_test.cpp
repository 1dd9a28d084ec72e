#include "ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace ruseng::cli {
namespace {

// Work that takes longer the smaller the item, so that later items finish
// first; the results must still come out in order, with no more than the
// window between taken and handed on, and the serial items one after
// another in their order.
TEST(RunOrdered, HandsOnResultsInOrder) {
  for (const unsigned workers : {1u, 2u, 3u, 8u}) {
    constexpr int kItems = 400;
    constexpr std::size_t kWindow = 6;
    int next = 0;
    std::atomic<int> given{0};
    std::vector<int> order, serial_order;
    std::mutex serial_mutex;
    std::size_t most_ahead = 0;
    TOrderedWork<int, int> work;
    work.next = [&]() -> std::optional<int> {
      if (next == kItems) return std::nullopt;
      given = next + 1;
      return next++;
    };
    work.work = [&](const int& item, unsigned) {
      std::this_thread::sleep_for(std::chrono::microseconds((item % 7) * 30));
      if (item % 5 == 0) {
        std::lock_guard lock(serial_mutex);
        serial_order.push_back(item);
      }
      return item * 2;
    };
    work.serial = [](const int& item) { return item % 5 == 0; };
    work.done = [&](int& item, int& result) {
      EXPECT_EQ(result, item * 2);
      most_ahead = std::max(most_ahead, static_cast<std::size_t>(given - item));
      order.push_back(item);
      return true;
    };
    EXPECT_TRUE(RunOrdered(work, workers, kWindow));
    ASSERT_EQ(order.size(), std::size_t{kItems}) << workers;
    for (int k = 0; k < kItems; ++k) EXPECT_EQ(order[k], k) << workers;
    for (std::size_t k = 0; k < serial_order.size(); ++k) EXPECT_EQ(serial_order[k], 5 * int(k));
    // The item being handed on, and the window after it.
    EXPECT_LE(most_ahead, workers == 1 ? 1 : kWindow + 1) << workers;
  }
}

TEST(RunOrdered, StopsWhenToldAndPassesOnAFailure) {
  for (const unsigned workers : {1u, 4u}) {
    int next = 0;
    TOrderedWork<int, int> work;
    work.next = [&]() -> std::optional<int> { return next++; };  // endless
    work.work = [](const int& item, unsigned) { return item; };
    work.done = [](int& item, int&) { return item < 10; };
    EXPECT_FALSE(RunOrdered(work, workers, 4));
    EXPECT_LE(next, 10 + 1 + 4 + 1);

    work.work = [](const int& item, unsigned) -> int {
      if (item == 3) throw std::runtime_error("no");
      return item;
    };
    work.done = [](int&, int&) { return true; };
    next = 0;
    EXPECT_THROW(RunOrdered(work, workers, 4), std::runtime_error);
  }
}

}  // namespace
}  // namespace ruseng::cli
