#include "reader.h"

#include <new>

namespace ruseng::cli {
namespace {

constexpr std::size_t kSlots = 4;
// The buffer is page-aligned: the kernel copies into a misaligned one at a
// fraction of the speed.
constexpr std::size_t kAlignment = 4096;

char* Allocate(std::size_t size) {
  auto* buffer = static_cast<char*>(
      std::aligned_alloc(kAlignment, (size + kAlignment - 1) / kAlignment * kAlignment));
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

}  // namespace

TReader::TReader(TByteSource& source, std::size_t size, TReadAhead ahead,
                 std::atomic<std::uint64_t>* bytes_read)
    : source_(source), size_(size), ahead_(std::move(ahead)), bytes_read_(bytes_read), slots_(1) {}

TReader::~TReader() {
  if (!thread_) return;
  stop_.store(true);
  signal_.Wake();
  thread_.reset();  // joins
}

std::string_view TReader::Read() {
  const std::string_view piece = Next();
  if (bytes_read_) *bytes_read_ += piece.size();
  return piece;
}

std::string_view TReader::Next() {
  // Not while a view is given in parts: the thread reads on after it.
  if (!thread_ && !ended_ && view_left_.empty() && here_ >= size_ && ahead_.when && ahead_.when()) {
    StartAhead();
  }
  if (!thread_) {
    if (ended_) return {};
    std::string_view piece;
    if (source_.GivesViews()) {
      // No more than `size` at a time all the same.
      if (view_left_.empty()) view_left_ = source_.View();
      piece = view_left_.substr(0, size_);
      view_left_.remove_prefix(piece.size());
    } else {
      TSlot& slot = slots_.front();
      if (!slot.buffer) slot.buffer = TBuffer(Allocate(size_), &std::free);
      piece = {slot.buffer.get(), source_.Fill(slot.buffer.get(), size_)};
    }
    if (piece.empty()) {
      ended_ = true;
      return {};
    }
    here_ += piece.size();
    ++given_;
    return piece;
  }
  // The piece given last time is done with.
  const std::uint64_t next = given_ - ahead_from_;
  done_.store(next);
  signal_.Wake();
  signal_.WaitUntil([&] { return filled_.load() > next; });
  const TSlot& slot = slots_[next % slots_.size()];
  if (slot.size == 0) return {};  // the end, given again on every call
  ++given_;
  return {slot.buffer.get(), slot.size};
}

// Called between two pieces, when the calling thread holds none: every slot
// is free for the thread.
void TReader::StartAhead() {
  ahead_.when = {};  // asked no more, whatever comes of it
  ahead_size_ = ahead_.size > 0 ? ahead_.size : size_;
  slots_.clear();
  slots_.resize(kSlots);
  for (TSlot& slot : slots_) slot.buffer = TBuffer(Allocate(ahead_size_), &std::free);
  ahead_from_ = given_;
  thread_ = std::make_unique<TWorkerThreads>(1, [this](unsigned) { ReadAhead(); });
  if (thread_->Count() == 0) {
    thread_.reset();  // no thread to be had: read here
    slots_.resize(1);
    slots_.front().buffer = TBuffer(Allocate(size_), &std::free);
  }
}

void TReader::ReadAhead() {
  for (std::uint64_t piece = 0;; ++piece) {
    signal_.WaitUntil([&] { return stop_.load() || piece < done_.load() + slots_.size(); });
    if (stop_.load()) return;
    TSlot& slot = slots_[piece % slots_.size()];
    slot.size = source_.Fill(slot.buffer.get(), ahead_size_);
    filled_.store(piece + 1);
    signal_.Wake();
    if (slot.size == 0) return;
  }
}

}  // namespace ruseng::cli
