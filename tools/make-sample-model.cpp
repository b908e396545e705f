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
  bool force = argc == 3 && std::string(argv[1]) == "-f";
  if (argc != 2 && !force) {
    std::fprintf(stderr, "usage: make-sample-model [-f] OUTPUT.stl\n");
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
