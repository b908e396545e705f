// make-sample-model: writes a closed vase (a wavy surface of revolution with
// a flat foot and a flat top) as a binary STL, the sample model of the demo.
//
//   make-sample-model [-f] OUTPUT.stl
//
// An existing OUTPUT is kept unless -f is given.
#include <cstdio>
#include <string>

#include <boost/filesystem.hpp>

#include "fab/geom/stl.h"
#include "tools/sample-model.h"

int main(int argc, char** argv) {
  const char* const usage =
      "usage: make-sample-model [-f] OUTPUT.stl\n"
      "Writes the sample vase (six inches tall) as a binary STL file; an existing\n"
      "OUTPUT is kept unless -f is given.\n";
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "-help") {
      std::fputs(usage, stdout);
      return 0;
    }
    // A file name is never taken for an option: "./-name.stl" writes one.
    if (a.size() > 1 && a[0] == '-' && a != "-f") {
      std::fprintf(stderr, "make-sample-model: unknown option %s\n%s", a.c_str(), usage);
      return 2;
    }
  }
  bool force = argc == 3 && std::string(argv[1]) == "-f";
  if (argc != 2 && !force) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string path = argv[argc - 1];
  if (!force && boost::filesystem::exists(path)) {
    std::fprintf(stderr, "make-sample-model: %s exists; give -f to replace it\n", path.c_str());
    return 1;
  }
  try {
    plyvex::write_stl(path, plyvex::sample::vase(), true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample-model: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
