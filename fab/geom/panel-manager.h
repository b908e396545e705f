// The staged driver of the folded panels: a host installs the table, builds
// a manager on its properties and mesh, and calls compute_panel,
// compute_parts and compute_layouts in turn, each returning its product
// through an argument the host owns. Both are members of the single-call
// driver's class (fab/geom/paneler.h), so that plyvex::paneler names the
// class and plyvex::paneler::panel_manager the staged driver in one program.
#pragma once

#include <boost/shared_ptr.hpp>
#include <memory>
#include <vector>

#include "fab/geom/errors.h"
#include "fab/geom/layout.h"
#include "fab/geom/panel-joinery.h"
#include "fab/geom/panel-set.h"
#include "fab/geom/paneler.h"
#include "fab/geom/zuzara.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;
struct panel_cost_settings_t;

// The flattened panels need more sheets than the budget allows. Derived
// from the slicer's budget error, so a host catches one type for both.
class paneler::too_many_pages_t : public slicer::too_many_pages_t {
 public:
  using slicer::too_many_pages_t::too_many_pages_t;
};

class paneler::panel_manager {
 public:
  // Declares the manager's 32 properties (with add_layout_props inside).
  static void install_properties(prop_manager& props);

  // Checks once that the table holds every property the stages read, the
  // host's "stock_width", "stock_height", "page_width", "page_height",
  // "kerf" and "stock_depth" included, and throws std::invalid_argument
  // naming the first one missing or of another type.
  panel_manager(boost::shared_ptr<prop_manager> props, vorn::Ptr<vorn::TriMesh> mesh);
  ~panel_manager();

  // A joinery of the kind "joinery" names, or null for a kind not built.
  boost::shared_ptr<panel_joinery::joinery_t> new_joinery(trimesh_cp mesh);
  // The cost of a candidate merge (panel-stages.h).
  double panel_cost(panel_p candidate);
  // Merges the set's tours down to "target_num_tours" (0: no merging).
  // Throws std::invalid_argument when the joinery kind is not available.
  void merge_tours(panel_set_p set);
  // Panels the mesh (symmetric cut and mirror, merging, one strip) into out.
  // Throws too_many_pages_t when pages > 0 and the flat area exceeds pages
  // sheets (out then unchanged); other failures throw; errors is untouched.
  void compute_panel(vorn::Ptr<vorn::TriMesh> mesh, panel_set_p& out, std::vector<error_p>& errors, int pages);
  // One part per tour that can be made, appended to parts; problems travel
  // on the parts, a tour whose part could not be made is one "part of panel
  // <n>" error. Throws std::invalid_argument when the joinery kind is not
  // available.
  void compute_parts(panel_set_p set, std::vector<part_p>& parts, std::vector<error_p>& errors);
  // Nests the parts; a failure becomes one "part layout" error. Clears the
  // table's change record.
  void compute_layouts(std::vector<part_p>& parts, std::vector<Layout_t>& out, std::vector<error_p>& errors);

  boost::shared_ptr<prop_manager> props;
  vorn::Ptr<vorn::TriMesh> mesh;
  boost::shared_ptr<panel_joinery::joinery_t> joinery;
  panel_set_p panels;

 private:
  boost::shared_ptr<panel_joinery::joinery_t> required_joinery(trimesh_cp mesh);
  std::unique_ptr<const panel_cost_settings_t> cost_settings;
};

}  // namespace plyvex
