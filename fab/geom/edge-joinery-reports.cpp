#include "fab/geom/edge-joinery-reports.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using vorn::Vec2;
using vorn::Vec3;

void write_text_file(const std::string& name, const std::function<void(FILE*)>& body) {
  FILE* file = std::fopen(name.c_str(), "w");
  if (!file) throw output_error(vorn::format_helper("can't open '%s' for writing", name.c_str()));
  try {
    body(file);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed)
    throw output_error(vorn::format_helper("can't write '%s': %s", name.c_str(), std::strerror(errno)));
}

double tenths_of_degrees(double radians) { return std::round(radians * 180 / M_PI * 10) / 10; }

int number_width(int count) {
  // log10 of 0 is -infinity, which has no int value: such a count gets 0.
  return count <= 1 ? 0 : int(std::ceil(std::log(double(count)) / std::log(10.0)));
}

std::string snapped_length(double x, int digits) {
  const double unit = std::pow(10.0, -digits);
  return vorn::format_helper("%.*f", digits, std::round(x / unit) * unit);
}

void flexure(part_t& part, std::vector<std::vector<Vec2>>& cutters, Vec2 a, Vec2 b, double width, double fraction) {
  const double t = (1 - fraction) / 2;
  const Vec2 P = a + (b - a) * t, Q = a + (b - a) * (1 - t);
  part.add_raw_label({a, P}, Vec3(1, 0, 0));
  part.add_raw_label({Q, b}, Vec3(1, 0, 0));
  const double l = (Q - P).magnitude();
  // A slot of no length cuts nothing; it is left out rather than handed to
  // the Boolean as a polygon without area.
  if (width == 0 || l == 0) return;
  const Vec2 d = (Q - P) / l, m(d.y, -d.x);
  cutters.push_back({P + m * (width / 2), P + m * (width / 2) + d * l, P - m * (width / 2) + d * l, P - m * (width / 2)});
}

}  // namespace edge_joinery
}  // namespace plyvex
