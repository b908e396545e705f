// The zuzara verbs whose drivers write their own sheets (panels, plates,
// puzzle, lattice), run as a user runs them: exit codes, files, help.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/stl.h"
#include "fab/geom/technique.h"
#include "support/meshes.h"

// Runs the zuzara program as a child process in a scratch folder and judges it by its exit code,
// its two streams and the files it leaves. The fixture writes the STL models anew for each test
// and removes the folder afterwards; zuzara() spawns the program there and returns an outcome, and
// files_in and read_file look at what was written. The expected codes tell failures apart: 2 for a
// setting, 4 for a failed run, 5 for a broken sheet budget, 6 for output that cannot be written.
// One help test also builds property tables in this process to compare with the printed text.
extern char** environ;

namespace {

namespace fs = boost::filesystem;
using vorn::Vec3;

// The code stays -1 when the program could not be started; otherwise it is the exit code, or 128
// plus the signal number when a signal ended the program.
struct outcome {
  int code = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a lost sheet shows up as a failed
// content check, not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program run in dir with the arguments, both streams kept.
outcome zuzara(const fs::path& dir, std::vector<std::string> args) {
  // Both streams go to files beside the models, not into the output folders, so files_in on an
  // output folder does not see them. O_TRUNC makes each run start them afresh.
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The program name has to go in before the pointers are collected: inserting moves the strings
  // and would leave earlier pointers dangling. args is a copy of the caller's list, so handing out
  // writable pointers to it is harmless to the caller.
  args.insert(args.begin(), ZUZARA_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path here = fs::current_path();
  // The child inherits the working directory of this process, which is what makes relative names
  // such as "cube.stl" and "out" resolve inside dir. The change affects the whole process, so it
  // is undone straight after the spawn, whether or not that succeeded.
  fs::current_path(dir);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, ZUZARA_BINARY, &actions, nullptr, argv.data(), environ);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  outcome o;
  // No child exists here, so there is nothing to wait for and the streams are not read.
  if (started != 0) return o;
  int status = 0;
  // Waiting for the child to end comes before reading the streams, which are complete only then.
  waitpid(pid, &status, 0);
  // A child killed by signal 11 gives 139, well clear of the codes the tests expect.
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = read_file(out);
  o.err = read_file(err);
  return o;
}

// The regular files of a folder, by name.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  // A folder that was not created counts as an empty one, so the refusal tests accept either
  // result.
  if (!fs::is_directory(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Only a name that starts with a dot and ends in ".plans", such as ".ball-panels.plans", is
    // left out. Other dot names and sub-folders stay in the list, so leftovers from staging make
    // the comparisons fail.
    const bool manifest = name.size() > 6 && name[0] == '.' && name.compare(name.size() - 6, 6, ".plans") == 0;
    if (!manifest) names.push_back(name);  // the plan set's record of what it wrote
  }
  // Directory order is unspecified, hence the sort. It compares text, which puts "-10" before
  // "-2", so tests that match files[i] with the number i hold for at most ten sheets.
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder holding a closed 2-inch cube "cube.stl" and a low sphere
// "ball.stl".
struct DriverVerbs : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // Each percent sign becomes a random hexadecimal digit, so tests running at the same time get
    // separate folders.
    dir = fs::temp_directory_path() / fs::unique_path("zuzara-drivers-%%%%-%%%%");
    fs::create_directories(dir);
    plyvex::write_stl((dir / "cube.stl").string(),
                      plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2))), false);
    vorn::TriMesh ball;
    // One level of splitting gives 8 * 4 = 32 triangles on a sphere of radius 3.
    plyvex_test::add_sphere(ball, 1, Vec3(0, 0, 0), 3);
    plyvex::write_stl((dir / "ball.stl").string(), plyvex_test::mesh_triangles(ball), false);
    // A closed box 6 x 4 x 3 with walls 0.25 thick: the outer surface and
    // the inner one turned inside out.
    std::vector<plyvex::triangle_t<3>> shell =
        plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(6, 4, 3)));
    // The inner box lies 0.25 inside the outer one on all sides: 6 - 0.25 = 5.75, 4 - 0.25 = 3.75
    // and 3 - 0.25 = 2.75. Its reversed faces look into the cavity, so the solid is the wall
    // between the two.
    const auto inner =
        plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0.25, 0.25, 0.25), Vec3(5.75, 3.75, 2.75), true));
    // The two surfaces share no vertices; the file simply holds 12 + 12 triangles.
    shell.insert(shell.end(), inner.begin(), inner.end());
    plyvex::write_stl((dir / "crate.stl").string(), shell, false);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(DriverVerbs, PanelsWritesItsSheetsIntoTheOutputFolder) {
  const outcome o = zuzara(dir, {"panels", "ball.stl", "-format", "eps", "-output_dir", "out"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const std::vector<std::string> files = files_in(dir / "out");
  ASSERT_FALSE(files.empty());
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(files[i], "ball-panels-" + std::to_string(i) + ".eps");  // numbered, nothing else left there
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(read_file(dir / "out" / files[i]).rfind("%!PS-Adobe", 0), 0u);
    EXPECT_NE(o.out.find("out/" + files[i]), std::string::npos) << o.out;  // listed as written
  }
  // files_in hides this record, so it needs a check of its own.
  EXPECT_TRUE(fs::exists(dir / "out" / ".ball-panels.plans"));
}

TEST_F(DriverVerbs, PanelsJoinedByEachBuiltKindWritePdfSheets) {
  for (const char* kind : {"gear", "laced", "ticked", "sampled"}) {
    SCOPED_TRACE(kind);
    // A folder for each kind keeps the sheets of one run out of the list of the next.
    const std::string out = std::string("out-") + kind;
    const outcome o = zuzara(dir, {"panels", "cube.stl", "-joinery", kind, "-format", "pdf", "-output_dir", out});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::vector<std::string> files = files_in(dir / out);
    ASSERT_FALSE(files.empty());
    for (size_t i = 0; i < files.size(); i++) {
      EXPECT_EQ(files[i], "cube-panels-" + std::to_string(i) + ".pdf");
      const std::string pdf = read_file(dir / out / files[i]);
      EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
      // Looks for the end marker in the last 16 bytes only, so a file cut short fails. The size
      // test keeps the unsigned subtraction from wrapping round on a shorter file.
      EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos);
    }
  }
}

TEST_F(DriverVerbs, PanelsDxfSheetsFileFoldLinesApartFromCutLines) {
  const outcome o = zuzara(dir, {"panels", "cube.stl", "-format", "dxf", "-output_dir", "out"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const std::vector<std::string> files = files_in(dir / "out");
  ASSERT_FALSE(files.empty());
  // Counts the places where the text occurs, moving on one character after each hit so that
  // overlapping hits count too.
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  // The totals run over all sheets, because a single sheet need not hold both kinds of line.
  size_t folds = 0, cuts = 0;
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(files[i], "cube-panels-" + std::to_string(i) + ".dxf");
    const std::string text = read_file(dir / "out" / files[i]);
    // The ending is exactly six characters long. On a text shorter than that the subtraction wraps
    // and substr throws, which also fails the test.
    EXPECT_EQ(text.substr(text.size() - 6), "0\nEOF\n");
    // In DXF, group code 0 starts an entity and code 8 names its layer, so this matches a LINE
    // whose layer comes directly after its type.
    folds += count(text, "0\nLINE\n8\nfold-line\n");
    cuts += count(text, "0\nLINE\n8\nboundary\n");
  }
  EXPECT_GT(folds, 0u);  // the cube's edges inside a panel
  EXPECT_GT(cuts, 0u);
}

TEST_F(DriverVerbs, ASecondPanelsRunReplacesItsOwnSheetsOnly) {
  ASSERT_EQ(zuzara(dir, {"panels", "ball.stl", "-format", "eps", "-output_dir", "out"}).code, 0);
  const std::vector<std::string> first = files_in(dir / "out");
  ASSERT_FALSE(first.empty());
  // The note shares the prefix of the sheets, so a rerun that cleared the folder by prefix would
  // delete it and fail here.
  std::ofstream((dir / "out" / "ball-panels-notes.txt").string()) << "mine";
  const outcome again = zuzara(dir, {"panels", "ball.stl", "-format", "eps", "-output_dir", "out"});
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  std::vector<std::string> expected = first;
  expected.push_back("ball-panels-notes.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(dir / "out"), expected);
  EXPECT_EQ(read_file(dir / "out" / "ball-panels-notes.txt"), "mine");
  // A sheet the user changed is no longer ours to replace.
  std::ofstream((dir / "out" / first[0]).string(), std::ios::app) << "% annotated";
  // The appended text alters a sheet already on record. The run has to stop with 6 and keep the
  // annotation, where the unchanged sheets of the second run were replaced with code 0.
  const outcome changed = zuzara(dir, {"panels", "ball.stl", "-format", "eps", "-output_dir", "out"});
  EXPECT_EQ(changed.code, 6) << changed.out << changed.err;
  EXPECT_NE(read_file(dir / "out" / first[0]).find("% annotated"), std::string::npos);
}

TEST_F(DriverVerbs, PanelsFailuresGiveTheirExitCodesAndLeaveFilesAlone) {
  std::ofstream((dir / "blocker").string()) << "mine";
  fs::create_directories(dir / "taken");
  // A file with a sheet's name but no record beside it, so the program has no ground to treat it
  // as its own.
  std::ofstream((dir / "taken" / "ball-panels-0.eps").string()) << "mine";
  struct failure {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
    fs::path kept;  // a file of the user's that must stay as it was
  };
  // An empty last field means there is no user file to check. In the budget row the ball is 6
  // across, while the one sheet allowed is only 3 x 3.
  const failure cases[] = {
      {"unknown joinery", {"-joinery", "woven", "-output_dir", "out"}, 2, "joinery: 'woven' is not one of", {}},
      {"output folder is a file", {"-output_dir", "blocker"}, 6, "blocker", dir / "blocker"},
      {"sheet name taken", {"-output_dir", "taken"}, 6, "ball-panels-0.eps exists and is not a sheet this program wrote",
       dir / "taken" / "ball-panels-0.eps"},
      {"budget broken", {"-pages", "1", "-stock_width", "3", "-stock_height", "3", "-output_dir", "out"}, 5,
       "do not fit on 1 sheet", {}},
  };
  for (const failure& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"panels", "ball.stl", "-format", "eps"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const outcome o = zuzara(dir, args);
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << o.out << o.err;
    // Checked for all rows, including the two that point -output_dir elsewhere: those must not
    // create sheets in "out" either.
    EXPECT_TRUE(files_in(dir / "out").empty());
    if (!c.kept.empty()) {
      EXPECT_EQ(read_file(c.kept), "mine");
    }
  }
  EXPECT_EQ(files_in(dir / "taken"), std::vector<std::string>{"ball-panels-0.eps"});  // no staging left behind
}

// The numbers n of files "<prefix><n>.eps" in the folder, which must hold
// nothing else; each file is an EPS page.
std::vector<int> eps_pages(const fs::path& folder, const std::string& prefix) {
  std::vector<int> numbers;
  for (const std::string& f : files_in(folder)) {
    // These are EXPECT checks because the ASSERT forms return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(f.rfind(prefix, 0), 0u) << f;
    EXPECT_EQ(f.substr(f.size() - 4), ".eps") << f;
    EXPECT_EQ(read_file(folder / f).rfind("%!PS-Adobe", 0), 0u) << f;
    // stoi stops at the first character that is not a digit, so "cube-layer-12.eps" with the
    // prefix "cube-layer-" gives 12. It throws if no number follows the prefix.
    numbers.push_back(std::stoi(f.substr(prefix.size())));
  }
  // Sorting numbers puts 10 after 9, so the caller's check for a run without gaps works for more
  // than ten pages.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST_F(DriverVerbs, PuzzleAndLatticeWriteTheirPagesNumberedFromZero) {
  struct run_case {
    const char* name;
    std::vector<std::string> args;
    const char* prefix;
  };
  // The order matters: counts[1] and counts[2], compared after the loop, are the second and third
  // rows.
  const run_case cases[] = {
      {"puzzle", {"puzzle", "cube.stl", "-count", "3"}, "cube-parts-"},
      {"lattice, unit nodes", {"lattice", "cube.stl"}, "cube-layer-"},
      {"lattice, half-size nodes", {"lattice", "cube.stl", "-size", "0.5"}, "cube-layer-"},
  };
  std::vector<size_t> counts;
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lattice runs write the same file names, so each run gets a folder of its own. Only the
    // last part of the path is passed on, since the program runs in dir.
    const fs::path out = dir / fs::unique_path("out-%%%%");
    std::vector<std::string> args = c.args;
    for (const char* word : {"-format", "eps", "-output_dir"}) args.push_back(word);
    args.push_back(out.filename().string());
    const outcome o = zuzara(dir, args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::vector<int> pages = eps_pages(out, c.prefix);
    ASSERT_FALSE(pages.empty());
    for (size_t i = 0; i < pages.size(); i++) EXPECT_EQ(pages[i], int(i));
    counts.push_back(pages.size());
  }
  // Halving the nodes of a cubic lattice in a cube gives more layers.
  EXPECT_GT(counts[2], counts[1]);
  EXPECT_GE(counts[1], 2u);
}

TEST_F(DriverVerbs, LatticeAndPuzzleRefuseBadInputClearly) {
  struct bad_case {
    std::vector<std::string> args;
    const char* message;
  };
  // The first row sits right on the limit: 0.5 + -0.5 = 0, which is not positive.
  const bad_case cases[] = {
      {{"lattice", "cube.stl", "-size", "0.5", "-spacing", "-0.5"}, "spacing + size must be positive"},
      {{"lattice", "cube.stl", "-size", "0.01", "-max_lattice_points", "1000"}, "1000"},
      {{"puzzle", "cube.stl", "-count", "40", "-max_lattice_points", "1000"}, "1000"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    std::vector<std::string> args = c.args;
    for (const char* word : {"-output_dir", "out"}) args.push_back(word);
    const outcome o = zuzara(dir, args);
    EXPECT_EQ(o.code, 4) << o.out << o.err;
    // Only standard output is searched here, unlike the tests that accept the message on either
    // stream.
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_TRUE(files_in(dir / "out").empty());
  }
}

// A closed crate becomes six plates, with each joinery kind: PDF sheets of
// the six labelled parts and the assembly order, one step a line, every
// part placed once.
TEST_F(DriverVerbs, PlatesWritesSheetsAndPrintsTheAssemblyOrder) {
  // Each row must begin with "-joinery" and its kind, because kind[1] also names the trace and the
  // output folder.
  const std::vector<std::vector<std::string>> kinds = {
      {"-joinery", "finger"},
      {"-joinery", "dovetail"},
      {"-joinery", "dowel", "-dowel_diameter", "0.05", "-dowel_length", "0.4", "-dowel_density", "1"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind[1]);
    const std::string folder = "out-" + kind[1];
    // The stock is as thick as the crate's walls, 0.25. No -format is given, so the PDF checks
    // below rely on the program's default.
    std::vector<std::string> args = {"plates",       "crate.stl", "-stock_depth", "0.25", "-stock_width", "12",
                                     "-stock_height", "8",         "-output_dir",  folder};
    args.insert(args.end(), kind.begin(), kind.end());
    const outcome o = zuzara(dir, args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::vector<std::string> files = files_in(dir / folder);
    ASSERT_FALSE(files.empty());
    for (size_t i = 0; i < files.size(); i++) {
      EXPECT_EQ(files[i], "crate-plates-" + std::to_string(i) + ".pdf");
      EXPECT_EQ(read_file(dir / folder / files[i]).rfind("%PDF", 0), 0u);
    }
    EXPECT_NE(o.out.find("plates: 6\n"), std::string::npos) << o.out;
    const size_t order = o.out.find("assembly order (one step a line):\n");
    ASSERT_NE(order, std::string::npos) << o.out;
    // Steps "  <k>: <names>" naming the six parts 0 to 5 once each.
    std::istringstream lines(o.out.substr(order));
    std::string line;
    // Skips the heading line, so that the loop starts at step 1.
    std::getline(lines, line);
    std::vector<std::string> placed;
    // The loop ends at the first line that does not carry the next step number. For "  1: 0, 1"
    // the text after the colon and space is "0, 1", which splits at the comma into the parts 0 and
    // 1.
    for (int k = 1; std::getline(lines, line) && line.rfind("  " + std::to_string(k) + ": ", 0) == 0; k++) {
      std::istringstream names(line.substr(line.find(": ") + 2));
      for (std::string name; std::getline(names, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        // Keeps the first word only, so text after a part's number is dropped; with no space in
        // the name the whole of it is kept.
        placed.push_back(name.substr(0, name.find(' ')));
      }
    }
    // Sorting drops the order of assembly: the test proves that each part is placed exactly once,
    // not that the sequence can be built.
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"})) << o.out;
  }
}

TEST_F(DriverVerbs, PlatesRefusesWhatTheStockCannotMake) {
  // A stock the plates cannot be made of is a setting that contradicts the
  // model (exit 2); a joinery that fails is a failed run (exit 4).
  struct bad_case {
    const char* name;
    const char* model;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // The first and last rows give no -stock_depth and so depend on the default. The dowel row keeps
  // the 0.25 stock that works in the test above but doubles the dowel diameter from 0.05 to 0.1.
  const bad_case cases[] = {
      {"plates thicker than the stock, not snapped", "crate.stl", {"-snap_to_stock", "false"}, 2,
       "plate 0 is 0.25 in thick"},
      {"plates too far from the stock to snap", "crate.stl", {"-stock_depth", "0.155"}, 2,
       "plate 0 is 0.25 in thick"},
      {"dowels too thick for the plates", "crate.stl",
       {"-stock_depth", "0.25", "-joinery", "dowel", "-dowel_diameter", "0.1", "-dowel_length", "0.3",
        "-dowel_density", "2"},
       4, "dowel joinery failed: dowel_joinery_t: plate is too thin for dowels"},
      {"a solid cube is far thicker than the stock", "cube.stl", {}, 2, "plate 0 is 2 in thick"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"plates", c.model};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (const char* word : {"-output_dir", "out"}) args.push_back(word);
    const outcome o = zuzara(dir, args);
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << o.out << o.err;
    EXPECT_TRUE(files_in(dir / "out").empty());
  }
}

TEST_F(DriverVerbs, HelpListsEveryPropertyOfTheTable) {
  for (const char* verb : {"panels", "plates", "puzzle", "lattice"}) {
    SCOPED_TRACE(verb);
    // Host properties first, then those of the technique: the same table is expected behind the
    // printed help, so a property added to either must appear there.
    plyvex::prop_manager table;
    plyvex::install_host_properties(table);
    plyvex::find_technique(verb)->install(table);
    const outcome o = zuzara(dir, {verb, "--help"});
    EXPECT_EQ(o.code, 0);
    for (const auto& [name, p] : table.props)
      EXPECT_NE(o.out.find("  -" + name + " <"), std::string::npos) << name;
    // A name listed in reads() but installed by neither step would leave the technique asking for
    // a property that is not in the table.
    for (const plyvex::property_use& use : plyvex::find_technique(verb)->reads())
      EXPECT_TRUE(table.has_prop(use.name)) << use.name;
  }
}

}  // namespace

namespace {

// Gendered joinery through the host: rivet (tabs, rivet holes) and tab
// (hook tabs, flaps, slots) on the low sphere, written as PDF sheets.
TEST_F(DriverVerbs, PanelsWithGenderedJoineryWritePdfSheets) {
  for (const char* kind : {"rivet", "tab"}) {
    SCOPED_TRACE(kind);
    const std::string out = std::string("pdf-") + kind;
    const outcome o = zuzara(dir, {"panels", "ball.stl", "-joinery", kind, "-format", "pdf", "-output_dir", out});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::vector<std::string> files = files_in(dir / out);
    ASSERT_FALSE(files.empty());
    for (size_t i = 0; i < files.size(); i++) {
      EXPECT_EQ(files[i], "ball-panels-" + std::to_string(i) + ".pdf");
      EXPECT_EQ(read_file(dir / out / files[i]).rfind("%PDF-", 0), 0u) << files[i];
    }
  }
}

// The help names every kind the registry builds with what it reads, and
// names the others as not built.
TEST_F(DriverVerbs, PanelsHelpListsTheJoineryKinds) {
  const outcome o = zuzara(dir, {"panels", "--help"});
  ASSERT_EQ(o.code, 0);
  const size_t list = o.out.find("Joinery kinds (-joinery):\n");
  ASSERT_NE(list, std::string::npos) << o.out;
  const std::string kinds = o.out.substr(list);
  // The line breaks on both sides make the whole line match, so "tab" is not found inside
  // "multitab".
  for (const char* kind : {"diamond", "puzzle", "tab", "multitab", "tongue", "rivet", "seam", "trivial"})
    EXPECT_NE(kinds.find(std::string("\n  ") + kind + "\n"), std::string::npos) << kind;
  const size_t rivet = kinds.find("\n  rivet\n");
  ASSERT_NE(rivet, std::string::npos);
  size_t next = rivet + 1;  // the next line indented by two only: the next kind
  // Lines indented by more than two spaces belong to the rivet entry and are passed over. If rivet
  // is the last entry, next ends as npos and the substr below takes the rest of the text.
  while ((next = kinds.find("\n  ", next + 1)) != std::string::npos && kinds[next + 3] == ' ') {
  }
  const std::string rivet_text = kinds.substr(rivet, next - rivet);
  EXPECT_EQ(rivet_text.find("multitab_fraction"), std::string::npos);  // another kind's
  for (const char* name : {"hole_radius", "joint_spacing", "tick_radius"})
    EXPECT_NE(rivet_text.find(name), std::string::npos) << name;
  EXPECT_NE(kinds.find("Every kind also reads: perforate"), std::string::npos);
}

}  // namespace
