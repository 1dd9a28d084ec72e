#include "reader.h"

#include <new>
#include <system_error>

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

TReader::TReader(TByteSource& source, std::size_t size, bool ahead,
                 std::atomic<std::uint64_t>* bytes_read)
    : source_(source), size_(size), slots_(ahead ? kSlots : 1), bytes_read_(bytes_read) {
  for (TSlot& slot : slots_) slot.buffer = TBuffer(Allocate(size_), &std::free);
  if (ahead) {
    try {
      thread_ = std::thread([this] { ReadAhead(); });
    } catch (const std::system_error&) {
      slots_.resize(1);  // no thread to be had: read here
    }
  }
}

TReader::~TReader() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::string_view TReader::Read() {
  const std::string_view piece = Next();
  if (bytes_read_) *bytes_read_ += piece.size();
  return piece;
}

std::string_view TReader::Next() {
  if (!thread_.joinable()) {
    TSlot& slot = slots_.front();
    return {slot.buffer.get(), source_.Fill(slot.buffer.get(), size_)};
  }
  std::unique_lock lock(mutex_);
  if (taken_ > 0) {
    slots_[(taken_ - 1) % slots_.size()].full = false;  // the piece given last time
    changed_.notify_all();
  }
  TSlot& slot = slots_[taken_ % slots_.size()];
  changed_.wait(lock, [&] { return slot.full; });
  if (slot.size == 0) return {};
  ++taken_;
  return {slot.buffer.get(), slot.size};
}

void TReader::ReadAhead() {
  for (std::size_t filled = 0;; ++filled) {
    TSlot& slot = slots_[filled % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !slot.full; });
      if (stop_) return;
    }
    const std::size_t size = source_.Fill(slot.buffer.get(), size_);
    std::lock_guard lock(mutex_);
    slot.size = size;
    slot.full = true;
    changed_.notify_all();
    if (size == 0) return;
  }
}

}  // namespace ruseng::cli
