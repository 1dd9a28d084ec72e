#include "ignore.h"

#include <gtest/gtest.h>

namespace ruseng::cli {
namespace {

// Rows from the rules and examples of gitignore(5), each a file of patterns
// and a path (from the file's directory) with what the file says of it.
TEST(Ignore, MatchesAsGitDocumentsIt) {
  struct TRow {
    std::string_view patterns;
    std::string_view path;
    bool directory;
    TVerdict verdict;
  };
  constexpr auto I = TVerdict::Ignore, T = TVerdict::Take, N = TVerdict::None;
  const TRow rows[] = {
      {"hello.*", "hello.c", false, I},
      {"hello.*", "a/b/hello.txt", false, I},  // no "/": the name, at any depth
      {"hello.*", "hello", false, N},
      {"*.txt", "a/b.txt", false, I},
      {"/*.c", "cat-file.c", false, I},  // a leading "/" anchors it
      {"/*.c", "mozilla-sha1/sha1.c", false, N},
      {"doc/frotz/", "doc/frotz", true, I},  // a "/" in the middle anchors it too
      {"doc/frotz/", "a/doc/frotz", true, N},
      {"doc/frotz/", "doc/frotz", false, N},  // a trailing "/": directories only
      {"frotz/", "a/frotz", true, I},
      {"frotz/", "a/frotz", false, N},
      {"foo/*", "foo/test.json", false, I},
      {"foo/*", "foo/bar", true, I},
      {"foo/*", "foo/bar/hello.c", false, N},  // "*" never crosses "/"
      {"**/foo", "foo", false, I},
      {"**/foo", "x/y/foo", true, I},
      {"**/foo/bar", "x/foo/bar", false, I},
      {"**/foo/bar", "foo/bar", false, I},
      {"abc/**", "abc/x/y.txt", false, I},
      {"abc/**", "abc", true, N},
      {"a/**/b", "a/b", false, I},
      {"a/**/b", "a/x/b", false, I},
      {"a/**/b", "a/x/y/b", false, I},
      {"a/**/b", "a/x/yb", false, N},
      {"a**b", "axxb", false, I},  // "**" inside a name is "*"
      {"a**b", "ax/xb", false, N},
      {"?.txt", "a.txt", false, I},
      {"?.txt", "ab.txt", false, N},
      {"[abc].txt", "b.txt", false, I},
      {"[a-c].txt", "d.txt", false, N},
      {"[!a-c].txt", "d.txt", false, I},
      {"[^a-c].txt", "a.txt", false, N},
      {"[]x].txt", "].txt", false, I},
      {"[ab", "[ab", false, I},  // without its "]", "[" is plain
      {"\\#foo", "#foo", false, I},
      {"#foo", "#foo", false, N},  // a comment
      {"\\!important!.txt", "!important!.txt", false, I},
      {"foo  ", "foo", false, I},  // trailing spaces go
      {"foo\\ ", "foo ", false, I},  // unless escaped
      {"foo\\ ", "foo", false, N},
      {"*.log\n!keep.log", "keep.log", false, T},  // the last match decides
      {"!keep.log\n*.log", "keep.log", false, I},
      {"*.o\r\n", "x.o", false, I},
      {"\n\n   \n", "x", false, N},
      // Everything but foo/bar, as the manual shows it.
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo", true, T},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/bar", true, T},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/baz", false, I},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "other", false, I},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(TIgnoreList::Parse(row.patterns).Match(row.path, row.directory), row.verdict)
        << row.patterns << " | " << row.path;
  }
}

// --glob is read the other way round: a glob takes, "!GLOB" leaves out.
TEST(Ignore, GlobsTakeWhatTheyMatch) {
  const TIgnoreList globs = TIgnoreList::OfGlobs({"*.txt", "!secret*"});
  EXPECT_TRUE(globs.HasTaking());
  EXPECT_EQ(globs.Match("a/b.txt", false), TVerdict::Take);
  EXPECT_EQ(globs.Match("a/secret.txt", false), TVerdict::Ignore);
  EXPECT_EQ(globs.Match("a/b.md", false), TVerdict::None);
  EXPECT_FALSE(TIgnoreList::OfGlobs({"!*.log"}).HasTaking());
}

// A pattern of many stars against a long name that it does not match takes
// time in proportion to their product, not a power of the name's length.
TEST(Ignore, ManyStarsDoNotBacktrackWithoutEnd) {
  const std::string name(4000, 'a');
  EXPECT_FALSE(GlobMatches("*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(GlobMatches("*a*a*a*a*a*a*a*a*a*a*a*a*", name));
  EXPECT_FALSE(GlobMatches("**/**/**/**/**/**/**/x", std::string(200, '/')));
}

}  // namespace
}  // namespace ruseng::cli
