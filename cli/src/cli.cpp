#include "cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive_source.h"
#include "decompress.h"
#include "inputs.h"
#include "records.h"
#include "merge.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "road.h"
#include "sink.h"
#include "ruseng/json_lines.h"
#include "ruseng/mixed_words.h"
#include "ruseng/utf8.h"
#include "small_file.h"
#include "work_pool.h"

namespace ruseng::cli {
namespace {

// Inputs taken and not yet printed, per worker and in all, at most. Only
// names and results wait (a worker has one file open at a time, and the
// slot of each is about 500 bytes); fewer leave the workers idle sooner
// behind one slow input (a thread the system does not run for a while
// holds back every result after its own).
constexpr std::size_t kInputsPerWorker = 256;
constexpr std::size_t kMostInputs = 4096;

// The separator of the table format asked for, or 0.
char TableSeparator(const TOptions& options) {
  return options.format == TOutputFormat::Tsv   ? '\t'
         : options.format == TOutputFormat::Csv ? ','
                                                : 0;
}

// A word list's whole text; nothing, with the reason, when it cannot be read.
std::optional<std::string> ReadWordList(const std::string& name, std::string& error) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return text;
}

using TWordHandler = std::function<void(const TMixedWord&)>;

// Opens an input, hands it to `count` and closes it: every input goes
// through here. An input that cannot be opened, or an entry that is only
// reported, fails here.
TInputResult CountOne(const TInput& input, bool stdin_closed,
                      const std::function<TInputResult(int fd)>& count) {
  TInputResult failed;
  if (!input.error.empty() || !input.note.empty()) {
    failed.error = input.error;
    return failed;
  }
  if (input.name == "-") {
    if (stdin_closed) {
      failed.error = std::strerror(EBADF);
      return failed;
    }
    return count(STDIN_FILENO);
  }
  const int fd = open(input.name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failed.error = std::strerror(errno);
    return failed;
  }
  TInputResult result = count(fd);
  close(fd);
  return result;
}

// The archive (or lz4 stream) on `fd`, a regular file from its offset;
// nothing for anything else, which is then read as it was.
std::unique_ptr<TArchiveSource> OpenArchive(int fd) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return nullptr;
  char head[512];
  ssize_t n;
  do {
    n = pread(fd, head, sizeof head, start);
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || !MayBeArchive({head, static_cast<std::size_t>(n)})) return nullptr;
  return TArchiveSource::Open(fd);
}

// Whether `name` is an archive, whose members are several inputs.
bool IsArchive(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto archive = OpenArchive(fd);
  close(fd);
  return archive && !archive->Stream();
}

// Counts each member of an archive as an input of its own, named
// ARCHIVE{MEMBER}, in order; a member that cannot be read whole is the
// archive's error, and the members before it keep their results. Members
// are counted as the bytes they hold: an archive inside is not opened. An
// lz4 stream is counted as the input itself.
TInputResult CountArchive(TArchiveSource& archive, const std::string& name,
                          const TCountSettings& settings,
                          const std::function<TWordHandler(const std::string&)>& words_of) {
  TInputResult result;
  if (archive.Stream()) {
    if (!archive.Next()) {
      result.error = archive.Error();
      return result;
    }
    result = CountSource(archive.Data(), settings, words_of(name));
    result.decision.compression = archive.Compression();
    return result;
  }
  result.archive = true;
  while (const auto member = archive.Next()) {
    if (member->directory) continue;
    std::string member_name = name + "{" + member->name + "}";
    if (!member->regular) {
      result.members.push_back({std::move(member_name), "not a regular file; skipped", {}});
      continue;
    }
    TInputResult counted = CountSource(archive.Data(), settings, words_of(member_name));
    if (!counted.error.empty()) {
      result.error = std::move(counted.error);
      return result;
    }
    if (!archive.Compression().empty()) counted.decision.compression = archive.Compression();
    result.members.push_back({std::move(member_name), {}, std::move(counted)});
  }
  result.error = archive.Error();
  return result;
}

// What --from=auto:LIST may choose, or why LIST is wrong.
std::variant<TAutoCandidates, std::string> AutoCandidates(std::string_view list) {
  TAutoCandidates candidates{.utf8 = false, .utf16le = false, .utf16be = false, .cyrillic = {}};
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const auto encoding = EncodingNamed(name);
    if (const auto cyrillic = CyrillicEncodingNamed(name)) {
      candidates.cyrillic.Add(*cyrillic);
    } else if (encoding && encoding->name == "utf-8") {
      candidates.utf8 = true;
    } else if (encoding && encoding->name == "utf-16le") {
      candidates.utf16le = true;
    } else if (encoding && encoding->name == "utf-16be") {
      candidates.utf16be = true;
    } else {
      return "auto cannot choose " + QuotedArgument(name) +
             "; it chooses among utf-8, utf-16le, utf-16be, windows-1251, koi8-r, cp866, "
             "iso-8859-5 and mac-cyrillic";
    }
  }
  if (!candidates.utf8 && !candidates.utf16le && !candidates.utf16be &&
      candidates.cyrillic.Empty()) {
    return "auto: needs at least one encoding to choose";
  }
  return candidates;
}

// Why the encoding of an input is in doubt, for --strict-encoding; empty
// when it is not.
std::string DoubtfulEncoding(const TInputDecision& decision) {
  if (!decision.later.empty()) {
    return "mixed encodings: from byte " + std::to_string(decision.later_at) + " it reads as " +
           decision.later + ", before it as " + decision.encoding + " (--from sets one)";
  }
  if (decision.weak) {
    char confidence[16];
    std::snprintf(confidence, sizeof confidence, "%.2f", decision.confidence);
    return "the encoding is a weak guess: " + decision.encoding + " (confidence " + confidence +
           (decision.runner_up.empty() ? "" : "; the runner-up is " + decision.runner_up) +
           "; --from sets one)";
  }
  return {};
}

// The notes on an input counted (a binary file, ill-formed bytes, a
// guess), and its error made whole: a doubtful encoding under
// --strict-encoding, the hint of -r for a directory.
void NoteResult(const std::string& name, const TOptions& options, TInputResult& result) {
  // A binary file met in a walk is skipped unless told otherwise; one named
  // is counted, with a note, unless told either way.
  if (result.error.empty() && result.decision.binary && options.binary == TBinaryMode::Auto) {
    Warn(name, "binary file counted as text");
  }
  ReportIllFormed(name, result.decision.encoding, result.ill_formed);
  if (result.error.empty() && options.strict_encoding) {
    result.error = DoubtfulEncoding(result.decision);
  }
  if (result.error.empty()) ReportGuess(name, result.decision);
  // Without -r a directory named is read as a file, which fails.
  if (result.error == std::strerror(EISDIR)) result.error += " (use -r to count what it holds)";
  if (result.error.empty() && result.decision.json_lines && !options.jsonl) {
    Warn(name, "looks like JSON Lines; --jsonl=FIELD counts a field of each record");
  }
}

// The settings of the count that the options make, or the exit status of
// a word list that cannot be read or an encoding that is not known.
std::variant<TCountSettings, int> CountSettingsOf(const TOptions& options) {
  TCountSettings settings;
  settings.mixed = options.mixed;
  if (options.mixed) {
    std::vector<std::string> lists[2];
    const std::string* files[2] = {&options.protect_file, &options.allow_file};
    for (int k = 0; k < 2; ++k) {
      if (files[k]->empty()) continue;
      std::string error;
      const std::optional<std::string> text = ReadWordList(*files[k], error);
      if (!text) {
        Warn(*files[k], error);
        return 2;
      }
      lists[k] = WordsOfList(*text);
    }
    settings.mixed_rules = TMixedWordRules::Make(lists[0], lists[1]);
  }
  settings.read_size = options.read_size;
  settings.jobs = options.jobs;
  settings.piece_size = options.piece_size;
  if (options.read_from > 0) settings.read_from = options.read_from;
  settings.decompress = options.decompress;
  settings.skip_binary = options.binary == TBinaryMode::Skip;
  if (options.jsonl) {
    settings.encoding = Utf8Encoding();  // JSON is UTF-8
  } else if (options.as_is) {
    settings.encoding = AsIsEncoding();
  } else if (options.from.starts_with("auto:") || options.from.starts_with("auto-regions:")) {
    const std::size_t colon = options.from.find(':');
    auto candidates = AutoCandidates(std::string_view(options.from).substr(colon + 1));
    if (const auto* error = std::get_if<std::string>(&candidates)) return UsageError(*error);
    settings.candidates = std::get<TAutoCandidates>(candidates);
    settings.regions = options.from.starts_with("auto-regions");
  } else if (options.from == "auto-regions") {
    settings.regions = true;
  } else if (options.from != "auto") {
    settings.encoding = EncodingNamed(options.from);
    if (!settings.encoding) return UsageError("unknown encoding " + QuotedArgument(options.from));
  }
  return settings;
}

// How the records of each input are taken and written, when it is taken
// record by record.
TLineSettings LineSettingsOf(const TOptions& options) {
  const bool filtered = options.min_share || options.max_share;
  TLineSettings line_settings;
  line_settings.end = options.null_data ? TRecordEnd::Nul : TRecordEnd::Line;
  line_settings.json = options.format == TOutputFormat::Json;
  line_settings.table = TableSeparator(options);
  if (filtered) {
    line_settings.filter = TShareFilter{options.min_share, options.max_share, options.invert};
  }
  line_settings.output = options.count ? TRecordOutput::Count
                         : filtered && !options.per_line && !line_settings.json &&
                                   !line_settings.table
                             ? TRecordOutput::Lines
                             : TRecordOutput::Records;
  if (options.jsonl) {
    // Documents: a record each with --json or --per-line, else only the
    // report of each input (the sum of its texts).
    line_settings.end = TRecordEnd::Lf;
    line_settings.documents = TDocumentSettings{.text = *TJsonPath::Parse(*options.jsonl),
                                                .id = *TJsonPath::Parse(options.id_field),
                                                .max_line = options.jsonl_max_record,
                                                .attributes = options.attributes.value_or(""),
                                                .strict = options.jsonl_strict};
    if (options.attributes) {
      line_settings.output = TRecordOutput::Attributes;
    } else if (line_settings.table && !filtered) {
      // A row for each document, unless the total alone is asked for.
      line_settings.output =
          options.total == TTotalMode::Only ? TRecordOutput::Count : TRecordOutput::Records;
    } else if (!filtered && !options.per_line && !line_settings.json) {
      line_settings.output = TRecordOutput::Count;
    }
  }
  return line_settings;
}

// One count of the inputs the options name: the inputs are counted on a
// pool of workers, each counting one input at a time, with the records
// printed in the order of the inputs. An output made while an input is read
// (the mixed words, the records) needs the inputs one after another, in
// order, on this thread; their pieces still go to threads.
class TCountRun {
 public:
  // `options` name at least one input.
  TCountRun(const TOptions& options, const TCountSettings& settings, TStdout& out,
            bool stdin_closed)
      : options_(options),
        out_(out),
        stdin_closed_(stdin_closed),
        filtered_(options.min_share || options.max_share),
        by_record_(ByRecord(options)),
        in_order_(options.mixed || by_record_),
        workers_(in_order_ || OneInput(options) ? 1 : options.jobs),
        line_settings_(LineSettingsOf(options)),
        settings_(settings),
        walked_settings_(settings),
        source_({.names = options.files,
                 .list = options.files_from,
                 .list_separator = options.files_from_separator,
                 .recursive = options.recursive,
                 .follow_links = options.follow_links,
                 .ignore_files = options.ignore_files,
                 .hidden = options.hidden,
                 .globs = options.globs,
                 .max_depth = options.max_depth,
                 .threads = options.jobs}),
        // The members of one archive named are several inputs.
        sink_(options, out,
              source_.MaybeSeveral() ||
                  (options.decompress && !by_record_ && options.files.size() == 1 &&
                   options.files[0] != "-" && IsArchive(options.files[0]))),
        buffers_(workers_) {
    // A binary file met in a walk is skipped unless told otherwise.
    walked_settings_.skip_binary = options.binary != TBinaryMode::Count;
    settings_.alone = walked_settings_.alone = workers_ == 1;
  }

  // Taken line by line (records, documents), each input's records are
  // printed as it is read.
  static bool ByRecord(const TOptions& options) {
    return options.min_share || options.max_share || options.per_line || options.null_data ||
           options.jsonl;
  }

  // Counts and prints; returns the exit status.
  int Run() {
    if (by_record_ && line_settings_.table && line_settings_.output == TRecordOutput::Records) {
      sink_.Header();
    }
    StartProgress();
    struct TProgressEnd {
      std::optional<TProgress>& progress;
      ~TProgressEnd() {
        ShowProgress(nullptr);
        progress.reset();
      }
    } progress_end{progress_};

    TOrderedWork<TInput, TInputResult> work;
    work.next = [&] { return source_.Next(); };
    work.at_hand = [&] { return source_.AtHand(); };
    work.work = [&](const TInput& input, const TWorkPlace& place) -> TInputResult {
      // Standard input is read in its turn, after every input before it.
      if (input.name == "-" && !place.AwaitTurn()) return {};
      return by_record_ ? CountRecords(input) : CountWhole(input, place);
    };
    work.idle = [&] { return out_.Flush(); };
    work.done = [&](TInput& input, TInputResult& result) { return Done(input, result); };
    const std::size_t window = std::min(kInputsPerWorker * workers_, kMostInputs);
    if (!RunOrdered(work, workers_, window) || !out_.Flush()) return ExitStatus(1);
    ShowProgress(nullptr);
    progress_.reset();
    if (!source_.ListUnreadable()) sink_.Total();
    if (!out_.Close()) return ExitStatus(1);
    return ExitStatus(status_);
  }

 private:
  static bool OneInput(const TOptions& options) {
    return options.files.size() == 1 && !options.files_from && !options.recursive;
  }

  const TCountSettings& SettingsOf(const TInput& input) const {
    return input.walked ? walked_settings_ : settings_;
  }

  // A progress line on a terminal, unless told otherwise; it is erased
  // before the last output. Not while the user types the input: the line
  // would draw over it.
  void StartProgress() {
    const bool typed =
        isatty(STDIN_FILENO) == 1 &&
        std::find(options_.files.begin(), options_.files.end(), "-") != options_.files.end();
    if (!options_.progress.value_or(isatty(STDERR_FILENO) == 1 && !typed)) return;
    progress_.emplace();
    if (!options_.files_from && !options_.recursive) progress_->SetTotal(options_.files.size());
    settings_.bytes_read = &progress_->Bytes();
    walked_settings_.bytes_read = settings_.bytes_read;
    ShowProgress(&*progress_);
  }

  // One input taken record by record, its records written as they come.
  TInputResult CountRecords(const TInput& input) {
    return CountOne(input, stdin_closed_, [&](int fd) {
      line_settings_.name = input.name;
      line_settings_.on_bad_line = [&](std::uint64_t line, std::string_view message) {
        std::string text(message);
        if (message.find("over the limit") != std::string_view::npos) {
          text += " (--jsonl-max-record)";
        }
        Warn(input.name + ":" + std::to_string(line), text);
      };
      const TWriter write = [this](std::string_view bytes) { return sink_.Records(bytes); };
      TLinesResult lines = CountLines(fd, SettingsOf(input), line_settings_, write);
      if (lines.bad_lines > 0) bad_documents_ = true;
      halted_ = halted_ || lines.halted;
      if (lines.passed > 0 && line_settings_.output == TRecordOutput::Lines) {
        sink_.RecordsEnded(lines.open_end);
      }
      lines.input.report.lines = lines.records;
      lines.input.report.passed = lines.passed;
      return std::move(lines.input);
    });
  }

  // One input counted whole: a small file read at once, an archive member
  // by member, anything else down the road.
  TInputResult CountWhole(const TInput& input, const TWorkPlace& place) {
    const auto words_of = [this](const std::string& name) {
      if (!in_order_) return TWordHandler{};
      return TWordHandler([this, name](const TMixedWord& word) { sink_.MixedWord(name, word); });
    };
    return CountOne(input, stdin_closed_, [&](int fd) {
      if (input.name != "-") {
        if (auto small = CountSmallFile(fd, SettingsOf(input), words_of(input.name),
                                        buffers_[place.worker], options_.decompress)) {
          return std::move(*small);
        }
      }
      if (options_.decompress) {
        if (const auto archive = OpenArchive(fd)) {
          return CountArchive(*archive, input.name, SettingsOf(input), words_of);
        }
      }
      return CountInput(fd, SettingsOf(input), words_of(input.name), &buffers_[place.worker]);
    });
  }

  // The result of each input, in order; false stops the run.
  bool Done(TInput& input, TInputResult& result) {
    const std::string& name = input.name;
    if (progress_) progress_->FileDone();
    if (halted_) return false;  // nothing after the line that stopped it
    if (!input.note.empty()) {
      Warn(name, input.note);
      return true;
    }
    if (result.archive) {
      for (TMemberResult& member : result.members) {
        if (member.note.empty()) {
          Report(member.name, member.result);
        } else {
          Warn(member.name, member.note);
        }
      }
      // A damaged archive: its error after the members read before it.
      if (!result.error.empty()) {
        Warn(name, result.error);
        sink_.Error(name, result.error);
        status_ = 1;
      }
    } else {
      Report(name, result);
    }
    // Each record goes out as soon as it is known, unless more are ready.
    return workers_ > 1 ? out_.FlushWhenHalfFull() : out_.Flush();
  }

  // The notes, messages and record of one input (or member) counted.
  void Report(const std::string& name, TInputResult& result) {
    if (result.skipped) {
      Warn(name, "binary file skipped");
      return;
    }
    NoteResult(name, options_, result);
    if (!result.error.empty()) {
      sink_.Abandon();
      Warn(name, result.error);
      sink_.Error(name, result.error);
      status_ = 1;
    } else {
      sink_.Report(name, result.report, result.decision);
    }
  }

  // With --mixed or a share bound the status tells, as grep's does,
  // whether anything was found: 0 when a word was or a record passed, 1
  // when none did, 2 on an error. Lines that are no document make it 1
  // unless there was an error.
  int ExitStatus(int failed) const {
    if (failed != 0) return options_.mixed || filtered_ ? 2 : failed;
    if (bad_documents_) return 1;
    if (!options_.mixed && !filtered_) return 0;
    const bool found =
        options_.mixed ? sink_.Sum().mixed_words.Total() > 0 : sink_.Sum().passed > 0;
    return found ? 0 : 1;
  }

  const TOptions& options_;
  TStdout& out_;
  const bool stdin_closed_;
  const bool filtered_;
  const bool by_record_;
  const bool in_order_;
  const unsigned workers_;
  TLineSettings line_settings_;
  TCountSettings settings_;
  TCountSettings walked_settings_;  // of the inputs met in a walk
  TInputSource source_;
  TSink sink_;
  std::vector<TReadBuffer> buffers_;  // one per worker
  std::optional<TProgress> progress_;
  int status_ = 0;
  bool halted_ = false;         // --jsonl-strict met a line that is no document
  bool bad_documents_ = false;  // lines that are no document were met
};

// Counts the inputs the options name and prints what they ask for;
// returns the exit status.
int RunCount(TOptions options, TStdout& out) {
  auto counted = CountSettingsOf(options);
  if (const int* failed = std::get_if<int>(&counted)) return *failed;
  const TCountSettings& settings = std::get<TCountSettings>(counted);

  // A closed standard input is an unreadable input. /dev/null takes its
  // place so that no file opened later becomes descriptor 0.
  const bool stdin_closed = fcntl(STDIN_FILENO, F_GETFD) < 0;
  if (stdin_closed) open("/dev/null", O_RDONLY | O_CLOEXEC);

  if (TCountRun::ByRecord(options) && settings.encoding && !CanPartRecords(*settings.encoding)) {
    return UsageError("cannot take " + settings.encoding->name +
                      " line by line; convert it to UTF-8 first");
  }
  if (options.files.empty() && !options.files_from) options.files.emplace_back("-");
  TCountRun run(options, settings, out, stdin_closed);
  return run.Run();
}

}  // namespace

int RunCli(int argc, const char* const* argv) {
  const auto parsed = ParseArguments(argc, argv);
  if (const auto* error = std::get_if<TUsageError>(&parsed)) return UsageError(error->message);
  TOptions options = std::get<TOptions>(parsed);
  TStdout out;
  if (options.help || options.version) {
    out.Write(options.help ? HelpText() : VersionText());
    return out.Close() ? 0 : 1;
  }

  if (options.from == "help") {
    out.Write(EncodingListText());
    return out.Close() ? 0 : 1;
  }
  if (options.merge) return RunMerge(options, out);

  return RunCount(std::move(options), out);
}

}  // namespace ruseng::cli
