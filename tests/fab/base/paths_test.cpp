/*
 * Checks the path helpers in two groups: functions that only work on text, tested with tables of
 * inputs and exact results, and prepare_directory and find_file, tested on real directory trees.
 * The on-disk tests share the PathsOnDisk fixture, which gives each test its own root directory. A
 * test builds its tree with touch and link, calls the helper, then compares what is left on disk
 * or what was found. The fixture's paths are themselves built with join_path, so a fault there
 * shows up in the on-disk tests too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "fab/base/paths.h"

namespace fs = boost::filesystem;
using plyvex::join_path;

namespace {

// A fresh directory under the test temporary directory, removed afterwards
// (remove_all does not follow links).
class PathsOnDisk : public ::testing::Test {
 protected:
  // mkdtemp overwrites the X's in place, so the template must be a writable string. The root
  // member is set only after the call has succeeded.
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "plyvex-paths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    // The error_code overloads keep clean-up from throwing. Permissions come back first because
    // remove_all could not list a directory that a test had locked.
    boost::system::error_code ec;
    fs::permissions(root, fs::owner_all, ec);
    for (const std::string& d : locked) fs::permissions(d, fs::owner_all, ec);
    fs::remove_all(root, ec);
  }
  // An empty `rel` gives the root itself, since join_path drops empty parts.
  std::string at(const std::string& rel) const { return join_path(root, rel); }
  // Creates missing parent directories first, so one call can build a whole branch. The temporary
  // stream closes at the end of its statement, so the file is complete on return.
  void touch(const std::string& rel) const {
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel)) << "x";
  }
  // The target is stored as given and need not exist. A relative target is resolved from the
  // directory that holds the link, not from the root.
  void link(const std::string& target, const std::string& rel) const { fs::create_symlink(target, at(rel)); }
  // Lists direct entries only. Dangling links are listed too, because iterating a directory does
  // not resolve its entries.
  std::set<std::string> names(const std::string& rel = "") const {
    std::set<std::string> r;
    for (fs::directory_iterator e(at(rel)), end; e != end; ++e) r.insert(e->path().filename().string());
    return r;
  }
  std::string root;
  // Directories a test has made unreadable. The test must add them here, or TearDown cannot remove
  // the tree.
  std::vector<std::string> locked;
};

}  // namespace

TEST(Paths, JoinPath) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  // Empty parts are dropped, and a slash is added only where neither neighbour supplies one. So
  // "", "", "c", "", "e" becomes "c/e", while "a/" and "/b" keep both their slashes and become
  // "a//b".
  Case cases[] = {
      {"directory and name", join_path("out", "model"), "out/model"},
      {"directory ending in /", join_path("out/", "model"), "out/model"},
      {"empty directory", join_path("", "model"), "model"},
      {"empty name", join_path("out", ""), "out"},
      {"name beginning with /", join_path("out", "/model"), "out/model"},
      {"both slashes kept", join_path("a/", "/b"), "a//b"},
      {"nothing normalised", join_path("./a/..", "b"), "./a/../b"},
      {"empty middle part", join_path("a", "", "c"), "a/c"},
      {"four parts", join_path("a", "b/", "c", "d"), "a/b/c/d"},
      {"five parts", join_path("", "", "c", "", "e"), "c/e"},
      {"six parts", join_path("a", "b", "c", "d", "e", "f"), "a/b/c/d/e/f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Paths, BaseFilenameAndExtension) {
  struct Case {
    const char* path;
    const char* base;
    const char* ext;
  };
  // The split is at the last dot of the last component: "model.tar.gz" gives "model.tar" and "gz",
  // and the dot in "dir.d/model" does not count. A name whose only dot comes first, such as
  // ".stl", gives two empty strings.
  Case cases[] = {
      {"dir/model.stl", "model", "stl"},
      {"model.tar.gz", "model.tar", "gz"},
      {"model", "model", ""},
      {"dir.d/model", "model", ""},
      {"model.", "model", ""},
      {"dir/.stl", "", ""},
      {".stl", "", ""},
      {"dir/.hidden.obj", ".hidden", "obj"},
      {"dir/", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(plyvex::base_filename(c.path), c.base);
    EXPECT_EQ(plyvex::extension(c.path), c.ext);
  }
}

// Both a path and a string come back with their text unchanged, with "//" and ".." left in.
TEST(Paths, EnsureString) {
  EXPECT_EQ(plyvex::ensure_string(fs::path("a//b/../c.pdf")), "a//b/../c.pdf");
  EXPECT_EQ(plyvex::ensure_string(std::string("x y")), "x y");
}

TEST_F(PathsOnDisk, PrepareDirectoryCreatesParents) {
  std::string dir = at("a/b/c");
  plyvex::prepare_directory(dir, "model");
  EXPECT_TRUE(fs::is_directory(dir));
  // The second call meets an existing, non-empty directory. It must neither fail nor remove a file
  // that is not output for "model".
  touch("a/b/c/keep.stl");
  plyvex::prepare_directory(dir, "model");
  EXPECT_EQ(names("a/b/c"), std::set<std::string>{"keep.stl"});
}

// Only this system's own pages and reports for the base name go; the user's
// other files, links and directories stay, and sub-directories are not
// entered.
TEST_F(PathsOnDisk, PrepareDirectoryRemovesOnlyOwnOutput) {
  // The first five names should go. Each of the others misses by one detail: more letters right
  // after the base name, an upper-case or further extension, an extension that is not removed, a
  // prefix, no extension, or a place in a sub-directory.
  for (const char* f : {"model-labels-0.pdf", "model-panels-1.eps", "model.txt", "model.ps", "model.dxf",
                        "model2.dxf", "modelling.txt", "model.PDF", "model.eps.bak", "model.stl",
                        "plan-model.pdf", "model", "sub/model-1.pdf"})
    touch(f);
  touch("outside/model-0.pdf");
  // Both links have names that would be removed if they were regular files. One has a live target
  // and the other has none, so a check that follows links would treat them differently.
  link(at("outside/model-0.pdf"), "model-linked.pdf");
  link(at("nowhere"), "model-dangling.pdf");
  fs::create_directory(at("model.pdf"));            // empty directory with a fitting name
  touch("model-full.eps/user-notes.txt");           // non-empty one

  plyvex::prepare_directory(root, "model");

  // Everything created above except the five regular output files. The two directories whose names
  // fit stay, whether empty or not.
  std::set<std::string> want = {"model2.dxf",    "modelling.txt",     "model.PDF",          "model.eps.bak",
                                "model.stl",     "plan-model.pdf",    "model",              "sub",
                                "outside",       "model-linked.pdf",  "model-dangling.pdf", "model.pdf",
                                "model-full.eps"};
  EXPECT_EQ(names(), want);
  EXPECT_EQ(names("sub"), std::set<std::string>{"model-1.pdf"});
  EXPECT_TRUE(fs::exists(at("outside/model-0.pdf")));  // link target untouched
  EXPECT_TRUE(fs::exists(at("model-full.eps/user-notes.txt")));
}

TEST_F(PathsOnDisk, PrepareDirectoryRefusesAnEmptyBaseName) {
  touch("model.pdf");
  // FAIL returns from the test and throws nothing, so the handler below sees only errors from
  // prepare_directory. The listing afterwards shows that the refusal came before anything was
  // removed.
  try {
    plyvex::prepare_directory(root, "");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("empty base name"), std::string::npos) << e.what();
  }
  EXPECT_EQ(names(), std::set<std::string>{"model.pdf"});
}

TEST_F(PathsOnDisk, PrepareDirectoryOnAFileFails) {
  touch("model.pdf");
  // The path is an existing file first, then a path beneath that file. Both must throw, and the
  // file stays although its name fits the base name.
  EXPECT_THROW(plyvex::prepare_directory(at("model.pdf"), "model"), fs::filesystem_error);
  EXPECT_THROW(plyvex::prepare_directory(at("model.pdf/deeper"), "model"), fs::filesystem_error);
  EXPECT_EQ(names(), std::set<std::string>{"model.pdf"});
}

TEST_F(PathsOnDisk, FindFileDepth) {
  touch("start/sub/deeper/target");
  touch("start/other.txt");
  fs::path found("unchanged");
  // Depth counts the levels of sub-directories entered: 0 looks in the start directory alone, and
  // -1 sets no limit. The target lies in start/sub/deeper, two levels down, so 0 and 1 miss it and
  // 2 finds it. A miss leaves `found` as it was.
  EXPECT_FALSE(plyvex::find_file(at("start"), "target", found, 0));
  EXPECT_FALSE(plyvex::find_file(at("start"), "target", found, 1));
  EXPECT_EQ(found, fs::path("unchanged"));
  EXPECT_TRUE(plyvex::find_file(at("start"), "target", found, 2));
  EXPECT_EQ(found.string(), at("start/sub/deeper/target"));
  // Reset so that the path left by the previous call cannot make the next check pass.
  found = "unchanged";
  EXPECT_TRUE(plyvex::find_file(at("start"), "target", found, -1));
  EXPECT_EQ(found.string(), at("start/sub/deeper/target"));
  // The start directory's text is kept as given, a trailing '/' included.
  EXPECT_TRUE(plyvex::find_file(at("start/"), "other.txt", found, 0));
  EXPECT_EQ(found.string(), at("start/other.txt"));
}

TEST_F(PathsOnDisk, FindFileMatchesNoDirectoryButADanglingLink) {
  touch("start/wanted/inside");
  fs::path found("unchanged");
  // A directory with the wanted name is no match, but a link with no target is one. It is reported
  // by its own path, one level below the start.
  EXPECT_FALSE(plyvex::find_file(at("start"), "wanted", found, -1));
  link(at("missing"), "start/wanted/dangling");
  EXPECT_TRUE(plyvex::find_file(at("start"), "dangling", found, 1));
  EXPECT_EQ(found.string(), at("start/wanted/dangling"));
}

TEST_F(PathsOnDisk, FindFileMissingStartOrEmptyName) {
  touch("start/a/b");
  fs::path found("unchanged");
  // A missing start directory and an empty name are plain misses. A start that exists but is a
  // file is an error instead.
  EXPECT_FALSE(plyvex::find_file(at("absent"), "b", found, -1));
  EXPECT_FALSE(plyvex::find_file(at("start"), "", found, -1));
  EXPECT_EQ(found, fs::path("unchanged"));
  EXPECT_THROW(plyvex::find_file(at("start/a/b"), "b", found, -1), fs::filesystem_error);
}

// Links back to an ancestor make a cycle; the search must still end, with
// the same answer as without the link.
TEST_F(PathsOnDisk, FindFileEndsOnLinkCycles) {
  touch("start/a/b/target");
  // Two cycles: "up" leads back to start by an absolute path, and "parent" leads from b to a by a
  // relative one.
  link(at("start"), "start/a/up");
  link("..", "start/a/b/parent");
  fs::path found("unchanged");
  EXPECT_FALSE(plyvex::find_file(at("start"), "absent", found, -1));
  EXPECT_FALSE(plyvex::find_file(at("start"), "absent", found, 50));
  EXPECT_TRUE(plyvex::find_file(at("start"), "target", found, -1));
  // The path found may run through one of the links, so only its last component and the kind of
  // file are checked.
  EXPECT_EQ(plyvex::base_filename(found.string()), "target");
  EXPECT_TRUE(fs::is_regular_file(found));
}

// A chain of directories each holding two links to the next: a search that
// followed every path would take 2^30 steps.
TEST_F(PathsOnDisk, FindFileSearchesSharedDirectoriesOnce) {
  const int n = 30;
  // Makes d0 to d30, where both links in each directory lead to the next one. The target in d30 is
  // therefore 30 levels below d0, and a limit of 29 stops at d29.
  for (int i = 0; i <= n; i++) fs::create_directories(at("pool/d" + std::to_string(i)));
  for (int i = 0; i < n; i++) {
    std::string next = at("pool/d" + std::to_string(i + 1));
    for (const char* l : {"l1", "l2"}) link(next, "pool/d" + std::to_string(i) + "/" + l);
  }
  touch("pool/d" + std::to_string(n) + "/target");
  fs::path found;
  EXPECT_FALSE(plyvex::find_file(at("pool/d0"), "absent", found, -1));
  EXPECT_TRUE(plyvex::find_file(at("pool/d0"), "target", found, -1));
  EXPECT_TRUE(fs::is_regular_file(found));
  EXPECT_FALSE(plyvex::find_file(at("pool/d0"), "target", found, n - 1));  // one level short
  EXPECT_TRUE(plyvex::find_file(at("pool/d0"), "target", found, n));
}

TEST_F(PathsOnDisk, FindFileSelfLinkIsAnErrorNotAHang) {
  touch("start/file");
  // The link names itself, so it can never be resolved. The search must report that as an error
  // and leave `found` alone.
  link("loop", "start/loop");
  fs::path found("unchanged");
  EXPECT_THROW(plyvex::find_file(at("start"), "absent", found, -1), fs::filesystem_error);
  EXPECT_EQ(found, fs::path("unchanged"));
}

TEST_F(PathsOnDisk, FindFileUnreadableSubdirectoryFails) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  touch("start/locked/x");
  fs::permissions(at("start/locked"), fs::no_perms);
  // Registered at once, so that TearDown can restore access even if a check below fails.
  locked.push_back(at("start/locked"));
  fs::path found("unchanged");
  EXPECT_THROW(plyvex::find_file(at("start"), "absent", found, -1), fs::filesystem_error);
  // The name sought is inside the locked directory, so returning false would be a wrong answer.
  // The search throws instead.
  EXPECT_THROW(plyvex::find_file(at("start"), "x", found, 1), fs::filesystem_error);
  EXPECT_EQ(found, fs::path("unchanged"));
  EXPECT_FALSE(plyvex::find_file(at("start"), "absent", found, 0));  // not entered at depth 0
}
