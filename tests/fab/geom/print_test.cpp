#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.h"
#include "fab/geom/page.h"
#include "fab/geom/print.h"
#include "vorn/debug.h"

using namespace plyvex;
using plyvex_test::scratch_dir;
using plyvex_test::slurp;
namespace fs = std::filesystem;

namespace {

void write_sample_eps(const fs::path& file) {
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  write_eps_header(f, Vec2(8.5, 11), Vec2(0, 0), 72, 0, false);
  write_color(f, Vec3(0, 0, 1));
  write_poly(f, {Vec2(1, 1), Vec2(4, 1), Vec2(4, 3), Vec2(1, 1)}, 72, Vec2(0, 0));
  write_eps_footer(f);
  std::fclose(f);
}

bool tool_present(const char* name) { return run_program("sh", {"-c", std::string("command -v ") + name}) == 0; }

// A directory holding one fake converter that exits with the given status.
void fake_converter(const fs::path& dir, const char* name, int status) {
  fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\nexit " << status << "\n";
  fs::permissions(p, fs::perms::owner_all);
}

// Works in a folder for the scope and goes back where it was (a scratch
// folder is removed when its test ends; later tests must not run there).
struct working_folder {
  explicit working_folder(const fs::path& to) : before(fs::current_path()) { fs::current_path(to); }
  ~working_folder() { fs::current_path(before); }
  fs::path before;
};

}  // namespace

TEST(ConvertEps, EpsFormatDoesNothing) {
  scratch_dir d;
  fs::path eps = d.path / "a.eps";
  write_sample_eps(eps);
  std::string before = slurp(eps);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  convert_eps(eps.string(), "eps", Vec2(8.5, 11), 72, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(slurp(eps), before);
}

TEST(ConvertEps, RefusesUnknownFormatAndBadName) {
  try {
    convert_eps("/nonexistent/a.eps", "svg", Vec2(1, 1), 72, false);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "convert_eps: unknown format \"svg\"");
  }
  EXPECT_THROW(convert_eps("plan.ps", "pdf", Vec2(1, 1), 72, false), vorn::assertion_error);
}

TEST(ConvertEps, PdfWithAwkwardNamesAndPageSize) {
  ASSERT_TRUE(tool_present("gs")) << "ghostscript is missing: run scripts/install-deps";
  scratch_dir d;
  working_folder here(d.path);
  // Names that a shell or the converter could misread: blanks, quotes, a
  // leading dash and a page template.
  for (std::string name : {"my plan 'one' \"x\".eps", "-dBATCH.eps", "plan%d.eps"}) {
    SCOPED_TRACE(name);
    write_sample_eps(name);
    convert_eps(name, "pdf", Vec2(8.4, 11), 72, true);
    std::string pdf_name = name.substr(0, name.size() - 3) + "pdf";
    ASSERT_TRUE(fs::exists(pdf_name));
    std::string pdf = slurp(pdf_name);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/MediaBox [0 0 604 792]"), std::string::npos);  // 604.8 truncated
    EXPECT_FALSE(fs::exists(name)) << "source removed after success";
  }
}

// Ghostscript refuses to open any name holding '|'; what matters is that
// the name never becomes a pipe to a command.
TEST(ConvertEps, PipeSignNeverRunsACommand) {
  ASSERT_TRUE(tool_present("gs"));
  scratch_dir d;
  working_folder here(d.path);
  write_sample_eps("|touch pwned.eps");
  testing::internal::CaptureStdout();
  EXPECT_THROW(convert_eps("|touch pwned.eps", "pdf", Vec2(1, 1), 72, true), conversion_error);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists("pwned.pdf"));
  EXPECT_TRUE(fs::exists("|touch pwned.eps"));
}

TEST(ConvertEps, DxfThroughPstoedit) {
  ASSERT_TRUE(tool_present("pstoedit")) << "pstoedit is missing: run scripts/install-deps";
  scratch_dir d;
  fs::path eps = d.path / "sheet 1.eps";
  write_sample_eps(eps);
  convert_eps(eps.string(), "dxf", Vec2(8.5, 11), 72, false);
  std::string dxf = slurp(d.path / "sheet 1.dxf");
  EXPECT_NE(dxf.find("ENTITIES"), std::string::npos);
  EXPECT_NE(dxf.find("LINE"), std::string::npos);
  EXPECT_NE(dxf.find("EOF"), std::string::npos);
  EXPECT_TRUE(fs::exists(eps)) << "source kept when not asked to remove";
}

TEST(ConvertEps, FailingOrMissingConverterIsReportedAndKeepsTheEps) {
  struct Case {
    const char* name;
    int status;  // < 0: no converter on the path at all
  };
  for (Case c : {Case{"fails", 1}, Case{"missing", -1}}) {
    SCOPED_TRACE(c.name);
    scratch_dir d;
    fs::path bin = d.path / "bin";
    fs::create_directory(bin);
    if (c.status >= 0) fake_converter(bin, "gs", c.status);
    fs::path eps = d.path / "a.eps";
    write_sample_eps(eps);
    std::ofstream(d.path / "a.pdf") << "stale partial output";
    std::string old_path = std::getenv("PATH");
    setenv("PATH", bin.c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_THROW(convert_eps(eps.string(), "pdf", Vec2(1, 1), 72, true), conversion_error);
    std::string out = testing::internal::GetCapturedStdout();
    setenv("PATH", old_path.c_str(), 1);
    int expected = c.status >= 0 ? c.status : 127;
    EXPECT_NE(out.find("BAD SYSTEM CALL: gs -q -dSAFER"), std::string::npos) << out;
    EXPECT_NE(out.find(" -> " + std::to_string(expected) + "\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(eps));
    EXPECT_FALSE(fs::exists(d.path / "a.pdf"));
  }
}

TEST(ConvertEps, FileOperandNeverLooksLikeAnOption) {
  EXPECT_EQ(file_operand("-x.eps"), "./-x.eps");
  EXPECT_EQ(file_operand("|cmd"), "./|cmd");
  EXPECT_EQ(file_operand("%pipe%cmd"), "./%pipe%cmd");
  EXPECT_EQ(file_operand("/abs/-x.eps"), "/abs/-x.eps");
  EXPECT_EQ(file_operand("plain.eps"), "plain.eps");
}

namespace {

// A fake "gs" that notes its start in `log_dir`, waits until `together`
// conversions have started (giving up after about five seconds), fails for
// a sheet whose name holds "-bad", and otherwise writes a minimal whole PDF
// to its -sOutputFile. It also fails when more than `at_most` conversions
// are running at once.
void gathering_converter(const fs::path& bin, const fs::path& log_dir, int together, int at_most) {
  fs::path p = bin / "gs";
  std::ofstream(p) << "#!/bin/sh\n"
                      "log='" << log_dir.string() << "'\n"
                      "out=; src=\n"
                      "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; *.eps) src=\"$a\";; esac; done\n"
                      "touch \"$log/started.$$\"; touch \"$log/running.$$\"\n"
                      "n=0\n"
                      "while [ $(ls \"$log\" | grep -c '^started') -lt " << together << " ] && [ $n -lt 50 ]; do sleep 0.1; n=$((n+1)); done\n"
                      "running=$(ls \"$log\" | grep -c '^running')\n"
                      "sleep 0.2\n"
                      "rm -f \"$log/running.$$\"\n"
                      "[ $running -le " << at_most << " ] || { echo too many; exit 3; }\n"
                      "[ $n -lt 50 ] || exit 2\n"
                      "case \"$src\" in *-bad*) exit 1;; esac\n"
                      "printf '%%PDF-1.4\\nstartxref\\n0\\n%%%%EOF\\n' > \"$out\"\n";
  fs::permissions(p, fs::perms::owner_all);
}

}  // namespace

// Sheets convert side by side up to the job limit, every one is converted
// and its page removed, and the first failing sheet in sheet order is the
// one reported, after the others have ended.
TEST(SheetConversions, RunSideBySideUpToTheLimitAndReportTheFirstFailure) {
  struct Case {
    const char* name;
    int jobs, sheets, together, at_most;
    const char* bad;  // sheet names that fail, or null
  };
  for (Case c : {Case{"two at once", 2, 2, 2, 2, nullptr}, Case{"four sheets, three jobs", 3, 4, 3, 3, nullptr},
                 Case{"one job never overlaps", 1, 3, 1, 1, nullptr},
                 Case{"a failing sheet among others", 4, 4, 4, 4, "-bad"}}) {
    SCOPED_TRACE(c.name);
    scratch_dir d;
    fs::path bin = d.path / "bin", log = d.path / "log";
    fs::create_directory(bin);
    fs::create_directory(log);
    gathering_converter(bin, log, c.together, c.at_most);
    std::vector<fs::path> pages;
    for (int i = 0; i < c.sheets; i++) {
      std::string name = "sheet-" + std::to_string(i) + (c.bad && i >= 1 ? "-bad" : "") + ".eps";
      pages.push_back(d.path / name);
      write_sample_eps(pages.back());
    }
    std::string old_path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    set_conversion_jobs(c.jobs);
    testing::internal::CaptureStdout();
    std::string failure;
    {
      sheet_conversions conversions;
      try {
        for (const auto& p : pages) conversions.add(p.string(), "pdf", Vec2(8.5, 11), 72);
        conversions.wait();
      } catch (const conversion_error& e) {
        failure = e.what();
      }
    }
    testing::internal::GetCapturedStdout();
    set_conversion_jobs(0);
    setenv("PATH", old_path.c_str(), 1);
    if (c.bad) {
      EXPECT_NE(failure.find("sheet-1-bad.eps"), std::string::npos) << failure;
      EXPECT_TRUE(fs::exists(d.path / "sheet-0.pdf"));
      EXPECT_FALSE(fs::exists(d.path / "sheet-0.eps"));
      EXPECT_TRUE(fs::exists(d.path / "sheet-2-bad.eps")) << "a failed sheet keeps its page";
    } else {
      EXPECT_EQ(failure, "");
      for (const auto& p : pages) {
        fs::path pdf = p;
        pdf.replace_extension(".pdf");
        EXPECT_TRUE(fs::exists(pdf)) << pdf;
        EXPECT_FALSE(fs::exists(p)) << p;
      }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(log), fs::directory_iterator()), c.sheets)
        << "every conversion started and none is left running";
  }
}

TEST(SheetConversions, JobsDefaultToTheProcessorCount) {
  set_conversion_jobs(0);
  EXPECT_GE(conversion_jobs(), 1);
  set_conversion_jobs(3);
  EXPECT_EQ(conversion_jobs(), 3);
  set_conversion_jobs(-2);
  EXPECT_GE(conversion_jobs(), 1);
  set_conversion_jobs(0);
}
