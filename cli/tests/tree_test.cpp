// The real ruseng-cli over trees as their owners keep them: names that are
// not plain text, binary files, ignore rules and archives.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ruseng
