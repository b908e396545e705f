// The single-call driver of the folded panels: one call of panel runs the
// whole road from a mesh to laid-out cut sheets (symmetric cut and mirror,
// tour merging, one strip, joinery, layout, page budget, sheet files), with
// progress messages through the console sink; it also searches the largest
// model scale whose panels fit a page budget. The staged driver of the same
// technique is plyvex::paneler::panel_manager (fab/geom/panel-manager.h),
// declared in this class so that both names hold in one program.
#pragma once

#include <boost/shared_ptr.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/errors.h"
#include "fab/geom/layout.h"
#include "fab/geom/panel-joinery.h"
#include "fab/geom/panel-set.h"
#include "fab/geom/zuzara.h"
#include "vorn/trimesh.h"

namespace plyvex {

class prop_manager;
struct panel_cost_settings_t;

// The panels need more pages than the budget allows. Derived from the
// slicer's budget error, so a host catches one type for every technique.
class too_many_pages_t : public slicer::too_many_pages_t {
 public:
  using slicer::too_many_pages_t::too_many_pages_t;
};

// A failure that ends a console run ("is_console" set): the status the host
// should end with (1 symmetry, 2 joinery, 3 export) and the message printed.
class paneler_exit_t : public run_error {
 public:
  paneler_exit_t(int status, const std::string& message) : run_error(message), status(status) {}
  // A failed export (3) is output not written; the others a failed run.
  exit_status host_status() const noexcept override {
    return status == 3 ? exit_status::output : exit_status::run;
  }
  int status;
};

class paneler {
 public:
  // The staged driver and its budget error (fab/geom/panel-manager.h). Inside
  // this class too_many_pages_t names the staged driver's error: the
  // single-call driver's own is plyvex::too_many_pages_t.
  class panel_manager;
  class too_many_pages_t;

  // Declares the driver's 37 properties (with add_layout_props inside).
  static void install_properties(prop_manager& props);

  // Checks once that the table holds every property the driver reads: its
  // own table, the joinery table and the host's "filename",
  // "program_name", "is_console", "unit_conversion", "kerf" and
  // "stock_depth"; throws std::invalid_argument naming the first one missing
  // or of another type.
  explicit paneler(boost::shared_ptr<prop_manager> props);
  ~paneler();
  paneler(const paneler&) = delete;
  paneler& operator=(const paneler&) = delete;

  // A joinery of the kind "joinery" names, or null for a kind not built.
  boost::shared_ptr<panel_joinery::joinery_t> new_joinery(trimesh_cp mesh);
  double panel_cost(panel_p candidate);
  // Merges until "target_num_tours" (<= 0: as far as possible). A joinery
  // kind not available throws paneler_exit_t (status 2) with "is_console",
  // else std::invalid_argument.
  void merge_tours();
  // One run on mesh (or the loaded mesh when null): panels, parts, layouts,
  // and with print the sheet files. Throws std::invalid_argument for an
  // empty "filename" or no mesh at all, plyvex::too_many_pages_t when the
  // budget (pages > 0) is broken, paneler_exit_t for a console failure.
  void panel(bool print, int pages, vorn::Ptr<vorn::TriMesh> mesh);
  // The largest scale (bisection, at most "scale_search_iterations" trials
  // of panel on scaled copies) at which the panels fit on pages pages; 0
  // when none fits. pages must be at least 1 (internal check "pages > 0").
  // Throws std::invalid_argument for an empty "filename" or a model without
  // positive enclosed volume.
  double largest_scale_fitting_on_pages(trimesh_cp mesh, const prop_manager& props, int pages);
  void getResult(panel_set_p& out) { out = m_tour_set; }
  // close_printing for the last run, when there is one.
  void print();
  // Installs a mesh; drops the tour set (and resets "avoid_edges" when there
  // was one).
  void handle_mesh_load(vorn::Ptr<vorn::TriMesh> mesh);
  // Parts of every tour, laid out into m_layouts; coverage line without a
  // budget. Throws plyvex::too_many_pages_t when the final layout has more
  // than pages pages.
  void print_tours(int pages);
  // The final layout written as sheet files into "output_dir" (or a
  // directory named after the input file).
  void close_printing();

  boost::shared_ptr<prop_manager> m_props;
  vorn::Ptr<vorn::TriMesh> m_mesh;
  vorn::Ptr<vorn::TriMesh> m_work_mesh;
  panel_set_p m_tour_set;
  vorn::Ptr<vorn::TriMesh> m_six_mesh;
  std::vector<Layout_t> m_layouts;
  std::vector<error_p> m_errors;
  const std::string& m_joinery_name;
  boost::shared_ptr<panel_joinery::joinery_t> m_joinery;
  const double& m_max_area;
  const bool &m_allow_touch_self, &m_allow_darts, &m_allow_self_intersections;
  const double& m_merge_length_weight;
  const bool &m_is_convexity_cost, &m_is_compactness_cost, &m_is_part_rotating;
  const double &m_page_width, &m_page_height, &m_stock_width, &m_stock_height, &m_part_offset, &m_page_offset;
  const int& m_line_width;
  const bool& m_is_label_parts;
  const std::string& m_output_dir;
  const bool &m_is_frame, &m_perforate, &m_is_separate_labels;
  const std::string& m_program_name;
  const int& m_target_num_tours;
  const std::string &m_filename, &m_format;
  const bool& m_symmetric;
  const double &m_symmetry_epsilon, &m_max_dihedral_angle;
  std::string m_last_filename;
  bool m_has_run = false;

 private:
  std::unique_ptr<const panel_cost_settings_t> m_cost_settings;
  bool is_console() const;
  // Prints "joinery error: " and the text; with "is_console" throws
  // paneler_exit_t with status 2.
  void joinery_failed(const std::string& text) const;
  // new_joinery, a missing kind reported by joinery_failed and then thrown
  // as std::invalid_argument.
  boost::shared_ptr<panel_joinery::joinery_t> required_joinery(trimesh_cp mesh);
  Vec2 page_size() const;
};

}  // namespace plyvex
