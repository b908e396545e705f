/*
 * Turns the calls of a mesh reader into vertices, faces and attributes of the target mesh. Faces
 * given as vertex lists are tried at once; those that repeat a corner or that the mesh refuses
 * collect in failed_faces, while faces given by a halfedge whose loop is still unknown wait in
 * topology_. finish works through both, first the waiting loops and then the refused faces, so it
 * has to follow the last reader call. prepare empties failed_faces and therefore belongs before
 * the first.
 */
#include "fab/geom/trimesh-importer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"

namespace plyvex {

namespace {

// Messages about single faces stop after this many of a kind, so a broken
// file cannot flood standard error; the summary lines always come.
constexpr int max_face_messages = 20;

// Written as !(c > 0) so that NaN also gives 0. Values between 0 and 1 are rounded, not cut off:
// 0.5 becomes 127.5 and then 128.
unsigned char to_byte(float c) {
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  return (unsigned char)std::lround(c * 255.0f);
}

vorn::TriMesh::Color rgba(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  return vorn::TriMesh::Color(r, g, b, a);
}

}  // namespace

// Only the pointer is kept, so the mesh must outlive the importer.
TriMeshImporter::TriMeshImporter(vorn::TriMesh& m) : mesh(&m) {}
TriMeshImporter::~TriMeshImporter() = default;

// --- elements ---

OpenMesh::VertexHandle TriMeshImporter::add_vertex(const OpenMesh::Vec3f& p) {
  // Counting comes before the insertion, so the mesh does not grow past the limit before the
  // exception leaves.
  count_element();
  return mesh->add_vertex(vorn::Vec3(p[0], p[1], p[2]));
}

OpenMesh::VertexHandle TriMeshImporter::add_vertex(const OpenMesh::Vec3d& p) {
  count_element();
  return mesh->add_vertex(vorn::Vec3(p[0], p[1], p[2]));
}

OpenMesh::VertexHandle TriMeshImporter::add_vertex() {
  count_element();
  return mesh->add_vertex(vorn::Vec3()); }

void TriMeshImporter::set_point(VertexHandle v, const OpenMesh::Vec3f& p) {
  if (v.is_valid() && size_t(v.idx()) < mesh->n_vertices()) mesh->set_point(v, vorn::Vec3(p[0], p[1], p[2]));
}

OpenMesh::FaceHandle TriMeshImporter::add_face(const VHandles& vs) {
  // Faces dropped or held back below have already been counted against element_limit.
  count_element();
  if (vs.size() < 3) return FaceHandle();
  for (auto v : vs)
    if (v.idx() < 0 || size_t(v.idx()) >= mesh->n_vertices()) {
      if (invalid_messages++ < max_face_messages) debug_text("TriMeshImporter: Face contains invalid vertex index\n");
      return FaceHandle();
    }
  for (size_t i = 0; i < vs.size(); i++)
    for (size_t j = i + 1; j < vs.size(); j++)
      if (vs[i] == vs[j]) {
        if (equal_messages++ < max_face_messages) debug_text("TriMeshImporter: Face has equal vertices\n");
        // The face is kept although it cannot go in as it stands: finish gives it one new vertex
        // per corner if the repetition remains. The reader gets an invalid handle for now.
        failed_faces.push_back(vs);
        return FaceHandle();
      }
  FaceHandle f = mesh->add_face(vs);
  if (!f.is_valid()) failed_faces.push_back(vs);
  return f;
}

OpenMesh::HalfedgeHandle TriMeshImporter::add_edge(VertexHandle a, VertexHandle b) { return topology_.add_edge(a, b); }

void TriMeshImporter::set_next(HalfedgeHandle h, HalfedgeHandle next) { topology_.set_next(h, next); }

OpenMesh::FaceHandle TriMeshImporter::add_face(HalfedgeHandle h) {
  int i = topology_.add_face(h);
  VHandles loop = topology_.loop(i);
  if (loop.empty()) return FaceHandle();  // inserted at finish, once the loop is known
  topology_.take(i);
  // From here the loop passes the same count, checks and failure list as a face given by its
  // vertices.
  return add_face(loop);
}

void TriMeshImporter::count_element() {
  // With a limit of 100 the 101st element throws. A limit of 0 ends the test before the increment,
  // so nothing is counted.
  if (element_limit && ++elements_ > element_limit)
    throw model_error("the file announces more elements than it can hold");
}

// --- attributes ---

template <class UV>
static void assign_face_texcoords(vorn::TriMesh& m, OpenMesh::FaceHandle f, OpenMesh::VertexHandle v,
                                  const std::vector<UV>& uvs, TriMeshImporter& importer) {
  // A face that was dropped or held back for finish has an invalid handle, and its coordinates are
  // not stored.
  if (!f.is_valid() || size_t(f.idx()) >= m.n_faces()) return;
  auto h = m.halfedge_handle(f);
  // Looks for the halfedge that ends at v, the corner to which the first coordinate belongs.
  // Stopping at last keeps the search to one round when v is not a corner of f; the coordinates
  // then start at last.
  auto last = m.prev_halfedge_handle(h);
  while (m.to_vertex_handle(h) != v && h != last) h = m.next_halfedge_handle(h);
  for (const auto& uv : uvs) {
    // The type of uv picks the 2D or 3D overload, which also checks that the mesh has the
    // property.
    importer.set_texcoord(h, uv);
    h = m.next_halfedge_handle(h);
  }
}

void TriMeshImporter::add_face_texcoords(FaceHandle f, VertexHandle v, const std::vector<OpenMesh::Vec2f>& uvs) {
  assign_face_texcoords(*mesh, f, v, uvs, *this);
}

void TriMeshImporter::add_face_texcoords(FaceHandle f, VertexHandle v, const std::vector<OpenMesh::Vec3f>& uvs) {
  assign_face_texcoords(*mesh, f, v, uvs, *this);
}

void TriMeshImporter::set_face_texindex(FaceHandle f, int id) {
  if (mesh->has_face_texture_index()) mesh->set_texture_index(f, id);
}

void TriMeshImporter::set_normal(VertexHandle v, const OpenMesh::Vec3f& n) {
  if (mesh->has_vertex_normals()) mesh->set_normal(v, vorn::Vec3(n[0], n[1], n[2]));
}
void TriMeshImporter::set_normal(VertexHandle v, const OpenMesh::Vec3d& n) {
  if (mesh->has_vertex_normals()) mesh->set_normal(v, vorn::Vec3(n[0], n[1], n[2]));
}
// In all the colour setters, three channels are stored with alpha 255, and float channels pass
// through to_byte.
void TriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec3uc& c) {
  if (mesh->has_vertex_colors()) mesh->set_color(v, rgba(c[0], c[1], c[2], 255));
}
void TriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec4uc& c) {
  if (mesh->has_vertex_colors()) mesh->set_color(v, rgba(c[0], c[1], c[2], c[3]));
}
void TriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec3f& c) {
  if (mesh->has_vertex_colors()) mesh->set_color(v, rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), 255));
}
void TriMeshImporter::set_color(VertexHandle v, const OpenMesh::Vec4f& c) {
  if (mesh->has_vertex_colors()) mesh->set_color(v, rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3])));
}
void TriMeshImporter::set_texcoord(VertexHandle v, const OpenMesh::Vec2f& t) {
  if (mesh->has_vertex_texcoords2D()) mesh->set_texcoord2D(v, vorn::TriMesh::TexCoord2D(t[0], t[1]));
}
void TriMeshImporter::set_texcoord(HalfedgeHandle h, const OpenMesh::Vec2f& t) {
  if (mesh->has_halfedge_texcoords2D()) mesh->set_texcoord2D(h, vorn::TriMesh::TexCoord2D(t[0], t[1]));
}
void TriMeshImporter::set_texcoord(VertexHandle v, const OpenMesh::Vec3f& t) {
  if (mesh->has_vertex_texcoords3D()) mesh->set_texcoord3D(v, vorn::TriMesh::TexCoord3D(t[0], t[1], t[2]));
}
void TriMeshImporter::set_texcoord(HalfedgeHandle h, const OpenMesh::Vec3f& t) {
  if (mesh->has_halfedge_texcoords3D()) mesh->set_texcoord3D(h, vorn::TriMesh::TexCoord3D(t[0], t[1], t[2]));
}
void TriMeshImporter::set_color(EdgeHandle e, const OpenMesh::Vec3uc& c) {
  if (mesh->has_edge_colors()) mesh->set_color(e, rgba(c[0], c[1], c[2], 255));
}
void TriMeshImporter::set_color(EdgeHandle e, const OpenMesh::Vec4uc& c) {
  if (mesh->has_edge_colors()) mesh->set_color(e, rgba(c[0], c[1], c[2], c[3]));
}
void TriMeshImporter::set_color(EdgeHandle e, const OpenMesh::Vec3f& c) {
  if (mesh->has_edge_colors()) mesh->set_color(e, rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), 255));
}
void TriMeshImporter::set_color(EdgeHandle e, const OpenMesh::Vec4f& c) {
  if (mesh->has_edge_colors()) mesh->set_color(e, rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3])));
}
void TriMeshImporter::set_normal(FaceHandle f, const OpenMesh::Vec3f& n) {
  if (mesh->has_face_normals()) mesh->set_normal(f, vorn::Vec3(n[0], n[1], n[2]));
}
void TriMeshImporter::set_normal(FaceHandle f, const OpenMesh::Vec3d& n) {
  if (mesh->has_face_normals()) mesh->set_normal(f, vorn::Vec3(n[0], n[1], n[2]));
}
void TriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec3uc& c) {
  if (mesh->has_face_colors()) mesh->set_color(f, rgba(c[0], c[1], c[2], 255));
}
void TriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec4uc& c) {
  if (mesh->has_face_colors()) mesh->set_color(f, rgba(c[0], c[1], c[2], c[3]));
}
void TriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec3f& c) {
  if (mesh->has_face_colors()) mesh->set_color(f, rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), 255));
}
void TriMeshImporter::set_color(FaceHandle f, const OpenMesh::Vec4f& c) {
  if (mesh->has_face_colors()) mesh->set_color(f, rgba(to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3])));
}

void TriMeshImporter::add_texture_information(int id, std::string name) {
  OpenMesh::MPropHandleT<std::map<int, std::string>> prop;
  if (!mesh->get_property_handle(prop, "TextureMapping")) mesh->add_property(prop, "TextureMapping");
  auto& table = mesh->property(prop);
  // The first name given for an id stays: after 3 -> "a", a later 3 -> "b" changes nothing.
  if (!table.count(id)) table[id] = name;
}

void TriMeshImporter::reserve(unsigned int nv, unsigned int ne, unsigned int nf) {
  // A header announcing more vertices or faces than the file has bytes is
  // broken or hostile; readers would loop (and allocate) for every one.
  if (element_limit && (nv > element_limit || nf > element_limit))
    throw model_error("the file announces more elements than it can hold");
  if (!reserve_limit) return;
  // The minimum is taken in 64 bits and never exceeds n, so the cast back loses nothing. With a
  // reserve_limit of 1000, a count of 5000 is passed on as 1000.
  auto cap = [&](unsigned int n) { return unsigned(std::min<uint64_t>(n, reserve_limit)); };
  mesh->reserve(cap(nv), cap(ne), cap(nf));
}

// elements_ and the message counters are not reset, so they run on over the importer's whole life.
void TriMeshImporter::prepare() { failed_faces.clear(); }

// --- repair ---

OpenMesh::VertexHandle TriMeshImporter::make_associated_vertex(const VertexHandle& v) {
  // Needs the associated property, which finish sets up. The point is copied first because
  // add_vertex may move the storage that mesh->point refers to.
  VertexHandle c = mesh->add_vertex(vorn::Vec3(mesh->point(v)));
  auto group = mesh->property(associated, v);  // a copy: the lists below grow
  for (auto m : group) mesh->property(associated, m).push_back(c);
  mesh->property(associated, v).push_back(c);
  group.push_back(v);
  // Each member lists all the others but not itself. If 5 has the list [8] and is copied to 12,
  // the lists become 5: [8, 12], 8: [5, 12] and 12: [8, 5].
  mesh->property(associated, c) = group;
  return c;
}

// True for an isolated vertex or one with a gap in its ring of faces. One halfedge is enough to
// tell, because OpenMesh lets a boundary vertex store an outgoing boundary halfedge.
bool TriMeshImporter::can_take_face(VertexHandle v) const {
  auto h = mesh->halfedge_handle(v);
  return !h.is_valid() || mesh->is_boundary(h);
}

void TriMeshImporter::finish() {
  // These loops go first because add_face may still append to failed_faces. A loop that is still
  // empty is given up.
  for (int i : topology_.pending()) {
    VHandles loop = topology_.loop(i);
    topology_.take(i);
    if (!loop.empty()) add_face(loop);
  }
  topology_.clear();
  // Without failures the mesh does not gain the "associated vertices" property.
  if (failed_faces.empty()) return;
  if (!mesh->get_property_handle(associated, "associated vertices")) mesh->add_property(associated, "associated vertices");
  debug_text(stream_text("naive insertion of ", failed_faces.size(), " faces failed.\n"));
  // Replacements made for earlier faces, carried into later ones.
  std::unordered_map<int, VertexHandle> replaced;
  // Follows chains: if 5 was replaced by 12 and 12 later by 20, 5 leads to 20. Neighbouring
  // refused faces thus share a copy instead of each getting its own. The chain ends because a
  // surrounded vertex stays surrounded while faces are only added.
  auto current = [&](VertexHandle v) {
    for (auto it = replaced.find(v.idx()); it != replaced.end(); it = replaced.find(v.idx())) v = it->second;
    return v;
  };
  int fixed_apart = 0;
  // Each face is a copy that may be edited freely. The repairs call mesh->add_face directly, since
  // the importer's own add_face could append to failed_faces during this loop.
  for (VHandles face : failed_faces) {
    for (auto& v : face) v = current(v);
    for (auto& v : face) {
      if (can_take_face(v)) continue;
      VertexHandle c;
      // An earlier copy that still has room is preferred to a new vertex.
      for (auto m : mesh->property(associated, v))
        if (can_take_face(m)) {
          c = m;
          break;
        }
      if (!c.is_valid()) c = make_associated_vertex(v);
      // v refers into face and is overwritten by the loop below, so its old value is saved first.
      VertexHandle old = v;
      replaced[old.idx()] = c;
      for (auto& w : face)
        if (w == old) w = c;
    }
    // A face that still repeats a corner is never handed to the half-edge
    // mesh, which would accept it with broken links.
    bool distinct = true;
    for (size_t i = 0; i < face.size(); i++)
      for (size_t j = i + 1; j < face.size(); j++) distinct = distinct && face[i] != face[j];
    if (distinct && mesh->add_face(face).is_valid()) continue;
    VHandles reversed = face;
    // A halfedge can belong to one face only, so a triangle whose neighbour already uses an edge
    // in the same direction may fit the other way round: [1, 2, 3] becomes [1, 3, 2].
    std::swap(reversed[1], reversed[2]);
    if (distinct && mesh->add_face(reversed).is_valid()) continue;
    if (fixed_apart < max_face_messages) {
      debug_text("could not fix face [");
      for (size_t k = 0; k < face.size(); k++) debug_text(stream_text((k ? ", " : ""), face[k].idx()));
      debug_text("], adding as separate component.\n");
    }
    // One new vertex per corner, even for a repeated one, so the face shares nothing with the rest
    // of the mesh. These vertices do not join the associated groups.
    VHandles fresh;
    for (auto v : face) {
      fresh.push_back(mesh->add_vertex(vorn::Vec3(mesh->point(v))));
      if (mesh->has_vertex_status()) mesh->status(fresh.back()).set_fixed_nonmanifold(true);
    }
    FaceHandle f = mesh->add_face(fresh);
    if (f.is_valid() && mesh->has_face_status()) mesh->status(f).set_fixed_nonmanifold(true);
    // Each status flag is set only where the mesh carries that status property.
    if (f.is_valid() && mesh->has_edge_status())
      for (auto e : mesh->fe_range(f)) mesh->status(e).set_fixed_nonmanifold(true);
    fixed_apart++;
  }
  failed_faces.clear();
  debug_text(stream_text("could not fix ", fixed_apart, " faces.\n"));
}

}  // namespace plyvex
