// The record census in memory, without a thread, file or pipe: on arbitrary
// bytes in five encodings, with either end, whole and in pieces of a size
// taken from the first byte, each record's counts are those of its own
// census (its letters, where only they are asked for) and the input's those
// of one census over it all; and the walks with vector masks find what the
// walk with masks made byte by byte finds.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "record_reference.h"
#include "record_steps.h"
#include "ruseng/encoding.h"
#include "ruseng/record_census.h"

namespace {

using ruseng::record_steps::TWalk;

// A record as a walk found it, and whether it is to be counted again.
struct TWalkedRecord {
  ruseng::TRecord record;
  bool recount = false;
  std::uint64_t replaced = 0;
};

// Every record the walk finds in `bytes`, walked in calls of `step` bytes.
std::vector<TWalkedRecord> Walked(TWalk walk, std::string_view bytes, std::size_t step,
                                  decltype(&ruseng::record_steps::WalkScalar) walk_steps) {
  std::vector<TWalkedRecord> all;
  ruseng::TRecord records[256];
  ruseng::record_steps::TRecount recounts[256];
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = std::min(step, bytes.size() - at);
    for (std::size_t done = 0; done < size;) {
      ruseng::record_steps::TFoundRecords found{
          .records = records, .capacity = 256, .recounts = recounts};
      done += walk_steps(walk, data + at + done, size - done, found);
      const std::size_t first = all.size();
      for (std::size_t k = 0; k < found.count; ++k) all.push_back({records[k]});
      for (std::size_t k = 0; k < found.recount_count; ++k) {
        all[first + recounts[k].index].recount = true;
        all[first + recounts[k].index].replaced = recounts[k].replaced;
      }
    }
    at += size;
  }
  return all;
}

bool Same(const TWalkedRecord& a, const TWalkedRecord& b) {
  const ruseng::TRecord &x = a.record, &y = b.record;
  return x.number == y.number && x.offset == y.offset && x.size == y.size &&
         x.end_size == y.end_size && a.recount == b.recount &&
         (a.recount || (x.counts == y.counts && a.replaced == b.replaced));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const ruseng::TEncoding encodings[] = {
      ruseng::Utf8Encoding(), ruseng::Windows1251Encoding(), ruseng::AsIsEncoding(),
      *ruseng::EncodingNamed("koi8-r"), *ruseng::EncodingNamed("tis-620")};
  const ruseng::TEncoding& encoding = encodings[data[0] % 5];
  const auto end = (data[0] >> 3) & 1 ? ruseng::TRecordEnd::Nul : ruseng::TRecordEnd::Line;
  const std::size_t piece = (data[0] >> 4) * 9 + 1u;

  const auto expected = ruseng::reference::Records(input, encoding, end);
  const ruseng::TInputCounts expected_whole = ruseng::reference::Whole(input, encoding);
  for (const bool letters_only : {false, true}) {
    for (const std::size_t cut : {input.size() + 1, piece}) {
      std::vector<ruseng::reference::TRecordCounts> found;
      auto census =
          ruseng::TRecordCensus::Make(encoding, {.end = end, .letters_only = letters_only},
                                      [&](std::span<const ruseng::TRecord> batch) {
                                        Check(!batch.empty());
                                        for (const ruseng::TRecord& r : batch) {
                                          Check(r.number == found.size() + 1);
                                          found.push_back({r.offset, r.size, r.end_size, r.counts});
                                        }
                                      });
      Check(census != nullptr);
      for (std::size_t at = 0; at < input.size(); at += cut) census->Add(input.substr(at, cut));
      census->Finish();
      Check(found.size() == expected.size());
      for (std::size_t k = 0; k < found.size(); ++k) {
        const auto &f = found[k], &e = expected[k];
        Check(f.offset == e.offset && f.size == e.size && f.end_size == e.end_size);
        Check(letters_only ? f.counts.eng == e.counts.eng && f.counts.rus == e.counts.rus
                           : f.counts == e.counts);
      }
      const ruseng::TInputCounts whole = census->Result();
      Check(whole.counts == expected_whole.counts);
      Check(whole.replaced == expected_whole.replaced);
      Check(whole.ill_formed.Count() == expected_whole.ill_formed.Count());
      Check(whole.ill_formed.FirstOffsets() == expected_whole.ill_formed.FirstOffsets());
    }
  }

#ifdef RUSENG_RECORDS_X86
  using TWalkSteps = decltype(&ruseng::record_steps::WalkScalar);
  std::vector<TWalkSteps> vector_walks;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
      __builtin_cpu_supports("popcnt")) {
    vector_walks.push_back(&ruseng::record_steps::WalkAvx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
      vector_walks.push_back(&ruseng::record_steps::WalkAvx512);
    }
  }
  using ruseng::record_steps::TReading;
  for (const TReading reading : {TReading::Utf8, TReading::Windows1251, TReading::AsIs}) {
    if (vector_walks.empty()) break;
    TWalk walk;
    walk.reading = reading;
    walk.nul_ends = end == ruseng::TRecordEnd::Nul;
    const auto plain = Walked(walk, input, piece, &ruseng::record_steps::WalkScalar);
    for (const TWalkSteps walk_steps : vector_walks) {
      const auto vector = Walked(walk, input, piece, walk_steps);
      Check(plain.size() == vector.size());
      for (std::size_t k = 0; k < plain.size(); ++k) Check(Same(plain[k], vector[k]));
    }
  }
#endif
  return 0;
}
