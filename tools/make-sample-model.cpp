// make-sample-model: writes a closed vase (a wavy surface of revolution with
// a flat foot and a flat top) as a binary STL, the sample model of the demo.
//
//   make-sample-model [-f] OUTPUT.stl
//
// An existing OUTPUT is kept unless -f is given.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "fab/geom/stl.h"

namespace {

using plyvex::triangle_t;
using vorn::Vec3;

constexpr int sides = 64;       // points around each ring
constexpr int rings = 48;       // rings from foot to top
constexpr double height = 6.0;  // inches
const double pi = 3.14159265358979323846;

// Radius of the vase at height z: a belly, a waist and a flared lip.
double radius(double z) {
  double t = z / height;
  return 1.0 + 0.9 * std::sin(pi * t * 1.25) * (1 - 0.4 * t) + 0.35 * t * t * t;
}

Vec3 ring_point(int ring, int side) {
  double z = height * ring / rings, a = 2 * pi * side / sides, r = radius(z);
  return Vec3(r * std::cos(a), r * std::sin(a), z);
}

// Outward-facing triangles of the closed vase.
std::vector<triangle_t<3>> vase() {
  std::vector<triangle_t<3>> out;
  Vec3 foot(0, 0, 0), top(0, 0, height);
  for (int j = 0; j < sides; j++) {
    int k = (j + 1) % sides;
    for (int i = 0; i < rings; i++) {
      Vec3 a = ring_point(i, j), b = ring_point(i, k), c = ring_point(i + 1, k), d = ring_point(i + 1, j);
      out.emplace_back(a, b, c);
      out.emplace_back(a, c, d);
    }
    out.emplace_back(foot, ring_point(0, k), ring_point(0, j));
    out.emplace_back(top, ring_point(rings, j), ring_point(rings, k));
  }
  return out;
}

}  // namespace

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
    plyvex::write_stl(path, vase(), true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample-model: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
