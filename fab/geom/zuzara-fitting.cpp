/*
 * Measures how far a half box can grow in front of a point before meeting part edges or obstacle
 * boxes, and builds rectangles, arcs and dogboned slots. Both fitting tests rescale coordinates so
 * that growth becomes a max-norm distance; the obstacle test hands its result to the edge test as
 * the limit. Slots pass their corners through the dogbone step, which draws each relief as an arc.
 * No state survives a call.
 */
#include "fab/geom/zuzara-fitting.h"

#include <cmath>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/geom/polygon.h"
#include "fab/geom/segment.h"
#include "vorn/debug.h"

namespace plyvex {
namespace zuzara {
namespace {

// Below this a tool radius or dogbone size counts as none.
const double no_size = 1e-6;
// The clipped end of an edge must lie on the local line X = 0 up to this.
const double clip_tolerance = 1e-6;

// Local X runs along axis and Y across it, each divided by its half size, so the half box of scale
// s is 0 <= X <= s, |Y| <= s. With half sizes (2, 0.5), a point 3 ahead and 1 aside maps to (1.5,
// 2) and is reached at scale 2. Both half sizes must be nonzero.
struct half_box_frame {
  Vec2 origin, axis, q;
  double ex, ey;
  half_box_frame(Vec2 origin, Vec2 axis, Vec2 half_size)
      : origin(origin), axis(axis), q(-axis.y, axis.x), ex(half_size.x), ey(half_size.y) {}
  Vec2 local(const Vec2& p) const {
    const Vec2 d = p - origin;
    return Vec2(vorn::dot(d, axis) / ex, vorn::dot(d, q) / ey);
  }
};

// A zero-length edge yields (1, 0) instead of a division by zero.
Vec2 unit_or_x(const Vec2& from, const Vec2& to) {
  const Vec2 d = to - from;
  const double n = d.magnitude();
  return n > 0 ? d / n : Vec2(1, 0);
}

}  // namespace

double half_box_scale(const abb_tree_t<2>& tree, Vec2 origin, Vec2 axis, Vec2 half_size, double max_scale) {
  const half_box_frame f(origin, axis, half_size);
  const double m = max_scale;
  box_t<2> query;
  for (const Vec2& corner : {origin + m * f.ey * f.q, origin - m * f.ey * f.q, origin + m * f.ex * axis + m * f.ey * f.q,
                             origin + m * f.ex * axis - m * f.ey * f.q})
    query = query.add(corner);
  std::vector<const abb_leaf_t<2, 1>*> leaves;
  tree.intersect_box(query, leaves);
  double scale = max_scale;
  for (const abb_leaf_t<2, 1>* leaf : leaves) {
    const segment_t<2> edge = tree.simplex(*leaf);
    segment_t<2> s(f.local(edge.p0), f.local(edge.p1));
    if (s.p0.x < 0 && s.p1.x < 0) continue;
    if (s.p0.x < 0 || s.p1.x < 0) {
      // The ends have opposite signs here, so the divisor is not zero: X from -1 to 3 gives t =
      // 0.25.
      const double t = s.p0.x / (s.p0.x - s.p1.x);
      const Vec2 cut = s.p0 + t * (s.p1 - s.p0);
      if (s.p0.x < 0) {
        s.p0 = cut;
        VORN_ASSERT(std::abs(s.p0.x) < clip_tolerance);
      } else {
        s.p1 = cut;
        VORN_ASSERT(std::abs(s.p1.x) < clip_tolerance);
      }
    }
    scale = std::min(scale, s.Linf_distance(Vec2(0, 0)));
  }
  return scale;
}

double half_box_scale(const abb_tree_t<2>& tree, const std::vector<box_t<2>>& obstacles, Vec2 origin, Vec2 axis,
                      Vec2 half_size, double max_scale) {
  // Only along a coordinate axis does a box stay a box in the local frame, where two opposite
  // corners describe it.
  VORN_ASSERT(std::abs(axis.x) + std::abs(axis.y) == 1);
  const half_box_frame f(origin, axis, half_size);
  double scale = max_scale;
  for (const box_t<2>& b : obstacles) {
    const Vec2 a = f.local(b.min), c = f.local(b.max);
    box_t<2> local(vorn::cwise_min(a, c), vorn::cwise_max(a, c));
    if (local.min.x < 0) local.min.x = 0;
    scale = std::min(scale, local.Linf_distance(Vec2(0, 0)));
  }
  // Starting from the obstacle limit also shrinks the area searched in the tree.
  return half_box_scale(tree, origin, axis, half_size, scale);
}

std::vector<Vec2> make_rect(Vec2 c, Vec2 h) {
  return {Vec2(c.x - h.x, c.y - h.y), Vec2(c.x + h.x, c.y - h.y), Vec2(c.x + h.x, c.y + h.y),
          Vec2(c.x - h.x, c.y + h.y)};
}

part_p part_containing(const std::vector<part_p>& parts, Vec2 point) {
  for (const part_p& part : parts)
    if (polygon_inside(part->polygons, point)) return part;
  throw run_error("part_containing: no part found");
}

void push_back_arc(const Vec2& centre, const Vec2& radius_offset, int n, double angle, std::vector<Vec2>& out) {
  Vec2 r = radius_offset;
  out.push_back(centre + r);
  if (n <= 0) return;
  const double phi = angle / n, c = std::cos(phi), s = std::sin(phi);
  for (int i = 0; i < n; i++) {
    r = Vec2(r.x * c - r.y * s, r.x * s + r.y * c);
    out.push_back(centre + r);
  }
}

void AddBonesToPath(const std::vector<Vec2>& path, std::vector<Vec2>& out, double size) {
  if (-no_size < size && size < no_size) return;
  if (path.empty()) return;
  const double k = std::sqrt(2.0) / 2 * size;
  const size_t n = path.size();
  // Starts with the closing edge, so the first corner is treated like the others.
  Vec2 in = unit_or_x(path[n - 1], path[0]);
  for (size_t i = 0; i < n; i++) {
    const Vec2& p = path[i];
    const Vec2 out_dir = unit_or_x(p, path[(i + 1) % n]);
    // A negative cross product is a right turn. At a right angle the arc starts 2k before the
    // corner, passes through it halfway and ends 2k after it; for size 0.1, 2k is about 0.141.
    if (in.x * out_dir.y - in.y * out_dir.x < 0)
      push_back_arc(p + k * (out_dir - in), -k * (in + out_dir), 8, -M_PI, out);
    else
      out.push_back(p);
    in = out_dir;
  }
}

// The corners run clockwise so that each one turns right and gets a dogbone; counter-clockwise
// order would get none.
void push_back_slot(const Vec2& c, double w, double h, double size, std::vector<Vec2>& out) {
  const std::vector<Vec2> corners = {c + Vec2(w / 2, -h / 2), c + Vec2(-w / 2, -h / 2), c + Vec2(-w / 2, h / 2),
                                     c + Vec2(w / 2, h / 2)};
  // AddBonesToPath appends nothing for such a size, so the plain corners are added here.
  if (-no_size < size && size < no_size)
    out.insert(out.end(), corners.begin(), corners.end());
  else
    AddBonesToPath(corners, out, size);
}

}  // namespace zuzara
}  // namespace plyvex
