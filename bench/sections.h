// The sections of the benchmark. A section is a routine that measures and
// prints its figures and adds its targets to the summary; to add one, write
// it in a file of its own and list it in kSections in main.cpp.
#pragma once

#include <string_view>

#include "bench.h"

namespace ruseng::bench {

struct TSection {
  std::string_view name;
  void (*Run)(TContext& context);
};

// The byte census kernels against the memory ceiling and a memchr line count.
void RunCensusSection(TContext& context);

}  // namespace ruseng::bench
