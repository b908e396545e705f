// Conversion of finished EPS pages to PDF (Ghostscript) and DXF (pstoedit).
#pragma once

#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "vorn/vector.h"

namespace plyvex {

// A converter that could not be started or that failed. The EPS page is
// kept and any partial output removed.
class conversion_error : public output_error {
 public:
  using output_error::output_error;
};

// Converts eps_file (which must end in ".eps") to format "eps" (nothing to
// do), "pdf" or "dxf", written next to it with the extension replaced. size
// (model units) times scale gives the PDF page size in points. remove_source
// deletes the EPS page after a successful conversion. Throws
// std::runtime_error for an unknown format and conversion_error when the
// converter fails: a status other than 0, an error in what it printed (a
// full disk gives Ghostscript's "ioerror" with status 0) or an output that
// check_sheet_file does not take as whole.
void convert_eps(const std::string& eps_file, const std::string& format, vorn::Vec2 size, double scale,
                 bool remove_source);

// How many converter processes run side by side (the host's "threads");
// 0 or less: one per core.
void set_conversion_jobs(int jobs);
int conversion_jobs();

// Conversions of finished sheets (convert_eps with remove_source) run side
// by side, up to conversion_jobs() at once. add() waits for a free slot and
// throws the failure of the earliest sheet known to have failed; wait()
// returns when every conversion added has ended and throws the failure of
// the earliest sheet that failed. The destructor waits as well and throws
// nothing. Messages of a conversion go to the console sink of the thread
// that added it.
class sheet_conversions {
 public:
  sheet_conversions();
  ~sheet_conversions();
  sheet_conversions(const sheet_conversions&) = delete;
  sheet_conversions& operator=(const sheet_conversions&) = delete;

  void add(const std::string& eps_file, const std::string& format, vorn::Vec2 size, double scale);
  void wait();

 private:
  // Waits for the oldest conversion still running.
  void wait_oldest();
  std::vector<std::future<void>> jobs_;
  size_t done_ = 0;  // jobs_ before this index have ended
  std::exception_ptr failure_;
  int limit_;
};

// Runs a program with an argument vector (no shell), standard input from
// /dev/null, and waits for it. Returns its exit status, 127 when it could
// not be started, 128 + signal when a signal ended it. With `output` set,
// what the program writes on standard output and standard error is kept
// there (the first 64 KiB) instead of going to ours.
int run_program(const std::string& program, const std::vector<std::string>& args,
                std::string* output = nullptr);

// The converter `format` needs ("gs" for "pdf", "pstoedit" for "dxf"); empty
// for a format written directly.
std::string converter_for(const std::string& format);

// True when `program` names an executable file in a folder of PATH (the
// system's default path when PATH is unset).
bool program_on_path(const std::string& program);

// Throws conversion_error naming `path` unless it holds a whole sheet of
// `format`: a "pdf" ends with its cross-reference offset and "%%EOF", a
// "dxf" with its EOF record, an "eps" or "ps" with "showpage". Any other
// format throws std::invalid_argument.
void check_sheet_file(const std::string& path, const std::string& format);

// A file name as an argument no program can read as an option, a pipe or a
// device: names beginning with '-', '|' or '%' get a leading "./".
std::string file_operand(const std::string& name);
// An output file name for Ghostscript's -sOutputFile: a file operand whose
// literal '%' is written "%%" (Ghostscript reads "%d" as a page template).
std::string gs_output_name(const std::string& name);

}  // namespace plyvex
