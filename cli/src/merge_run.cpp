// The --merge run: the records of earlier runs read back and printed again
// with their exact total.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "decompress.h"
#include "merge.h"
#include "sink.h"

namespace ruseng::cli {

int RunMerge(const TOptions& options, TStdout& out) {
  std::vector<std::string> files = options.files;
  if (files.empty()) files.emplace_back("-");
  TSink sink(options, out, true);
  TRecordMerger merger;
  int status = 0;
  // The names of the file records merged, to say when one comes twice.
  std::unordered_map<std::string, bool> merged_files;  // name -> warned
  for (const std::string& name : files) {
    const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Warn(name, std::strerror(errno));
      return out.Close() ? 2 : 1;
    }
    TDescriptorSource source(fd);
    std::string pending;
    std::size_t number = 0;
    char piece[65536];
    bool ended = false;
    while (!ended) {
      const std::size_t n = source.Fill(piece, sizeof piece);
      // An empty read means the end or an error; source.Error() tells which, after the lines left
      // over are handled.
      ended = n == 0;
      pending.append(piece, n);
      std::size_t at = 0;
      for (;;) {
        std::size_t end = pending.find('\n', at);
        if (end == std::string::npos) {
          // The rest waits in `pending` for the next piece: from "a\nb", "a" is taken now and "b"
          // once its line end or the end of input comes.
          if (!ended || at == pending.size()) break;
          end = pending.size();  // the last line, without its line end
        }
        const std::string_view line = std::string_view(pending).substr(at, end - at);
        // For a last line without a line end, end + 1 lies past the text; capped, `at` equals
        // pending.size() and the test above ends the loop.
        at = std::min(end + 1, pending.size());
        ++number;
        const auto added = merger.Add(line);
        if (const auto* refused = std::get_if<TRefused>(&added)) {
          Warn(name + ":" + std::to_string(number), refused->reason);
          if (fd != STDIN_FILENO) close(fd);
          return out.Close() ? 2 : 1;
        }
        const auto& record = std::get<std::optional<TMergedRecord>>(added);
        if (!record) continue;
        if (record->kind == TMergedRecord::TKind::Error) {
          Warn(record->file, record->message);
          status = 1;
        } else if (const auto [seen, first] = merged_files.try_emplace(record->file, false);
                   !first && !seen->second) {
          // The flag set here keeps a third copy of the same name silent.
          Warn(record->file, "merged twice; the total counts it twice");
          seen->second = true;
        }
        sink.Merged(*record);
      }
      // Erased only after the loop, because `line` is a view into `pending`.
      pending.erase(0, at);
      if (!out.Flush()) return 1;
    }
    if (fd != STDIN_FILENO) close(fd);
    if (!source.Error().empty()) {
      Warn(name, source.Error());
      return out.Close() ? 2 : 1;
    }
    // The merger settles here whether this input's total records count, so it must run before the
    // next input's lines are added.
    merger.EndOfInput();
  }
  TInputReport total;
  total.counts = merger.Counts();
  total.replaced = merger.Replaced();
  total.mixed_words = merger.MixedWords().value_or(TMixedWordCounts{});
  // Records can carry mixed-word counts of their own, so their presence also turns that part of
  // the total on.
  sink.Total(total, merger.Files(), options.mixed || merger.MixedWords().has_value());
  if (!out.Close()) return 1;
  return status;
}

}  // namespace ruseng::cli
