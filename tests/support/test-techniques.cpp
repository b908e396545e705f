// Two small techniques defined outside the library, listed by add_technique
// as the program starts: the host's dispatch, help and both output roads are
// shown to need no name of theirs.
//   boxes - the three faces of the model's bounding box as parts, nested on
//           sheets the host writes through the plan road ("<model>-boxes-<n>");
//   tally - the model's counts in a text file its own driver writes
//           ("<model>-tally.txt").
#include <fstream>
#include <string>
#include <vector>

#include "fab/base/paths.h"
#include "fab/base/props.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/layout.h"
#include "fab/geom/technique.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"

namespace plyvex_test {
namespace {

using plyvex::output_file;
using plyvex::prop_manager;
using plyvex::property_use;
using vorn::Vec2;

// Each class answers the host through const virtual methods: install declares the settings it
// owns, reads lists those it depends on, and run_stages turns the mesh and the property table into
// a technique_result. The boxes class leaves its parts, layout and sheet set in that result and
// writes no file itself, while the tally class picks the own_files road and commits its file
// inside run_stages. Neither class has data members, so a run leaves nothing behind in the object.
// The objects and the registration at the end depend on their order in the file.
class boxes_technique_t : public plyvex::technique {
 public:
  const char* name() const override { return "boxes"; }
  const char* summary() const override { return "the three faces of the model's box, nested onto sheets"; }
  std::string help(const prop_manager&) const override {
    return "Cuts one face of the model's bounding box across each axis, -box_margin larger all round.\n";
  }
  std::vector<output_file> files() const override {
    return {{"<model>-boxes-<n>.<format>", "the box faces X, Y and Z"}};
  }
  void install(prop_manager& props) const override {
    auto margin = props.add_prop<double>("box_margin", 0.0, true);
    margin->units = "in";
    margin->help = "added to every side of each face";
    margin->set_min(0.0);
  }
  std::vector<property_use> reads() const override {
    // run_stages names only box_margin and part_offset itself and passes the whole table on to
    // sheet_size. install declares box_margin alone, so the other five have to be put in the table
    // by the host.
    return {{"box_margin", typeid(double)},   {"part_offset", typeid(double)}, {"stock_width", typeid(double)},
            {"stock_height", typeid(double)}, {"page_width", typeid(double)},  {"page_height", typeid(double)}};
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, plyvex::run_context& context,
                  plyvex::technique_result& result) const override {
    context.stage("measuring");
    const auto box = mesh.bounding_box();
    const vorn::Vec3 size = box.max - box.min;
    const double m = props.get_value_of<double>("box_margin");
    const char* names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; axis++) {
      // Each face takes the two sides that follow its axis, wrapping round. For a box of 2 x 3 x 4
      // with a margin of 0.5, the X face is 4 x 5 and the Y face 5 x 3.
      const double w = size[(axis + 1) % 3] + 2 * m, h = size[(axis + 2) % 3] + 2 * m;
      plyvex::part_p part(new plyvex::part_t(0, 0));
      part->name = names[axis];
      part->install_polygon({Vec2(0, 0), Vec2(w, 0), Vec2(w, h), Vec2(0, h)}, vorn::Vec3(0, 0, 1), 0);
      result.parts.push_back(part);
    }
    context.stage("laying out");
    result.layouts.push_back(plyvex::layout_parts_kdtree(result.parts, plyvex::slicer::sheet_size(props),
                                                         props.get_value_of<double>("part_offset"), false));
    // Takes the layout just pushed, so this has to stay below the push_back.
    result.sheet_sets = {{"boxes", result.layouts.back()}};
    result.report = "box faces: 3\n";
    result.ok = true;
  }
};

class tally_technique_t : public plyvex::technique {
 public:
  const char* name() const override { return "tally"; }
  const char* summary() const override { return "the model's triangles and vertices counted in a text file"; }
  std::string help(const prop_manager&) const override { return "Counts the model's triangles and vertices.\n"; }
  std::vector<output_file> files() const override { return {{"<model>-tally.txt", "the counts, one a line", false}}; }
  plyvex::output_road road() const override { return plyvex::output_road::own_files; }
  void install(prop_manager&) const override {}
  std::vector<property_use> reads() const override {
    return {{"output_dir", typeid(std::string)}, {"filename", typeid(std::string)}};
  }

 protected:
  void run_stages(const vorn::TriMesh& mesh, const prop_manager& props, plyvex::run_context& context,
                  plyvex::technique_result& result) const override {
    context.stage("counting");
    const std::string name = plyvex::base_filename(props.get_value_of<std::string>("filename"));
    plyvex::staged_output output(props.get_value_of<std::string>("output_dir"), "tally");
    // The stream is a temporary that closes at the end of this statement, so the counts are
    // written out before commit runs. A mesh of 12 faces and 8 vertices gives "triangles: 12" and
    // "vertices: 8".
    std::ofstream(plyvex::join_path(output.path(), name + "-tally.txt"))
        << "triangles: " << mesh.n_faces() << "\nvertices: " << mesh.n_vertices() << "\n";
    for (const std::string& f : output.commit(name + "-tally")) result.report += "written: " + f + "\n";
    result.ok = true;
  }
};

// Objects in one source file are initialised in the order they are written, so both exist when the
// initialiser of listed passes them to add_technique. Static storage keeps them alive after that
// call.
const boxes_technique_t boxes;
const tally_technique_t tally;

// Listed before main runs.
[[maybe_unused]] const bool listed = [] {
  plyvex::add_technique(boxes);
  plyvex::add_technique(tally);
  return true;
}();

}  // namespace
}  // namespace plyvex_test
