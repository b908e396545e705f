/*
 * Fills a closed model with one closed chain of small elements and writes it as text, one line per
 * element. A run squares up the lattice frame, has compute_strand build the chain, writes the file
 * into a staging folder and commits it once complete. Computation and writer must get the same
 * origin, frame and spacing, because the writer undoes the mapping the computation applied to the
 * model. The outcome travels in the result record or as an exception.
 */
#include "fab/geom/strands-technique.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/strands.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec3;
using Rotation3 = vorn::Rotation<Vec3>;

// The lattice frame the user gave, made unit and perpendicular (up keeps
// its part across normal). A zero or parallel pair is left as it is for
// compute_strand to refuse.
void orthonormal(Vec3& normal, Vec3& up) {
  // The early return also avoids dividing by a zero normal. For example normal (2, 0, 0) and up
  // (1, 3, 0) become (1, 0, 0) and (0, 1, 0): the dot product 1 is taken off up's x, and the (0,
  // 3, 0) left is made unit.
  if (cross(normal, up).magnitude() == 0) return;
  normal = normal / normal.magnitude();
  up = up - dot(up, normal) * normal;
  // Rounding can leave nothing of up; it then stays zero, and compute_strand rejects the pair.
  if (up.magnitude() > 0) up = up / up.magnitude();
}

// Numbers as "%.9g", a negative zero written as 0.
std::string text_of(const Vec3& v) { return vorn::format_helper("%.9g %.9g %.9g", v.x + 0.0, v.y + 0.0, v.z + 0.0); }
std::string text_of(const Rotation3& q) {
  return vorn::format_helper("%.9g %.9g %.9g %.9g", q.w() + 0.0, q.x() + 0.0, q.y() + 0.0, q.z() + 0.0);
}

// Writes the strand, element by element, to path. A lattice-frame point
// origin + spacing u (u in cells; the body-centred kind's positions already
// carry its map) lies at R (M origin + spacing u) in the model, R the frame
// of normal and up, M the kind's map.
void write_strand(const std::string& path, const std::string& model, const strand_t& strand,
                  const std::string& type, const Vec3& origin, const Vec3& normal, const Vec3& up, double spacing) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) throw std::runtime_error(vorn::format_helper("can't open '%s' for writing", path.c_str()));
  const Rotation3 r = plane_frame(normal, up);
  // Reverses compute_strand, which turns the triangles by the inverse of R and then maps them by
  // the inverse of M. The origin is a length, not a count of cells, so spacing does not multiply
  // it.
  const Vec3 base = strand.type() == 2 ? bcc_tet_matrix() * origin : origin;
  std::fprintf(out,
               "# zuzara strands: one closed chain of %s elements through the lattice cells inside %s\n"
               "# lattice: cells at origin + spacing (i, j, k) in the frame x = normal, y = up, z = normal x up;\n"
               "#   spacing %.9g in, origin %s, normal %s, up %s\n"
               "# %zu elements; the chain closes from the last element back to the first\n"
               "# element corners in the element's own frame (cells):",
               type.c_str(), model.c_str(), spacing, text_of(origin).c_str(), text_of(normal).c_str(),
               text_of(up).c_str(), strand.nodes.size());
  for (const Vec3& c : strand.geometry()) std::fprintf(out, " (%s)", text_of(c).c_str());
  std::fprintf(out,
               "\n# columns: index, cell i j k, element w, mirror type, joint state (to the next element),\n"
               "#   position x y z (model coordinates, in), fixed joint rotation w x y z,"
               " variable joint rotation w x y z\n");
  for (int i = 0; i < int(strand.nodes.size()); i++) {
    const strand_node_t& n = strand.nodes[size_t(i)];
    // Cubic element 7 of cell (1, 0, 0) has the unit position (1, 0, 0); with spacing 2 and origin
    // 0 it lies at (2, 0, 0) before r turns it.
    const Vec3 p = r * (base + spacing * strand.unit_pos(n));
    // The last line describes the closing joint, since state and the rotations wrap round to the
    // first element. The field order must match the column header above.
    std::fprintf(out, "%d %d %d %d %d %d %d %s %s %s\n", i, n[0], n[1], n[2], n[3], strand.node_type(i),
                 strand.state(i), text_of(p).c_str(), text_of(strand.fixed_rotation(i)).c_str(),
                 text_of(strand.variable_rotation(i)).c_str());
  }
  // ferror has to be read while the stream is still open. fclose stands first in the test so that
  // it runs even after a failed write; it can itself fail while flushing buffered text.
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed)
    throw std::runtime_error(vorn::format_helper("cannot write '%s': %s", path.c_str(), std::strerror(errno)));
}

class strands_technique_t : public technique {
 public:
  const char* name() const override { return "strands"; }
  const char* summary() const override {
    return "one closed chain of small cubes or tetrahedra through the lattice cells inside the model";
  }

  std::string help(const prop_manager&) const override {
    return "One closed chain of small cubes or tetrahedra (-strand_type) through the cells of a cubic\n"
           "lattice (-lattice_spacing, -lattice_origin, -lattice_normal, -lattice_up) inside the closed\n"
           "model, each element sharing a face with the next. An open or empty model, a spacing of 0 or\n"
           "less, a finer lattice than -max_lattice_points allows or no cell inside is refused (exit\n"
           "code 4).\n";
  }
  std::vector<output_file> files() const override {
    return {{"<model>-strand.txt",
             "one line per element (cell, element, mirror type, joint state, position, joint rotations)", false}};
  }
  output_road road() const override { return output_road::own_files; }

  void install(prop_manager& props) const override {
    // compute_strand compares these three names literally; a name added here alone would end in
    // its settings_error.
    auto type = props.add_enum_prop("strand_type", {"cubic", "tetrahedral", "tetrahedral_BCC"}, "cubic", true);
    type->category = 2;
    type->help =
        "element of the strand: cubic (eight small cubes to a lattice cell), tetrahedral (the six\n"
        "tetrahedra of a cell) or tetrahedral_BCC (the tetrahedra made congruent, as in a body-centred lattice)";
    auto spacing = props.add_prop<double>("lattice_spacing", 1.0, true);
    spacing->category = 2;
    spacing->units = "in";
    spacing->help = "edge of one lattice cell; must be greater than 0";
    auto origin = props.add_prop<Vec3>("lattice_origin", Vec3(0, 0, 0), true);
    origin->category = 2;
    origin->units = "in";
    origin->help = "centre of lattice cell (0, 0, 0), in the lattice frame";
    auto normal = props.add_prop<Vec3>("lattice_normal", Vec3(1, 0, 0), true);
    normal->category = 2;
    normal->help = "direction of the lattice's x axis in the model";
    auto up = props.add_prop<Vec3>("lattice_up", Vec3(0, 1, 0), true);
    up->category = 2;
    up->help = "direction of the lattice's y axis in the model (its part across lattice_normal is used)";
    install_lattice_limit(props);
  }

  // The types are those the values are fetched as: strand_type is installed as an enum but read as
  // a string.
  std::vector<property_use> reads() const override {
    const std::type_info &d = typeid(double), &i = typeid(int), &s = typeid(std::string), &v3 = typeid(Vec3);
    return {{"strand_type", s}, {"lattice_spacing", d},     {"lattice_origin", v3}, {"lattice_normal", v3},
            {"lattice_up", v3}, {"max_lattice_points", i}, {"output_dir", s},      {"filename", s}};
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, run_context& context,
                  technique_result& result) const override {
    const std::string name = base_filename(props.get_value_of<std::string>("filename"));
    if (name.empty())
      throw invalid_input_error("strands: \"filename\" gives no name for the strand file; set it to the model's name");
    const std::string type = props.get_value_of<std::string>("strand_type");
    const Vec3 origin = props.get_value_of<Vec3>("lattice_origin");
    Vec3 normal = props.get_value_of<Vec3>("lattice_normal"), up = props.get_value_of<Vec3>("lattice_up");
    // The unit, perpendicular pair replaces the user's from here on, so the file's header shows it
    // and not the values typed in.
    orthonormal(normal, up);
    const double spacing = props.get_value_of<double>("lattice_spacing");
    context.stage("filling");
    strand_result_t strand;
    {
      // The merge's notes on pairs it cannot splice list whole strands.
      forwarding_sink messages_to(&current_console_sink(), [](const std::string& text) {
        return text.rfind("nodes ", 0) == 0 || text.rfind("could not merge strands ", 0) == 0;
      });
      // Declared after messages_to and hence destroyed before the sink it was given; the inner
      // block ends both before the report is built.
      scoped_console_sink messages(messages_to);
      if (!guarded_step("strands", result.errors, [&] {
            strand = compute_strand(mesh, type, origin, normal, up, spacing, lattice_point_limit(props));
          }))
        return;
    }
    // compute_strand does not throw when no cell lies inside; it returns a null strand, so the
    // error record is made here.
    if (!strand.strand) {
      result.errors.push_back(error_p(new exceptional_error_t(
          "strands", std::runtime_error("no lattice cell lies inside the model (make lattice_spacing smaller)"))));
      return;
    }
    // A cell contributes several elements, so the set counts each cell once: two merged cubic
    // cells give 16 elements in 2 cells.
    std::set<std::array<int, 3>> cells;
    for (const strand_node_t& n : strand.strand->nodes) cells.insert({n[0], n[1], n[2]});
    result.report += vorn::format_helper("strand: %zu %s elements in %zu lattice cells\n",
                                         strand.strand->nodes.size(), type.c_str(), cells.size());
    context.stage("writing the strand");
    staged_output output(props.get_value_of<std::string>("output_dir"), "zuzara-strands");
    try {
      write_strand(join_path(output.path(), name + "-strand.txt"), name, *strand.strand, type, origin, normal, up,
                   spacing);
    } catch (const std::exception& e) {
      // Gives the plain runtime_error of write_strand the type for a missing output. commit stays
      // outside the try, so its exceptions pass unchanged.
      throw output_not_written_error(e.what());
    }
    const std::vector<std::string> files = output.commit(name + "-strands");
    result.report += vorn::format_helper("files written: %zu\n", files.size());
    for (const std::string& f : files) result.report += "  " + f + "\n";
    // Set last: an earlier return or exception leaves ok as it was.
    result.ok = true;
  }
};

}  // namespace

// The object is built on the first call and kept until the program ends, so the reference stays
// valid and callers share it.
const technique& strands_technique() {
  static const strands_technique_t the_technique;
  return the_technique;
}

}  // namespace plyvex
