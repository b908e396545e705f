#include "fab/geom/mesh-offset.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/levelset-3d.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/plane.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// --- tolerances and constants -------------------------------------------------

// A stored face normal counts as unit when its length is within this of 1
// (normals of degenerate faces come out as zero vectors).
constexpr double unit_normal_tolerance = 1e-10;
// Two offset planes closer to parallel than this |cos| give no useful corner.
constexpr double parallel_planes_cos = 0.9;
// Singular values below this (absolute) count as zero in the plane meeting.
constexpr double plane_meeting_tolerance = 1e-10;
// An edge folded by more than this (178 degrees, in radians) makes the meeting
// point of the offset planes run away: the stable normal is used instead.
constexpr double folded_edge_angle = 3.1066860685499065;
// Maximum angle of the stable normal in the stepping offsets, in degrees.
constexpr double step_normal_angle = 175;
constexpr double one_step_angle = 178;
// Weight of a corner opposite a sharp edge in the split point of a face.
constexpr double sharp_corner_weight = 0.1;

const char* const source_unit = "fab/geom/mesh-offset";

using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using FH = OpenMesh::FaceHandle;
using EH = OpenMesh::EdgeHandle;

double radians(double degrees) { return degrees / 180 * M_PI; }

bool interior(const vorn::TriMesh& mesh, EH e) {
  return mesh.face_handle(mesh.halfedge_handle(e, 0)).is_valid() &&
         mesh.face_handle(mesh.halfedge_handle(e, 1)).is_valid();
}

// Interior angle of the halfedge's face at the halfedge's end vertex.
double sector_angle(const vorn::TriMesh& mesh, HH h) { return std::acos(mesh.cos_sector_angle(h)); }

// The outgoing halfedges of v, from its own halfedge, each time the next
// halfedge of the opposite one.
std::vector<HH> outgoing(const vorn::TriMesh& mesh, VH v) {
  std::vector<HH> result;
  HH h0 = mesh.halfedge_handle(v);
  if (!h0.is_valid()) return result;
  HH h = h0;
  do {
    result.push_back(h);
    h = mesh.next_halfedge_handle(mesh.opposite_halfedge_handle(h));
  } while (h != h0 && result.size() <= mesh.n_halfedges());
  return result;
}

void request_normals(vorn::TriMesh& mesh) {
  if (!mesh.has_face_normals()) mesh.request_face_normals();
  if (!mesh.has_vertex_normals()) mesh.request_vertex_normals();
}

bool has_live_face(const vorn::TriMesh& mesh) { return mesh.faces_begin() != mesh.faces_end(); }

double box_diagonal(const vorn::TriMesh& mesh) {
  auto box = bounding_box(mesh);
  return box.empty() ? 0.0 : (box.max - box.min).magnitude();
}

// The signed level set both implicit operations start from (steps 1 to 3 of
// the implicit offset), after checking what would make it meaningless.
levelset_t implicit_levelset(vorn::TriMesh& mesh, int resolution, const char* caller) {
  if (!has_live_face(mesh)) throw invalid_input_error(vorn::format_helper("%s: the mesh has no faces", caller));
  if (resolution <= 0)
    throw invalid_input_error(vorn::format_helper("%s: resolution %d is not positive", caller, resolution));
  request_normals(mesh);
  mesh.update_normals();
  double diagonal = box_diagonal(mesh);
  if (!(diagonal > 0) || !std::isfinite(diagonal))
    throw invalid_input_error(vorn::format_helper("%s: the mesh has no extent (bounding-box diagonal %g)", caller,
                                                  diagonal));
  return levelset_t(mesh, diagonal / resolution, true, -1);
}

void steps_message(const char* text, double distance, int steps) {
  post_text(stream_text(text, distance, " in ", steps, (steps == 1 ? " step." : " steps."), "\n"));
}

}  // namespace

// --- moving vertices -----------------------------------------------------------

vorn::Vec3 stable_normal(const vorn::TriMesh& mesh, VH v, double max_angle) {
  std::vector<HH> out = outgoing(mesh, v);
  if (out.empty()) return vorn::Vec3(0, 0, 0);
  const double limit = radians(max_angle);
  bool sharp = false;
  for (HH h : out) {
    EH e = mesh.edge_handle(h);
    if (interior(mesh, e) && std::abs(mesh.dihedral_angle(e)) > limit) sharp = true;
  }
  const vorn::Vec3& p = mesh.point(v);
  vorn::Vec3 sum;
  if (sharp) {
    // Away from the neighbours, weighted by the corner angles beside each edge.
    for (HH h : out) {
      vorn::Vec3 away = p - mesh.point(mesh.to_vertex_handle(h));
      double length = away.magnitude();
      if (length == 0) continue;
      double weight = 0;
      if (mesh.face_handle(h).is_valid()) weight += sector_angle(mesh, mesh.prev_halfedge_handle(h));
      HH o = mesh.opposite_halfedge_handle(h);
      if (mesh.face_handle(o).is_valid()) weight += sector_angle(mesh, o);
      sum += weight * away / length;
    }
    if (sum.magnitude() == 0) return vorn::Vec3(1, 0, 0);
    return sum / sum.magnitude();
  }
  for (HH h : out) {
    FH f = mesh.face_handle(h);
    if (!f.is_valid()) continue;
    double angle = sector_angle(mesh, mesh.prev_halfedge_handle(h));
    if (angle > 0) sum += angle * mesh.normal_of(f);
  }
  if (sum.magnitude() == 0) return vorn::Vec3(0, 0, 0);
  return sum / sum.magnitude();
}

void offset_mesh(vorn::TriMesh& mesh, double distance) { offset_mesh_normal(mesh, distance, 1, one_step_angle); }

void offset_mesh_normal(vorn::TriMesh& mesh, double distance, int steps, double max_angle) {
  request_normals(mesh);
  if (steps > 0) {
    const double s = distance / steps;
    const double limit = radians(max_angle);
    for (int step = 0; step < steps; step++) {
      mesh.update_normals();
      // Faces beside very sharp edges get a vertex near their far corner.
      std::vector<std::pair<FH, VH>> splits;
      for (auto f : mesh.faces()) {
        auto hs = mesh.halfedge_handles(f);
        auto vs = mesh.vertex_handles(f);
        bool marked[3] = {false, false, false};
        bool any = false;
        for (HH h : hs) {
          EH e = mesh.edge_handle(h);
          if (!interior(mesh, e) || !(std::abs(mesh.dihedral_angle(e)) >= limit)) continue;
          VH opposite = mesh.to_vertex_handle(mesh.next_halfedge_handle(h));
          for (int k = 0; k < 3; k++)
            if (vs[k] == opposite) marked[k] = any = true;
        }
        if (!any) continue;
        vorn::Vec3 sum;
        double weights = 0;
        for (int k = 0; k < 3; k++) {
          double w = marked[k] ? sharp_corner_weight : 1.0;
          sum += w * mesh.point(vs[k]);
          weights += w;
        }
        splits.emplace_back(f, mesh.add_vertex(sum / weights));
      }
      for (auto [f, v] : splits) mesh.split(f, v);
      mesh.update_normals();
      for (auto v : mesh.vertices()) mesh.point(v) += s * stable_normal(mesh, v, step_normal_angle);
    }
  }
  steps_message("offset mesh in normal direction by ", distance, steps);
}

void offset_mesh_approximate(vorn::TriMesh& mesh, double distance, int steps, bool verbose, double factor) {
  request_normals(mesh);
  if (steps > 0) {
    const double s = distance / steps;
    const double limit = s * factor;
    for (int step = 0; step < steps; step++) {
      mesh.update_normals();
      for (auto v : mesh.vertices()) {
        if (mesh.valence(v) <= 2) continue;
        vorn::Vec3& p = mesh.point(v);
        std::vector<plane_t> planes;
        bool folded = false;
        for (HH h : outgoing(mesh, v)) {
          EH e = mesh.edge_handle(h);
          if (interior(mesh, e) && std::abs(mesh.dihedral_angle(e)) > folded_edge_angle) folded = true;
          FH f = mesh.face_handle(h);
          if (!f.is_valid()) continue;
          vorn::Vec3 m = mesh.normal(f);
          if (std::abs(m.magnitude() - 1) > unit_normal_tolerance) continue;
          bool parallel = false;
          for (const plane_t& q : planes)
            if (std::abs(dot(q.n, m)) > parallel_planes_cos) parallel = true;
          if (!parallel) planes.emplace_back(p + s * m, m);
        }
        if (planes.empty()) continue;
        if (planes.size() < 3 || folded) {
          p += s * stable_normal(mesh, v, one_step_angle);
          continue;
        }
        vorn::Vec3 q = intersect_planes(planes, plane_meeting_tolerance, nullptr);
        if ((q - p).magnitude() > std::abs(limit)) p += limit * stable_normal(mesh, v, one_step_angle);
        else p = q;
      }
    }
  }
  if (verbose) steps_message("offset mesh using face offsets by ", distance, steps);
}

// --- through a level set ---------------------------------------------------------

void offset_mesh_implicit(vorn::TriMesh& mesh, double distance, int resolution) {
  if (!std::isfinite(distance))
    throw invalid_input_error(vorn::format_helper("offset_mesh_implicit: distance %g is not finite", distance));
  levelset_t ls = implicit_levelset(mesh, resolution, "offset_mesh_implicit");
  ls.offset(-distance, false);
  vorn::Ref<vorn::TriMesh> surface = ls.extract_surface(0);
  mesh = *surface;
}

void hollow(vorn::TriMesh& mesh, double thickness, int resolution) {
  if (!has_live_face(mesh)) throw invalid_input_error("hollow: the mesh has no faces");
  if (!(thickness > 0) || !std::isfinite(thickness))
    throw invalid_input_error(vorn::format_helper("hollow: thickness %g is not a positive length", thickness));
  double volume = measure_volume(mesh);
  if (!(volume > 0))
    throw invalid_input_error(vorn::format_helper(
        "hollow: the mesh encloses no volume (%g): it must be closed with its faces pointing outward", volume));
  levelset_t ls = implicit_levelset(mesh, resolution, "hollow");
  ls.offset(thickness, false);
  vorn::Ref<vorn::TriMesh> inner = ls.extract_surface(0);
  if (inner->n_faces() == 0)
    throw invalid_input_error(
        vorn::format_helper("hollow: a wall of thickness %g leaves no cavity inside the mesh", thickness));
  flip_mesh(*inner);
  mesh.add_mesh(*inner);
}

// --- face copies, edge strips and vertex fans ------------------------------------

vorn::Ref<vorn::TriMesh> split_for_offsetting(vorn::TriMesh& mesh) {
  // The vertex step reads the faces on both sides of every edge around every vertex.
  for (auto e : mesh.all_edges())
    if (!interior(mesh, e) || (mesh.has_edge_status() && mesh.status(e).deleted()))
      throw invalid_input_error(vorn::format_helper(
          "split_for_offsetting: the mesh must be closed without deleted elements (edge %d)", e.idx()));
  for (auto v : mesh.all_vertices())
    if (!mesh.halfedge_handle(v).is_valid() || (mesh.has_vertex_status() && mesh.status(v).deleted()))
      throw invalid_input_error(
          vorn::format_helper("split_for_offsetting: vertex %d lies on no face", v.idx()));

  // 1. Normals, temporary properties and the new mesh.
  request_normals(mesh);
  mesh.update_normals();
  OpenMesh::VPropHandleT<std::set<VH>> copies;
  OpenMesh::FPropHandleT<FH> face_copy;
  OpenMesh::EPropHandleT<std::vector<VH>> edge_list;
  mesh.add_property(copies, "<vprop>");
  mesh.add_property(face_copy, "<fprop>");
  mesh.add_property(edge_list, "<eprop>");
  vorn::Ref<vorn::TriMesh> result = vorn::new_<vorn::TriMesh>();
  vorn::TriMesh& N = *result;
  OpenMesh::VPropHandleT<vorn::OVec<double, 3>> direction;
  N.add_property(direction, "offset normal");
  auto add = [&](const vorn::Vec3& p, const vorn::Vec3& n) {
    VH v = N.add_vertex(p);
    N.property(direction, v) = n;
    return v;
  };
  auto cleanup = [&] {
    mesh.remove_property(copies);
    mesh.remove_property(face_copy);
    mesh.remove_property(edge_list);
  };

  try {
    // 2. A copy of every face moving along its normal.
    for (auto f : mesh.all_faces()) {
      auto hs = mesh.halfedge_handles(f);
      VH c[3];
      for (int k = 0; k < 3; k++) {
        VH from = mesh.from_vertex_handle(hs[k]);
        c[k] = add(mesh.point(from), mesh.normal(f));
        mesh.property(copies, from).insert(c[k]);
      }
      for (int k = 0; k < 3; k++) {
        auto& list = mesh.property(edge_list, mesh.edge_handle(hs[k]));
        list.push_back(c[k]);
        list.push_back(c[(k + 1) % 3]);
      }
      mesh.property(face_copy, f) = N.add_face(c[0], c[1], c[2]);
    }

    // 3. A strip of four triangles per edge; its middle vertices move along the
    // mean of the two face normals. The middle vertex e1 sits at the end of the
    // halfedge that the face copied first holds, so the strip always joins the
    // two face copies the right way round.
    for (auto e : mesh.all_edges()) {
      auto& list = mesh.property(edge_list, e);
      if (list.size() != 4) continue;
      HH h = mesh.halfedge_handle(e, 0), o = mesh.halfedge_handle(e, 1);
      if (mesh.face_handle(o).idx() < mesh.face_handle(h).idx()) std::swap(h, o);
      vorn::Vec3 n = mesh.normal(mesh.face_handle(h)) + mesh.normal(mesh.face_handle(o));
      n = n.magnitude() == 0 ? vorn::Vec3(1, 0, 0) : n / n.magnitude();
      VH L0 = list[0], L1 = list[1], L2 = list[2], L3 = list[3];
      VH e1 = add(mesh.point(mesh.to_vertex_handle(h)), n);
      VH e2 = add(mesh.point(mesh.to_vertex_handle(o)), n);
      list = {e1, e2};
      N.add_face(L1, L0, e1);
      N.add_face(L0, e2, e1);
      N.add_face(e1, e2, L3);
      N.add_face(L2, e1, L3);
    }

    // 4. A fan per vertex, around a centre moving along the vertex normal.
    auto copy_in = [&](FH f, VH v) {
      for (VH c : N.fv_range(mesh.property(face_copy, f)))
        if (mesh.property(copies, v).count(c)) return c;
      return VH();
    };
    for (auto v : mesh.all_vertices()) {
      VH centre = add(mesh.point(v), mesh.normal(v));
      for (HH d : outgoing(mesh, v)) {
        HH p = mesh.prev_halfedge_handle(d);
        EH pe = mesh.edge_handle(p);
        VH u = copy_in(mesh.face_handle(d), v);
        VH w = copy_in(mesh.face_handle(mesh.opposite_halfedge_handle(p)), v);
        // The strip vertex at v: e1 when v ends the halfedge of the face copied first.
        HH first = mesh.halfedge_handle(pe, 0), second = mesh.halfedge_handle(pe, 1);
        if (mesh.face_handle(second).idx() < mesh.face_handle(first).idx()) first = second;
        const auto& list = mesh.property(edge_list, pe);
        VH x = mesh.to_vertex_handle(first) == v ? list[0] : list[1];
        N.add_face(centre, u, x);
        N.add_face(centre, x, w);
      }
    }
  } catch (...) {
    cleanup();
    throw;
  }
  // 5. The input keeps only its refreshed normals.
  cleanup();
  return result;
}

void offset_prepared_mesh(vorn::TriMesh& mesh, double distance) {
  OpenMesh::VPropHandleT<vorn::OVec<double, 3>> direction;
  bool there = mesh.get_property_handle(direction, "offset normal");
  if (!there) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_unit, __LINE__, "there", nullptr);
  for (auto v : mesh.all_vertices()) mesh.point(v) += distance * mesh.property(direction, v);
}

vorn::Ref<vorn::TriMesh> remesh_offset_mesh(vorn::TriMesh& mesh, double distance, double) {
  vorn::Ref<vorn::TriMesh> result = split_for_offsetting(mesh);
  offset_prepared_mesh(*result, distance);
  return result;
}

}  // namespace plyvex
