// Bytes kept for later: in memory while they are few, then in a temporary
// file, so that any amount takes bounded memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ruseng::cli {

class TSpool {
 public:
  // Past `memory_limit` bytes the spool moves to a file made in $TMPDIR (or
  // /tmp) with mkstemp and unlinked at once, so nothing is left behind.
  explicit TSpool(std::size_t memory_limit) : memory_limit_(memory_limit) {}
  ~TSpool();
  TSpool(const TSpool&) = delete;
  TSpool& operator=(const TSpool&) = delete;

  // False, with Error() set, when the file cannot be made or written.
  bool Append(std::string_view bytes);
  std::uint64_t Size() const { return size_; }
  // Empties the spool, which starts again in memory; a file is kept for
  // reuse.
  void Clear();
  // Hands bytes [from, to) of the spool to `out` in pieces, in order; false
  // when they cannot be read back (Error() is set) or `out` says stop.
  bool Replay(std::uint64_t from, std::uint64_t to,
              const std::function<bool(std::string_view)>& out);
  // The file holding the bytes (-1 while they are in memory), and the bytes
  // in memory.
  int Fd() const { return in_file_ ? fd_ : -1; }
  std::string_view Memory() const { return memory_; }
  int Error() const { return error_; }

 private:
  bool MoveToFile();
  bool MakeFile();

  std::size_t memory_limit_;
  std::string memory_;
  int fd_ = -1;
  bool in_file_ = false;
  std::uint64_t size_ = 0;
  int error_ = 0;
};

}  // namespace ruseng::cli
