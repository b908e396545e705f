/*
 * Draws a crystal's nodes as a series of pages, one for each value of the nodes' third lattice
 * index, highest first. crystal_export_layers sorts the nodes, derives one page scale from the
 * model's bounding box and walks the sorted list, printing a page whenever the third index changes
 * and once more after the loop. A single page object is reused: its lines and colours are cleared
 * after printing, and what was drawn for the nodes comes back in light grey beneath the next
 * layer. The small helpers draw a dimensioned node, or three nodes for HCP, beside the page area.
 */
#include "fab/geom/crystal-layers.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/page.h"
#include "fab/geom/print.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;

namespace {

const Vec3 node_colour(255, 0, 255);
const Vec3 black(0, 0, 0);
const Vec3 previous_colour(0.93, 0.93, 0.93);
const Vec3 extension_colour(0.5, 0.5, 0.5);
const Vec3 diagram_text_colour(1, 0, 0);
// Height of the diagram and spacing texts, and the size of the arrow heads
// and gaps of the dimension lines, in page units.
constexpr double text_height = 0.1;
constexpr double arrow = 0.025;
constexpr double dimension_gap = 0.1;
constexpr double text_gap = 0.15;
// Letter spacing of the stroke font used for the node labels.
constexpr double letter_spacing = 0.3;

// a before b when a is greater, comparing the third index first.
bool lex_sort(Vec3i a, Vec3i b) {
  if (a[2] != b[2]) return a[2] > b[2];
  if (a[1] != b[1]) return a[1] > b[1];
  return a[0] > b[0];
}

// Precision here means significant digits, not decimals: 12.345 becomes 12.3 and 1234 becomes
// 1.23e+03.
std::string length_text(double value, const std::string& units) {
  std::ostringstream out;
  out.precision(3);
  out << value << units;
  return out.str();
}

// A hexagon through cx + hx cos(a + pi/6), cy + hy sin(a + pi/6), closed.
std::vector<Vec2> hexagon(const Vec2& c, double hx, double hy) {
  std::vector<Vec2> out;
  // Seven points for six corners: i = 6 comes back to the first angle and closes the outline. The
  // pi/6 offset puts corners at the top and bottom, so the height is 2 hy but the width only about
  // 1.73 hx.
  for (int i = 0; i <= 6; i++) {
    const double a = i * M_PI / 3 + M_PI / 6;
    out.emplace_back(c.x + hx * std::cos(a), c.y + hy * std::sin(a));
  }
  return out;
}

// One polyline doubles back on itself to draw both arrow heads and the line between them. It needs
// x1 < x2, otherwise the heads open the wrong way.
void width_dimension(page_t& page, double x1, double x2, double y) {
  page.write_poly({Vec2(x1 + arrow, y - arrow), Vec2(x1, y), Vec2(x1 + arrow, y + arrow), Vec2(x1, y), Vec2(x2, y),
                   Vec2(x2 - arrow, y - arrow), Vec2(x2, y), Vec2(x2 - arrow, y + arrow)},
                  black);
}

// Here y1 must be the upper end, since its arrow head opens downwards and the one at y2 upwards.
void height_dimension(page_t& page, double x, double y1, double y2) {
  page.write_poly({Vec2(x - arrow, y1 - arrow), Vec2(x, y1), Vec2(x + arrow, y1 - arrow), Vec2(x, y1), Vec2(x, y2),
                   Vec2(x - arrow, y2 + arrow), Vec2(x, y2), Vec2(x + arrow, y2 + arrow)},
                  black);
}

// The node footprint (half sizes H) at P, scaled by s, with its width and height.
void draw_diagram(page_t& page, Vec2 p, Vec2 h, double s, const std::string& units) {
  const double a = h.x * s, b = h.y * s;
  page.write_poly({Vec2(p.x - a, p.y + b), Vec2(p.x + a, p.y + b), Vec2(p.x + a, p.y - b), Vec2(p.x - a, p.y - b),
                   Vec2(p.x - a, p.y + b)},
                  black);
  const double y = p.y - dimension_gap - b;
  width_dimension(page, p.x - a, p.x + a, y);
  page.write_string(length_text(h.x, units), diagram_text_colour, Vec2(p.x, y - text_gap), text_height, Vec2(1, 0),
                    align_center);
  const double x = p.x - dimension_gap - a;
  height_dimension(page, x, p.y + b, p.y - b);
  page.write_string(length_text(h.y, units), diagram_text_colour, Vec2(x - text_gap, p.y), text_height, Vec2(0, 1),
                    align_center);
}

// Three touching close-packed nodes at P, scaled by s, with the distances
// between their centres.
void draw_hcp_diagram(page_t& page, Vec2 p, Vec2 h, double s, double spacing, const std::string& units) {
  // h3 is sin 60 degrees, the row distance of a close packing per unit of centre distance. With h
  // = (0.5, 0.5), spacing 0.1 and s = 1, b and c lie 1.1 apart and a lies 1.1 * 0.866 = 0.953
  // above them.
  const double g = spacing / 2, h3 = 1.7320508075688772 * 0.5;
  const Vec2 a(p.x, p.y + (g + h.y) * h3 * s), b(p.x + (g + h.x) * s, p.y - (g + h.y) * h3 * s),
      c(p.x - (g + h.x) * s, p.y - (g + h.y) * h3 * s);
  for (const Vec2& centre : {a, b, c}) page.write_poly(hexagon(centre, h.x * s, h.y * s), black);
  const double y = b.y - (h.y * s + dimension_gap);
  width_dimension(page, c.x, b.x, y);
  page.write_poly({Vec2(b.x, y - arrow), b}, extension_colour);
  page.write_poly({Vec2(c.x, y - arrow), c}, extension_colour);
  page.write_string(length_text(std::abs(c.x - b.x), units), diagram_text_colour, Vec2(p.x, y - text_gap),
                    text_height, Vec2(1, 0), align_center);
  const double x = c.x - (h.x * s + dimension_gap);
  height_dimension(page, x, a.y, c.y);
  page.write_poly({Vec2(x - arrow, a.y), a}, extension_colour);
  page.write_poly({Vec2(x - arrow, c.y), c}, extension_colour);
  page.write_string(length_text(std::abs(a.y - b.y), units), diagram_text_colour, Vec2(x - text_gap, p.y),
                    text_height, Vec2(0, 1), align_center);
}

}  // namespace

void crystal_export_layers(boost::shared_ptr<prop_manager> props, vorn::Ptr<vorn::TriMesh> model,
                           const vorn::TriMesh& node_mesh, const node_set_t& nodes,
                           boost::shared_ptr<crystal_t> crystal, const std::string& dir, const std::string& base) {
  if (!props) throw invalid_input_error("crystal_export_layers: no property manager");
  // 1. Layer order.
  std::vector<Vec3i> list(nodes.begin(), nodes.end());
  // The loop below finds layers by a change of the third index, so nodes of one layer must be
  // neighbours in the list.
  std::sort(list.begin(), list.end(), lex_sort);
  const std::string format = props->get_value_of<std::string>("format");
  const std::string units = props->get_value_of<std::string>("units");
  // Returns before the model and crystal are checked, so both may be null when there is nothing to
  // export.
  if (format == "none" || list.empty()) return;
  if (format != "ps" && format != "eps" && format != "dxf" && format != "pdf")
    throw invalid_input_error("crystal_export_layers: unknown page format \"" + format + "\"");
  if (!model || !crystal) throw invalid_input_error("crystal_export_layers: the model and the crystal are needed");
  // 2. Sizes.
  const std::string path = join_path(dir, base);
  const double pw = props->get_value_of<double>("page_width"), ph = props->get_value_of<double>("page_height");
  const double pm = props->get_value_of<double>("page_margins");
  const double uc = props->get_value_of<double>("unit_conversion");
  const double extent = bounding_box(*model).sizes().magnitude();
  if (bounding_box(*model).empty() || !(extent > 0))
    throw invalid_input_error("crystal_export_layers: the model has no extent");
  // Page units per model unit, using the box diagonal so that the model's size in any direction
  // fits. A page of 8 by 10 with margin 1 and a diagonal of 14 gives 7 / 14 = 0.5.
  const double k = std::min(ph - pm, pw - pm) / extent;
  // rotate changes the mesh in place, so the caller's node mesh is copied first.
  vorn::Ref<vorn::TriMesh> turned = node_mesh.copy();
  turned->rotate(plane_frame(props->get_value_of<Vec3>("node_plane_normal"), props->get_value_of<Vec3>("node_plane_up")));
  const vorn::Box<Vec3> nb = bounding_box(*turned);
  const Vec3 e = nb.empty() ? Vec3(0, 0, 0) : nb.sizes();
  if (!(e.max() > 0)) throw invalid_input_error("crystal_export_layers: the node mesh has no extent");
  const double size = props->get_value_of<double>("size"), spacing = props->get_value_of<double>("spacing");
  // Half sizes on the page, with the node's longest edge scaled to size. For e = (2, 1, 1), size
  // 10 and k = 0.5, hx is 2.5 and hy is 1.25.
  const double hx = 0.5 * (size / e.max()) * e.x * k, hy = 0.5 * (size / e.max()) * e.y * k;
  const Vec3 f = props->get_value_of<Vec3>("final_lattice_scale");
  // Makes the longer side of the diagram a third of the margin: with hx = 2.5, hy = 1.25 and pm =
  // 1, sd is 0.066 and the drawn width 0.33.
  const double sd = 0.33 * pm / std::max(std::abs(2 * hy), std::abs(2 * hx));
  // Three hexagons span about 3.73 half sizes plus the spacing, so 4 half sizes plus the spacing
  // bounds the group.
  const double sh = 0.33 * pm / std::max(std::abs(4 * hy + spacing), std::abs(4 * hx + spacing));
  const bool hcp = props->get_value_of<std::string>("lattice_type") == "HCP";
  page_t page(props);
  page.size = Vec2(pw, ph);
  page.margins = Vec2(pm, pm);

  auto stacking_diagram = [&] {
    const Vec2 at(pw + 0.25 * pm, -0.25 * pm), h(std::abs(hx), std::abs(hy));
    if (hcp) draw_hcp_diagram(page, at, h, sh, spacing, units);
    else draw_diagram(page, at, h, sd, units);
  };
  // The distance between the layers of two nodes, as built (scaled).
  auto layer_distance = [&](const Vec3i& a, const Vec3i& b) {
    return f.z * std::abs(crystal->pos(a).z - crystal->pos(b).z);
  };
  auto spacing_text = [&](double distance) {
    page.write_string("interlayer spacing: " + length_text(distance, units), black, Vec2(pw + 0.8 * pm, -0.8 * pm),
                      text_height, Vec2(1, 0), align_right);
  };

  // 3. One page per layer.
  polylines_t current, previous;
  // Indices into list of the first node of the current and of the previous layer; any node of a
  // layer can stand for its height.
  size_t layer_start = 0, previous_start = 0;
  int c = 0;
  for (size_t n = 0; n < list.size(); n++) {
    const Vec3i& node = list[n];
    // Third indices 2, 2, 1, 0 give pages numbered 0, 1 and 2, with two nodes on the first. The
    // finished page must be captioned and printed before layer_start moves on and the page is
    // cleared.
    if (node[2] != list[layer_start][2]) {
      stacking_diagram();
      // This page's layer is built on the next one: their distance.
      spacing_text(layer_distance(list[layer_start], node));
      print_page(page, path + "-" + std::to_string(c), format, Vec2(0, 0), false);
      previous_start = layer_start;
      layer_start = n;
      // Lines and colours are cleared together so that they stay matched; this also removes the
      // diagram, which is why it is redrawn for each page.
      page.polylines.clear();
      page.colors.clear();
      previous = std::move(current);
      // A moved-from vector has no guaranteed content, so it is emptied explicitly.
      current.clear();
      // Written before the new layer's nodes, so the grey lines come first in the page's drawing
      // order.
      for (const auto& line : previous) page.write_poly(line, previous_colour);
      c++;
    }
    const Vec3 p = crystal->pos(node);
    const Vec2 centre(pw / 2 + p.x * f.x * k, ph / 2 + p.y * f.y * k);
    std::vector<Vec2> outline;
    if (hcp) {
      outline = hexagon(centre, hx, hy);
    } else {
      outline = {centre + Vec2(-hx, -hy), centre + Vec2(hx, -hy), centre + Vec2(hx, hy), centre + Vec2(-hx, hy),
                 centre + Vec2(-hx, -hy)};
    }
    page.write_poly(outline, node_colour);
    current.push_back(outline);
    const std::string label = std::to_string(node[0]) + ":" + std::to_string(node[1]);
    // The label runs along the node's longer side; the 0.95 keeps it horizontal for square nodes.
    const bool tall = 0.95 * std::abs(hy) >= std::abs(hx);
    const double along = tall ? hy : hx, across = tall ? hx : hy;
    const double w = get_width_of(label, letter_spacing);
    // The smallest limit wins. w serves as the label's width per unit of height, so the last term
    // holds the text to 90% of the node's length: along = 2.5 and w = 3 allow 1.5, while across =
    // 1.25 would allow 2.81.
    const double height =
        std::min({std::abs(across * 1.8 / 0.8), std::abs(along * 64 / uc), std::abs(along * 1.8 / w)});
    const auto strokes = page.write_string(label, black, centre, height, tall ? Vec2(0, 1) : Vec2(1, 0), align_center);
    // The label strokes are kept with the outline, so the next page repeats both in grey.
    current.insert(current.end(), strokes->begin(), strokes->end());
  }
  // 4. The last page: its layer lies on the layer before it.
  stacking_diagram();
  // With a single layer there is no neighbour to measure against, so no spacing is written.
  if (c > 0) spacing_text(layer_distance(list[layer_start], list[previous_start]));
  print_page(page, path + "-" + std::to_string(c), format, Vec2(0, 0), false);
}

}  // namespace plyvex
