// The crimpa joinery's reports: the vertex stacks and the tube cut list.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fab/base/props.h"
#include "fab/base/wrap.h"
#include "fab/geom/edge-joinery-crimpa.h"
#include "fab/geom/edge-joinery-reports.h"

namespace plyvex {
namespace edge_joinery {

using vorn::Vec3;

namespace {

const char* const incidence_paragraph =
    "For each vertex, we list each incident edges together with (1) L or R indicating whether the left or right "
    "side of the edge is incident, (2) U or D indicating whether the edge is bent up or down relative to the "
    "vertex normal, and (3) in parentheses the angle in degrees of the outward direction of the flat section "
    "around the vertex normal.  The edges are given in stacking order from bottom to top.";

const char* const edges_paragraph =
    "For each edge, we give its length in inches (or in whatever unit the model is in) before flattening, the "
    "lengths of the flattened sections at each end, the bend angles at each end (which are always positive) and "
    "the twist angle between the two ends.  The meaning of the twist angle is as follows: after flattening the "
    "left end, hold the edge with the left end towards you and bent straight up, and the right end pointing away "
    "from you.  If 0 <= twist <= 90, the far end should be bent up to your left.  If 90 <= twist <= 180, the far "
    "end should be bent down to your left.  If twist <= 0, the far end should be bent to your right, up if -90 <= "
    "twist <= 0 and down if -180 <= twist <= -90.";

// The side to which an end is bent, perpendicular to the axis.
Vec3 bend_side(const crimpa_joinery_t::flat_t& f, const Vec3& axis) {
  // The vector t is perpendicular to the axis and lies in the plane of f.outward and f.normal. It
  // is not of unit length, which crimpa_twist tolerates because atan2 ignores a common positive
  // scale.
  Vec3 t = cross(cross(f.outward, f.normal), axis);
  if (dot(f.outward, t) < 0) t = -t;
  return t;
}

}  // namespace

// Measures both bend sides in one frame u, w around the axis and takes the signed turn from t0 to
// t1, so the choice of u cancels out. The result is in radians, from -pi to pi.
double crimpa_twist(const crimpa_joinery_t::cylinder_t& c) {
  const Vec3 t0 = bend_side(c.flat0, c.axis), t1 = bend_side(c.flat1, c.axis);
  const Vec3 u = detail::pattern_perpendicular(c.axis), w = cross(c.axis, u);
  const double phi = std::atan2(dot(u, t0) * dot(w, t1) - dot(w, t0) * dot(u, t1),
                                dot(u, t0) * dot(u, t1) + dot(w, t0) * dot(w, t1));
  // The axis points away from a viewer at flat0, so a positive turn about it looks clockwise, to
  // the right. The minus sign makes left positive, as edges_paragraph promises: with t0 = u and t1
  // = w, phi is pi/2 and the twist is -90 degrees.
  return -phi;
}

// Needs a finished compute: flat_at looks up its flats, and the stacking order printed is the
// order compute left in mesh->neighbors. The second argument has no effect.
void crimpa_joinery_t::print(const std::string& base, const std::string&) const {
  const int p = props->get_value_of<int>("length_digits");
  const int nv = mesh->n_vertices(), ne = int(cylinders.size());
  const int vw = number_width(nv), ew = number_width(ne);
  write_text_file(base + "-incidence.txt", [&](FILE* file) {
    std::fprintf(file, "Vertex information:\n%s\n\n", wrap(80, incidence_paragraph).c_str());
    for (int i = 0; i < nv; i++) {
      std::fprintf(file, "vertex %*d :", vw, i);
      const Vec3 N = mesh->normals[i];
      const Vec3 u = detail::pattern_perpendicular(N), v = cross(N, u);
      double first = 0;
      const std::vector<int>& ns = mesh->neighbors[i];
      for (size_t k = 0; k < ns.size(); k++) {
        const flat_t& f = flat_at(i, ns[k]);
        const cylinder_t& c = *f.cylinder;
        // Comparing addresses works because flat_at returns the flat stored inside its cylinder,
        // not a copy.
        const bool left = &f == &c.flat0;
        // The axis runs from vertices[0] to vertices[1]; s turns it to point away from this
        // vertex, so that U means the edge leaves on the normal's side.
        const double s = left ? 1 : -1;
        const double phi = std::atan2(dot(-f.outward, v), dot(-f.outward, u));
        if (k == 0) first = phi;
        // Angles count from the first edge of the stack. The difference can fall to -2 pi, and
        // fmod keeps the sign of its argument, so 4 pi is added first: -170 minus 170 degrees is
        // -340, plus 720 is 380, which gives 20.
        const double angle = std::fmod(phi - first + 4 * M_PI, 2 * M_PI);
        std::fprintf(file, "%s %*d%c%c (%5.1f)", k ? "," : "", ew, int(&c - cylinders.data()), left ? 'L' : 'R',
                     s * dot(c.axis, N) > 0 ? 'U' : 'D', tenths_of_degrees(angle));
      }
      std::fprintf(file, "\n");
    }
  });
  write_text_file(base + "-edges.txt", [&](FILE* file) {
    std::fprintf(file, "Edge information:\n%s\n\n", wrap(80, edges_paragraph).c_str());
    std::fprintf(file, "Parameters:\nouter diameter = %s\ninner diameter = %s\nflat shrinkage = %s\n",
                 snapped_length(edge_diameter, p).c_str(), snapped_length(inner_diameter, p).c_str(),
                 snapped_length(flat_shrinkage, p).c_str());
    std::fprintf(file, "distance from end of flat section to center of hole = %s\n",
                 snapped_length(extra_length * M_PI * inner_diameter / 2, p).c_str());
    std::fprintf(file, "\nEdges:\n");
    for (int c = 0; c < ne; c++) {
      const cylinder_t& cyl = cylinders[c];
      std::fprintf(file, "edge %*d : vertices %*d %*d, length %s, ", ew, c, vw, cyl.vertices[0], vw, cyl.vertices[1],
                   snapped_length(cyl.length, p).c_str());
      // The flat's outward direction opposes the axis at flat0 and follows it at flat1, hence the
      // one minus sign. The clamps keep rounding from pushing acos out of its domain.
      std::fprintf(file, "flat lengths %s %s, bend angles %5.1f %5.1f, twist angle %6.1f\n",
                   snapped_length(cyl.flat0.length, p).c_str(), snapped_length(cyl.flat1.length, p).c_str(),
                   tenths_of_degrees(std::acos(std::clamp(-dot(cyl.flat0.outward, cyl.axis), -1.0, 1.0))),
                   tenths_of_degrees(std::acos(std::clamp(dot(cyl.flat1.outward, cyl.axis), -1.0, 1.0))),
                   tenths_of_degrees(crimpa_twist(cyl)));
    }
  });
}

}  // namespace edge_joinery
}  // namespace plyvex
