// Plans written whole or not at all: sheet checks, converter failures that
// exit 0, the staged plan set and its manifest, and the checks before a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fab/geom/page.h"
#include "fab/geom/plan-set.h"
#include "fab/geom/print.h"
#include "support/files.h"

using namespace plyvex;
using plyvex_test::scratch_dir;
using plyvex_test::slurp;
namespace fs = std::filesystem;

namespace {

// It has the %PDF- header, a startxref line and a closing %%EOF. Cut at 30 bytes it ends at the
// first letter of "trailer", and cut at 20 bytes it ends inside the first object.
const std::string whole_pdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";
const std::string whole_dxf = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
const std::string whole_eps = "%!PS-Adobe-2.0 EPSF-1.2\nnewpath\ngrestore\nshowpage\n";

// A whole PDF carrying the text in a comment.
std::string pdf_with(const std::string& text) { return "%" + text + "\n" + whole_pdf; }

// Every file of a folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& dir) {
  // Keyed by file name, so two snapshots compare equal whatever order the folder is read in. Dot
  // files are listed too, which brings the manifest into each comparison.
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = slurp(e.path());
  return m;
}

// PATH set to one folder for the lifetime of the object.
struct path_override {
  // Copied before the constructor body runs, because member initializers come first. It must be a
  // copy, since the pointer from getenv may not outlive the setenv call.
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit path_override(const fs::path& bin) { setenv("PATH", bin.c_str(), 1); }
  ~path_override() { setenv("PATH", old.c_str(), 1); }
};

void script(const fs::path& p, const std::string& body) {
  // The temporary stream is closed at the end of the statement. The script is therefore complete
  // and no longer open for writing when it is run; Linux refuses to execute a file that is still
  // open for writing.
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
}

// Binary mode keeps the CR LF cases byte for byte. An existing file is truncated, so callers can
// reuse one path or overwrite a sheet in place.
void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(PlanSheets, WholeSheetsPassAndCutOnesAreRefused) {
  scratch_dir d;
  struct Case {
    const char* name;
    const char* format;
    std::string bytes;
    bool whole;
  };
  // The CR LF case swaps the final newline for "\r\n". The cut DXF stops after the word ENTITIES,
  // at byte 20, and the cut EPS stops inside "newpath". "NO EOF" ends in the right letters, but
  // the end marker has to be a line of its own.
  const Case cases[] = {
      {"pdf", "pdf", whole_pdf, true},
      {"pdf with CR LF end", "pdf", whole_pdf.substr(0, whole_pdf.size() - 1) + "\r\n", true},
      {"pdf cut before its trailer", "pdf", whole_pdf.substr(0, 30), false},
      {"pdf without startxref", "pdf", "%PDF-1.4\n%%EOF\n", false},
      {"dxf", "dxf", whole_dxf, true},
      {"dxf with CR LF lines", "dxf", "0\r\nSECTION\r\n0\r\nEOF\r\n", true},
      {"dxf cut inside its entities", "dxf", whole_dxf.substr(0, 20), false},
      {"dxf whose last word is EOF in a text", "dxf", "0\nTEXT\n1\nNO EOF", false},
      {"eps", "eps", whole_eps, true},
      {"eps cut", "eps", whole_eps.substr(0, 30), false},
      {"empty", "pdf", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = d.path / "sheet";
    write_file(p, c.bytes);
    // The path has no extension, so the format can come only from the second argument.
    if (c.whole) EXPECT_NO_THROW(check_sheet_file(p.string(), c.format));
    else EXPECT_THROW(check_sheet_file(p.string(), c.format), conversion_error);
  }
  EXPECT_THROW(check_sheet_file((d.path / "missing").string(), "pdf"), conversion_error);
  // The file still exists here, left empty by the last case. An unknown format is the caller's
  // mistake and has its own exception type, apart from a bad sheet.
  EXPECT_THROW(check_sheet_file((d.path / "sheet").string(), "svg"), std::invalid_argument);
}

// A full disk: Ghostscript says "ioerror", leaves a cut PDF and exits 0.
TEST(PlanSheets, ConverterErrorsWithStatusZeroFailTheConversion) {
  struct Case {
    const char* name;
    std::string body;
  };
  // Each script finds its output path by stripping -sOutputFile= from the matching argument. The
  // first case speaks on stdout and the third on stderr, so both streams have to be searched. The
  // second is silent and only the cut file gives it away; the third writes a file with startxref
  // and %%EOF, so only its words do.
  const Case cases[] = {
      {"ioerror and a cut file",
       "for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
       "printf '%%PDF-1.4\\n1 0 obj' > \"$out\"\necho 'Error: /ioerror in --showpage--'\nexit 0\n"},
      {"a cut file, nothing said",
       "for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
       "printf '%%PDF-1.4\\n1 0 obj' > \"$out\"\nexit 0\n"},
      {"a whole file but an error said",
       "for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
       "printf '%%PDF-1.4\\nstartxref\\n0\\n%%%%EOF\\n' > \"$out\"\necho 'Unrecoverable error, exit code 1' >&2\n"
       "exit 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir d;
    fs::create_directory(d.path / "bin");
    script(d.path / "bin" / "gs", c.body);
    fs::path eps = d.path / "a.eps";
    write_file(eps, whole_eps);
    {
      // The fake gs is the only program on the path. The inner scope puts the old PATH back before
      // the files are examined.
      path_override path(d.path / "bin");
      EXPECT_THROW(convert_eps(eps.string(), "pdf", Vec2(1, 1), 72, true), conversion_error);
    }
    EXPECT_FALSE(fs::exists(d.path / "a.pdf")) << "the cut output is removed";
    EXPECT_TRUE(fs::exists(eps)) << "the page is kept";
  }
}

TEST(PlanSheets, ConverterOutputIsCapturedWhole) {
  std::string said;
  // Status 3 comes back as a return value, not an exception, and both streams land in the same
  // string. Their order is not checked.
  EXPECT_EQ(run_program("sh", {"-c", "echo out; echo err >&2; exit 3"}, &said), 3);
  EXPECT_NE(said.find("out\n"), std::string::npos);
  EXPECT_NE(said.find("err\n"), std::string::npos);
  // More than is kept: the program is not blocked on a full pipe.
  EXPECT_EQ(run_program("sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x"}, &said), 0);
  // The output is 300000 bytes, but only the first 65536 are kept. The rest still has to be read,
  // or the writer would wait forever on the full pipe and never exit.
  EXPECT_EQ(said.size(), 64u * 1024);
}

// Each test gets its own fixture and so its own scratch folder. The plans folder is only named
// here; committing a set is what creates it. `d` must stay declared before `folder`, whose
// initializer reads it.
struct PlanSet : ::testing::Test {
  scratch_dir d;
  fs::path folder = d.path / "plans";

  // A set of `n` sheets of `format` with the given text in each, committed.
  std::vector<std::string> write_set(size_t n, const std::string& format, const std::string& text) {
    plan_set_t plans(folder.string(), "m");
    std::string base = plans.staging_base("m-sheet");
    // The text makes the bytes of one set differ from those of the next, so a replaced sheet shows
    // up in a comparison. Sheets are written under the staging base as base-0, base-1 and so on,
    // the numbering that commit looks for.
    for (size_t i = 0; i < n; i++)
      write_file(base + "-" + std::to_string(i) + "." + format, format == "pdf" ? pdf_with(text) : text + whole_eps);
    return plans.commit({{"m-sheet", format, n}});
  }
};

TEST_F(PlanSet, CommitPlacesTheSheetsAndRecordsThem) {
  auto files = write_set(3, "eps", "first");
  ASSERT_EQ(files.size(), 3u);
  // The returned paths are the final ones in sheet order, not the staged ones.
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(files[i], (folder / ("m-sheet-" + std::to_string(i) + ".eps")).string());
  std::set<std::string> names;
  for (const auto& [name, bytes] : contents(folder)) names.insert(name);
  // Comparing the whole set of names also proves that no staging file or folder remains.
  EXPECT_EQ(names, (std::set<std::string>{".m.plans", "m-sheet-0.eps", "m-sheet-1.eps", "m-sheet-2.eps"}));
  std::string manifest = slurp(folder / ".m.plans");
  // The leading space and the newline pin the whole name at the end of its record, so a longer
  // name ending the same way would not match.
  for (int i = 0; i < 3; i++) EXPECT_NE(manifest.find(" m-sheet-" + std::to_string(i) + ".eps\n"), std::string::npos);
}

// Only recorded, unchanged files of the earlier set go; the user's files
// beside them, of any name, stay.
TEST_F(PlanSet, ALaterSetRemovesOnlyRecordedUnchangedFiles) {
  write_set(4, "eps", "first");
  write_file(folder / "m-sheet-2.eps", "my notes on sheet 2");  // changed by the user
  write_file(folder / "m-sheet-1-annotated.pdf", "mine");
  write_file(folder / "m-sheet-notes.txt", "mine too");
  write_file(folder / "m-sheet-9.pdf", "never recorded");
  // The new set has another format and fewer sheets, so no name collides with the first set.
  // Sheets 0, 1 and 3 of the first set match their records and go; sheet 2 no longer does and
  // stays.
  write_set(2, "pdf", "second");
  auto after = contents(folder);
  EXPECT_FALSE(after.count("m-sheet-0.eps"));
  EXPECT_FALSE(after.count("m-sheet-1.eps"));
  EXPECT_FALSE(after.count("m-sheet-3.eps"));
  // Indexing a missing name yields an empty string, so a lost file shows up as a mismatch here.
  EXPECT_EQ(after["m-sheet-2.eps"], "my notes on sheet 2");
  EXPECT_EQ(after["m-sheet-1-annotated.pdf"], "mine");
  EXPECT_EQ(after["m-sheet-notes.txt"], "mine too");
  EXPECT_EQ(after["m-sheet-9.pdf"], "never recorded");
  EXPECT_EQ(after["m-sheet-0.pdf"], pdf_with("second"));
  EXPECT_EQ(after["m-sheet-1.pdf"], pdf_with("second"));
  // The changed file is no longer the program's: a third set leaves it too.
  write_set(1, "pdf", "third");
  EXPECT_EQ(slurp(folder / "m-sheet-2.eps"), "my notes on sheet 2");
  // The second set recorded this sheet and nobody changed it, so the one-sheet third set removes
  // it.
  EXPECT_FALSE(fs::exists(folder / "m-sheet-1.pdf"));
}

TEST_F(PlanSet, AFileInTheWayIsNeverOverwritten) {
  struct Case {
    const char* name;
    bool recorded_first;  // an earlier set wrote the file, then it was changed
  };
  for (Case c : {Case{"never recorded", false}, Case{"recorded, then changed", true}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the sheets and manifest of the previous case must go first.
    fs::remove_all(folder);
    if (c.recorded_first) write_set(2, "eps", "first");
    fs::create_directories(folder);
    // The obstacle is the second of two sheets. A commit that placed files one by one would
    // already have put down sheet 0 when it met this one, and the snapshot would show it.
    write_file(folder / "m-sheet-1.eps", "the user's own");
    auto before = contents(folder);
    EXPECT_THROW(write_set(2, "eps", "second"), plan_output_error);
    EXPECT_EQ(contents(folder), before) << "nothing replaced, removed or left behind";
  }
}

TEST_F(PlanSet, AnUncommittedOrFailedSetLeavesNothingBehind) {
  write_set(2, "eps", "first");
  auto before = contents(folder);
  {
    // Leaving this scope without a commit has to discard everything staged, including files that
    // no commit would have named.
    plan_set_t plans(folder.string(), "m");
    std::string base = plans.staging_base("m-sheet");
    write_file(base + "-0.eps", whole_eps);
    write_file(base + "-0.pdf", whole_pdf);  // intermediate files beside it
  }
  EXPECT_EQ(contents(folder), before);
  {
    plan_set_t plans(folder.string(), "m");
    std::string base = plans.staging_base("m-sheet");
    write_file(base + "-0.pdf", whole_pdf);
    // Sheet 0 is whole and sheet 1 is not, so all sheets must be checked before any is moved into
    // place.
    write_file(base + "-1.pdf", whole_pdf.substr(0, 20));  // cut short
    EXPECT_THROW(plans.commit({{"m-sheet", "pdf", 2}}), conversion_error);
  }
  EXPECT_EQ(contents(folder), before);
  // A manifest of another program's is not ours to replace.
  write_file(folder / ".m.plans", "someone else's\n");
  // The snapshot is taken again because the manifest has just been overwritten on purpose.
  before = contents(folder);
  EXPECT_THROW(write_set(1, "eps", "x"), plan_output_error);
  EXPECT_EQ(contents(folder), before);
}

TEST(PlanOutput, ChecksBeforeTheRunCreateNothing) {
  scratch_dir d;
  write_file(d.path / "file", "x");
  fs::create_directory(d.path / "bin");
  {
    // This folder is empty, so no converter can be found, whatever the machine has installed.
    path_override path(d.path / "bin");
    try {
      check_plan_output((d.path / "new").string(), "pdf");
      FAIL() << "no converter on the path";
    } catch (const plan_output_error& e) {
      EXPECT_STREQ(e.what(), "PDF output needs Ghostscript (gs); install it or choose -format eps");
    }
    EXPECT_THROW(check_plan_output((d.path / "new").string(), "dxf"), plan_output_error);
    // EPS needs no converter, and a target whose parent is also missing is accepted. The check
    // only has to find that the folders could be made.
    EXPECT_NO_THROW(check_plan_output((d.path / "new" / "deeper").string(), "eps"));
  }
  EXPECT_THROW(check_plan_output((d.path / "file").string(), "eps"), plan_output_error);
  EXPECT_THROW(check_plan_output((d.path / "file" / "plans").string(), "eps"), plan_output_error);
  // Root ignores permission bits, so the refusal could not be provoked there.
  if (geteuid() != 0) {
    fs::create_directory(d.path / "locked");
    fs::permissions(d.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(check_plan_output((d.path / "locked" / "plans").string(), "eps"), plan_output_error);
  }
  EXPECT_FALSE(fs::exists(d.path / "new"));
}

TEST(PlanOutput, SizesMustBeFiniteAndPositive) {
  struct Case {
    const char* name;
    double length, unit_conversion;
    const char* says;  // null: accepted
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The accepted case is 8.5 * 72 = 612 points wide. 1e300 is finite and positive yet still
  // refused, so there is an upper limit too. NaN compares false with everything, so a plain "<= 0"
  // test would let it through.
  const Case cases[] = {
      {"letter at 72 points", 8.5, 72, nullptr},
      {"zero points per inch", 8.5, 0, "-unit_conversion must be"},
      {"negative points per inch", 8.5, -72, "-unit_conversion must be"},
      {"zero width", 0, 72, "-stock_width must be"},
      {"huge width", 1e300, 72, "-stock_width must be"},
      {"infinite width", inf, 72, "-stock_width must be"},
      {"not a number", std::nan(""), 72, "-stock_width must be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The height is valid in each case, so the message has to name the width and not merely the
      // first size in the list.
      check_plan_sizes({{"stock_height", 12}, {"stock_width", c.length}}, c.unit_conversion);
      EXPECT_EQ(c.says, nullptr);
    } catch (const std::invalid_argument& e) {
      // This must be fatal: the next line would otherwise search for a null string.
      ASSERT_NE(c.says, nullptr) << e.what();
      // rfind with position 0 can match only at the start, so a result of 0 means the message
      // begins with the expected words.
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
}
