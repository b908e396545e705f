// Face offsets of flat joinery: the side faces of the plates' solids move so
// that interleaved plates overlap by the fit overlap and faces touching
// nothing move by the free-face offset. The per-face moves are solved
// together, so every contact gets exactly its overlap or the run fails.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/plate-internal.h"
#include "fab/geom/plate-joinery-internal.h"
#include "fab/geom/plate-joinery.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"

namespace plyvex::plate_joinery {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// Seed of the sample jitter, fresh for each call.
constexpr uint32_t offset_seed = 4719;
// A face whose normal makes |cos| below this with its plate's is a side face;
// above 1 minus it, a top or bottom face.
constexpr double side_cos = 1e-3;
// Contact tolerance, relative to the solids' size.
constexpr double contact_tolerance = 1e-3;
// A contact region differing from its box by more than this fraction of the
// box area is not a rectangle.
constexpr double box_fraction = 0.01;
// Probe distance as a fraction of the thinnest plate.
constexpr double eps_fraction = 0.01;
// The face whose normal agrees this well with its plate's gives the outline.
constexpr double top_cos = 0.9;

struct face_info_t {
  bool side = false;
  mat_t<3, 2> frame;  // columns w, u
  int solid = 0;
};

std::string region_text(const std::vector<std::vector<Vec2>>& region) {
  std::ostringstream out;
  out << "[";
  for (size_t i = 0; i < region.size(); i++) {
    out << (i ? ", " : "") << "[";
    for (size_t k = 0; k < region[i].size(); k++) out << (k ? ", " : "") << region[i][k];
    out << "]";
  }
  out << "]";
  return out.str();
}


}  // namespace

void flat_joinery_t::offset(double fit_overlap, double free_face_offset) {
  const std::vector<plate_p>& plates = set->plates;
  // 1. Scales.
  double eps = 1e10;
  box_t<3> all;
  for (const plate_p& p : plates) {
    eps = std::min(eps, eps_fraction * p->height);
    all = all.add(p->box());
  }
  double far = 0;
  if (!all.empty())
    for (int i = 0; i < 3; i++) far = std::max(far, 2 * (all.max[i] - all.min[i]));
  // 2. Solids, their trees and their faces' frames.
  std::vector<polymesh_p> solids;
  std::vector<abb_tree_t<3, 2>> trees;
  std::unordered_map<pm_face_t*, face_info_t> info;
  std::vector<pm_face_t*> all_faces;
  for (size_t i = 0; i < plates.size(); i++) {
    const plate_t& plate = *plates[i];
    solids.push_back(plate.mesh());
    trees.emplace_back(solids.back()->triangulate(false));
    for (pm_face_t* f : plate_internal::faces_by_id(*solids.back())) {
      const double d = std::abs(vorn::dot(f->plane.n, plate.plane.n));
      PLATE_JOINERY_CHECK(d < side_cos || d > 1 - side_cos, "d < 1e-3 || d > 1-1e-3");
      face_info_t fi;
      fi.side = d < side_cos;
      fi.solid = int(i);
      // A non-side face takes the first axis of its plane frame as u.
      const Vec3 u = fi.side ? plate.plane.n : plane_frame(f->plane.n).col(0);
      fi.frame.set_col(0, vorn::cross(u, f->plane.n));
      fi.frame.set_col(1, u);
      info[f] = fi;
      all_faces.push_back(f);
    }
  }
  // 3. Contacts between every pair of solids.
  std::vector<contact_t> contacts;
  for (size_t i = 0; i < solids.size(); i++)
    for (size_t j = i + 1; j < solids.size(); j++) {
      const std::vector<contact_t> c = solids[i]->contacts(*solids[j], contact_tolerance);
      contacts.insert(contacts.end(), c.begin(), c.end());
    }
  std::unordered_set<pm_face_t*> touching;
  for (const contact_t& c : contacts) touching.insert(c[0]), touching.insert(c[1]);
  // 4. Goal contacts: the other plate's material there is held between two
  //    parts of the face's plate, as a finger between two fingers.
  rng_t rng(offset_seed);
  std::vector<bool> goals;
  for (const contact_t& c : contacts) {
    const bool first_frame = info[c[0]].side;
    const mat_t<3, 2>& F = first_frame ? info[c[0]].frame : info[c[1]].frame;
    const polymesh_t& s0 = *solids[info[c[0]].solid];
    const polymesh_t& s1 = *solids[info[c[1]].solid];
    const auto region =
        polygon_intersection(s0.walk_face(c[0], F, !first_frame), s1.walk_face(c[1], F, first_frame));
    std::vector<box_t<2>> boxes;
    for (const auto& poly : region) {
      const double area = signed_poly_area(poly);
      if (!(area > 0)) continue;
      const box_t<2> box = bounding_box(std::vector<std::vector<Vec2>>{poly});
      const double box_area = box.volume();
      if (std::abs(box_area - area) > box_fraction * box_area)
        throw geometry_error("flat_joinery_t::offset: intersection region is not a box\n  region = " +
                             region_text(region));
      PLATE_JOINERY_CHECK(box_area > 0, "box_area > 0");
      boxes.push_back(box);
    }
    const Vec3 o = c[0]->plane.n * vorn::dot(c[0]->plane.n, c[0]->plane.p);
    bool goal = false;
    for (size_t b = 0; b < boxes.size() && !goal; b++) {
      const box_t<2>& box = boxes[b];
      const box_t<2> shrunk = box.thicken(-2 * eps);
      const double hx = shrunk.empty() ? 0 : (shrunk.max[0] - shrunk.min[0]) / 2;
      const double hy = shrunk.empty() ? 0 : (shrunk.max[1] - shrunk.min[1]) / 2;
      for (int i = 0; i < 3 && !goal; i++)
        for (int j = 0; j < 3 && !goal; j++) {
          const double r1 = random_real(rng, -eps, eps);
          const double r2 = random_real(rng, -eps, eps);
          const Vec2 v(shrunk.min[0] + i * hx + r1, shrunk.min[1] + j * hy + r2);
          PLATE_JOINERY_CHECK(box.contains(v), "box.contains(v)");
          const Vec3 p = o + F.col(0) * v[0] + F.col(1) * v[1];
          for (int k = 0; k < 2 && !goal; k++) {
            const Vec3& n = c[k]->plane.n;
            const int own = info[c[k]].solid, other = info[c[1 - k]].solid;
            ray_intersection_result_t<3> ray_out, ray_in;
            trees[own].ray_intersection(p + n * eps, p + n * far, ray_out);
            if (!ray_out.leaf) continue;
            trees[other].ray_intersection(p + n * eps, p + n * far, ray_in);
            PLATE_JOINERY_CHECK(ray_in.leaf, "ray_in.leaf");
            goal = (ray_out.point - ray_in.point).sqr_magnitude() <= eps * eps;
          }
        }
    }
    goals.push_back(goal);
  }
  // 5. Solve the factors: k x half the fit overlap per face.
  std::unordered_map<pm_face_t*, int> factors;
  for (pm_face_t* f : all_faces)
    if (!info[f].side) factors[f] = 0;
  // Passes settle every contact one of whose faces is known; a goal contact
  // between two unknown faces gives both half the overlap, and the passes
  // go on from there (two such contacts may share a face).
  for (;;) {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = contacts.size(); i-- > 0;) {
        const int g = goals[i] ? 2 : 0;
        auto f0 = factors.find(contacts[i][0]), f1 = factors.find(contacts[i][1]);
        const bool has0 = f0 != factors.end(), has1 = f1 != factors.end();
        if (has0 && has1) {
          if (f0->second + f1->second != g)
            throw geometry_error(
                "flat_joinery_t::offset: unable to find globally consistent set of offsets to get desired overlap");
        } else if (has0) {
          factors[contacts[i][1]] = g - f0->second;
        } else if (has1) {
          factors[contacts[i][0]] = g - f1->second;
        } else if (g == 0) {
          factors[contacts[i][0]] = 0;
          factors[contacts[i][1]] = 0;
        } else {
          continue;
        }
        contacts[i] = contacts.back();
        goals[i] = goals.back();
        contacts.pop_back();
        goals.pop_back();
        changed = true;
      }
    }
    if (contacts.empty()) break;
    const size_t i = contacts.size() - 1;
    PLATE_JOINERY_CHECK(goals[i], "goals[i]");
    for (int j = 0; j < 2; j++) {
      PLATE_JOINERY_CHECK(!factors.count(contacts[i][j]), "!factors.count(contacts[i][j])");
      factors[contacts[i][j]] = 1;
    }
    contacts.pop_back();
    goals.pop_back();
  }
  // 6. Move the faces: only now, so a failure above leaves every plate as it was.
  for (const auto& [f, k] : factors) f->plane.p += f->plane.n * (k * 0.5 * fit_overlap);
  for (pm_face_t* f : all_faces)
    if (info[f].side && !touching.count(f)) f->plane.p += f->plane.n * free_face_offset;
  // 7. New outlines from the moved planes.
  std::vector<std::vector<std::vector<Vec2>>> outlines;
  for (size_t i = 0; i < plates.size(); i++) {
    solids[i]->points.clear();
    pm_face_t* face = nullptr;
    for (pm_face_t* f : plate_internal::faces_by_id(*solids[i]))
      if (vorn::dot(f->plane.n, plates[i]->plane.n) > top_cos) {
        face = f;
        break;
      }
    PLATE_JOINERY_CHECK(face, "face");
    outlines.push_back(solids[i]->walk_face(face, plates[i]->axes, false));
  }
  for (size_t i = 0; i < plates.size(); i++) plates[i]->polygons = outlines[i];
}

}  // namespace plyvex::plate_joinery
