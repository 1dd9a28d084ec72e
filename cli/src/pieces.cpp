#include "pieces.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>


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
  const TPiecePlan plan =
      PlanPieces(n, settings.jobs, settings.piece_size, std::max(kMinPiece, n / (jobs * 4)));
  const std::size_t window = std::clamp(kTouchedBudget / plan.threads, kMiB / 4, 8 * kMiB);
  const std::size_t part =
      std::clamp<std::size_t>(settings.part_size, 1, settings.read ? kReadPart : SIZE_MAX);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const TCutRule cut = [&](std::size_t at, std::size_t limit) -> std::optional<std::size_t> {
    for (; at < limit; ++at) {
      if (IsCut(encoding, p[at - 1], p[at])) return at;
    }
    return std::nullopt;
  };

  std::atomic<bool> stopped{false};
  std::atomic<bool> cut_tail{false};
  TPiecesResult total;
  bool first = true;
  // Nothing when an ill-formed sequence stopped the count.
  const TPieceWork<std::optional<TInputCounts>> work{
      .work = [&](const TPiece& piece, const TWorkPlace&) -> std::optional<TInputCounts> {
        const std::unique_ptr<TInputCensus> census =
            MakeInputCensus(encoding, {.start_offset = piece.from});
        const auto stop = [&] {
          if (!settings.stop_at_ill_formed) return false;
          if (census->IllFormed() > 0) stopped.store(true, std::memory_order_relaxed);
          return stopped.load(std::memory_order_relaxed);
        };
        const std::unique_ptr<char, decltype(&std::free)> buffer(
            settings.read && piece.from < piece.to
                ? static_cast<char*>(std::aligned_alloc(4096, (part + 4095) / 4096 * 4096))
                : nullptr,
            &std::free);
        for (std::size_t at = piece.from; at < piece.to && !stop();) {
          const std::size_t end = std::min(piece.to, at + window);
          for (std::size_t q = at; q < end && !stop(); q += part) {
            const std::size_t size = std::min(part, end - q);
            // Without a buffer to be had, the bytes held are counted.
            census->Add(buffer ? settings.read(q, size, buffer.get()) : bytes.substr(q, size));
          }
          if (release) release(at, end);
          at = end;
        }
        const bool whole = census->IllFormed() == 0;
        census->Finish();
        // The last piece's Finish alone finds the sequence cut off by the
        // end: the count goes on, and the caller decides what that means.
        if (settings.stop_at_ill_formed && whole && piece.to == n && piece.from < n &&
            census->IllFormed() > 0) {
          cut_tail.store(true, std::memory_order_relaxed);
        } else if (stop()) {
          return std::nullopt;
        }
        return census->Result();
      },
      .done = [&](const TPiece&, std::optional<TInputCounts>& counts) {
        if (!counts) return false;
        if (first) {
          total.counts = std::move(*counts);
          first = false;
        } else {
          total.counts.Append(*counts);
        }
        return true;
      }};
  total.stopped = !RunPieces(n, plan, cut, work) || stopped.load();
  if (total.stopped) total.counts = {};
  total.cut_tail = !total.stopped && cut_tail.load();
  return total;
}

}  // namespace ruseng::cli
