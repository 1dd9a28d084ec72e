#include "piece_census.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ruseng::cli {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Smaller inputs are counted on one thread.
constexpr std::size_t kParallelFrom = 16 * kMiB;
constexpr std::size_t kMinPiece = kMiB;
// Bounds the per-piece results however small a piece size is asked for.
constexpr std::size_t kMaxPieces = std::size_t{1} << 16;
// However many jobs are asked for; memory bandwidth runs out long before.
constexpr std::size_t kMaxThreads = 256;
// Mapped memory that the threads touch before they release it, in all:
// each releases what it counted in windows of this divided among them.
constexpr std::size_t kTouchedBudget = 32 * kMiB;

}  // namespace

std::size_t CutAtOrAfter(std::string_view bytes, TByteMode mode, std::size_t at) {
  if (at == 0 || at >= bytes.size()) return std::min(at, bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; at < bytes.size(); ++at) {
    if (IsCut(mode, p[at - 1], p[at])) return at;
  }
  return bytes.size();
}

TPieceCounts CountInPieces(std::string_view bytes, std::uint64_t offset, TByteMode mode,
                           const TPieceSettings& settings,
                           const std::function<void(std::size_t, std::size_t)>& release) {
  const std::size_t n = bytes.size();
  const std::size_t jobs = std::max(1u, settings.jobs);
  std::size_t piece = settings.piece_size;
  if (piece == 0) piece = jobs > 1 && n >= kParallelFrom ? std::max(kMinPiece, n / (jobs * 4)) : n;
  piece = std::max(piece, n / kMaxPieces + 1);
  const std::size_t pieces = n == 0 ? 1 : (n - 1) / piece + 1;
  const std::size_t threads = std::min({jobs, pieces, kMaxThreads});
  const std::size_t window = std::clamp(kTouchedBudget / threads, kMiB / 4, 8 * kMiB);
  const std::size_t part = std::max<std::size_t>(1, settings.part_size);

  std::atomic<bool> utf8_ruled_out{false};
  std::vector<TPieceCounts> results(pieces);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < pieces;) {
      // Each end is found by both pieces that meet there, the same way.
      const std::size_t from = CutAtOrAfter(bytes, mode, i * piece);
      const std::size_t to = i + 1 == pieces ? n : CutAtOrAfter(bytes, mode, (i + 1) * piece);
      TPieceCounter counter(mode, offset + from, &utf8_ruled_out);
      for (std::size_t at = from; at < to;) {
        const std::size_t end = std::min(to, at + window);
        for (std::size_t p = at; p < end; p += part) {
          counter.Add(bytes.substr(p, std::min(part, end - p)));
        }
        if (release) release(at, end);
        at = end;
      }
      results[i] = counter.Finish();
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others do the work
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();

  TPieceCounts total = std::move(results.front());
  for (std::size_t i = 1; i < pieces; ++i) total.Append(results[i]);
  return total;
}

}  // namespace ruseng::cli
