// Where everything ruseng-cli finds goes: the sink of the road. The road
// hands on what it learnt of each input (a finding, the records of its
// lines, its report, its error) and the total; the sink decides what of it
// is shown (by --total, --mixed=only, the record modes) and hands that to
// the printer of the chosen format (text, raw, JSON, tsv or csv), which
// writes it on standard output. Messages go to standard error, around the
// progress line.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "merge.h"
#include "options.h"
#include "road.h"
#include "ruseng/mixed_words.h"

namespace ruseng::cli {

class TProgress;

// Standard output, with the first write error kept. A closed pipe ends the
// program quietly; any other failure is reported once. It is flushed only
// between records, so a file that could not take them all (a full disk) is
// cut back to the end of the last record it took whole.
class TStdout {
 public:
  TStdout();

  void Write(std::string_view bytes);
  // Flushes; false (after reporting it, once) when the output could not be
  // written. On the terminal of the progress line, the line is erased
  // first, so that no record is written after it.
  bool Flush();
  // Flushes between records once half of stdio's buffer is held, so that
  // it seldom writes through in the middle of a record however long the
  // run of records without a pause.
  bool FlushWhenHalfFull();
  // Flushes and closes, as a program must before it exits.
  bool Close();

 private:
  void Fail(int error);
  bool failed_ = false;
  std::size_t held_ = 0;  // written since the last flush
  off_t whole_;  // where the last whole record ends in a file; -1 on a pipe
  bool terminal_;
};

// "ruseng-cli: NAME: MESSAGE" on standard error (without "NAME: " when the
// name is empty), the name quoted as QuotedName does; drawn around the
// progress line while one is shown.
void Warn(std::string_view name, std::string_view message);
// A wrong command line: the message and where help is; returns 2.
int UsageError(std::string_view message);
// The progress line that messages and output must not tear, or nothing.
void ShowProgress(TProgress* progress);

// The notes of an input counted: its first ill-formed sequences, and a guess
// of its encoding that is weak or that the input belies further on.
void ReportIllFormed(std::string_view name, std::string_view encoding, const TIllFormedLog& log);
void ReportGuess(std::string_view name, const TInputDecision& decision);

// One format of the output: how a finding, the report of an input or of the
// total, an error and a merged record are written. The sink calls it only
// for what is to be shown.
class TPrinter {
 public:
  virtual ~TPrinter() = default;
  virtual void Finding(std::string_view name, const TMixedWord& word) = 0;
  virtual void Report(std::string_view name, const TInputReport& report,
                      const TInputDecision& decision) = 0;
  // The total of `files` inputs; `mixed_words`: whether it gives the words
  // found (with --mixed, or merged from records that did).
  virtual void Total(const TInputReport& total, std::uint64_t files, bool mixed_words) = 0;
  // An input that could not be counted (told on standard error already).
  virtual void Error(std::string_view name, std::string_view message) = 0;
  // Ends the block of an input that failed after some of it was printed.
  virtual void Abandon() {}
  // A file record of an earlier run: its report, or the record as it was.
  virtual void Merged(const TMergedRecord& record);
  // An error record of an earlier run.
  virtual void MergedError(const TMergedRecord&) {}
  // The header of a table, before its first row; once.
  virtual void Header() {}
};

// What is shown: the findings, the report of each input, the total.
struct TShown {
  bool findings = true;
  bool inputs = true;
  bool total = false;
  bool headings = false;      // a heading over each report block
  bool named_counts = false;  // --count names the input of each count
};
TShown ShownOf(const TOptions& options, bool several);

// The printer of `options.format`.
std::unique_ptr<TPrinter> MakePrinter(const TOptions& options, const TShown& shown,
                                      TStdout& out);

class TSink {
 public:
  // `several`: whether the inputs may be more than one.
  TSink(const TOptions& options, TStdout& out, bool several);

  void MixedWord(std::string_view name, const TMixedWord& word);
  // Bytes of records (lines, their records or rows, documents) as the
  // record road formats them, in order; false once the output failed. The
  // lines of an input whose last line had no end are parted from the next
  // input's by one.
  bool Records(std::string_view bytes);
  void RecordsEnded(bool open_end) { open_end_ = open_end; }
  // The header of a table, before records are written into it.
  void Header() { printer_->Header(); }

  // An input counted: its report, added to the total, and how it was read.
  void Report(std::string_view name, const TInputReport& report, const TInputDecision& decision);
  // An input that could not be counted: its record in JSON whatever
  // --total says, so that the records tell of every failure.
  void Error(std::string_view name, std::string_view message);
  void Abandon() { printer_->Abandon(); }
  // The total of the inputs reported.
  void Total() { Total(sum_, files_, options_.mixed); }
  const TInputReport& Sum() const { return sum_; }

  // A record of an earlier run, merged, and the total of all of them.
  void Merged(const TMergedRecord& record);
  void Total(const TInputReport& total, std::uint64_t files, bool mixed_words);

 private:
  const TOptions& options_;
  TStdout& out_;
  TShown shown_;
  std::unique_ptr<TPrinter> printer_;
  TInputReport sum_;
  std::uint64_t files_ = 0;
  bool open_end_ = false;
  char record_end_;
};

}  // namespace ruseng::cli
