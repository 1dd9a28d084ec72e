// The real ruseng-cli over trees as their owners keep them: names that are
// not plain text, binary files, ignore rules and archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"

namespace ruseng {
namespace {

namespace fs = std::filesystem;

// Names with a line break, a tab and a byte that is not UTF-8: each keeps
// its heading on one line in text, its exact bytes in JSON, and comes back
// whole from --merge.
TEST(Tree, NamesAreKeptExactly) {
  const fs::path dir = TempDir() / "names";
  fs::create_directories(dir);
  const std::string d = dir.string();
  WriteFile(dir / "new\nline.txt", "ab");
  WriteFile(dir / "a\tb", "\xD0\xB6");
  WriteFile(dir / "bad\xFF", "ab");

  const TRun text = RunWith({"-r", d});
  EXPECT_NE(text.out.find("==> '" + d + "/new'$'\\n''line.txt' <==\n"), std::string::npos);
  EXPECT_NE(text.out.find("==> '" + d + "/a'$'\\t''b' <==\n"), std::string::npos);
  EXPECT_NE(text.out.find("==> '" + d + "/bad'$'\\377' <==\n"), std::string::npos);
  EXPECT_EQ(text.status, 0);

  const TRun json = RunWith({"-r", "--json", d});
  EXPECT_NE(json.out.find("\"file\":\"" + d + "/a\\tb\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"file\":\"" + d + "/new\\nline.txt\""), std::string::npos);
  const std::string bad_name = d + "/bad\xFF";
  const std::string bad_json = "\"file\":{\"bytes\":\"";
  EXPECT_NE(json.out.find(bad_json), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\\ufffd"), std::string::npos);

  // Read back, the records are the same and the names the same bytes.
  const TRun merged = RunWith({"--merge", "--json", "-"}, json.out);
  EXPECT_EQ(merged.out, json.out);
  EXPECT_EQ(merged.status, 0);
  const TRun merged_text = RunWith({"--merge", "-"}, json.out);
  EXPECT_EQ(merged_text.out, text.out);

  // An error record names the file it could not read in the same forms.
  const TRun missing = RunWith({"--json", bad_name + "x", "-"}, "");
  EXPECT_NE(missing.out.find("{\"type\":\"error\",\"version\":1,\"file\":{\"bytes\":\""),
            std::string::npos)
      << missing.out;
  EXPECT_EQ(missing.err, "ruseng-cli: '" + d + "/bad'$'\\377''x': No such file or directory\n");
  const TRun missing_merged = RunWith({"--merge", "-"}, missing.out);
  EXPECT_EQ(missing_merged.err, missing.err);
  EXPECT_EQ(missing_merged.status, 1);
  // A name object that is not {"bytes":BASE64} is refused.
  for (const char* file : {R"({"bytes":"!!"})", R"({"bytes":1})", R"({"b":"YQ=="})", "1"}) {
    const std::string record = std::string(R"({"type":"error","version":1,"file":)") + file +
                               R"(,"message":"gone"})";
    EXPECT_EQ(RunWith({"--merge", "-"}, record).status, 2) << file;
  }
}

// A NUL in the first 64 KiB makes a file binary (UTF-16 without a mark is
// text): skipped in a walk with a note, counted with a note when named, and
// either way with --binary.
TEST(Tree, BinaryFilesAreSkippedInAWalkAndCountedWhenNamed) {
  const fs::path dir = TempDir() / "binary";
  fs::create_directories(dir);
  const std::string d = dir.string();
  WriteFile(dir / "a.txt", "ab");
  WriteFile(dir / "b.dat", std::string("\0\x01\x02" "ab", 5));
  WriteFile(dir / "c.utf16", std::string("a\0b\0c\0d\0e\0", 10));
  WriteFile(dir / "d.gz.dat", "");
  ASSERT_EQ(std::system(("printf 'x\\000y' | gzip -c > " + d + "/d.gz.dat").c_str()), 0);
  const std::string skipped_b = "ruseng-cli: " + d + "/b.dat: binary file skipped\n";
  const std::string skipped_d = "ruseng-cli: " + d + "/d.gz.dat: binary file skipped\n";

  const TRun walk = RunWith({"-r", "--json", "--total=never", d});
  EXPECT_EQ(walk.err, skipped_b + skipped_d);
  EXPECT_EQ(walk.status, 0);
  EXPECT_NE(walk.out.find("/a.txt\""), std::string::npos);
  EXPECT_NE(walk.out.find("/c.utf16\",\"encoding\":\"utf-16le\""), std::string::npos) << walk.out;
  EXPECT_EQ(walk.out.find("b.dat"), std::string::npos);
  EXPECT_EQ(walk.out.find("\"binary\""), std::string::npos);
  // Line by line too (where UTF-16 cannot be taken).
  const TRun lines = RunWith({"-r", "--per-line", "--total=never", d});
  EXPECT_EQ(lines.err, skipped_b + "ruseng-cli: " + d + "/c.utf16: cannot take utf-16le line by line\n" +
                           skipped_d);
  EXPECT_EQ(lines.out.find("b.dat"), std::string::npos);

  const TRun named = RunWith({"--json", d + "/b.dat"});
  EXPECT_EQ(named.err, "ruseng-cli: " + d + "/b.dat: binary file counted as text\n");
  EXPECT_NE(named.out.find("\"compression\":null,\"binary\":true,\"eng\":2,"),
            std::string::npos)
      << named.out;
  const TRun count = RunWith({"-r", "--json", "--binary=count", "--total=never", d});
  EXPECT_EQ(count.err, "");
  EXPECT_NE(count.out.find("/b.dat\",\"encoding\""), std::string::npos);
  EXPECT_NE(count.out.find("\"compression\":\"gzip\",\"binary\":true"), std::string::npos);
  const TRun skip = RunWith({"--binary=skip", d + "/b.dat", d + "/a.txt"});
  EXPECT_EQ(skip.err, skipped_b);
  EXPECT_EQ(skip.out.find("b.dat"), std::string::npos);
  // From a pipe, and from a list of names, which are named inputs.
  EXPECT_EQ(RunWith({"--binary=skip"}, std::string("a\0b", 3)).err,
            "ruseng-cli: -: binary file skipped\n");
  EXPECT_EQ(RunWith({"--files-from=-", "--total=never"}, d + "/b.dat\n").err,
            "ruseng-cli: " + d + "/b.dat: binary file counted as text\n");
  EXPECT_EQ(RunWith({"--binary=maybe", "x"}).status, 2);
}

}  // namespace
}  // namespace ruseng
