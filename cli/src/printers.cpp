// The printers of the sink, one per format.
#include <cmath>

#include "output.h"
#include "ruseng/utf8.h"
#include "sink.h"

namespace ruseng::cli {
namespace {

// The report blocks in UTF-8 or, raw, in Windows-1251 as the window shows
// them; the findings as lines.
class TTextPrinter : public TPrinter {
 public:
  TTextPrinter(const TOptions& options, const TShown& shown, TStdout& out)
      : out_(out),
        raw_(options.format == TOutputFormat::Raw),
        byte_column_(options.column == TColumn::Bytes),
        headings_(shown.headings),
        blocks_shown_(shown.inputs) {}

  void Finding(std::string_view name, const TMixedWord& word) override {
    // Alone, the findings need no blocks: each line names its input.
    if (blocks_shown_) BeginBlock(name);
    out_.Write(MixedWordLine(name, word, raw_, byte_column_));
  }
  void Report(std::string_view name, const TInputReport& report, const TInputDecision&) override {
    Block(name, report.counts);
  }
  void Total(const TInputReport& total, std::uint64_t, bool) override {
    Block("total", total.counts);
  }
  void Error(std::string_view, std::string_view) override {}
  void Abandon() override { in_block_ = false; }

 private:
  void Block(std::string_view name, const TCounts& counts) {
    BeginBlock(name);
    const TText text = ReportOf(counts);
    out_.Write(raw_ ? text : Utf8FromText(text) + "\n");
    in_block_ = false;
  }

  // Text: a blank line between blocks and a "==> NAME <==" heading when there
  // are several inputs. Raw: blocks parted by an empty line (CR LF CR LF),
  // without headings, so each report stays as the window shows it.
  void BeginBlock(std::string_view name) {
    if (in_block_) return;
    in_block_ = true;
    if (raw_) {
      if (blocks_++ > 0) out_.Write("\r\n\r\n");
      return;
    }
    if (blocks_++ > 0) out_.Write("\n");
    if (headings_) {
      out_.Write("==> ");
      out_.Write(QuotedName(name));
      out_.Write(" <==\n");
    }
  }

  TStdout& out_;
  bool raw_;
  bool byte_column_;
  bool headings_;
  bool blocks_shown_;  // the findings of an input in its block, before its report
  bool in_block_ = false;
  int blocks_ = 0;
};

// A JSON record a line.
class TJsonPrinter : public TPrinter {
 public:
  TJsonPrinter(const TOptions& options, TStdout& out)
      : out_(out), mixed_(options.mixed), count_(options.count) {}

  void Finding(std::string_view name, const TMixedWord& word) override {
    out_.Write(MixedWordJsonLine(name, word));
  }
  void Report(std::string_view name, const TInputReport& report,
              const TInputDecision& decision) override {
    TJsonRecord record;
    record.file = std::string(name);
    record.encoding = decision.encoding;
    // Four decimals are as sure as the guess can be.
    record.confidence = std::round(decision.confidence * 1e4) / 1e4;
    if (!decision.later.empty()) record.later = {{decision.later, decision.later_at}};
    if (!decision.regions.empty()) {
      record.regions.emplace();
      for (const auto& region : decision.regions) {
        record.regions->emplace_back(region.at, region.encoding);
      }
    }
    if (!decision.compression.empty()) record.compression = decision.compression;
    record.binary = decision.binary;
    Write(record, report, mixed_);
  }
  void Total(const TInputReport& total, std::uint64_t files, bool mixed_words) override {
    TJsonRecord record;
    record.files = files;
    Write(record, total, mixed_words);
  }
  void Error(std::string_view name, std::string_view message) override {
    out_.Write(JsonErrorLine(name, message));
  }
  void Merged(const TMergedRecord& record) override { out_.Write(record.line + "\n"); }
  void MergedError(const TMergedRecord& record) override { out_.Write(record.line + "\n"); }

 private:
  void Write(TJsonRecord& record, const TInputReport& report, bool mixed_words) {
    record.counts = report.counts;
    record.replaced = report.replaced;
    if (mixed_words) record.mixed_words = report.mixed_words;
    if (count_) {
      record.lines = report.lines;
      record.passed = report.passed;
    }
    out_.Write(JsonLine(record));
  }

  TStdout& out_;
  bool mixed_;
  bool count_;
};

// A table parted by tabs or commas: a header line, then a row per input
// and the total; or a row per line; or a row per document and their total.
class TTablePrinter : public TPrinter {
 public:
  enum class TRows { Inputs, Lines, Documents };
  TTablePrinter(char separator, TRows rows, TStdout& out)
      : out_(out), separator_(separator), rows_(rows) {}

  // --mixed cannot be put in a table; the command line refuses it.
  void Finding(std::string_view name, const TMixedWord& word) override {
    out_.Write(MixedWordLine(name, word, false));
  }
  void Report(std::string_view name, const TInputReport& report,
              const TInputDecision& decision) override {
    Header();
    out_.Write(TableRow(separator_, name, decision.encoding, report.counts, report.replaced));
  }
  void Total(const TInputReport& total, std::uint64_t, bool) override {
    Header();
    out_.Write(rows_ == TRows::Documents
                   ? DocumentTableTotal(separator_, total.counts, total.replaced)
                   : TableRow(separator_, std::nullopt, {}, total.counts, total.replaced));
  }
  void Error(std::string_view, std::string_view) override {}
  void Header() override {
    if (header_written_) return;
    header_written_ = true;
    out_.Write(rows_ == TRows::Documents ? DocumentTableHeader(separator_)
               : rows_ == TRows::Lines   ? LineTableHeader(separator_)
                                         : TableHeader(separator_));
  }

 private:
  TStdout& out_;
  char separator_;
  TRows rows_;
  bool header_written_ = false;
};

}  // namespace

std::unique_ptr<TPrinter> MakePrinter(const TOptions& options, const TShown& shown,
                                      TStdout& out) {
  switch (options.format) {
    case TOutputFormat::Json:
      return std::make_unique<TJsonPrinter>(options, out);
    case TOutputFormat::Tsv:
    case TOutputFormat::Csv: {
      using TRows = TTablePrinter::TRows;
      const TRows rows = options.jsonl && !options.attributes ? TRows::Documents
                         : options.per_line || options.null_data || options.min_share ||
                                 options.max_share
                             ? TRows::Lines
                             : TRows::Inputs;
      return std::make_unique<TTablePrinter>(options.format == TOutputFormat::Tsv ? '\t' : ',',
                                             rows, out);
    }
    case TOutputFormat::Text:
    case TOutputFormat::Raw:
      break;
  }
  return std::make_unique<TTextPrinter>(options, shown, out);
}

}  // namespace ruseng::cli
