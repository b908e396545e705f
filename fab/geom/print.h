// Conversion of finished EPS pages to PDF (Ghostscript) and DXF (pstoedit).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/vector.h"

namespace plyvex {

// A converter that could not be started or that failed. The EPS page is
// kept and any partial output removed.
class conversion_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts eps_file (which must end in ".eps") to format "eps" (nothing to
// do), "pdf" or "dxf", written next to it with the extension replaced. size
// (model units) times scale gives the PDF page size in points. remove_source
// deletes the EPS page after a successful conversion. Throws
// std::runtime_error for an unknown format and conversion_error when the
// converter fails.
void convert_eps(const std::string& eps_file, const std::string& format, vorn::Vec2 size, double scale,
                 bool remove_source);

// Runs a program with an argument vector (no shell), standard input from
// /dev/null, and waits for it. Returns its exit status, 127 when it could
// not be started, 128 + signal when a signal ended it.
int run_program(const std::string& program, const std::vector<std::string>& args);

// A file name as an argument no program can read as an option, a pipe or a
// device: names beginning with '-', '|' or '%' get a leading "./".
std::string file_operand(const std::string& name);

}  // namespace plyvex
