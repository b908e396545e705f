// Small meshes and a plain cost shared by the folded-panel tests.
#pragma once

#include "fab/geom/panel.h"
#include "support/meshes.h"
#include "vorn/trimesh.h"

namespace plyvex_test {

// The mesh as a counted object, as panels and panel sets hold it.
inline vorn::Ref<vorn::TriMesh> counted(const vorn::TriMesh& m) { return vorn::new_<vorn::TriMesh>(m); }

// The corner tetrahedron (0,0,0), x, y, z, faces outward.
inline vorn::Ref<vorn::TriMesh> tetrahedron() {
  vorn::TriMesh m;
  auto a = m.add_vertex(vorn::Vec3(0, 0, 0)), b = m.add_vertex(vorn::Vec3(1, 0, 0)),
       c = m.add_vertex(vorn::Vec3(0, 1, 0)), d = m.add_vertex(vorn::Vec3(0, 0, 1));
  m.add_face(a, c, b);
  m.add_face(a, b, d);
  m.add_face(b, c, d);
  m.add_face(c, a, d);
  return counted(m);
}

// The unit square in z = 0 as two triangles sharing the edge (1,0)-(0,1).
inline vorn::Ref<vorn::TriMesh> flat_square() {
  vorn::TriMesh m;
  auto a = m.add_vertex(vorn::Vec3(0, 0, 0)), b = m.add_vertex(vorn::Vec3(1, 0, 0)),
       c = m.add_vertex(vorn::Vec3(0, 1, 0)), d = m.add_vertex(vorn::Vec3(1, 1, 0));
  m.add_face(a, b, c);
  m.add_face(b, d, c);
  return counted(m);
}

// A closed sphere of 8 * 4^levels faces.
inline vorn::Ref<vorn::TriMesh> sphere_mesh(int levels, double r) {
  vorn::TriMesh m;
  add_sphere(m, levels, vorn::Vec3(0, 0, 0), r);
  return counted(m);
}

// The perimeter of a flat panel as its cost: shorter outlines merge first.
inline double length_cost(plyvex::panel_p p) { return p->length(); }

}  // namespace plyvex_test
