#include "fab/geom/print.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "fab/base/console.h"
#include "vorn/debug.h"
#include "vorn/format.h"

extern char** environ;

namespace plyvex {
namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Ghostscript reads "%d"-style page templates in its output name: a literal
// '%' is written "%%".
std::string gs_output_name(const std::string& name) {
  std::string out;
  for (char c : file_operand(name)) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

void remove_quietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::string file_operand(const std::string& name) {
  if (!name.empty() && (name[0] == '-' || name[0] == '|' || name[0] == '%')) return "./" + name;
  return name;
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  std::fflush(stdout);
  std::fflush(stderr);
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

void convert_eps(const std::string& filename, const std::string& format, vorn::Vec2 size, double scale,
                 bool remove_source) {
  if (!ends_with(filename, ".eps"))
    vorn::debug::assertion_failed("void plyvex::convert_eps(const string &, const string &, Vec2, double, bool)",
                                  "fab/geom/print", 397, "boost::ends_with(filename, \".eps\")", nullptr);
  std::string output = filename.substr(0, filename.size() - 3) + format;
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
    throw std::runtime_error(vorn::format_helper("convert_eps: unknown format \"%s\"", format.c_str()));
  }

  debug("converting %s to %s\n", filename.c_str(), output.c_str());
  int status = run_program(program, args);
  if (status != 0) {
    std::string joined;
    for (size_t i = 0; i < args.size(); i++) joined += (i ? " " : "") + args[i];
    uerror("BAD SYSTEM CALL: %s %s -> %d\n", program.c_str(), joined.c_str(), status);
    remove_quietly(output);
    throw conversion_error(vorn::format_helper("convert_eps: %s failed with status %d converting %s to %s",
                                               program.c_str(), status, filename.c_str(), output.c_str()));
  }
  if (remove_source) remove_quietly(filename);
}

}  // namespace plyvex
