#include <gtest/gtest.h>
#include <glob.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fab/base/console.h"
#include "vorn/debug.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

const std::string begin_ruler = "=================== BEGIN STACK BACKTRACE ===================\n";
const std::string end_ruler = "==================== END STACK BACKTRACE ====================\n";

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

std::set<std::string> stack_files() {
  std::set<std::string> r;
  glob_t g;
  if (glob("/tmp/plyvex-stack-*", 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; i++) r.insert(g.gl_pathv[i]);
  globfree(&g);
  return r;
}

// Recursion that stays on the stack (no tail call) until depth 0.
__attribute__((noinline)) int nest(int depth) {
  if (depth == 0) {
    plyvex::print_backtrace();
    return 0;
  }
  int r = nest(depth - 1);
  asm volatile("" ::: "memory");
  return r + 1;
}

double burn_cpu(double seconds) {
  double start = plyvex::get_cpu_time(), x = 0;
  while (plyvex::get_cpu_time() - start < seconds)
    for (int i = 0; i < 100000; i++) x += i * 1e-9;
  return x;
}

}  // namespace

TEST(Console, WritersGoToTheirOwnStream) {
  CaptureStdout();
  CaptureStderr();
  plyvex::post("warning: %s\n", "low");
  plyvex::debug("PART %s [%f,%f] AT [%f,%f]\n", "p1", 1.0, 2.5, -3.0, 0.125);
  plyvex::uerror("can't find split point");
  plyvex::debug("  ");
  std::string err = GetCapturedStderr();
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out, "warning: low\ncan't find split point");
  EXPECT_EQ(err, "PART p1 [1.000000,2.500000] AT [-3.000000,0.125000]\n  ");
}

TEST(Console, WritersAddNothing) {
  CaptureStdout();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
  plyvex::post("");
#pragma GCC diagnostic pop
  plyvex::post("%d PAGE%s", 2, "S");
  plyvex::post(" done\n");
  EXPECT_EQ(GetCapturedStdout(), "2 PAGES done\n");
}

// Every writer flushes: what it wrote is in the file behind the stream at
// once, although a redirected stream is fully buffered.
TEST(Console, WritersFlush) {
  std::fflush(stdout);
  CaptureStdout();
  plyvex::post("abc");
  // Read stdout's file directly through /proc, bypassing the capture.
  char target[4096] = {};
  ssize_t len = readlink("/proc/self/fd/1", target, sizeof target - 1);
  ASSERT_GT(len, 0);
  std::ifstream in(target);
  std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "abc");
  GetCapturedStdout();
}

TEST(Console, CpuTimeGrowsWithWorkNotWithSleep) {
  double t0 = plyvex::get_cpu_time();
  EXPECT_GE(t0, 0);
  volatile double sink = burn_cpu(0.05);
  (void)sink;
  double t1 = plyvex::get_cpu_time();
  EXPECT_GE(t1 - t0, 0.05);
  struct timespec nap = {0, 200000000};
  nanosleep(&nap, nullptr);
  double t2 = plyvex::get_cpu_time();
  EXPECT_GE(t2, t1);
  EXPECT_LT(t2 - t1, 0.1);
}

TEST(Console, MemSizeIsThePeak) {
  int64_t before = plyvex::get_mem_size();
  EXPECT_GT(before, 0);
  const size_t bytes = 64u << 20;
  std::vector<char> block(bytes, 1);
  int64_t after = plyvex::get_mem_size();
  // Linux reports kilobytes; the touched block raises the peak.
  EXPECT_GE(after, before + 32 * 1024) << block[bytes / 2];
  block = std::vector<char>();
  block.shrink_to_fit();
  EXPECT_GE(plyvex::get_mem_size(), after);  // a peak never falls
}

TEST(Console, BacktraceIsDemangledBetweenRulers) {
  std::set<std::string> old_files = stack_files();
  std::fflush(stdout);
  CaptureStdout();
  CaptureStderr();
  nest(3);
  std::string err = GetCapturedStderr();
  std::string out = GetCapturedStdout();
  EXPECT_EQ(err, begin_ruler + end_ruler);
  int frames = count_lines(out);
  EXPECT_GE(frames, 5);
  EXPECT_LE(frames, 50);
  // The innermost frame is the back trace itself, demangled (under the
  // address sanitizer its stack-capture interceptor comes first).
  size_t second_end = out.find('\n', out.find('\n') + 1);
  EXPECT_NE(out.substr(0, second_end).find("plyvex::print_backtrace()"), std::string::npos) << out;

  // The raw frames are left in a new file, one line per frame.
  bool kept = false;
  for (const std::string& f : stack_files()) {
    if (old_files.count(f)) continue;
    std::ifstream in(f);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (count_lines(raw) == frames && raw.find("_ZN6plyvex15print_backtraceEv") != std::string::npos) kept = true;
  }
  EXPECT_TRUE(kept);
}

TEST(Console, BacktraceKeepsTheFiftyInnermostFrames) {
  std::fflush(stdout);
  CaptureStdout();
  CaptureStderr();
  nest(80);
  GetCapturedStderr();
  std::string out = GetCapturedStdout();
  EXPECT_EQ(count_lines(out), 50);
  EXPECT_NE(out.find("plyvex::print_backtrace()"), std::string::npos);
  EXPECT_EQ(out.find("(main+"), std::string::npos) << out;  // outer frames cut off
}

// Writing the rulers on std::cerr flushes standard output first (std::cerr
// is tied to it), so text the caller left pending comes out before the
// frames, in the order it was written.
TEST(Console, BacktraceKeepsPendingOutputInOrder) {
  std::fflush(stdout);
  CaptureStdout();
  CaptureStderr();
  std::fputs("pending\n", stdout);
  plyvex::print_backtrace();
  std::fflush(stdout);
  GetCapturedStderr();
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 8), "pending\n") << out;
  EXPECT_GT(out.find("print_backtrace"), 8u);
  EXPECT_NE(out.find("print_backtrace"), std::string::npos);
}

TEST(Console, BacktraceWithoutDemangler) {
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent-plyvex-dir", 1);
  std::fflush(stdout);
  CaptureStdout();
  CaptureStderr();
  plyvex::print_backtrace();
  std::string err = GetCapturedStderr();
  std::string out = GetCapturedStdout();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(err, begin_ruler + "error: c++filt failed\n" + end_ruler);
  EXPECT_EQ(out, "");
}

// A collecting sink in force on a thread gets every writer's text, with its
// channel, and the standard streams get nothing; another thread still writes
// to the process-wide sink.
TEST(ConsoleSink, CollectsWhatTheThreadWritesAndNothingReachesTheStreams) {
  plyvex::collecting_sink sink;
  std::fflush(stdout);
  CaptureStdout();
  CaptureStderr();
  {
    plyvex::scoped_console_sink scope(sink);
    plyvex::post("%d parts\n", 3);
    plyvex::debug("step %s", "two");
    plyvex::uerror("bad %s\n", "mesh");
    plyvex::post_text(plyvex::stream_text("x = ", 1.5, '\n'));
    EXPECT_THROW(vorn::debug::assertion_failed("f()", "a.cpp", 7, "n > 0", nullptr), vorn::assertion_error);
    std::thread other([] { plyvex::post("from another thread\n"); });
    other.join();
  }
  plyvex::post("after the scope\n");
  const std::string err = GetCapturedStderr();
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out, "from another thread\nafter the scope\n");
  EXPECT_EQ(err, "");
  using kind = plyvex::message_kind;
  const std::vector<std::pair<kind, std::string>> expected = {{kind::post, "3 parts\n"},
                                                              {kind::debug, "step two"},
                                                              {kind::error, "bad mesh\n"},
                                                              {kind::post, "x = 1.5\n"},
                                                              {kind::debug, "a.cpp:7: f(): assertion 'n > 0' failed\n"}};
  EXPECT_EQ(sink.messages(), expected);
}

// The process-wide sink replaces the standard one until it is reset.
TEST(ConsoleSink, ProcessWideSinkIsReplaceable) {
  plyvex::collecting_sink sink;
  plyvex::set_console_sink(&sink);
  CaptureStdout();
  std::thread worker([] { plyvex::post("worker\n"); });
  worker.join();
  plyvex::set_console_sink(nullptr);
  plyvex::post("standard\n");
  EXPECT_EQ(GetCapturedStdout(), "standard\n");
  EXPECT_EQ(sink.text(), "worker\n");
}
