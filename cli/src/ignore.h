// Which entries a walk leaves out: the patterns of ignore files (.gitignore,
// .ignore, Git's excludes) and of --glob, matched as Git matches them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruseng::cli {

// True when `text` matches the glob `pattern` as Git's wildmatch does with
// a path: `*` and `?` never match "/", "[...]" is a set of characters
// ("[!...]" or "[^...]" its complement, "a-z" a range), a backslash makes the
// next character plain, and "**" as a whole part of the path matches any
// number of directories ("**/x", "x/**", "a/**/b"); elsewhere "**" is "*".
bool GlobMatches(std::string_view pattern, std::string_view text);

// What a list of patterns says of an entry: nothing, leave it out, or take
// it (a pattern with "!").
enum class TVerdict { None, Ignore, Take };

// The patterns of one ignore file, in the syntax of gitignore(5): one a line;
// blank lines and lines starting with "#" say nothing; trailing spaces are
// dropped unless escaped with a backslash; "!" takes back what an earlier
// pattern left out; a trailing "/" matches only a directory; a pattern with
// a "/" at its start or middle is matched against the path from the file's
// directory, one without against the name alone.
class TIgnoreList {
 public:
  TIgnoreList() = default;
  // The patterns of `text`, one a line (LF or CR LF).
  static TIgnoreList Parse(std::string_view text);
  // The globs of --glob, read the other way round: a glob takes what it
  // matches, and "!GLOB" leaves it out.
  static TIgnoreList OfGlobs(const std::vector<std::string>& globs);

  bool Empty() const { return patterns_.empty(); }
  // Whether any pattern takes what it matches.
  bool HasTaking() const;
  // The verdict of the last pattern that matches `path` (from the list's
  // directory, "/"-separated, without a leading "/"), which names a
  // directory when `directory`.
  TVerdict Match(std::string_view path, bool directory) const;

 private:
  struct TPattern {
    std::string glob;
    bool takes = false;  // what it matches is taken, not left out
    bool directory_only = false;
    bool anchored = false;  // matched against the whole path, not the name
  };
  // The pattern of one line; nothing for a blank line or a comment.
  static void Add(std::string_view line, bool glob, std::vector<TPattern>& patterns);
  std::vector<TPattern> patterns_;
};

// The file of Git's own excludes for every work tree: core.excludesFile in
// Git's configuration, else $XDG_CONFIG_HOME/git/ignore (~/.config/git/ignore);
// nothing when there is no such setting and no home.
std::optional<std::string> GitExcludesFile();

}  // namespace ruseng::cli
