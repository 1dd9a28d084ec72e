// The record census's vector mask makers and walks against the ones that
// make the masks byte by byte: every byte value at every place of a step,
// and walks of texts of every length around the step's width.
#include "record_steps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "test_random.h"

namespace ruseng::record_steps {
namespace {

// Couples a mask maker with the walk of the same instruction set, so that one test parameter
// drives both tests. The walk takes its type from WalkScalar, so a vector walk with another
// signature fails to compile when it is listed below.
struct TVectorPath {
  const char* name;
  TStepMasks (*masks)(const unsigned char*);
  decltype(&WalkScalar) walk;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TVectorPath; without it a failure would show the struct's raw bytes instead of a name.
void PrintTo(const TVectorPath& path, std::ostream* os) { *os << path.name; }

// Gives an empty list where RUSENG_RECORDS_X86 is not defined or the processor lacks any of the
// first three features.
std::vector<TVectorPath> SupportedVectorPaths() {
  std::vector<TVectorPath> paths;
#ifdef RUSENG_RECORDS_X86
  // Asked at run time, because a binary that holds these functions may run on a processor without
  // their instructions, where calling them would end the process.
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2") ||
      !__builtin_cpu_supports("popcnt")) {
    return paths;
  }
  paths.push_back({"avx2", &MasksAvx2, &WalkAvx2});
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    paths.push_back({"avx512", &MasksAvx512, &WalkAvx512});
  }
#endif
  return paths;
}

class RecordSteps : public testing::TestWithParam<TVectorPath> {};
// An empty list of paths leaves the suite without a single test, which GoogleTest reports as a
// failure unless it is allowed here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RecordSteps);

void ExpectSameMasks(const TStepMasks& got, const TStepMasks& expected, const std::string& where) {
  // A mask takes part in the comparison only if it is listed here, so a new one in TStepMasks must
  // be added. The "mask k" of a failure is the place in this list, from 0: 9 is lf.
  const std::uint64_t TStepMasks::* const members[] = {
      &TStepMasks::eng,  &TStepMasks::mathz, &TStepMasks::space, &TStepMasks::high,
      &TStepMasks::cont, &TStepMasks::d0,    &TStepMasks::d1,    &TStepMasks::ge90,
      &TStepMasks::x98,  &TStepMasks::lf,    &TStepMasks::cr,    &TStepMasks::nul};
  for (std::size_t k = 0; k < std::size(members); ++k) {
    ASSERT_EQ(got.*members[k], expected.*members[k]) << where << ", mask " << k;
  }
}

TEST_P(RecordSteps, MasksAreThoseMadeByteByByte) {
  testing_support::TRandom random(64);
  unsigned char step[utf8_kernels::kStep];
  // Every byte value at every place, among random bytes.
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned at = 0; at < utf8_kernels::kStep; ++at) {
      for (unsigned char& byte : step) byte = static_cast<unsigned char>(random.Next());
      // Set after the random fill, which would otherwise overwrite the byte under test.
      step[at] = static_cast<unsigned char>(b);
      ExpectSameMasks(GetParam().masks(step), ScalarMasks(step),
                      "byte " + std::to_string(b) + " at " + std::to_string(at));
    }
  }
}

// A record as a walk found it, and whether it is to be counted again (with
// the replaced characters the masks gave it).
struct TWalkedRecord {
  TRecord record;
  bool recount = false;
  // Stays 0 unless the record is to be counted again.
  std::uint64_t replaced = 0;
};

// Every record a walk finds in `bytes`, in one call after another, the
// offsets of the bytes it marks, and its state at the end.
struct TWalked {
  std::vector<TWalkedRecord> found;
  std::vector<std::uint64_t> marked;
  TWalk walk;
};

TWalked Walked(TReading reading, bool nul_ends, bool letters_only, const std::string& bytes,
               decltype(&WalkScalar) walk_steps) {
  TWalked out;
  // A reference, so that the state carries over from one call to the next and ends up in the
  // result. Its context points at this function's own `marked`, so a returned walk is for reading,
  // not for walking on.
  TWalk& walk = out.walk;
  walk.reading = reading;
  walk.nul_ends = nul_ends;
  walk.letters_only = letters_only;
  walk.context = &out.marked;
  walk.mark = [](void* context, std::uint64_t offset) {
    static_cast<std::vector<std::uint64_t>*>(context)->push_back(offset);
  };
  TRecord records[256];
  // As long as `records`, since only the capacity of `records` is passed to the walk.
  TRecount recounts[256];
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Each call goes on where the last one stopped, so a walk must take at least one byte a call or
  // this never ends. Empty input makes no call at all.
  for (std::size_t done = 0; done < bytes.size();) {
    TFoundRecords found{.records = records, .capacity = 256, .recounts = recounts};
    done += walk_steps(walk, data + done, bytes.size() - done, found);
    // Recount indexes start from 0 in each call, so the records of earlier calls are added: after
    // 256 of them, index 3 means found[259]. The records must be appended before their recounts
    // are applied.
    const std::size_t first = out.found.size();
    for (std::size_t k = 0; k < found.count; ++k) out.found.push_back({records[k]});
    for (std::size_t k = 0; k < found.recount_count; ++k) {
      out.found[first + recounts[k].index].recount = true;
      out.found[first + recounts[k].index].replaced = recounts[k].replaced;
    }
  }
  return out;
}

// The same records; counts compared where they are to hold: all of them, or
// the letters alone with `letters_only` but for those counted again.
bool Same(const TWalkedRecord& a, const TWalkedRecord& b, bool letters_only) {
  const TRecord &x = a.record, &y = b.record;
  // With letters only, the other counts are not compared, as the plain walk made them all. A
  // record to be counted again is held to every count and to its replaced characters in either
  // mode.
  const bool same_counts = letters_only && !a.recount
                               ? x.counts.eng == y.counts.eng && x.counts.rus == y.counts.rus
                               : x.counts == y.counts && a.replaced == b.replaced;
  return x.number == y.number && x.offset == y.offset && x.size == y.size &&
         x.end_size == y.end_size && a.recount == b.recount && same_counts;
}

TEST_P(RecordSteps, WalksFindWhatTheByteByByteWalkFinds) {
  static const std::string kFragments[] = {"a",
                                           "Z",
                                           "7",
                                           "+",
                                           ",",
                                           ".",
                                           " ",
                                           "\t",
                                           "\r",
                                           "\n",
                                           "\r\n",
                                           std::string("\0", 1),
                                           "\xD0\xB0",
                                           "\xD1\x8F",
                                           "\xD0\x81",
                                           "\xD1\x91",
                                           "\xC2\xAB",
                                           "\xE2\x80\x94",
                                           "\xC2\xA0",
                                           "\xCC\x81",
                                           "\xE2\x80\xA8",
                                           "\xF0\x9F\x98\x80",
                                           "\xFF",
                                           "\x80",
                                           "\x98",
                                           "\xD0",
                                           "\xC0"};
  testing_support::TRandom random(65);
  for (std::size_t size = 0; size <= 300; ++size) {
    for (int round = 0; round < 4; ++round) {
      std::string text;
      while (text.size() < size) text += kFragments[random.Below(std::size(kFragments))];
      // Cuts the last fragment where it overshoots, so a text may end inside a character: at size
      // 1, D0 B0 leaves a lone D0.
      text.resize(size);
      for (const TReading reading : {TReading::Utf8, TReading::Windows1251, TReading::AsIs}) {
        for (const bool nul_ends : {false, true}) {
          const TWalked plain = Walked(reading, nul_ends, false, text, &WalkScalar);
          const std::string where = "size " + std::to_string(size) + ", reading " +
                                    std::to_string(static_cast<int>(reading)) +
                                    (nul_ends ? " -z" : "");
          // The vector walk, and each walk with letters only, against the
          // plain walk of every count.
          for (const bool letters_only : {false, true}) {
            for (const auto walk : {GetParam().walk, &WalkScalar}) {
              const TWalked other = Walked(reading, nul_ends, letters_only, text, walk);
              const std::string at = where + (letters_only ? ", letters only" : "") +
                                     (walk == &WalkScalar ? ", plain" : ", vector");
              // Must stop the test on a mismatch, since the loop below indexes both lists by the
              // plain walk's length.
              ASSERT_EQ(other.found.size(), plain.found.size()) << at;
              for (std::size_t k = 0; k < plain.found.size(); ++k) {
                ASSERT_TRUE(Same(other.found[k], plain.found[k], letters_only))
                    << at << ", record " << k;
              }
              EXPECT_EQ(other.marked, plain.marked) << at;
              const TWalk &w = other.walk, &p = plain.walk;
              // Compared as raw bytes, with letters only too, so each byte of `run` and `start`
              // must come out alike in both walks, any padding included.
              EXPECT_EQ(std::memcmp(&w.run, &p.run, sizeof p.run), 0) << at;
              EXPECT_EQ(std::memcmp(&w.start, &p.start, sizeof p.start), 0) << at;
              EXPECT_EQ(w.end_bytes, p.end_bytes) << at;
              EXPECT_EQ(w.ends, p.ends) << at;
            }
          }
        }
      }
    }
  }
}

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Supported, RecordSteps, testing::ValuesIn(SupportedVectorPaths()),
                         [](const auto& path) { return std::string(path.param.name); });

}  // namespace
}  // namespace ruseng::record_steps
