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

// The files a run counts, from its JSON records, each name from `root`.
std::vector<std::string> Counted(const std::string& out, const std::string& root) {
  std::vector<std::string> files;
  const std::string key = "\"file\":\"" + root + "/";
  for (std::size_t at = 0; (at = out.find(key, at)) != std::string::npos;) {
    at += key.size();
    files.push_back(out.substr(at, out.find('"', at) - at));
  }
  return files;
}

// Writes the files of a tree: each row a path and its text; a path ending
// in "/" is an empty directory.
void MakeTree(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [path, text] : files) {
    if (path.ends_with('/')) {
      fs::create_directories(root / path);
      continue;
    }
    fs::create_directories((root / path).parent_path());
    WriteFile(root / path, text);
  }
}

// A project as its owner keeps it, walked with the default rules and with
// each option: the files counted are those a table of cases of gitignore(5)
// and of the options says. Git's own configuration comes from a home of
// the test's, where the global excludes name *.tmp.
TEST(Tree, WalkLeavesOutWhatIgnoreRulesName) {
  const fs::path base = TempDir() / "ignore";
  const fs::path home = base / "home", root = base / "project";
  MakeTree(home, {{".gitconfig", "[core]\n\texcludesFile = ~/excludes\n"},
                  {"excludes", "*.tmp\n"}});
  MakeTree(root, {{".git/HEAD", "ref: refs/heads/main\n"},
                  {".git/info/exclude", "/local-only\n"},
                  {".gitignore",
                   "# build output\n"
                   "node_modules/\n"
                   "*.log\n"
                   "/top.txt\n"         // anchored: only at the top
                   "doc/*.html\n"       // a slash in the middle anchors it
                   "cache/\n"           // directories only
                   "**/gen/**\n"
                   "spaced.txt   \n"    // trailing spaces go
                   "\\#hash.txt\n"},
                  {".ignore", "!wanted.log\n*.bak\n"},  // .ignore wins over .gitignore
                  {"old.bak", "x"},
                  {"README.md", "hello"},
                  {"top.txt", "x"},
                  {"sub/top.txt", "x"},
                  {"sub/.gitignore", "!keep.log\n/local.txt\n"},
                  {"sub/keep.log", "x"},
                  {"sub/other.log", "x"},
                  {"sub/local.txt", "x"},
                  {"sub/deep/local.txt", "x"},
                  {"doc/a.html", "x"},
                  {"doc/x/b.html", "x"},
                  {"cache", "a file, not the directory"},
                  {"lib/cache/c.txt", "x"},
                  {"a/gen/b/c.txt", "x"},
                  {"gen.txt", "x"},
                  {"spaced.txt", "x"},
                  {"#hash.txt", "x"},
                  {"wanted.log", "x"},
                  {"node_modules/m/index.js", "x"},
                  {"x.tmp", "x"},
                  {"local-only", "x"},
                  {".hidden/h.txt", "x"},
                  {".env", "x"},
                  {"bin.dat", std::string("a\0b", 3)}});
  const std::string r = root.string();
  const std::vector<std::string> env = {"/usr/bin/env", "HOME=" + home.string(),
                                        "XDG_CONFIG_HOME=" + (home / "xdg").string(),
                                        "GIT_CONFIG_NOSYSTEM=1"};
  const auto counted = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--json", "-j", "1", "--total=never"});
    const TRun run = Execute({.args = args, .wrapper = env});
    EXPECT_EQ(run.status, 0) << run.err;
    return Counted(run.out, r);
  };
  using TFiles = std::vector<std::string>;
  const TFiles by_default = {"README.md",          "cache",        "doc/x/b.html",
                             "gen.txt",            "sub/deep/local.txt", "sub/keep.log",
                             "sub/top.txt",        "wanted.log"};
  EXPECT_EQ(counted({"-r", r}), by_default);
  const TFiles everything = {"#hash.txt",
                             ".env",
                             ".git/HEAD",
                             ".git/info/exclude",
                             ".gitignore",
                             ".hidden/h.txt",
                             ".ignore",
                             "README.md",
                             "a/gen/b/c.txt",
                             "bin.dat",
                             "cache",
                             "doc/a.html",
                             "doc/x/b.html",
                             "gen.txt",
                             "lib/cache/c.txt",
                             "local-only",
                             "node_modules/m/index.js",
                             "old.bak",
                             "spaced.txt",
                             "sub/.gitignore",
                             "sub/deep/local.txt",
                             "sub/keep.log",
                             "sub/local.txt",
                             "sub/other.log",
                             "sub/top.txt",
                             "top.txt",
                             "wanted.log",
                             "x.tmp"};
  EXPECT_EQ(counted({"-r", "--no-ignore", "--hidden", "--binary=count", r}), everything);
  EXPECT_EQ(counted({"-r", "--max-depth=1", r}),
            (TFiles{"README.md", "cache", "gen.txt", "wanted.log"}));
  EXPECT_EQ(counted({"-r", "--max-depth=0", r}), TFiles{});
  // Globs take only what they match, win over the ignore files, and "!"
  // leaves out.
  EXPECT_EQ(counted({"-r", "-g", "*.log", r}), (TFiles{"sub/keep.log", "sub/other.log",
                                                       "wanted.log"}));
  // (a/gen/b and lib/cache are left out by the ignore file, and what is in
  // them is not looked at.)
  EXPECT_EQ(counted({"-r", "--glob=*.txt", "-g!sub/**", r}),
            (TFiles{"#hash.txt", "gen.txt", "spaced.txt", "top.txt"}));
  EXPECT_EQ(counted({"-r", "-g", "!*.md", "-g", "!sub", r}),
            (TFiles{"cache", "doc/x/b.html", "gen.txt", "wanted.log"}));

  // A directory inside the work tree: the rules above it hold, anchored
  // where they were written.
  const TRun sub = Execute({.args = {"--json", "-j", "1", "-r", r + "/sub"}, .wrapper = env});
  EXPECT_EQ(Counted(sub.out, r + "/sub"), (TFiles{"deep/local.txt", "keep.log", "top.txt"}));

  // Outside a Git work tree .gitignore says nothing, nor do Git's
  // excludes; .ignore still does.
  fs::remove_all(root / ".git");
  EXPECT_EQ(counted({"-r", r}),
            (TFiles{"#hash.txt", "README.md", "a/gen/b/c.txt", "cache", "doc/a.html", "doc/x/b.html",
                    "gen.txt", "lib/cache/c.txt", "local-only", "node_modules/m/index.js",
                    "spaced.txt", "sub/deep/local.txt", "sub/keep.log", "sub/local.txt",
                    "sub/other.log", "sub/top.txt", "top.txt", "wanted.log", "x.tmp"}));
  EXPECT_EQ(counted({"-r", "-g", "top.txt", r}), (TFiles{"sub/top.txt", "top.txt"}));

  // What is named is counted whatever the rules say.
  EXPECT_EQ(counted({"-r", r + "/.env", r + "/x.tmp", r + "/.hidden"}),
            (TFiles{".env", "x.tmp", ".hidden/h.txt"}));
}

// Runs a Python script (archives are made with its tarfile and zipfile,
// which write member names as bytes given); false when it fails.
bool Python(const std::string& script) {
  const fs::path file = TempDir() / "make.py";
  WriteFile(file, script);
  return std::system(("python3 " + file.string()).c_str()) == 0;
}

// The record of one input, by its name, from JSON records.
std::string RecordOf(const std::string& out, const std::string& file) {
  const std::size_t at = out.find("\"file\":\"" + file + "\"");
  if (at == std::string::npos) return "";
  const std::size_t start = out.rfind('\n', at) + 1;
  return out.substr(start, out.find('\n', at) - start);
}

// The members of tar (plain and compressed), zip, 7z and an lz4 stream:
// each member its own record named ARCHIVE{MEMBER} with its own encoding;
// a link is skipped with a note, a name that is not UTF-8 kept as bytes, an
// archive inside counted as its bytes; --no-decompress counts the archive.
TEST(Tree, ArchiveMembersAreInputsOfTheirOwn) {
  const fs::path dir = TempDir() / "archives";
  fs::create_directories(dir);
  const std::string d = dir.string();
  ASSERT_TRUE(Python(R"(
import io, tarfile, zipfile, gzip
members = [(b"a.txt", "привет world\n".encode()),
           (b"cp.txt", "Привет, мир, привет".encode("cp1251")),
           (b"empty.txt", b""),
           (b"bad\xff.txt", b"ab"),
           (b"inner.tar.gz", gzip.compress(b"not opened"))]
def tar(mode, name):
    with tarfile.open(")" + d + R"(/" + name, mode, format=tarfile.GNU_FORMAT) as t:
        for path, data in members:
            info = tarfile.TarInfo(path.decode("utf-8", "surrogateescape"))
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        link = tarfile.TarInfo("link")
        link.type = tarfile.SYMTYPE
        link.linkname = "a.txt"
        t.addfile(link)
tar("w", "t.tar")
tar("w:gz", "t.tar.gz")
tar("w:xz", "t.tar.xz")
with zipfile.ZipFile(")" + d + R"(/t.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for path, data in members[:3]:
        z.writestr(path.decode(), data)
)"));
  const auto count = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"--json", "-j", "1"});
    return RunWith(args);
  };
  for (const std::string name : {"t.tar", "t.tar.gz", "t.tar.xz", "t.zip"}) {
    const std::string archive = d + "/" + name;
    const TRun run = count({archive});
    EXPECT_EQ(run.status, 0) << name << run.err;
    EXPECT_NE(RecordOf(run.out, archive + "{a.txt}").find("\"encoding\":\"utf-8\""),
              std::string::npos)
        << name << run.out;
    EXPECT_NE(RecordOf(run.out, archive + "{cp.txt}").find("\"encoding\":\"windows-1251\""),
              std::string::npos)
        << name;
    EXPECT_NE(RecordOf(run.out, archive + "{empty.txt}").find("\"length\":0,"), std::string::npos)
        << name;
    if (name == "t.zip") {
      EXPECT_NE(run.out.find("{\"type\":\"total\",\"version\":1,\"files\":3,"), std::string::npos);
      continue;
    }
    // The name that is not UTF-8, and the archive inside, counted as bytes
    // (binary ones, since the archive is named).
    EXPECT_NE(run.out.find("\"file\":{\"bytes\":\""), std::string::npos) << name;
    const std::string inner = RecordOf(run.out, archive + "{inner.tar.gz}");
    EXPECT_NE(inner.find("\"compression\":"), std::string::npos) << name << run.out;
    EXPECT_EQ(inner.find("\"eng\":3,\"rus\":0,\"znak\":0,\"mathz\":0,\"probel\":1,"),
              std::string::npos);  // "not opened" is not what is counted
    EXPECT_NE(run.err.find("ruseng-cli: " + archive + "{link}: not a regular file; skipped\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"files\":5,"), std::string::npos) << name;
  }
  // Under -r a binary member is skipped like a binary file.
  const TRun walk = count({"-r", "--total=never", d});
  EXPECT_NE(walk.err.find(d + "/t.tar{inner.tar.gz}: binary file skipped"), std::string::npos)
      << walk.err;
  // Without decompression an archive is the bytes it holds.
  const TRun bytes = count({"--no-decompress", d + "/t.tar"});
  EXPECT_NE(bytes.out.find("\"file\":\"" + d + "/t.tar\""), std::string::npos);
  EXPECT_EQ(bytes.out.find("{a.txt}"), std::string::npos);

  // lz4 and 7z, made by their own tools when they are there.
  if (std::system(("command -v lz4 >/dev/null && cd " + d + " && printf 'ab' | lz4 -q - a.lz4 && tar cf - a.lz4 t.zip | lz4 -q - t.tar.lz4").c_str()) == 0) {
    const TRun lz4 = count({"--total=never", d + "/a.lz4", d + "/t.tar.lz4"});
    EXPECT_NE(RecordOf(lz4.out, d + "/a.lz4").find("\"compression\":\"lz4\",\"eng\":2,"),
              std::string::npos)
        << lz4.out;
    EXPECT_NE(RecordOf(lz4.out, d + "/t.tar.lz4{t.zip}"), "");  // a zip inside: one input
    EXPECT_EQ(lz4.out.find("t.zip{"), std::string::npos);
  }
  if (std::system(("command -v 7z >/dev/null && cd " + d + " && printf 'жж' >x.txt && 7z a -bd t.7z x.txt >/dev/null").c_str()) == 0) {
    const TRun seven = count({d + "/t.7z"});
    EXPECT_NE(RecordOf(seven.out, d + "/t.7z{x.txt}").find("\"rus\":2,"), std::string::npos)
        << seven.out << seven.err;
  }
}

// A damaged archive is an error of the archive, after the records of the
// members read before the damage; a small zip that expands to 200 MB of
// zeros is counted exactly, streamed in bounded memory.
TEST(Tree, DamagedArchivesAndBombs) {
  const fs::path dir = TempDir() / "damaged";
  fs::create_directories(dir);
  const std::string d = dir.string();
  ASSERT_TRUE(Python(R"(
import io, tarfile, zipfile
with tarfile.open(")" + d + R"(/whole.tar", "w") as t:
    for k in range(3):
        data = ("member %d привет\n" % k).encode() * 1000
        info = tarfile.TarInfo("m%d.txt" % k)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
whole = open(")" + d + R"(/whole.tar", "rb").read()
open(")" + d + R"(/cut.tar", "wb").write(whole[:512 + 18000 + 512 + 9000])
with zipfile.ZipFile(")" + d + R"(/bomb.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("zeros", "w", force_zip64=True) as member:
        block = bytes(1 << 20)
        for k in range(200):
            member.write(block)
)"));
  const TRun cut = RunWith({"--json", d + "/cut.tar"});
  EXPECT_NE(RecordOf(cut.out, d + "/cut.tar{m0.txt}"), "") << cut.out;
  EXPECT_EQ(RecordOf(cut.out, d + "/cut.tar{m1.txt}"), "");
  EXPECT_NE(cut.out.find("{\"type\":\"error\",\"version\":1,\"file\":\"" + d + "/cut.tar\","),
            std::string::npos)
      << cut.out;
  EXPECT_NE(cut.err.find("ruseng-cli: " + d + "/cut.tar: "), std::string::npos);
  EXPECT_EQ(cut.status, 1);

  const TRun bomb = RunWith({"--json", "--binary=count", d + "/bomb.zip"});
  EXPECT_NE(RecordOf(bomb.out, d + "/bomb.zip{zeros}")
                .find("\"probel\":209715200,\"length\":209715200,"),
            std::string::npos)
      << bomb.out << bomb.err;
  EXPECT_EQ(bomb.status, 0);
  if (!kSanitized) {
    EXPECT_LT(bomb.max_rss_kib, 64 * 1024);
  }
}

}  // namespace
}  // namespace ruseng
