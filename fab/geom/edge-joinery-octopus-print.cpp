// The octopus joinery's reports and connector sheets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/props.h"
#include "fab/base/wrap.h"
#include "fab/geom/colours.h"
#include "fab/geom/edge-joinery-octopus.h"
#include "fab/geom/edge-joinery-reports.h"
#include "fab/geom/layout.h"
#include "fab/geom/polygon.h"
#include "fab/geom/segment.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using vorn::Vec2;
using vorn::Vec3;

namespace {

const char* const edges_paragraph =
    "For each edge, we give its length in inches (or in whatever unit the model is in) and the two vertices it "
    "touches.";

const char* const incidence_paragraph =
    "For each vertex, we give the list of incident edges in counterclockwise order, and the bend angle"
    " for each vertex-edge pair.  The bend angle is positive if the spider arm is bent up, negative if"
    " it's bent down.";

// Letter spacing of every text measured on the connectors.
constexpr double letter_spacing = 0.3;
// The vertex number's box is tried at this many turns, 10 degrees apart.
constexpr double number_turn_step = M_PI / 18;
constexpr double number_turn_end = 2 * M_PI - 0.001;
// The vertex number fills this fraction of the largest box that fits.
constexpr double number_fill = 0.8;
// A tab label is at most this fraction of the tab width high.
constexpr double tab_label_fraction = 0.7;
// The degree sign of the stroke font.
const char* const degree_sign = "\xA7";

// A tab must fit in the tube: the stock thinner than the tube's bore.
void check_stock_depth(double t, double d) {
  if (t >= d)
    throw settings_error(vorn::format_helper("octopus joinery: stock depth %g >= inner diameter %g", t, d));
  if (t < 0) throw settings_error(vorn::format_helper("octopus joinery: stock depth %g is negative", t));
}

// The reports and sheets read what compute built.
void check_computed(size_t spiders, int vertices) {
  if (spiders != size_t(vertices))
    throw std::logic_error("octopus joinery: compute must run before the reports and sheets are written");
}

// asin of a cosine that rounding may have pushed past 1.
double safe_asin(double x) { return std::asin(std::clamp(x, -1.0, 1.0)); }

// The smallest max-norm distance from the origin to the part's edges, the
// part turned by theta and its x axis scaled by 2 / w and its y axis by 2:
// the size r of the largest box r w wide and r high, centred at the origin
// and turned by theta, that crosses no edge.
double box_fit(const part_t& part, double theta, double w) {
  const double c = std::cos(theta), s = std::sin(theta);
  auto map = [&](const Vec2& p) { return Vec2((2 / w) * (c * p.x + s * p.y), 2 * (c * p.y - s * p.x)); };
  double fit = std::numeric_limits<double>::infinity();
  for (const std::vector<Vec2>& polygon : part.polygons)
    for (size_t k = 0; k < polygon.size(); k++) {
      const segment_t<2> edge(map(polygon[k]), map(polygon[(k + 1) % polygon.size()]));
      fit = std::min(fit, edge.Linf_distance(Vec2(0, 0)));
    }
  return fit;
}

}  // namespace

std::string octopus_joinery_t::tab_label(int j, int n) const {
  const cylinder_t& c = cylinder_of(j, n);
  const long degrees = std::lround(safe_asin(dot(mesh->normals[size_t(j)], cylinder_axis(j, n))) * 180 / M_PI);
  const char* side = degrees > 0 ? "U" : degrees < 0 ? "D" : "";
  return vorn::format_helper("%d %s%ld", int(&c - cylinders.data()), side, std::labs(degrees)) + degree_sign;
}

std::vector<part_p> octopus_joinery_t::connector_parts() const {
  const double t = props->get_value_of<double>("stock_depth");
  const double d = inner_diameter, W = spider_width, L = spider_length;
  check_computed(spiders.size(), mesh->n_vertices());
  check_stock_depth(t, d);
  const double ff = props->get_value_of<double>("flexure_fraction");
  const double fw = props->get_value_of<double>("flexure_width_over_depth") * t;
  const double tab = 0.5 * std::sqrt(d * d - t * t), free = (W - tab) / 2;
  const int nv = mesh->n_vertices();
  // 5. The tab labels and the one height that fits the longest of them.
  std::vector<std::vector<std::string>> labels(static_cast<size_t>(nv));
  double widest = 0;
  for (int j = 0; j < nv; j++)
    for (int n : mesh->neighbors[size_t(j)]) {
      labels[size_t(j)].push_back(tab_label(j, n));
      widest = std::max(widest, get_width_of(labels[size_t(j)].back(), letter_spacing));
    }
  const double h = std::min((L - fw / 2) / (widest + 0.5), tab_label_fraction * tab);
  // 6. One connector per vertex.
  std::vector<part_p> parts;
  for (int j = 0; j < nv; j++) {
    const spider_t& s = spiders.at(size_t(j));
    const std::vector<int>& ns = mesh->neighbors[size_t(j)];
    const Vec3 e1 = s.frame.col(0), e2 = s.frame.col(1);
    part_p part(new part_t(0, 0));
    std::vector<Vec2> outline;
    std::vector<std::vector<Vec2>> cutters;
    Vec2 cur = -s.centroid;
    for (size_t k = 0; k < ns.size() && k < s.arms.size(); k++) {
      if (int(k) == s.extra_index) {
        outline.push_back(cur);
        cur += s.extra;
      }
      outline.push_back(cur);
      const Vec2 dir = s.arms[k].dir, e(-dir.y, dir.x);
      const Vec3 A = cylinder_axis(j, ns[k]);
      Vec2 u(dot(e1, A), dot(e2, A));
      const double ul = u.magnitude();
      u = ul > 0 ? u / ul : Vec2(1, 0);
      // The tab stands on the middle of the core edge and reaches L along
      // the tube; its root is a flexure hinge.
      const Vec2 P1 = cur + e * free, P4 = cur + e * (free + tab), P2 = P1 + u * L, P3 = P4 + u * L;
      outline.insert(outline.end(), {P1, P2, P3, P4});
      flexure(*part, cutters, P1, P4, fw, ff);
      part->do_label_at(labels[size_t(j)][k], (P1 + P4) / 2 + u * ((L + fw) / 2), h, u);
      cur += e * W;
    }
    part->install_polygon(outline, Vec3(0, 0, 1), 0);
    if (part->polygons.empty())
      throw geometry_error(vorn::format_helper("octopus joinery: the connector of vertex %d has no outline", j));
    // Tubes that never settled can leave an outline that turns over on
    // itself; no cut plan can be made of it.
    if (!(signed_poly_area(part->polygons[0]) > 0))
      throw geometry_error(vorn::format_helper(
          "octopus joinery: the connector of vertex %d folds over itself (its tubes did not settle: "
          "a larger model or a smaller spider_width and edge_diameter may help)",
          j));
    part->subtract_polygons(cutters, 0);
    if (part->polygons.empty())
      throw geometry_error(
          vorn::format_helper("octopus joinery: the flexure slots leave nothing of the connector of vertex %d", j));
    // The vertex number in the largest box about the centre that crosses no
    // edge, the part turned to set the box level.
    const std::string text = std::to_string(j);
    const double w = get_width_of(text, letter_spacing);
    double best = 0, best_fit = -1;
    for (int k = 0; k * number_turn_step < number_turn_end; k++) {
      const double fit = box_fit(*part, k * number_turn_step, w);
      if (fit > best_fit) {
        best_fit = fit;
        best = k * number_turn_step;
      }
    }
    part->rot(-best, Vec2(0, 0));
    part->do_label_at(text, Vec2(0, 0), number_fill * best_fit, Vec2(1, 0));
    parts.push_back(part);
  }
  return parts;
}

void octopus_joinery_t::print(const std::string& base, const std::string& format) const {
  const int p = props->get_value_of<int>("length_digits");
  const double stock_w = props->get_value_of<double>("stock_width");
  const double stock_h = props->get_value_of<double>("stock_height");
  const double t = props->get_value_of<double>("stock_depth");
  const double part_offset = props->get_value_of<double>("part_offset");
  const double page_offset = props->get_value_of<double>("page_offset");
  const double unit_conversion = props->get_value_of<double>("unit_conversion");
  const double d = inner_diameter, D = edge_diameter, W = spider_width;
  // 1.
  check_computed(spiders.size(), mesh->n_vertices());
  check_stock_depth(t, d);
  // 2.
  const double tab = 0.5 * std::sqrt(d * d - t * t), free = (W - tab) / 2;
  post_text(stream_text("spider width = ", W, "\ntab width = ", tab, "\nfree width = ", free, "\n"));
  const int nv = mesh->n_vertices(), ne = int(cylinders.size());
  const int vw = number_width(nv), ew = number_width(ne);
  // 3. The tubes to cut.
  write_text_file(base + "-edges.txt", [&](FILE* file) {
    std::fprintf(file, "Edge information:\n%s\n\n", wrap(80, edges_paragraph).c_str());
    std::fprintf(file, "Parameters:\nouter diameter = %s\ninner diameter = %s\n", snapped_length(D, p).c_str(),
                 snapped_length(d, p).c_str());
    std::fprintf(file, "\nEdges:\n");
    for (int c = 0; c < ne; c++) {
      const cylinder_t& cyl = cylinders[size_t(c)];
      std::fprintf(file, "edge %*d : vertices %*d %*d, length %s\n", ew, c, vw, cyl.vertex0, vw, cyl.vertex1,
                   snapped_length(cyl.length, p).c_str());
    }
  });
  // 4. The edges around every vertex with the bend of each tab.
  write_text_file(base + "-incidence.txt", [&](FILE* file) {
    std::fprintf(file, "Vertex Connectivity:\n%s\n\n", wrap(80, incidence_paragraph).c_str());
    for (int i = 0; i < nv; i++) {
      const std::vector<int>& ns = mesh->neighbors[size_t(i)];
      std::fprintf(file, "vertex %*d : degree %d\n", vw, i, int(ns.size()));
      for (int n : ns) {
        const cylinder_t& c = cylinder_of(i, n);
        const double bend = safe_asin(dot(mesh->normals[size_t(i)], cylinder_axis(i, n)));
        std::fprintf(file, "  edge %*d, bend %6.1f\n", ew, int(&c - cylinders.data()), tenths_of_degrees(bend));
      }
      std::fprintf(file, "\n");
    }
  });
  // 5 - 8. The connector sheets.
  const std::vector<part_p> parts = connector_parts();
  if (parts.empty() || format == "none") return;
  const Vec2 stock(stock_w, stock_h);
  const Layout_t layout = layout_parts_kdtree(parts, stock, part_offset, false);
  plyvex::print(layout, stock, stock, base + "-spiders", all_colors, true, false, false, page_offset, format, 0, true,
                unit_conversion, tile_callback_t());
}

}  // namespace edge_joinery
}  // namespace plyvex
