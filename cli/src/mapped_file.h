// A regular file mapped into memory for reading, in one pass or two.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ruseng::cli {

// Reading a mapped file past an end that moved back (the file shrank after
// it was mapped), or a page the disk cannot deliver, raises SIGBUS. While a
// TMappedFile lives, a handler puts zeros in place of the rest of the
// mapping, so that the reading goes on, and remembers the fault: the counts
// are then worthless and Faulted() says so. Up to 64 files can be mapped at
// once, on any threads.
class TMappedFile {
 public:
  // Maps `size` bytes of `fd` from `offset`; nothing when the file cannot be
  // mapped (or 64 are mapped already), and the caller reads it instead.
  static std::unique_ptr<TMappedFile> Map(int fd, std::uint64_t offset, std::uint64_t size);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  std::string_view Bytes() const { return bytes_; }
  // Gives back the memory of the pages before Bytes()[to] from the one that
  // holds Bytes()[from]; they are read again if touched.
  void Release(std::size_t from, std::size_t to) const;
  // Maps the pages of Bytes()[from, to) now, in one call, where reading
  // them would fault them in one by one (or a large folio at a time).
  void Populate(std::size_t from, std::size_t to) const;
  // True when some page could not be read since Map.
  bool Faulted() const;

 private:
  TMappedFile(char* base, std::size_t length, std::size_t skip, int slot);

  char* base_;
  std::size_t length_;
  std::string_view bytes_;
  int slot_;  // the handler's record of this mapping
};

// Why the reading of a file mapped while it held `size_then` bytes
// faulted: "file shrank while it was read" when `fd` now holds fewer, else
// the message of EIO.
std::string MappedFaultMessage(int fd, std::uint64_t size_then);

}  // namespace ruseng::cli
