// Inputs taken record by record, on arbitrary bytes. The records of the
// splitter, fed in pieces, follow one another from the first byte to the
// last, each counted as its bytes alone, and their counts add up to the
// whole input's counts less those of their ends. The command line's road of
// records (mapped or piped, in pieces on threads) prints what it prints on
// one thread in one go, and counts the input as CountInput does. The first
// three bytes choose:
//   byte 0: bits 0-2 the encoding (auto, as-is, utf-8, windows-1251,
//           koi8-r); bit 3 records parted by NUL rather than lines; bit 4 a
//           pipe rather than a mapped file;
//   byte 1: the piece size (0: the road's own choice);
//   byte 2: bits 0-2 the threads less one; bits 3-4 the output (JSON
//           records, text records, the lines that pass, only the count);
//           bit 5 a share filter (50 % and up; bit 6 inverts it).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "road.h"
#include "ruseng/encoding.h"
#include "ruseng/input_census.h"
#include "ruseng/record_census.h"
#include "fuzz_check.h"

namespace {

using ruseng::TRecord;
using ruseng::TRecordEnd;

int Source(std::string_view bytes, bool pipe_road) {
  if (pipe_road) {
    int ends[2];
    Check(pipe(ends) == 0);
    if (bytes.size() > static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ))) {
      close(ends[0]);
      close(ends[1]);
      return Source(bytes, false);
    }
    Check(write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    return ends[0];
  }
  const int fd = memfd_create("input", 0);
  Check(fd >= 0);
  Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  Check(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

struct TPrinted {
  ruseng::cli::TLinesResult result;
  std::string out;
};

TPrinted CountLines(std::string_view bytes, bool pipe_road, const ruseng::cli::TCountSettings& settings,
                    const ruseng::cli::TLineSettings& lines) {
  TPrinted printed;
  const int fd = Source(bytes, pipe_road);
  printed.result = ruseng::cli::CountLines(fd, settings, lines, [&](std::string_view text) {
    printed.out.append(text);
    return true;
  });
  close(fd);
  return printed;
}

ruseng::TCounts CountAlone(const ruseng::TEncoding& encoding, std::string_view bytes,
                           std::uint64_t offset) {
  const auto census = ruseng::MakeInputCensus(encoding, {.start_offset = offset});
  census->Add(bytes);
  census->Finish();
  return census->Result().counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const std::vector<std::optional<ruseng::TEncoding>> encodings = {
      std::nullopt, ruseng::AsIsEncoding(), ruseng::Utf8Encoding(), ruseng::Windows1251Encoding(),
      ruseng::EncodingNamed("koi8-r")};
  const std::optional<ruseng::TEncoding>& given = encodings[(data[0] & 7) % encodings.size()];
  const TRecordEnd end = (data[0] & 8) ? TRecordEnd::Nul : TRecordEnd::Line;
  const bool pipe_road = (data[0] & 16) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  ruseng::cli::TCountSettings settings;
  settings.encoding = given;
  settings.decompress = false;  // the bytes as they stand; decompression has a target of its own
  ruseng::cli::TLineSettings lines;
  lines.end = end;
  lines.name = "f";
  constexpr ruseng::cli::TRecordOutput kOutputs[] = {
      ruseng::cli::TRecordOutput::Records, ruseng::cli::TRecordOutput::Records,
      ruseng::cli::TRecordOutput::Lines, ruseng::cli::TRecordOutput::Count};
  lines.output = kOutputs[(data[2] >> 3) & 3];
  lines.json = ((data[2] >> 3) & 3) == 0;
  if (data[2] & 0x20) {
    lines.filter = ruseng::cli::TShareFilter{ruseng::TSharePercent{50, 0}, std::nullopt,
                                             (data[2] & 0x40) != 0};
  }

  // The input as a whole, as CountInput counts it, decides the encoding.
  const int fd = Source(bytes, false);
  const ruseng::cli::TInputResult input = ruseng::cli::CountInput(fd, settings, {});
  close(fd);
  Check(input.error.empty());
  const std::optional<ruseng::TEncoding> encoding =
      given ? given : ruseng::EncodingNamed(input.decision.encoding);
  Check(encoding.has_value());

  // In one go on one thread, from a file: the reference of the road. An
  // input decided to be in an encoding that cannot be parted is an error.
  const TPrinted one = CountLines(bytes, false, settings, lines);
  if (!ruseng::CanPartRecords(*encoding)) {
    Check(one.result.input.error == "cannot take " + encoding->name + " line by line");
    return 0;
  }
  Check(one.result.input.error.empty());
  Check(input.decision.encoding == one.result.input.decision.encoding);
  Check(input.report.counts == one.result.input.report.counts);
  Check(input.report.replaced == one.result.input.report.replaced);
  // In pieces on threads, or from a pipe: the same.
  settings.jobs = (data[2] & 7u) + 1;
  settings.piece_size = data[1];
  const TPrinted cut = CountLines(bytes, pipe_road, settings, lines);
  Check(cut.out == one.out);
  Check(cut.result.records == one.result.records && cut.result.passed == one.result.passed);
  Check(cut.result.open_end == one.result.open_end);
  Check(cut.result.input.report.counts == one.result.input.report.counts);
  Check(cut.result.input.decision.encoding == one.result.input.decision.encoding);

  // The splitter in the encoding the road decided, fed in pieces.
  std::vector<TRecord> records;
  auto census = ruseng::TRecordCensus::Make(
      *encoding, {.end = end}, [&](std::span<const TRecord> batch) {
        records.insert(records.end(), batch.begin(), batch.end());
      });
  Check(census != nullptr);
  const std::size_t piece = data[1] + 1u;
  for (std::size_t at = 0; at < bytes.size(); at += piece) census->Add(bytes.substr(at, piece));
  census->Finish();
  const ruseng::TCounts whole = census->Result().counts;
  Check(whole == one.result.input.report.counts);
  Check(records.size() == ruseng::CountRecords(bytes, end, true));
  Check(records.size() == one.result.records);

  ruseng::TCounts sum, ends;
  std::uint64_t next = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const TRecord& r = records[k];
    Check(r.number == k + 1 && r.offset == next);
    Check(r.end_size >= 1 || k + 1 == records.size());
    next = r.offset + r.size + r.end_size;
    Check(next <= bytes.size());
    const std::string_view body = bytes.substr(r.offset, r.size);
    const std::string_view tail = bytes.substr(r.offset + r.size, r.end_size);
    Check(end == TRecordEnd::Nul ? tail == std::string_view("\0", r.end_size)
                                 : tail == "\n" || tail == "\r\n" || tail == "\r" || tail.empty());
    Check(body.find_first_of(end == TRecordEnd::Nul ? std::string_view("\0", 1) : "\r\n") ==
          std::string_view::npos);
    Check(r.counts == CountAlone(*encoding, body, r.offset));
    sum += r.counts;
    // An end alone: a line break counts as CR LF (as it stands as-is), a
    // NUL as the control character it is.
    ruseng::TCounts end_counts;
    end_counts.probel = r.end_size == 0                                ? 0
                        : end == TRecordEnd::Nul                       ? 1
                        : encoding->kind == ruseng::TEncodingKind::AsIs ? r.end_size
                                                                        : 2;
    ends += end_counts;
  }
  Check(next == bytes.size());
  sum += ends;
  Check(sum == whole);
  return 0;
}
