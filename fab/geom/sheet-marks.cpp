/*
 * Turns sheet rectangles and polylines into plotter strokes. Each mark builds the grown box in
 * model units and hands its points to one helper, which sets the colour and scales them. Polylines
 * leave the colour as last set.
 */
#include "fab/geom/sheet-marks.h"

#include <algorithm>

namespace plyvex {
namespace {

const Vec3 magenta(1, 0, 1);
// Arm of a corner mark, model units.
constexpr double corner_arm = 0.5;

// Sheet at (0,0), size (100,60), gap (4,6): the box runs from (-2,-3) to (102,63).
struct mark_box {
  double x0, y0, x1, y1;
  mark_box(const Vec2& o, const Vec2& s, const Vec2& g)
      : x0(o.x - g.x / 2), y0(o.y - g.y / 2), x1(o.x + s.x + g.x / 2), y1(o.y + s.y + g.y / 2) {}
};

void mark_stroke(plotter_t& plotter, const std::vector<Vec2>& points, double scale) {
  plotter.color(magenta);
  // The stroke is announced with unscaled points; the scale enters point by point below.
  plotter.start_stroke(points, 0);
  for (const Vec2& p : points) plotter.stroke_point(p * scale);
  plotter.end_stroke();
}

}  // namespace

void write_frame(plotter_t& plotter, Vec2 o, Vec2 s, Vec2 g, double scale) {
  mark_box b(o, s, g);
  mark_stroke(plotter, {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}, {b.x0, b.y0}}, scale);
}

void write_corners(plotter_t& plotter, const Vec2& o, const Vec2& s, const Vec2& g, double scale) {
  mark_box b(o, s, g);
  const double a = corner_arm;
  mark_stroke(plotter, {{b.x0 + a, b.y0}, {b.x0, b.y0}, {b.x0, b.y0 + a}}, scale);
  mark_stroke(plotter, {{b.x1 - a, b.y0}, {b.x1, b.y0}, {b.x1, b.y0 + a}}, scale);
  mark_stroke(plotter, {{b.x1 - a, b.y1}, {b.x1, b.y1}, {b.x1, b.y1 - a}}, scale);
  mark_stroke(plotter, {{b.x0 + a, b.y1}, {b.x0, b.y1}, {b.x0, b.y1 - a}}, scale);
}

void write_kinematic_frame(plotter_t& plotter, const Vec2& o, const Vec2& s, const Vec2& g, double scale) {
  mark_box b(o, s, g);
  // Half the smaller gap keeps the notch tips out of the sheet: for gap (4,6) r is 2, so the left
  // tips just reach the sheet edge.
  const double r = std::min(g.x, g.y) / 2;
  const double xa = o.x + 0.75 * s.x, yb = o.y + 0.25 * s.y;
  // One notch on the y1 side, then two on the x0 side that meet at yb.
  mark_stroke(plotter,
              {{b.x0, b.y0},
               {b.x1, b.y0},
               {b.x1, b.y1},
               {xa + r, b.y1},
               {xa, b.y1 - r},
               {xa - r, b.y1},
               {b.x0, b.y1},
               {b.x0, yb + 2 * r},
               {b.x0 + r, yb + r},
               {b.x0, yb},
               {b.x0 + r, yb - r},
               {b.x0, yb - 2 * r},
               {b.x0, b.y0}},
              scale);
}

void write_color(plotter_t& plotter, const Vec3& c) { plotter.color(c); }

void write_poly(plotter_t& plotter, const std::vector<Vec2>& polyline, double scale, const Vec2& offset, int kind) {
  plotter.start_stroke(polyline, kind);
  // The offset comes off before scaling, so it is in the polyline's units.
  for (const Vec2& p : polyline) plotter.stroke_point((p - offset) * scale);
  plotter.end_stroke();
}

}  // namespace plyvex
