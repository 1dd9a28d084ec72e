#include "reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace ruseng::cli {
namespace {

// Bytes from memory in fills (or views, when `views`) of at most `most`
// bytes, failing after `fail_at` bytes when that is set; which thread asks
// is of no concern to it.
class TTestSource final : public TByteSource {
 public:
  TTestSource(std::string bytes, std::size_t most, std::size_t fail_at = std::string::npos,
              bool views = false)
      : bytes_(std::move(bytes)), most_(most), fail_at_(fail_at), views_(views) {}
  bool GivesViews() const override { return views_; }
  std::string_view View() override {
    view_.resize(most_);
    return {view_.data(), Fill(view_.data(), most_)};
  }
  std::size_t Fill(char* out, std::size_t size) override {
    if (at_ >= fail_at_) {
      error_ = "failed";
      return 0;
    }
    std::size_t n = std::min({size, most_, bytes_.size() - at_});
    if (fail_at_ != std::string::npos) n = std::min(n, fail_at_ - at_);
    bytes_.copy(out, n, at_);
    at_ += n;
    return n;
  }
  const std::string& Error() const override { return error_; }

 private:
  std::string bytes_;
  std::size_t most_;
  std::size_t fail_at_;
  bool views_;
  std::size_t at_ = 0;
  std::string error_;
  std::string view_;
};

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k * 131 + k / 251);
  return bytes;
}

// Every byte once and in order, whether read here or ahead, from fills or
// from views (given in pieces no larger than asked), whenever the reading
// ahead starts, whatever the size of the pieces read ahead, and a failure
// given at the end; the end given again on every later call.
TEST(Reader, GivesEveryByteInOrderHereOrAhead) {
  struct TAheadCase {
    const char* name;
    int from_piece;  // the first piece at which `when` says yes; -1: never
    std::size_t ahead_size;
  };
  const TAheadCase ahead_cases[] = {
      {"never", -1, 0},
      {"at once", 0, 0},
      {"after three pieces", 3, 0},
      {"in smaller pieces", 0, 3},
      {"in larger pieces", 2, 1000},
  };
  for (const TAheadCase& ahead : ahead_cases) {
    for (const std::size_t size : {0, 1, 6, 7, 8, 100, 4099}) {
      for (const std::size_t piece : {1, 7, 64}) {
        for (const std::size_t fail_at : {std::string::npos, std::size_t{5}}) {
          for (const bool views : {false, true}) {
            const std::string bytes = Bytes(size);
            TTestSource source(bytes, 50, fail_at, views);
            std::atomic<std::uint64_t> bytes_read{0};
            int asked = 0;
            TReadAhead read_ahead;
            if (ahead.from_piece >= 0) {
              read_ahead.when = [&] { return asked++ >= ahead.from_piece; };
              read_ahead.size = ahead.ahead_size;
            }
            TReader reader(source, piece, read_ahead, &bytes_read);
            std::string got;
            bool larger = false;
            for (std::string_view part; !(part = reader.Read()).empty();) {
              larger = larger || part.size() > std::max(piece, ahead.ahead_size);
              got.append(part);
            }
            const std::string where = std::string(ahead.name) + ", " + std::to_string(size) +
                                      " bytes by " + std::to_string(piece) + ", failing at " +
                                      std::to_string(fail_at) + (views ? ", by views" : "");
            EXPECT_FALSE(larger) << where;
            const bool fails = fail_at <= size;
            EXPECT_EQ(got, fails ? bytes.substr(0, fail_at) : bytes) << where;
            EXPECT_EQ(reader.Error(), fails ? "failed" : "") << where;
            EXPECT_EQ(bytes_read.load(), got.size()) << where;
            EXPECT_TRUE(reader.Read().empty()) << where;
            EXPECT_TRUE(reader.Read().empty()) << where;
            // Asked only after a full piece: a stream shorter than one piece
            // starts no thread.
            if (size < piece) {
              EXPECT_FALSE(reader.ReadsAhead()) << where;
            }
          }
        }
      }
    }
  }
}

// A reader left before the end stops its thread, which may be waiting for
// room or in the middle of a fill.
TEST(Reader, LeftBeforeTheEndStopsReadingAhead) {
  for (const int read : {1, 2, 5}) {
    TTestSource source(Bytes(100000), 10);
    TReader reader(source, 10, {.when = [] { return true; }});
    for (int k = 0; k < read; ++k) EXPECT_EQ(reader.Read().size(), 10u);
    EXPECT_EQ(reader.ReadsAhead(), read > 1);
  }
}

}  // namespace
}  // namespace ruseng::cli
