// Where the names of the inputs come from: the command line, a list of
// names (--files0-from, --files-from), and the walk of directories (-r).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ruseng::cli {

// One input to count, by its name ("-": standard input), or an entry that
// is only reported: an error (counted as a failed input) or a note.
struct TInput {
  std::string name;
  std::string error = {};  // not empty: the entry could not be taken
  std::string note = {};   // not empty: the entry is skipped, with this note
  bool walked = false;     // met in the walk of a directory, not named
};

struct TInputSettings {
  std::vector<std::string> names = {};   // the operands
  std::optional<std::string> list = {};  // a list of names instead ("-": standard input)
  char list_separator = '\0';            // NUL (--files0-from) or LF (--files-from)
  bool recursive = false;                // walk the directories named
  bool follow_links = false;             // follow symbolic links met in the walk
  // What the walk leaves out: the entries that .gitignore (in a Git work
  // tree), .ignore and Git's excludes name, with `ignore_files`; hidden ones
  // (a name starting with "."), unless `hidden`; with `globs` (--glob), the
  // files that match none of them, or that match a "!GLOB" of them; and
  // entries deeper than `max_depth` (1: those right in a directory named).
  bool ignore_files = true;
  bool hidden = false;
  std::vector<std::string> globs = {};
  std::optional<unsigned> max_depth = {};
  unsigned threads = 1;                  // to read directories ahead of the walk
};

// The inputs in their order: the operands or the names of the list, each
// directory among them (with `recursive`) replaced by the files under it,
// depth first, the names within each directory sorted bytewise, so that the
// order is the same on every run. The walk leaves out what the settings say
// (ignore rules, hidden entries, globs, depth); a name given is always taken. Symbolic links met in the walk are not
// followed unless `follow_links` (and skipped with a note); entries that are
// not regular files are skipped with a note; an unreadable directory, a loop and an empty name
// in a list are errors of their entry. Directories are read ahead on
// `threads` - 1 threads, within a bound on the names held.
class TInputSource {
 public:
  explicit TInputSource(TInputSettings settings);
  ~TInputSource();
  TInputSource(const TInputSource&) = delete;
  TInputSource& operator=(const TInputSource&) = delete;

  // The next input, or nothing at the end. A list that cannot be read is
  // an error entry of its own, and the end.
  std::optional<TInput> Next();
  // Whether Next() can answer without waiting for a list read from a pipe.
  bool AtHand() const;
  // Whether the list of names could not be read at all, so that no input
  // came of it.
  bool ListUnreadable() const;
  // Whether the inputs may be more than one: a list, a walk, or several
  // operands.
  bool MaybeSeveral() const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace ruseng::cli
