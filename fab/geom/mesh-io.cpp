#include "fab/geom/mesh-io.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <OpenMesh/Core/IO/IOManager.hh>
#include <OpenMesh/Core/IO/exporter/ExporterT.hh>
#include <OpenMesh/Core/System/omstream.hh>

#include "fab/base/console.h"
#include "fab/base/paths.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "fab/geom/safe-importer.h"
#include "fab/geom/stl.h"
#include "fab/geom/trimesh-importer.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// A file of n bytes holds fewer than n / this many elements of any format
// (the shortest vertex or face line takes more bytes than this), so counts
// from file headers are capped by it before memory is reserved.
constexpr uint64_t min_bytes_per_element = 4;

// Switches OpenMesh's three log streams off and restores them on every way out.
class quiet_openmesh_logs {
 public:
  quiet_openmesh_logs()
      : log_(omlog().is_enabled()), err_(omerr().is_enabled()), out_(omout().is_enabled()) {
    omlog().disable();
    omerr().disable();
    omout().disable();
  }
  ~quiet_openmesh_logs() {
    if (log_) omlog().enable();
    if (err_) omerr().enable();
    if (out_) omout().enable();
  }
  quiet_openmesh_logs(const quiet_openmesh_logs&) = delete;
  quiet_openmesh_logs& operator=(const quiet_openmesh_logs&) = delete;

 private:
  bool log_, err_, out_;
};

uint64_t file_bytes(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size <= 0) return 0;
  return uint64_t(st.st_size);
}

// Bytes left in a stream, 0 when it cannot tell.
uint64_t stream_bytes(std::istream& in) {
  auto here = in.tellg();
  if (here < 0 || !in.seekg(0, std::ios::end)) {
    in.clear();
    return 0;
  }
  auto end = in.tellg();
  in.seekg(here);
  return end > here ? uint64_t(end - here) : 0;
}

// Every element of any format takes at least one byte; the slack covers
// the odd element a reader adds on its own.
constexpr uint64_t element_slack = 16;

template <class Importer>
void limit_by_size(Importer& importer, uint64_t bytes) {
  if (!bytes) return;
  importer.reserve_limit = bytes / min_bytes_per_element;
  importer.element_limit = bytes + element_slack;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// OpenMesh's OBJ reader stops the process (a failed internal assertion) on
// a face line that names no vertex, so such files are refused first: every
// "f" line needs at least one corner, and every corner a vertex number.
void check_obj_faces(std::istream& in, const std::string& source) {
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    std::istringstream tokens(line);
    std::string key, corner;
    if (!(tokens >> key) || key != "f") continue;
    int corners = 0;
    while (tokens >> corner) {
      std::string index = corner.substr(0, corner.find('/'));
      char* end = nullptr;
      long v = index.empty() ? 0 : std::strtol(index.c_str(), &end, 10);
      if (index.empty() || *end || v == 0)
        throw std::runtime_error(vorn::format_helper("error reading file %s: malformed face at line %d", source.c_str(), number));
      corners++;
    }
    if (corners == 0)
      throw std::runtime_error(vorn::format_helper("error reading file %s: face without corners at line %d", source.c_str(), number));
  }
}

// OpenMesh's text OFF reader trusts what it reads: a vertex that is not a
// number leaves its stream failing and its loops running on stale counts,
// and a face claiming billions of corners is looped over before the
// importer hears of it. So a text OFF file is checked first: three numbers
// per vertex line, and per face line a corner count between 1 and the
// vertex count followed by that many vertex indices. Binary OFF is left to
// the reader.
void check_off_faces(std::istream& in, const std::string& source) {
  auto next_line = [&](std::string& line) {
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
    }
    return false;
  };
  std::string line;
  if (!next_line(line) || line.find("OFF") == std::string::npos || line.find("BINARY") != std::string::npos) return;
  std::istringstream header(line.substr(line.find("OFF") + 3));
  long nv = -1, nf = -1;
  if (!(header >> nv >> nf)) {
    if (!next_line(line)) return;
    std::istringstream counts(line);
    if (!(counts >> nv >> nf)) return;
  }
  if (nv < 0 || nf < 0) throw std::runtime_error(vorn::format_helper("error reading file %s: negative element counts", source.c_str()));
  auto refuse = [&](const char* what, long i) {
    throw std::runtime_error(vorn::format_helper("error reading file %s: malformed %s %ld", source.c_str(), what, i + 1));
  };
  for (long i = 0; i < nv; i++) {
    if (!next_line(line)) return;
    std::istringstream vertex(line);
    std::string x;
    for (int k = 0; k < 3; k++) {
      char* end = nullptr;
      if (!(vertex >> x) || (std::strtod(x.c_str(), &end), *end != 0)) refuse("vertex", i);
    }
  }
  for (long i = 0; i < nf && next_line(line); i++) {
    std::istringstream face(line);
    std::string token;
    char* end = nullptr;
    if (!(face >> token)) refuse("face", i);
    long k = std::strtol(token.c_str(), &end, 10);
    if (*end != 0 || k < 1 || k > nv) refuse("face", i);
    for (long j = 0; j < k; j++) {
      long v = (face >> token) ? std::strtol(token.c_str(), &end, 10) : -1;
      if (*end != 0 || v < 0 || v >= nv) refuse("face", i);
    }
  }
}

// Checks a file before OpenMesh's reader for its format sees it.
void precheck(std::istream& in, const std::string& format, const std::string& source) {
  if (format == "obj") check_obj_faces(in, source);
  if (format == "off") check_off_faces(in, source);
}

bool is_stl_extension(const std::string& ext) { return ext == "stl" || ext == "STL" || ext == "stlb" || ext == "stla"; }

void report_nonfinite(std::vector<mesh_error_p>& errs, size_t faces, const std::string& source) {
  if (!faces) return;
  post("%s: left out %zu faces with non-finite coordinates\n", source.c_str(), faces);
  errs.emplace_back(new nonfinite_error_t(faces));
}

// Drops the vertices with non-finite coordinates and their faces; returns
// how many faces went.
size_t strip_nonfinite(vorn::TriMesh& m) {
  size_t before = m.n_faces();
  if (m.remove_infinite_vertices() == 0) return 0;
  m.garbage_collection(true, true, true);
  return before - m.n_faces();
}

std::vector<triangle_t<3>> soup_triangles(const NonManifoldMesh& s) {
  std::vector<triangle_t<3>> out;
  out.reserve(s.faces.size());
  for (size_t i = 0; i < s.faces.size(); i++) {
    const NMFace& f = s.faces[i];
    out.emplace_back(s.points[size_t(f.vertices[0])], s.points[size_t(f.vertices[1])], s.points[size_t(f.vertices[2])]);
  }
  return out;
}

// Welds the triangles, lists the defects, repairs and appends the result to
// `mesh`; faces with non-finite corners are left out and reported. A surface
// that is clean once welded (no defect, nothing to repair) goes into the
// mesh straight; any other is repaired in a scratch mesh, appended only when
// the whole conversion succeeded.
std::vector<mesh_error_p> repair_into(vorn::TriMesh& mesh, std::vector<triangle_t<3>> triangles, double weld_fraction,
                                      double zip_fraction, bool zip, const std::string& source = "stream",
                                      size_t skipped = 0) {
  welded_triangles welded = weld_triangles(triangles, weld_fraction);
  triangles = {};
  const size_t nonfinite = welded.nonfinite;
  std::vector<mesh_error_p> errs;
  if (!append_clean_surface(mesh, welded)) {
    NonManifoldMesh soup(welded, zip_fraction);
    welded = {};
    errs = soup.errors();
    soup.manifoldify(zip, false);
    vorn::TriMesh part;
    soup.add_to_trimesh(part, false, soup.reduce_memory_footprint());
    mesh.add_mesh(part);
  }
  report_nonfinite(errs, skipped + nonfinite, source);
  return errs;
}

}  // namespace

std::vector<mesh_error_p> safe_read_mesh(vorn::TriMesh& mesh, const std::string& path, double weld_fraction,
                                         double zip_fraction, bool zip, bool, OpenMesh::IO::Options options) {
  // Nothing reaches the caller's mesh before the whole read succeeded
  // (repair_into appends last).
  std::vector<mesh_error_p> errs;
  if (is_stl_extension(extension(path))) {
    std::vector<triangle_t<3>> triangles;
    size_t skipped = 0;
    for (const auto& solid : stl_parser(path, false)) {
      triangles.insert(triangles.end(), solid->triangles.begin(), solid->triangles.end());
      skipped += solid->skipped_nonfinite;
    }
    errs = repair_into(mesh, std::move(triangles), weld_fraction, zip_fraction, zip, path, skipped);
  } else {
    // The reader fills a soup (nothing it reports is lost); the soup's
    // triangles are then welded and repaired once, as on the STL road.
    quiet_openmesh_logs quiet;
    vorn::TriMesh scratch;
    SafeTriMeshImporter importer(scratch, zip);
    importer.repair_in_finish = false;
    limit_by_size(importer, file_bytes(path));
    {
      std::ifstream in(path, std::ios::binary);
      precheck(in, lower(extension(path)), path);
    }
    OpenMesh::IO::Options opts = options;
    if (!OpenMesh::IO::IOManager().read(path, importer, opts))
      throw std::runtime_error(vorn::format_helper("error reading file %s", path.c_str()));
    if (importer.soup.n_vertices() == 0 && importer.soup.n_faces() == 0)
      throw std::runtime_error(vorn::format_helper("error reading file %s: no mesh data", path.c_str()));
    errs = repair_into(mesh, soup_triangles(importer.soup), weld_fraction, zip_fraction, zip, path);
  }
  return errs;
}

std::vector<mesh_error_p> safe_read_mesh(vorn::TriMesh& mesh, std::istream& in, const std::string& format,
                                         double weld_fraction, double zip_fraction, bool zip, bool,
                                         OpenMesh::IO::Options options) {
  quiet_openmesh_logs quiet;
  vorn::TriMesh scratch;
  SafeTriMeshImporter importer(scratch, zip);
  importer.repair_in_finish = false;
  limit_by_size(importer, stream_bytes(in));
  if (lower(format) == "obj" || lower(format) == "off") {
    auto start = in.tellg();
    if (start < 0) throw std::runtime_error("safe_read_mesh: an OBJ or OFF stream must be seekable (it is checked before reading)");
    precheck(in, lower(format), "stream");
    in.clear();
    in.seekg(start);
  }
  OpenMesh::IO::Options opts = options;
  if (!OpenMesh::IO::IOManager().read(in, format, importer, opts) ||
      (importer.soup.n_vertices() == 0 && importer.soup.n_faces() == 0))
    throw std::runtime_error(vorn::format_helper("error reading a mesh stream of format %s", format.c_str()));
  return repair_into(mesh, soup_triangles(importer.soup), weld_fraction, zip_fraction, zip);
}

bool read_mesh(vorn::TriMesh& mesh, const std::string& path, OpenMesh::IO::Options options) {
  // The importer inserts into a copy, which replaces the caller's mesh only
  // after a successful read.
  vorn::Ref<vorn::TriMesh> scratch = mesh.copy();
  {
    TriMeshImporter importer(*scratch);
    limit_by_size(importer, file_bytes(path));
    try {
      std::ifstream in(path, std::ios::binary);
      precheck(in, lower(extension(path)), path);
      if (!OpenMesh::IO::IOManager().read(path, importer, options)) return false;
    } catch (const std::runtime_error& e) {
      post("read_mesh: %s: %s\n", path.c_str(), e.what());
      return false;
    }
  }
  if (scratch->n_vertices() == mesh.n_vertices() && scratch->n_faces() == mesh.n_faces()) return false;  // no data
  size_t skipped = strip_nonfinite(*scratch);
  if (skipped) post("%s: left out %zu faces with non-finite coordinates\n", path.c_str(), skipped);
  mesh = *scratch;
  return true;
}

void write_mesh(const std::string& path, const vorn::TriMesh& mesh) {
  // Restores omlog's switch when it was off, also when writing throws.
  struct keep_log_off {
    bool was_enabled = omlog().is_enabled();
    ~keep_log_off() {
      if (!was_enabled) omlog().disable();
    }
  } guard;
  OpenMesh::IO::Options options;
  if (mesh.has_vertex_colors() && mesh.n_vertices() > 0) options += OpenMesh::IO::Options::VertexColor;
  if (mesh.has_face_colors() && mesh.n_faces() > 0) options += OpenMesh::IO::Options::FaceColor;
  OpenMesh::IO::ExporterT<vorn::TriMesh> exporter(mesh);
  bool ok = OpenMesh::IO::IOManager().write(path, exporter, options);
  if (!ok && !options.is_empty()) {
    // Formats without colours (STL) refuse the colour bits: write the shape.
    ok = OpenMesh::IO::IOManager().write(path, exporter, OpenMesh::IO::Options());
    if (ok) post("write_mesh: '%s' was written without colours; the format cannot hold them\n", path.c_str());
  }
  if (!ok) throw std::runtime_error(vorn::format_helper("write_mesh: failed to write mesh to file '%s'", path.c_str()));
}

}  // namespace plyvex
