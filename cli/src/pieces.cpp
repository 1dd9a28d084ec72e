#include "pieces.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
// Each thread also holds up to about 2 MiB past its window, as a page fault
// maps the whole large folio of the page cache around it (ext4 on Linux 6),
// so the windows are kept small.
constexpr std::size_t kTouchedBudget = 16 * kMiB;
// Read, a part stays in the cache of the thread that counts it.
constexpr std::size_t kReadPart = kMiB / 4;

}  // namespace

TPiecePlan PlanPieces(std::size_t size, unsigned jobs, std::size_t asked,
                      std::size_t parallel_piece) {
  const std::size_t threads_asked = std::max(1u, jobs);
  std::size_t piece = asked;
  if (piece == 0) piece = threads_asked > 1 && size >= kParallelFrom ? parallel_piece : size;
  piece = std::max(piece, size / kMaxPieces + 1);
  const std::size_t pieces = size == 0 ? 1 : (size - 1) / piece + 1;
  return {.piece = piece, .pieces = pieces, .threads = std::min({threads_asked, pieces, kMaxThreads})};
}

std::size_t CutAtOrAfter(std::string_view bytes, const TEncoding& encoding, std::size_t at) {
  if (at == 0 || at >= bytes.size()) return std::min(at, bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; at < bytes.size(); ++at) {
    if (IsCut(encoding, p[at - 1], p[at])) return at;
  }
  return bytes.size();
}

TPiecesResult CountInPieces(std::string_view bytes, const TEncoding& encoding,
                            const TPieceSettings& settings,
                            const std::function<void(std::size_t, std::size_t)>& release) {
  const std::size_t n = bytes.size();
  const std::size_t jobs = std::max(1u, settings.jobs);
  const auto [piece, pieces, threads] =
      PlanPieces(n, settings.jobs, settings.piece_size, std::max(kMinPiece, n / (jobs * 4)));
  const std::size_t window = std::clamp(kTouchedBudget / threads, kMiB / 4, 8 * kMiB);
  const std::size_t part =
      std::clamp<std::size_t>(settings.part_size, 1, settings.read ? kReadPart : SIZE_MAX);

  std::atomic<bool> stopped{false};
  std::atomic<bool> cut_tail{false};
  std::vector<TInputCounts> results(pieces);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const std::unique_ptr<char, decltype(&std::free)> buffer(
        settings.read ? static_cast<char*>(std::aligned_alloc(4096, (part + 4095) / 4096 * 4096))
                      : nullptr,
        &std::free);
    for (std::size_t i; (i = next.fetch_add(1)) < pieces;) {
      // Each end is found by both pieces that meet there, the same way.
      const std::size_t from = CutAtOrAfter(bytes, encoding, i * piece);
      const std::size_t to =
          i + 1 == pieces ? n : CutAtOrAfter(bytes, encoding, (i + 1) * piece);
      const std::unique_ptr<TInputCensus> census = MakeInputCensus(encoding, {.start_offset = from});
      const auto stop = [&] {
        if (!settings.stop_at_ill_formed) return false;
        if (census->IllFormed() > 0) stopped.store(true, std::memory_order_relaxed);
        return stopped.load(std::memory_order_relaxed);
      };
      for (std::size_t at = from; at < to && !stop();) {
        const std::size_t end = std::min(to, at + window);
        for (std::size_t p = at; p < end && !stop(); p += part) {
          const std::size_t size = std::min(part, end - p);
          // Without a buffer to be had, the bytes held are counted.
          census->Add(buffer ? settings.read(p, size, buffer.get()) : bytes.substr(p, size));
        }
        if (release) release(at, end);
        at = end;
      }
      const bool whole = census->IllFormed() == 0;
      census->Finish();
      // The last piece's Finish alone finds the sequence cut off by the
      // end: the count goes on, and the caller decides what that means.
      if (settings.stop_at_ill_formed && whole && i + 1 == pieces && census->IllFormed() > 0) {
        cut_tail.store(true, std::memory_order_relaxed);
      } else if (stop()) {
        return;
      }
      results[i] = census->Result();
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

  TPiecesResult total;
  total.stopped = stopped.load();
  if (total.stopped) return total;
  total.cut_tail = cut_tail.load();
  total.counts = std::move(results.front());
  for (std::size_t i = 1; i < pieces; ++i) total.counts.Append(results[i]);
  return total;
}

}  // namespace ruseng::cli
