/*
 * Gathers what a reader reports into a triangle soup, with attributes in side tables keyed by soup
 * handles. Faces arrive as corner lists or as halfedges whose loop is worked out from the reported
 * links, and both end in the corner-list add_face. The finishing step adds the loops still
 * waiting, makes the soup manifold, appends it to the target, rekeys the tables to target handles
 * and writes them out. Attributes therefore have to be reported before finish runs.
 */
#include "fab/geom/safe-importer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "fab/base/exceptions.h"

namespace plyvex {

namespace {

unsigned char to_byte(float c) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
  // reaches lround.
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  // Halves round away from zero: 0.5 becomes 127.5 and is stored as 128.
  return (unsigned char)std::lround(c * 255.0f);
}

}  // namespace

// Only the address is kept, so the target must outlive the importer.
SafeTriMeshImporter::SafeTriMeshImporter(vorn::TriMesh& t, bool zip) : zip_edges(zip), target(&t) {}
SafeTriMeshImporter::~SafeTriMeshImporter() = default;

// --- elements ---

OpenMesh::VertexHandle SafeTriMeshImporter::add_vertex(const OpenMesh::Vec3f& p) {
  // Counting comes first, so a throw at the limit leaves the soup as it was.
  count_element();
  vertices_offered++;
  return VertexHandle(soup.add_vertex(vorn::Vec3(p[0], p[1], p[2])));
}

OpenMesh::VertexHandle SafeTriMeshImporter::add_vertex(const OpenMesh::Vec3d& p) {
  count_element();
  vertices_offered++;
  return VertexHandle(soup.add_vertex(vorn::Vec3(p[0], p[1], p[2])));
}

// Adds a placeholder point, whose handle lets set_point supply the position later.
OpenMesh::VertexHandle SafeTriMeshImporter::add_vertex() {
  count_element();
  vertices_offered++;
  return VertexHandle(soup.add_vertex(vorn::Vec3())); }

void SafeTriMeshImporter::set_point(VertexHandle v, const OpenMesh::Vec3f& p) {
  // Handles outside the soup are ignored, since they would index past the point array.
  if (v.idx() >= 0 && v.idx() < soup.n_vertices()) soup.points[size_t(v.idx())] = vorn::Vec3(p[0], p[1], p[2]);
}

OpenMesh::FaceHandle SafeTriMeshImporter::add_face(const VHandles& vs) {
  count_element();
  // Counted before the size test, so a face with too few corners still counts as offered; a
  // polygon counts once however many triangles it yields.
  faces_offered++;
  if (vs.size() < 3) return FaceHandle();
  if (vs.size() == 3) return FaceHandle(soup.add_face(vs[0].idx(), vs[1].idx(), vs[2].idx()));
  // Corners 0 to 4 give the triangles (0,1,2), (0,2,3) and (0,3,4), all keeping the polygon's
  // orientation.
  for (size_t k = 1; k + 1 < vs.size(); k++) soup.add_face(vs[0].idx(), vs[k].idx(), vs[k + 1].idx());
  return FaceHandle();
}

OpenMesh::HalfedgeHandle SafeTriMeshImporter::add_edge(VertexHandle a, VertexHandle b) { return topology_.add_edge(a, b); }

void SafeTriMeshImporter::set_next(HalfedgeHandle h, HalfedgeHandle next) { topology_.set_next(h, next); }

OpenMesh::FaceHandle SafeTriMeshImporter::add_face(HalfedgeHandle h) {
  int i = topology_.add_face(h);
  VHandles loop = topology_.loop(i);
  if (loop.empty()) return FaceHandle();  // inserted at finish, once the loop is known
  // Taken before it is added, so that finish does not insert the same face again. The face is
  // counted only in the corner-list add_face, not when its halfedge is reported.
  topology_.take(i);
  return add_face(loop);
}

void SafeTriMeshImporter::count_element() {
  // With no limit the short circuit leaves elements_ untouched. With a limit of 10 the tenth
  // element passes and the eleventh throws.
  if (element_limit && ++elements_ > element_limit)
    throw model_error("the file announces more elements than it can hold");
}

// --- attributes ---

void SafeTriMeshImporter::set_normal(VertexHandle v, const OpenMesh::Vec3f& n) { vertex_normals[v] = vorn::Vec3(n[0], n[1], n[2]); }
void SafeTriMeshImporter::set_normal(VertexHandle v, const OpenMesh::Vec3d& n) { vertex_normals[v] = vorn::Vec3(n[0], n[1], n[2]); }
// Colours without alpha are stored opaque. A later report for the same handle replaces the earlier
// one.
void SafeTriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec3uc& c) { vertex_colors[v] = Rgba(c[0], c[1], c[2], 255); }
void SafeTriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec4uc& c) { vertex_colors[v] = Rgba(c[0], c[1], c[2], c[3]); }
void SafeTriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec3f& c) {
  vertex_colors[v] = Rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), 255);
}
void SafeTriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec4f& c) {
  vertex_colors[v] = Rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3]));
}
void SafeTriMeshImporter::set_texcoord(VertexHandle v, const OpenMesh::Vec2f& t) { vertex_texcoords[v] = vorn::Vec2(t[0], t[1]); }
void SafeTriMeshImporter::set_normal(FaceHandle f, const OpenMesh::Vec3f& n) { face_normals[f] = vorn::Vec3(n[0], n[1], n[2]); }
void SafeTriMeshImporter::set_normal(FaceHandle f, const OpenMesh::Vec3d& n) { face_normals[f] = vorn::Vec3(n[0], n[1], n[2]); }
void SafeTriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec3uc& c) { face_colors[f] = Rgba(c[0], c[1], c[2], 255); }
void SafeTriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec4uc& c) { face_colors[f] = Rgba(c[0], c[1], c[2], c[3]); }
void SafeTriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec3f& c) {
  face_colors[f] = Rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), 255);
}
void SafeTriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec4f& c) {
  face_colors[f] = Rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3]));
}

void SafeTriMeshImporter::add_texture_information(int id, std::string name) {
  OpenMesh::MPropHandleT<std::map<int, std::string>> prop;
  // Looked up by name first, so further calls extend the one table instead of adding a second
  // property.
  if (!target->get_property_handle(prop, "TextureMapping")) target->add_property(prop, "TextureMapping");
  auto& table = target->property(prop);
  if (!table.count(id)) table[id] = name;
}

// --- kernel and counts ---

OpenMesh::BaseKernel* SafeTriMeshImporter::kernel() { return target; }

// Vertices and faces are tested separately here, while count_element tests their sum: with a limit
// of 100, a header of 60 and 60 passes, and the 101st element added throws.
void SafeTriMeshImporter::reserve(unsigned int nv, unsigned int ne, unsigned int nf) {
  // A header announcing more vertices or faces than the file has bytes is
  // broken or hostile; readers would loop (and allocate) for every one.
  if (element_limit && (nv > element_limit || nf > element_limit))
    throw model_error("the file announces more elements than it can hold");
  if (!reserve_limit) return;
  // The minimum is taken in 64 bits and is at most n, so narrowing it back loses nothing.
  auto cap = [&](unsigned int n) { return unsigned(std::min<uint64_t>(n, reserve_limit)); };
  target->reserve(cap(nv), cap(ne), cap(nf));
}

// These counts describe the soup rather than the target, so a polygon shows up as its triangles.
size_t SafeTriMeshImporter::n_vertices() const { return size_t(soup.n_vertices()); }
size_t SafeTriMeshImporter::n_faces() const { return size_t(soup.n_faces()); }
size_t SafeTriMeshImporter::n_edges() const { return size_t(soup.n_edges()); }

// --- finish ---

void SafeTriMeshImporter::finish() {
  // Links may arrive after the face that needs them, so loops that were incomplete when reported
  // are tried again now. One that is still empty adds nothing.
  for (int i : topology_.pending()) {
    VHandles loop = topology_.loop(i);
    topology_.take(i);
    if (!loop.empty()) add_face(loop);
  }
  topology_.clear();
  // Leaving here keeps the attribute tables keyed by soup handles.
  if (!repair_in_finish) return;
  soup.manifoldify(zip_edges, false);
  NonManifoldMesh::vertex_map_t vertex_map;
  NonManifoldMesh::face_map_t face_map;
  // Comes after manifoldify because the halfedge mesh cannot hold an edge with more than two
  // faces. The maps filled here link soup elements to the target elements made from them.
  soup.add_to_trimesh(*target, vertex_map, face_map);
  propagate_properties(vertex_map, face_map);
  set_properties();
}

// Rebuilds the tables under target handles. Fresh tables are needed because old and new keys share
// one handle type: if soup vertex 4 became target vertex 9, writing in place could overwrite soup
// vertex 9's colour before it was read.
void SafeTriMeshImporter::propagate_properties(const NonManifoldMesh::vertex_map_t& vertex_map,
                                               const NonManifoldMesh::face_map_t& face_map) {
  decltype(vertex_colors) colors;
  decltype(vertex_normals) normals;
  decltype(vertex_texcoords) texcoords;
  for (const auto& [origin, copies] : vertex_map) {
    auto c = vertex_colors.find(origin);
    auto n = vertex_normals.find(origin);
    auto t = vertex_texcoords.find(origin);
    for (auto v : copies) {
      // An element without a reported value gets a default one, so after the swap every mapped
      // handle has an entry in each table.
      colors[v] = c == vertex_colors.end() ? Rgba() : c->second;
      normals[v] = n == vertex_normals.end() ? vorn::Vec3() : n->second;
      texcoords[v] = t == vertex_texcoords.end() ? vorn::Vec2() : t->second;
    }
  }
  decltype(face_colors) fcolors;
  decltype(face_normals) fnormals;
  for (const auto& [s, t] : face_map) {
    auto c = face_colors.find(s);
    auto n = face_normals.find(s);
    fcolors[t] = c == face_colors.end() ? Rgba() : c->second;
    fnormals[t] = n == face_normals.end() ? vorn::Vec3() : n->second;
  }
  vertex_colors.swap(colors);
  vertex_normals.swap(normals);
  vertex_texcoords.swap(texcoords);
  face_colors.swap(fcolors);
  face_normals.swap(fnormals);
}

// Writes only the attributes the target has storage for, as OpenMesh's setters need the property
// to have been requested. Handles are checked against the target's counts, which is meaningful
// only after propagate_properties has rekeyed the tables.
void SafeTriMeshImporter::set_properties() {
  vorn::TriMesh& m = *target;
  auto valid_v = [&](VertexHandle v) { return v.is_valid() && size_t(v.idx()) < m.n_vertices(); };
  auto valid_f = [&](FaceHandle f) { return f.is_valid() && size_t(f.idx()) < m.n_faces(); };
  if (m.has_vertex_normals())
    for (const auto& [v, n] : vertex_normals)
      if (valid_v(v)) m.set_normal(v, n);
  if (m.has_vertex_colors())
    for (const auto& [v, c] : vertex_colors)
      if (valid_v(v)) m.set_color(v, c);
  if (m.has_vertex_texcoords2D())
    for (const auto& [v, t] : vertex_texcoords)
      if (valid_v(v)) m.set_texcoord2D(v, vorn::TriMesh::TexCoord2D(float(t.x), float(t.y)));
  if (m.has_face_normals())
    for (const auto& [f, n] : face_normals)
      if (valid_f(f)) m.set_normal(f, n);
  if (m.has_face_colors())
    for (const auto& [f, c] : face_colors)
      if (valid_f(f)) m.set_color(f, c);
}

}  // namespace plyvex
