// The records of an input the plain way: parted byte by byte, each counted
// alone by the input's census, and the whole by one census over it all. The
// reference of the record census, for its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ruseng/input_census.h"
#include "ruseng/record_census.h"

namespace ruseng::reference {

struct TRecordCounts {
  std::uint64_t offset = 0, size = 0;
  unsigned end_size = 0;
  TCounts counts;
  friend bool operator==(const TRecordCounts&, const TRecordCounts&) = default;
};

inline TCounts CensusOf(const TEncoding& encoding, std::string_view bytes, std::uint64_t offset) {
  auto census = MakeInputCensus(encoding, {.start_offset = offset});
  census->Add(bytes);
  census->Finish();
  return census->Counts();
}

inline std::vector<TRecordCounts> Records(std::string_view input, const TEncoding& encoding,
                                          TRecordEnd end) {
  std::vector<TRecordCounts> records;
  std::size_t start = 0;
  const auto take = [&](std::size_t content_end, unsigned end_size) {
    records.push_back({start, content_end - start, end_size,
                       CensusOf(encoding, input.substr(start, content_end - start), start)});
    start = content_end + end_size;
  };
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char b = input[i];
    if (end == TRecordEnd::Nul) {
      if (b == '\0') take(i, 1);
    } else if (b == '\n') {
      take(i, 1);
    } else if (b == '\r') {
      const unsigned end_size = i + 1 < input.size() && input[i + 1] == '\n' ? 2 : 1;
      take(i, end_size);
      i += end_size - 1;
    }
  }
  if (start < input.size()) take(input.size(), 0);
  return records;
}

inline TInputCounts Whole(std::string_view input, const TEncoding& encoding) {
  auto census = MakeInputCensus(encoding);
  census->Add(input);
  census->Finish();
  return census->Result();
}

}  // namespace ruseng::reference
