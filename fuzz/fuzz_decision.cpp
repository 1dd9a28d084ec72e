// The encoding decider on arbitrary bytes, in memory: the stream's strategy
// (every piece fed as it comes, UTF-8 ruled out at the piece that makes the
// input ill-formed, where it turns invalid) in pieces of any size, and the
// file's (UTF-8 tried first, then the start fed until the detector settles
// and the rest checked in stretches, last first), give one decision, and once
// Decided() its encoding never changes. The first two bytes choose the
// candidates (bits 0-4 the 8-bit ones, bit 5 off: no UTF-8; bits 6-7 of
// the second the UTF-16 ones) and a piece size.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decision.h"
#include "fuzz_check.h"
#include "ruseng/input_census.h"

namespace {

using ruseng::cli::TAutoCandidates;
using ruseng::cli::TDecision;
using ruseng::cli::TEncodingDecider;

bool Same(const TDecision& a, const TDecision& b) {
  return a.encoding.name == b.encoding.name && a.confidence == b.confidence && a.weak == b.weak &&
         a.runner_up == b.runner_up && a.later == b.later && a.later_at == b.later_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  TAutoCandidates candidates{.utf8 = ((data[0] >> 5) & 1) == 0,
                             .utf16le = ((data[1] >> 6) & 1) == 0,
                             .utf16be = ((data[1] >> 7) & 1) == 0,
                             .cyrillic = {}};
  for (std::size_t e = 0; e < ruseng::kCyrillicEncodings; ++e) {
    if ((data[0] >> e) & 1) candidates.cyrillic.Add(static_cast<ruseng::TCyrillicEncoding>(e));
  }
  if (!candidates.utf8 && candidates.cyrillic.Empty() && !candidates.utf16le &&
      !candidates.utf16be) {
    return 0;  // the options refuse an empty list
  }
  const std::size_t piece = (data[1] & 0x3F) + 1u;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The file's strategy: the census of the whole input checks the stretches
  // after the detector settles.
  TEncodingDecider file(std::nullopt, candidates, input);
  if (file.Utf8Open()) {
    const auto census = ruseng::MakeInputCensus(ruseng::Utf8Encoding());
    census->Add(input);
    census->Finish();
    if (census->IllFormed() > 0) {
      const std::size_t at = census->Result().ill_formed.FirstOffsets().front();
      file.RuleOutUtf8(at, input.substr(0, at), input.substr(at));
    }
  }
  if (!file.Decided() && !file.Utf8Open()) {
    file.AddHeld(input);
    for (std::size_t at = input.size(); at > 0; at -= std::min(at, piece * 97)) {
      file.Counted(at - std::min(at, piece * 97), at);
    }
  }
  file.Finish();
  Check(file.Decided());
  const TDecision decision = file.Decision();

  // The stream's.
  TEncodingDecider stream(std::nullopt, candidates, input.substr(0, ruseng::kZeroBytesHead));
  const auto utf8 = ruseng::MakeInputCensus(ruseng::Utf8Encoding());
  bool utf8_open = stream.Utf8Open();
  std::optional<std::string> first;
  // UTF-8 ruled out where it turns invalid, told the bytes fed around it.
  const auto rule_out = [&](std::size_t fed) {
    const std::size_t at = utf8->Result().ill_formed.FirstOffsets().front();
    stream.RuleOutUtf8(at, input.substr(0, at), input.substr(at, fed - at));
    utf8_open = false;
  };
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::string_view bytes = input.substr(at, piece);
    stream.Add(bytes);
    if (utf8_open) {
      utf8->Add(bytes);
      if (utf8->IllFormed() > 0) rule_out(at + bytes.size());
    }
    if (stream.Decided()) {
      if (!first) first = stream.Decision().encoding.name;
      Check(*first == stream.Decision().encoding.name);
    }
  }
  if (utf8_open) {
    utf8->Finish();
    if (utf8->IllFormed() > 0) rule_out(input.size());
  }
  stream.Finish();
  Check(Same(stream.Decision(), decision));
  Check(!first || *first == decision.encoding.name);
  return 0;
}
