#include "record_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace ruseng::cli {
namespace {

// Pieces posted in the orders a shuffle gives, from threads, each then
// awaiting the numbers of its own: each learns the first number after all
// the records before it, whichever piece posted last.
TEST(FirstNumbers, EachPieceNumberedAfterTheRecordsBeforeIt) {
  std::mt19937 random(24);
  for (const std::size_t pieces : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{300}}) {
    std::vector<std::uint64_t> records(pieces);
    for (std::uint64_t& r : records) r = random() % 4;  // empty pieces too
    std::vector<std::uint64_t> expected(pieces);
    std::exclusive_scan(records.begin(), records.end(), expected.begin(), std::uint64_t{1});
    std::vector<std::size_t> order(pieces);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);

    TFirstNumbers numbers(pieces, 1);
    std::vector<std::uint64_t> got(pieces, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t k = t; k < pieces; k += 4) numbers.Post(order[k], records[order[k]]);
        for (std::size_t k = t; k < pieces; k += 4) got[order[k]] = numbers.Await(order[k]).value_or(0);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(got, expected) << pieces << " pieces";
  }
}

// A piece whose predecessor never posts is woken by Stop, with nothing.
TEST(FirstNumbers, StopWakesAWaiter) {
  TFirstNumbers numbers(3, 1);
  numbers.Post(0, 5);
  EXPECT_EQ(numbers.Await(1), 6u);
  std::optional<std::uint64_t> late = 0;
  std::thread waiter([&] { late = numbers.Await(2); });
  numbers.Stop();
  waiter.join();
  EXPECT_EQ(late, std::nullopt);
}

}  // namespace
}  // namespace ruseng::cli
