// The baselines every census figure is compared with, measured in the same
// run on the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ruseng::bench {

// The memory ceiling: the widest plain read of the buffer this CPU has,
// which only sums the bytes.
struct TByteSum {
  std::string_view name;
  std::uint64_t (*Sum)(const unsigned char* data, std::size_t size);
};
TByteSum MemoryCeiling();

// The plain byte sum that checks the ceiling's result.
std::uint64_t SumBytesScalar(std::string_view text);

// Line count by repeated memchr for '\n', as a line counter does it.
std::uint64_t CountLinesMemchr(std::string_view text);

// Per instruction set, in files of their own flags.
std::uint64_t SumBytesSse2(const unsigned char* data, std::size_t size);
std::uint64_t SumBytesAvx2(const unsigned char* data, std::size_t size);

}  // namespace ruseng::bench
