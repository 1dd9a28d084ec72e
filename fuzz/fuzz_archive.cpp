// The archive source on arbitrary bytes: tar, zip, 7z and compressed
// streams, whole, cut or damaged. Never a crash or a hang; every member
// ends, and its bytes counted as a stream give the counts of the same bytes
// held in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "archive_source.h"
#include "fuzz_check.h"
#include "road.h"

namespace {

// What a member may give at most, so that a small bomb stays quick.
constexpr std::size_t kMaxMember = std::size_t{4} << 20;

// A member's bytes as a source again, for the road.
class TStringSource final : public ruseng::cli::TByteSource {
 public:
  explicit TStringSource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Fill(char* out, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    bytes_.copy(out, n, at_);
    at_ += n;
    return n;
  }
  const std::string& Error() const override { return error_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(write(fd, data, size) == static_cast<ssize_t>(size));
  Check(lseek(fd, 0, SEEK_SET) == 0);
  auto archive = ruseng::cli::TArchiveSource::Open(fd);
  if (!archive) {
    // Not an archive: the offset is where it was, for the road to read.
    Check(lseek(fd, 0, SEEK_CUR) == 0);
    close(fd);
    return 0;
  }
  ruseng::cli::TCountSettings settings;
  settings.decompress = false;
  for (int members = 0; members < 64; ++members) {
    const auto member = archive->Next();
    if (!member) break;
    std::string bytes;
    char piece[65536];
    for (std::size_t n; bytes.size() < kMaxMember &&
                        (n = archive->Data().Fill(piece, sizeof piece)) > 0;) {
      bytes.append(piece, n);
    }
    if (!archive->Data().Error().empty() || bytes.size() >= kMaxMember) break;
    TStringSource again(bytes);
    const auto streamed = ruseng::cli::CountSource(again, settings, {});
    const auto held = ruseng::cli::CountInMemory(bytes, settings);
    Check(streamed.error.empty() && held.error.empty());
    Check(streamed.report.counts.Length() == held.report.counts.Length());
    Check(streamed.report.counts.rus == held.report.counts.rus);
    Check(streamed.decision.encoding == held.decision.encoding);
  }
  close(fd);
  return 0;
}
