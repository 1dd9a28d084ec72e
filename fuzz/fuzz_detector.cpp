// The Cyrillic encoding detector on arbitrary bytes: the same guess whole
// and in pieces of any sizes, and a guess that keeps to its candidates. The
// first three bytes choose the candidates (bits 0-4; none: all), a piece
// size, and how many times the rest is repeated (up to 16, when the byte
// is below 16), so that inputs also reach past the point where the guess
// settles and into the windows sampled after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ruseng/cyrillic_detector.h"
#include "fuzz_check.h"

namespace {

using ruseng::TCyrillicEncoding;
using ruseng::TCyrillicGuess;
using ruseng::TCyrillicSet;

bool Same(const TCyrillicGuess& a, const TCyrillicGuess& b) {
  return a.encoding == b.encoding && a.confidence == b.confidence && a.runner_up == b.runner_up &&
         a.contested == b.contested && a.evidence == b.evidence && a.later == b.later &&
         a.later_at == b.later_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  TCyrillicSet candidates;
  for (std::size_t e = 0; e < ruseng::kCyrillicEncodings; ++e) {
    if ((data[0] >> e) & 1) candidates.Add(static_cast<TCyrillicEncoding>(e));
  }
  if (candidates.Empty()) candidates = TCyrillicSet::All();
  const std::size_t piece = data[1] + 1u;
  const std::string_view unit(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::string input;
  for (unsigned k = 0; k < (data[2] < 16 ? data[2] + 1u : 1u); ++k) input.append(unit);

  ruseng::TCyrillicDetector whole(candidates);
  whole.Add(input);
  const TCyrillicGuess guess = whole.Guess();
  Check(candidates.Has(guess.encoding));
  Check(guess.confidence >= 0 && guess.confidence <= 1);
  Check(!guess.runner_up ||
        (*guess.runner_up != guess.encoding && candidates.Has(*guess.runner_up)));
  Check(!guess.later || (*guess.later != guess.encoding && candidates.Has(*guess.later) &&
                         guess.later_at < input.size()));
  Check(!guess.later || whole.Settled());

  // In pieces of one size, and in pieces growing from one byte to `piece`.
  ruseng::TCyrillicDetector even(candidates);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    even.Add(std::string_view(input).substr(at, piece));
  }
  Check(Same(even.Guess(), guess));
  Check(even.Settled() == whole.Settled());

  ruseng::TCyrillicDetector growing(candidates);
  std::size_t step = 1;
  for (std::size_t at = 0; at < input.size(); at += step, step = step % piece + 1) {
    growing.Add(std::string_view(input).substr(at, step));
  }
  growing.Add({});
  Check(Same(growing.Guess(), guess));
  return 0;
}
