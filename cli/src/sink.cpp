/*
 * Carries results to standard output and messages to standard error. TSink takes what was learnt
 * of each input, filters it by the TShown worked out once from the options, and passes it to the
 * printer of the format; records already formatted and bare --count numbers go straight to
 * TStdout. TStdout remembers that a write failed and where the last good flush ended, so flushes
 * belong between records: a failure cuts a file back to that point. Warn and Flush share the
 * progress pointer, which keeps messages and terminal output off the progress line.
 */
#include "sink.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output.h"
#include "progress.h"

namespace ruseng::cli {
namespace {

constexpr std::string_view kProgram = "ruseng-cli";

// The progress line while it is shown, which other messages must not tear.
std::atomic<TProgress*> g_progress{nullptr};

}  // namespace

// Only the pointer is kept, so the caller must pass null before the progress object goes away.
void ShowProgress(TProgress* progress) { g_progress = progress; }

void Warn(std::string_view name, std::string_view message) {
  // The line is built whole and written in one call, so that messages from several threads do not
  // mix within a line.
  std::string line(kProgram);
  line += ": ";
  if (!name.empty()) {
    line += QuotedName(name);
    line += ": ";
  }
  line += message;
  line += '\n';
  if (TProgress* progress = g_progress.load()) {
    progress->Print(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int UsageError(std::string_view message) {
  Warn({}, message);
  std::fputs("Try 'ruseng-cli --help' for more information.\n", stderr);
  return 2;
}

void ReportIllFormed(std::string_view name, std::string_view encoding, const TIllFormedLog& log) {
  for (const std::uint64_t offset : log.FirstOffsets()) {
    Warn(name, "ill-formed " + std::string(encoding) + " at byte " + std::to_string(offset));
  }
  // The log may count more sequences than it keeps offsets for: with 5 offsets kept and a count of
  // 12, five messages are followed by "12 ill-formed sequences in all". When each one was listed,
  // the sum is left out.
  if (log.Count() > log.FirstOffsets().size()) {
    Warn(name, std::to_string(log.Count()) + " ill-formed sequences in all");
  }
}

void ReportGuess(std::string_view name, const TInputDecision& decision) {
  if (decision.regions.size() > 1) {
    std::string line = "counted by regions:";
    for (const auto& region : decision.regions) {
      // The line still ends in the colon only before the first region, which picks the separator:
      // "counted by regions: A from byte 0, B from byte 512".
      line += (line.back() == ':' ? " " : ", ") + region.encoding + " from byte " +
              std::to_string(region.at);
    }
    Warn(name, line);
  }
  if (!decision.weak && decision.later.empty()) return;
  char confidence[16];
  std::snprintf(confidence, sizeof confidence, "%.2f", decision.confidence);
  std::string line = "read as " + decision.encoding;
  if (decision.weak) {
    line += ", a weak guess (confidence " + std::string(confidence) + ")";
    if (!decision.runner_up.empty()) line += "; the runner-up is " + decision.runner_up;
  }
  if (!decision.later.empty()) {
    line += "; mixed encodings: from byte " + std::to_string(decision.later_at) + " it reads as " +
            decision.later + ", but the whole input is counted as " + decision.encoding;
  }
  Warn(name, line);
}

// On a pipe lseek gives -1, which turns off both the position update in Flush and the cut in Fail.
TStdout::TStdout()
    : whole_(lseek(STDOUT_FILENO, 0, SEEK_CUR)), terminal_(isatty(STDOUT_FILENO) == 1) {}

void TStdout::Write(std::string_view bytes) {
  // The result is not checked here: stdio keeps the error flag of the stream, which Flush and
  // TSink::Records look at.
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  held_ += bytes.size();
}

bool TStdout::FlushWhenHalfFull() {
  const std::size_t buffer = __fbufsize(stdout);
  // The size is 0 while stdio has no buffer yet, and then there is nothing to measure against.
  // With a buffer of 4096 bytes, 2047 held bytes are left alone and 2048 are flushed.
  return buffer == 0 || held_ < buffer / 2 || Flush();
}

bool TStdout::Flush() {
  // After a failure nothing more is tried, which keeps the error from being reported twice and the
  // file from being cut again.
  if (failed_) return false;
  int flushed = 0;
  TProgress* progress = terminal_ ? g_progress.load() : nullptr;
  if (progress != nullptr) {
    progress->Erased([&] { flushed = std::fflush(stdout); });
  } else {
    flushed = std::fflush(stdout);
  }
  held_ = 0;
  // ferror also catches a write that failed earlier, when a full buffer was written through, even
  // if this fflush succeeds.
  if (flushed == 0 && !std::ferror(stdout)) {
    if (whole_ >= 0) whole_ = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    return true;
  }
  Fail(errno);
  return false;
}

bool TStdout::Close() {
  const bool flushed = Flush();
  const int close_result = std::fclose(stdout);
  if (flushed && close_result == 0) return true;
  if (!failed_) Fail(errno);
  return false;
}

void TStdout::Fail(int error) {
  failed_ = true;
  struct stat info {};
  // Only a regular file that grew past the last good flush is cut: with whole_ at 1000 and a size
  // of 1500, the 500 bytes of the unfinished flush go.
  if (whole_ >= 0 && fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size > whole_) {
    // Nothing more can be done when even this fails.
    (void)!ftruncate(STDOUT_FILENO, whole_);
  }
  if (error != EPIPE) Warn({}, std::string("write error: ") + std::strerror(error));
}

void TPrinter::Merged(const TMergedRecord& record) {
  // The fallback for a printer that does not override this: only the counts and the replaced
  // number are carried over, the rest of the report and the decision keep their defaults.
  TInputReport report;
  report.counts = record.counts;
  report.replaced = record.replaced;
  Report(record.file, report, {});
}

namespace {

bool IsTable(const TOptions& options) {
  return options.format == TOutputFormat::Tsv || options.format == TOutputFormat::Csv;
}

// True when the lines that pass a share bound, or their records, or the
// attribute records of documents, are all that is printed.
bool LinesAlone(const TOptions& options) {
  // --count in JSON is the exception, because its number is given within the ordinary report,
  // which must then stay shown.
  return ((options.min_share || options.max_share) &&
          !(options.count && options.format == TOutputFormat::Json)) ||
         options.attributes.has_value();
}

// True when only records are printed: --mixed=only, or the records of lines
// or findings with --total=never, or the rows of a table of lines.
bool RecordsAlone(const TOptions& options) {
  const bool by_record = options.per_line || options.null_data || options.min_share ||
                         options.max_share;
  return options.mixed_only ||
         (options.total == TTotalMode::Never && (by_record || options.mixed)) ||
         (by_record && IsTable(options));
}

}  // namespace

TShown ShownOf(const TOptions& options, bool several) {
  TShown shown;
  if (IsTable(options) && options.jsonl && !options.attributes) {
    // A row for each document, and their total unless a share bound leaves
    // some out.
    shown.findings = shown.inputs = false;
    shown.total = !options.min_share && !options.max_share && options.total != TTotalMode::Never;
    shown.named_counts = several;
    return shown;
  }
  // With plain options and --total=auto, two inputs give reports, headings and a total, while one
  // input gives its report alone, without a heading. --total=only turns off findings and reports,
  // and with them the headings.
  shown.findings = options.total != TTotalMode::Only;
  const bool reports = !LinesAlone(options) && !RecordsAlone(options);
  shown.inputs = shown.findings && reports;
  shown.total = reports && (options.total == TTotalMode::Always ||
                            options.total == TTotalMode::Only ||
                            (options.total == TTotalMode::Auto && several));
  shown.headings = shown.inputs && (several || shown.total);
  shown.named_counts = several;
  return shown;
}

// shown_ is declared before printer_ and so is ready when MakePrinter takes it. The options and
// the output are held by reference and must outlive the sink.
TSink::TSink(const TOptions& options, TStdout& out, bool several)
    : options_(options),
      out_(out),
      shown_(ShownOf(options, several)),
      printer_(MakePrinter(options, shown_, out)),
      record_end_(options.null_data ? '\0' : '\n') {}

void TSink::MixedWord(std::string_view name, const TMixedWord& word) {
  if (shown_.findings) printer_->Finding(name, word);
}

bool TSink::Records(std::string_view bytes) {
  // The missing end is written only once more bytes come: "abc" left open and then "def" give
  // "abc", the record end, "def". Empty bytes leave the flag set for a later input.
  if (open_end_ && !bytes.empty()) {
    out_.Write(std::string_view(&record_end_, 1));
    open_end_ = false;
  }
  out_.Write(bytes);
  return std::ferror(stdout) == 0;
}

void TSink::Report(std::string_view name, const TInputReport& report,
                   const TInputDecision& decision) {
  // The sums are taken before anything is filtered, so the total also covers inputs whose own
  // reports are not shown.
  ++files_;
  sum_.counts += report.counts;
  sum_.replaced += report.replaced;
  sum_.mixed_words += report.mixed_words;
  sum_.lines += report.lines;
  sum_.passed += report.passed;
  // This comes before the shown_.inputs test, since a share bound turns that off while the number
  // of passed lines is still wanted.
  if (options_.count && options_.format != TOutputFormat::Json) {
    // As many lines passed, after the input's name when there may be several.
    if (shown_.named_counts) {
      out_.Write(QuotedName(name));
      out_.Write(":");
    }
    out_.Write(std::to_string(report.passed) + "\n");
    return;
  }
  if (shown_.inputs) printer_->Report(name, report, decision);
}

void TSink::Error(std::string_view name, std::string_view message) {
  // Neither files_ nor sum_ changes, so a failed input does not enter the total.
  printer_->Error(name, message);
}

// Merged records are not added to sum_; the caller hands their total to the Total that takes
// arguments.
void TSink::Merged(const TMergedRecord& record) {
  if (record.kind == TMergedRecord::TKind::Error) {
    printer_->MergedError(record);
    return;
  }
  if (shown_.inputs) printer_->Merged(record);
}

void TSink::Total(const TInputReport& total, std::uint64_t files, bool mixed_words) {
  if (shown_.total) printer_->Total(total, files, mixed_words);
}

}  // namespace ruseng::cli
