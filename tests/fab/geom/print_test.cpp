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
  ASSERT_EQ(chdir(d.path.c_str()), 0);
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
  ASSERT_EQ(chdir(d.path.c_str()), 0);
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
