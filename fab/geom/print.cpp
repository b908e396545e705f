/*
 * Turns finished EPS pages into PDF or DXF by running an external converter, and accepts the
 * result only after checking it. convert_eps chooses the program and its arguments, run_program
 * starts it and captures its messages, and check_sheet_file reads the end of the output back.
 * sheet_conversions runs convert_eps on worker threads and collects the futures in the order they
 * were added, so a failure reaches the caller as an exception from a later add or wait. The queue
 * has no lock of its own, so one thread at a time may use it.
 */
#include "fab/geom/print.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "vorn/debug.h"
#include "vorn/format.h"

extern char** environ;

namespace plyvex {
namespace {

// What is kept of a converter's messages: enough for every error line.
constexpr size_t max_captured_output = 64 * 1024;
// The end of a sheet file that is read to see whether it is whole; a PDF's
// trailer and cross-reference offset lie well within it.
constexpr std::streamoff sheet_tail_bytes = 4096;
// Texts by which the converters report a failure even when they exit with
// status 0 (Ghostscript on a full disk: "Error: /ioerror in --showpage--").
const char* const converter_error_texts[] = {"ioerror", "Error:", "Unrecoverable error", "VMerror"};

// The size test comes first because the subtraction is unsigned and would wrap around for an s
// shorter than tail.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The error_code overload reports a missing file without throwing, so clean-up before a throw does
// not replace the real error.
void remove_quietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::string file_operand(const std::string& name) {
  if (!name.empty() && (name[0] == '-' || name[0] == '|' || name[0] == '%')) return "./" + name;
  return name;
}

// The prefix is added before the doubling, so "%a.pdf" becomes "./%a.pdf" and then "./%%a.pdf".
std::string gs_output_name(const std::string& name) {
  std::string out;
  for (char c : file_operand(name)) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

int run_program(const std::string& program, const std::vector<std::string>& args, std::string* output) {
  // argv only borrows the characters of program and args, which outlive the spawn call; the null
  // pointer at the end marks where the list stops.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  if (output) {
    output->clear();
    // Close-on-exec keeps programs started by other threads from inheriting the write end, which
    // would hold back our end of file until they exit. The copies made by adddup2 stay open in the
    // child.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return 127;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  }
  pid_t pid = 0;
  std::fflush(stdout);
  std::fflush(stderr);
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // Our own write end must be closed before reading, or read would never report the end of the
    // pipe.
    close(pipe_ends[1]);
    // Read to the end (the program would block on a full pipe), keeping
    // the first part.
    char buffer[4096];
    for (;;) {
      // After a failed spawn n is 0, so the loop ends at once and the pipe is still closed below.
      ssize_t n = rc == 0 ? read(pipe_ends[0], buffer, sizeof buffer) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Beyond the limit the loop goes on reading but drops the data; with 65000 bytes held, a
      // read of 4096 adds only 536.
      if (output->size() < max_captured_output)
        output->append(buffer, std::min<size_t>(size_t(n), max_captured_output - output->size()));
    }
    close(pipe_ends[0]);
  }
  if (rc != 0) return 127;
  int status = 0;
  // Waiting also reaps the child; a wait interrupted by a signal is simply repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

namespace {
std::atomic<int> conversion_jobs_setting{0};
}

void set_conversion_jobs(int jobs) { conversion_jobs_setting = jobs; }

int conversion_jobs() {
  int jobs = conversion_jobs_setting;
  if (jobs > 0) return jobs;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The limit is fixed here, so a later set_conversion_jobs affects new queues only. It is at least
// 1, which keeps add from waiting on an empty queue.
sheet_conversions::sheet_conversions() : limit_(conversion_jobs()) {}

sheet_conversions::~sheet_conversions() {
  for (auto& job : jobs_)
    if (job.valid()) job.wait();
}

// get rethrows what the job threw, and only the first failure is kept. done_ advances after a
// failure too, because a future can be consumed only once.
void sheet_conversions::wait_oldest() {
  try {
    jobs_[done_].get();
  } catch (...) {
    if (!failure_) failure_ = std::current_exception();
  }
  done_++;
}

void sheet_conversions::add(const std::string& eps_file, const std::string& format, vorn::Vec2 size, double scale) {
  while (jobs_.size() - done_ >= size_t(limit_)) wait_oldest();
  // failure_ is never cleared, so after one failure each further add throws before starting a job.
  if (failure_) std::rethrow_exception(failure_);
  // The worker keeps a pointer to the sink, which must outlive the job; the strings and numbers
  // are copied into the closure.
  console_sink* sink = &current_console_sink();
  jobs_.push_back(std::async(std::launch::async, [=] {
    scoped_console_sink scoped(*sink);
    convert_eps(eps_file, format, size, scale, true);
  }));
}

void sheet_conversions::wait() {
  while (done_ < jobs_.size()) wait_oldest();
  if (failure_) std::rethrow_exception(failure_);
}

std::string converter_for(const std::string& format) {
  if (format == "pdf") return "gs";
  if (format == "dxf") return "pstoedit";
  return "";
}

bool program_on_path(const std::string& program) {
  if (program.empty()) return false;
  // A name with a slash is tested as it stands, without a search of the folders.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  for (;;) {
    size_t end = folders.find(':', begin);
    std::string folder = folders.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // An empty entry means the current folder: "/bin::/usr/bin" tries "/bin", "." and "/usr/bin".
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    std::error_code ec;
    // The file type is tested as well, since a searchable directory also passes X_OK.
    if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

void check_sheet_file(const std::string& path, const std::string& format) {
  if (format != "pdf" && format != "dxf" && format != "eps" && format != "ps")
    throw invalid_input_error("check_sheet_file: unknown format \"" + format + "\"");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw conversion_error("sheet " + path + " was not written");
  std::streamoff size = in.tellg();
  if (size <= 0) throw conversion_error("sheet " + path + " is empty");
  // A file of 10000 bytes is read from 5904, one of 300 bytes from the start.
  std::streamoff from = std::max<std::streamoff>(0, size - sheet_tail_bytes);
  std::string tail(size_t(size - from), '\0');
  in.seekg(from);
  in.read(tail.data(), std::streamsize(tail.size()));
  if (!in) throw conversion_error("sheet " + path + " could not be read back");
  while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
  bool whole = false;
  if (format == "pdf") {
    whole = ends_with(tail, "%%EOF") && tail.find("startxref") != std::string::npos;
  } else if (format == "dxf") {
    // The last two lines are the group code 0 and "EOF".
    if (ends_with(tail, "EOF")) {
      std::string rest = tail.substr(0, tail.size() - 3);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
      // A line break must precede "EOF", so that it stands on a line of its own.
      if (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) {
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
        // The character before the 0 is checked so that a group code such as 10 does not pass; "
        // 0" passes through " 0".
        whole = ends_with(rest, "\n0") || ends_with(rest, "\r0") || ends_with(rest, " 0") || rest == "0";
      }
    }
  } else {
    whole = ends_with(tail, "showpage");
  }
  if (!whole) throw conversion_error("sheet " + path + " is incomplete (the file ends before its last record)");
}

void convert_eps(const std::string& filename, const std::string& format, vorn::Vec2 size, double scale,
                 bool remove_source) {
  if (!ends_with(filename, ".eps"))
    vorn::debug::assertion_failed("void plyvex::convert_eps(const string &, const string &, Vec2, double, bool)",
                                  "fab/geom/print", 397, "boost::ends_with(filename, \".eps\")", nullptr);
  // Only "eps" is cut off and the dot stays: "a.eps" becomes "a." and then "a.pdf".
  std::string output = filename.substr(0, filename.size() - 3) + format;
  // Here the source is itself the output, so it is kept even with remove_source.
  if (format == "eps") return;

  std::string program;
  std::vector<std::string> args;
  if (format == "pdf") {
    program = "gs";
    // Ghostscript 10 refuses the old ".setpdfwrite" operand; "-c" then "-f"
    // with nothing between them is harmless.
    args = {"-q",
            "-dSAFER",
            "-dCompatibilityLevel=1.4",
            "-q",
            "-dNOPAUSE",
            "-dBATCH",
            "-sDEVICE=pdfwrite",
            "-dDEVICEWIDTHPOINTS=" + std::to_string(static_cast<long long>(size.x * scale)),
            "-dDEVICEHEIGHTPOINTS=" + std::to_string(static_cast<long long>(size.y * scale)),
            "-sOutputFile=" + gs_output_name(output),
            "-c",
            "-f",
            file_operand(filename)};
  } else if (format == "dxf") {
    program = "pstoedit";
    args = {"-f", "dxf:-ctl", file_operand(filename), file_operand(output)};
  } else {
    throw settings_error(vorn::format_helper("convert_eps: unknown format \"%s\"", format.c_str()));
  }

  debug("converting %s to %s\n", filename.c_str(), output.c_str());
  std::string said;
  int status = run_program(program, args, &said);
  if (!said.empty()) debug("%s%s", said.c_str(), said.back() == '\n' ? "" : "\n");
  // Always throws; the output is removed first and the EPS page is left in place.
  auto fail = [&](const std::string& why) {
    remove_quietly(output);
    throw conversion_error(vorn::format_helper("convert_eps: %s %s converting %s to %s", program.c_str(),
                                               why.c_str(), filename.c_str(), output.c_str()));
  };
  if (status != 0) {
    std::string joined;
    for (size_t i = 0; i < args.size(); i++) joined += (i ? " " : "") + args[i];
    uerror("BAD SYSTEM CALL: %s %s -> %d\n", program.c_str(), joined.c_str(), status);
    fail(vorn::format_helper("failed with status %d", status));
  }
  for (const char* text : converter_error_texts)
    if (said.find(text) != std::string::npos) fail(std::string("reported an error (\"") + text + "\")");
  try {
    check_sheet_file(output, format);
  } catch (const conversion_error& e) {
    fail(std::string("left an incomplete output: ") + e.what());
  }
  // Comes last, so the page is deleted only once the output has passed each check.
  if (remove_source) remove_quietly(filename);
}

}  // namespace plyvex
