// The spider joinery's reports and connector sheets.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/colours.h"
#include "fab/geom/edge-joinery-reports.h"
#include "fab/geom/edge-joinery-spider.h"
#include "fab/geom/layout.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using OpenMesh::HalfedgeHandle;
using vorn::Vec2;
using vorn::Vec3;

namespace {

// The sign conventions described here are produced by the order of the cross product and the atan2
// arguments in print; change them together.
const char* const incidence_header =
    "Vertex Connectivity:\n"
    "For each vertex, we give the list of incident edges in counterclockwise order.\n"
    "For each vertex-edge pair, we give the two spider hinge angles (in outwards order\n"
    "from the spider center) and the spin angle between the spider arm and the board.\n"
    "The hinge angles are zero for no bend, positive for bent downwards, and negative for\n"
    "bent upwards.  The spin angle is positive if the board is rotated to the left\n"
    "looking outward along the arm, and negative if it is rotated to the right.  All angles are in degrees.\n"
    "\n";

// The flush ends come from compute, which lengthens each board by one disk diameter, half at
// either end. With a disk 0.5 across, tips 10 apart give a board of 10.5.
const char* const boards_header =
    "Board lengths:\n"
    "For each board, we give its length in inches (or in whatever unit the model is in) and its two vertices.\n"
    "Note that the ends of boards should be flush with the edge of the circle of the\n"
    "spider arm it attaches to.\n"
    "\n";

// Points on the end disks and their holes.
constexpr int circle_points = 30;
// Label height on a connector, as a fraction of the arm width.
constexpr double label_height_over_width = 0.5;

// Inscribed polygon, counterclockwise from the point at angle 0 in steps of 12 degrees. The
// closing point is not repeated, and the sides lie up to about 0.55% of the radius inside the true
// circle.
std::vector<Vec2> circle(Vec2 centre, double radius) {
  std::vector<Vec2> points;
  for (int k = 0; k < circle_points; k++)
    points.push_back(centre + Vec2(std::cos(2 * M_PI * k / circle_points), std::sin(2 * M_PI * k / circle_points)) *
                                  radius);
  return points;
}

}  // namespace

// Needs the spiders and vertex order that compute fills in. Returns one part per vertex that has
// arms; since other vertices are skipped, an index into the result is not a vertex number, and the
// part's name carries that number instead.
std::vector<part_p> spider_joinery_t::connector_parts() const {
  const double W = spider_width, D = spider_diameter_over_width;
  const double hole = props->get_value_of<double>("spider_hole_diameter_over_width");
  // Slot width follows the stock thickness: 0.1 deep stock at ratio 1 gives 0.1 wide slots. At
  // zero, flexure adds only the score lines.
  const double fw = props->get_value_of<double>("stock_depth") * props->get_value_of<double>("flexure_width_over_depth");
  const double ff = props->get_value_of<double>("flexure_fraction");
  // The flat shape depends on the degree only: one design per degree, from
  // the first spider of that degree in vertex-number order.
  std::map<size_t, part_t> designs;
  std::vector<part_p> parts;
  for (size_t p = 0; p < vertex_order.size(); p++) {
    const auto found = spiders.find(OpenMesh::VertexHandle(vertex_order[p]));
    if (found == spiders.end() || found->second.arms.empty()) continue;  // an isolated vertex: nothing to connect
    const spider_t& s = found->second;
    auto design = designs.find(s.arms.size());
    if (design == designs.end()) {
      part_t part(0, 0);
      std::vector<std::vector<Vec2>> outlines, cutters;
      const auto [u, w] = tangent_basis(s.normal);
      for (const arm_t& arm : s.arms) {
        // The arms lie in the plane spanned by u and w, so two dot products flatten them without
        // loss. q is a turned clockwise by 90 degrees, so a = (1, 0) gives q = (0, -1).
        const Vec2 a(dot(arm.dir, u), dot(arm.dir, w)), q(a.y, -a.x);
        const double r0 = arm.hinge1_distance, r1 = arm.hinge2_distance, r2 = arm.length;
        // The strip runs 1% of its length past both the centre and the tip, so opposite arms
        // overlap instead of merely touching along an edge. An arm of length 2 spans -0.02 to
        // 2.02.
        outlines.push_back({a * (-0.01 * r2) + q * (W / 2), a * (1.01 * r2) + q * (W / 2), a * (1.01 * r2) - q * (W / 2),
                            a * (-0.01 * r2) - q * (W / 2)});
        outlines.push_back(circle(a * r2, D * W / 2));
        if (hole != 0) cutters.push_back(circle(a * r2, hole * W / 2));
        flexure(part, cutters, a * r0 + q * (W / 2), a * r0 - q * (W / 2), fw, ff);
        // The skewed second hinge starts at the corner where the first one ends and crosses the
        // arm's centre line at r1. With r0 = 1 and r1 = 1.25 it runs from 1 on one side to 1.5 on
        // the other.
        flexure(part, cutters, a * r0 - q * (W / 2), a * (r0 + 2 * (r1 - r0)) + q * (W / 2), fw, ff);
      }
      for (const auto& polygon : split_polygons(outlines, 0)) {
        // Positive signed area means a counterclockwise contour, treated as an outer boundary and
        // coloured blue; the others become green.
        const bool outer = signed_poly_area(polygon) > 0;
        part.install_polygon(polygon, outer ? Vec3(0, 0, 1) : Vec3(0, 1, 0), 0);
      }
      // Cutting happens before the design is stored, so later connectors of the same degree copy
      // the finished slots and holes.
      if (!part.polygons.empty() && !cutters.empty()) part.subtract_polygons(cutters, 0);
      design = designs.emplace(s.arms.size(), part).first;
    }
    if (design->second.polygons.empty())
      throw invalid_input_error(vorn::format_helper(
          "spider connectors with %d arms have no outline (spider_width %g, spider_length %g)", int(s.arms.size()),
          W, double(spider_length)));
    // Each connector is its own part, named and labelled with its vertex
    // number on the free stretch of its first arm.
    part_p part(new part_t(design->second));
    // The position in vertex_order, which is also the number the incidence report prints for this
    // vertex.
    part->name = std::to_string(p);
    const arm_t& first = s.arms.front();
    const auto [u, w] = tangent_basis(s.normal);
    const Vec2 a(dot(first.dir, u), dot(first.dir, w));
    const double from = first.hinge1_distance + 2 * (first.hinge2_distance - first.hinge1_distance);
    const double to = first.length - D * W / 2;
    part->do_label_at(part->name, to > from ? a * ((from + to) / 2) : Vec2(0, 0), label_height_over_width * W, a);
    parts.push_back(part);
  }
  return parts;
}

// Call after compute. Both text reports are written whatever the format is; the sheets come last,
// so an error while building connectors leaves the finished reports on disk.
void spider_joinery_t::print(const std::string& base, const std::string& format) const {
  std::unordered_map<OpenMesh::EdgeHandle, int, vorn::Hasher> number;
  // Numbers edges by their place in ordered_boards, so "edge 7" in the incidence report is "board
  // 7" in the board report.
  for (size_t i = 0; i < ordered_boards.size(); i++) number[mesh->edge_handle(ordered_boards[i]->halfedge)] = int(i);
  // The incidence report: per vertex its arms with hinge and spin angles.
  write_text_file(base + "-incidence.txt", [&](FILE* file) {
    std::fputs(incidence_header, file);
    for (size_t p = 0; p < vertex_order.size(); p++) {
      const auto found = spiders.find(OpenMesh::VertexHandle(vertex_order[p]));
      const std::vector<arm_t> none;
      // A vertex without a spider borrows the empty list and is still reported, with degree 0. The
      // loop below then never runs, which keeps its use of found->second valid.
      const std::vector<arm_t>& arms = found == spiders.end() ? none : found->second.arms;
      std::fprintf(file, "vertex %d : degree %d\n", int(p), int(arms.size()));
      for (const arm_t& arm : arms) {
        const spider_t& s = found->second;
        const board_t& b = boards.at(mesh->edge_handle(arm.outgoing));
        if (!(b.halfedge == arm.outgoing || b.halfedge == mesh->opposite_halfedge_handle(arm.outgoing)))
          vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                        "b.halfedge == arm.outgoing || b.halfedge == opposite(arm.outgoing)", nullptr);
        // A board stores one direction for both its ends, so it is flipped where needed to make e
        // point away from this vertex. k points to the left when looking outward along the arm
        // with the normal up.
        const Vec3 e = b.halfedge == arm.outgoing ? b.dir : -b.dir, k = cross(s.normal, arm.dir);
        const frame_t F = arm_frame(s, arm);
        // The folded arm's rotation carries k and the arm direction to the tip, and the angle is
        // measured between them. A board in line with the arm gives 0, one swung 10 degrees
        // towards k gives +10; any part of e along the tip's normal has no effect.
        const double spin = std::atan2(dot(F.rotation * k, e), dot(F.rotation * arm.dir, e));
        std::fprintf(file, "  edge %3d, hinge1 %6.1f, hinge2 %6.1f, rotation %6.1f\n",
                     number.at(mesh->edge_handle(arm.outgoing)), tenths_of_degrees(arm.hinge1_angle),
                     tenths_of_degrees(arm.hinge2_angle), tenths_of_degrees(spin));
      }
      std::fprintf(file, "\n");
    }
  });
  // The board report: final lengths, end disk to end disk.
  write_text_file(base + "-boards.txt", [&](FILE* file) {
    const int digits = props->get_value_of<int>("length_digits");
    // Checked before anything is written to this file; write_text_file closes it and passes the
    // exception on.
    if (digits < 0 || digits > 15)
      throw invalid_input_error(vorn::format_helper("length_digits must lie in 0..15, not %d", digits));
    const double unit = std::pow(10.0, -digits);
    // Indices start at 0, so 100 boards need width 2 and 101 need 3. The empty case is split off
    // because log10(0) is -infinity, which has no int value.
    const int width = ordered_boards.empty() ? 0 : int(std::ceil(std::log10(double(ordered_boards.size()))));
    std::fputs(boards_header, file);
    for (size_t i = 0; i < ordered_boards.size(); i++) {
      const board_t& b = *ordered_boards[i];
      const auto ends = mesh->vertex_handles(b.halfedge);
      // With 2 digits the unit is 0.01, so 12.3456 becomes 1235 units and prints as 12.35. Mesh
      // vertex indices go through vertex_number to match the numbers in the incidence report.
      std::fprintf(file, "board %*d : length %.*f, vertices %d %d\n", width, int(i), digits,
                   std::round(b.length / unit) * unit, vertex_number.at(size_t(ends[0].idx())),
                   vertex_number.at(size_t(ends[1].idx())));
    }
  });
  // The connector sheets.
  const std::vector<part_p> parts = connector_parts();
  // Format "none" still builds the connectors first, so a connector without an outline is reported
  // as an error even when no sheets are wanted.
  if (parts.empty() || format == "none") return;
  const Vec2 stock(props->get_value_of<double>("stock_width"), props->get_value_of<double>("stock_height"));
  const Layout_t layout = layout_parts_kdtree(parts, stock, props->get_value_of<double>("part_offset"), false);
  // The namespace is spelled out because the member function print would otherwise hide the free
  // function.
  plyvex::print(layout, stock, stock, base + "-spiders", all_colors, true, false, false,
                props->get_value_of<double>("page_offset"), format, 0, true,
                props->get_value_of<double>("unit_conversion"), tile_callback_t());
}

}  // namespace edge_joinery
}  // namespace plyvex
