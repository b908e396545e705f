// make-sample-model: writes a closed vase (a wavy surface of revolution with
// a flat foot and a flat top) as a binary STL, the sample model of the demo.
//
//   make-sample-model [-f] [-triangles N] OUTPUT.stl
//
// An existing OUTPUT is kept unless -f is given. -triangles N makes the vase
// finer, with about N triangles (the large models of the benchmarks).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "fab/geom/stl.h"
#include "tools/sample-model.h"

namespace {

// Fewer than the coarsest vase or more than a binary STL of a few GB is
// surely a typing slip.
constexpr long most_triangles = 100'000'000;

}  // namespace

int main(int argc, char** argv) {
  const char* const usage =
      "usage: make-sample-model [-f] OUTPUT.stl\n"
      "       make-sample-model [-f] -triangles N OUTPUT.stl\n"
      "Writes the sample vase (six inches tall) as a binary STL file; an existing\n"
      "OUTPUT is kept unless -f is given. -triangles N makes it finer, with about\n"
      "N triangles (at most 100000000).\n";
  bool force = false;
  long triangles = 0;
  std::string path;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "-help") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (a == "-f") {
      force = true;
    } else if (a == "-triangles") {
      char* end = nullptr;
      triangles = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
      if (i + 1 >= argc || *end || triangles < 1 || triangles > most_triangles) {
        std::fprintf(stderr, "make-sample-model: -triangles needs a count from 1 to %ld\n%s", most_triangles, usage);
        return 2;
      }
      i++;
    } else if (a.size() > 1 && a[0] == '-') {
      // A file name is never taken for an option: "./-name.stl" writes one.
      std::fprintf(stderr, "make-sample-model: unknown option %s\n%s", a.c_str(), usage);
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (path.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (!force && boost::filesystem::exists(path)) {
    std::fprintf(stderr, "make-sample-model: %s exists; give -f to replace it\n", path.c_str());
    return 1;
  }
  try {
    plyvex::write_stl(path, triangles > 0 ? plyvex::sample::vase_of_size(triangles) : plyvex::sample::vase(), true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample-model: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
