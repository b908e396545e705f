// Plate joinery: the joints cut between the plates of a plate set
// (fab/geom/plate.h), and the driver that runs one joinery kind over a list
// of plates.
//
// Two families. A flat joinery (fingers) cuts its joints into the plates' 2D
// outlines in place; the plates then become flat parts cut from sheet stock.
// A non-flat joinery (dovetails, dowels) cuts solids out of the plates'
// solids and returns one new solid per plate, leaving the plates unchanged.
//
// Impossible plate arrangements are std::runtime_error texts beginning with
// the class or function name and a colon; internal checks name
// "fab/geom/plate-joinery", the line and the failed expression.
//
// Implemented in plate-joinery.cpp (the base, flat and finger joinery),
// plate-joinery-offset.cpp (face offsets), plate-joinery-solid.cpp (dovetail
// and dowel joinery), plate-joinery-driver.cpp (the driver).
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/random.h"
#include "fab/geom/box.h"
#include "fab/geom/layout.h"
#include "fab/geom/part.h"
#include "fab/geom/plate.h"
#include "fab/geom/polymesh.h"
#include "vorn/box.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace plate_joinery {

// What every kind shares: the set it works on and a direction in general
// position that gives normals and join axes a definite sign in tie-breaks.
class joinery_t {
 public:
  explicit joinery_t(plate_set_p set);
  virtual ~joinery_t();

  plate_set_p set;
  vorn::Vector<double, 3> tie_direction;

  // For an unsplit x join (two plates crossing), the plate that keeps its
  // material at the low end of the join; the other plate is slotted from the
  // low end. Throws std::runtime_error "joinery_t::notch_start: plate
  // continues on both sides of notch join" or "...: both plates continue on
  // the same side of notch join".
  plate_p notch_start(const plate_join_p& join) const;
};

// Cuts joints into the plates' outlines.
class flat_joinery_t : public joinery_t {
 public:
  // The cutters of each plate, as polygons in its 2D frame.
  using subtract_t = std::unordered_map<plate_p, std::vector<std::vector<vorn::Vector<double, 2>>>, id_hash>;

  explicit flat_joinery_t(plate_set_p set);

  // Collects the cutters of every join, then subtracts them from the plates'
  // outlines in place. A failure while collecting leaves every plate uncut.
  virtual void apply();
  virtual bool supports(const plate_join_p& join) const = 0;
  virtual void subtract(const plate_join_p& join, subtract_t& cutters) const = 0;

  // Moves the side faces of the plates so that interleaved plates overlap by
  // fit_overlap and faces touching nothing move out by free_face_offset;
  // top and bottom faces stay. Throws std::runtime_error (every plate left
  // as it was) when a contact region is not made of rectangles or no
  // consistent set of face moves exists.
  void offset(double fit_overlap, double free_face_offset);

  // Plate id -> its place in the assembly order among the plates removed
  // one at a time (from 0); ids removed in groups get none.
  static std::unordered_map<int, int> id_to_label(const assembly_steps_t& steps);
  // One labelled part per plate, in order: the outline grown by kerf / 2,
  // named by its label; plates without one are numbered after the largest
  // label, in plate order. Throws std::runtime_error
  // "flat_joinery_t::parts: make_parts returned nothing" for a plate
  // without outline.
  static std::vector<part_p> parts(const std::vector<plate_p>& plates, double kerf, const assembly_steps_t& steps);
};

// Cuts joints as solids out of the plates' solids.
class nonflat_joinery_t : public joinery_t {
 public:
  using subtract_t = std::unordered_map<plate_p, std::vector<polymesh_p>, id_hash>;

  explicit nonflat_joinery_t(plate_set_p set);

  virtual bool supports(const plate_join_p& join) const = 0;
  virtual void subtract(const plate_join_p& join, subtract_t& cutters) = 0;
  virtual void subtract(const plate_corner_p& corner, subtract_t& cutters) = 0;

  // The joined solids, one per plate of the set in its order (ids the
  // plates'); the plates are not changed.
  std::vector<polymesh_p> apply();
};

// Box joints: each join cut into segments owned alternately by its plates;
// an x join becomes a cross-halving; at a corner one plate owns the end
// segments of every join through it.
class finger_joinery_t : public flat_joinery_t {
 public:
  // Splits the set's joins at their corners and chooses the corner owners.
  // Throws std::runtime_error "finger_joinery_t: multiple x joins incident
  // on a corner".
  explicit finger_joinery_t(plate_set_p set);
  ~finger_joinery_t() override;

  int finger_count = 3;     // segments per join; 0: finger_width decides
  double finger_width = 0;  // desired segment length when finger_count is 0
  std::unordered_map<plate_corner_t*, plate_p> starts;
  bool seeded = false;
  mutable rng_t rng;  // draws the first owner of each join when seeded

  // Nonzero: random join starts from a generator seeded with the value;
  // zero: starts fixed again (the generator is left as it is).
  void seed(int value);
  bool supports(const plate_join_p& join) const override;
  // Throws std::runtime_error "finger_joinery: one of finger_count and
  // finger_width must be nonzero" for a join that needs them.
  void subtract(const plate_join_p& join, subtract_t& cutters) const override;
};

// Through dovetails on edge joins, sliding dovetails on T joins,
// cross-halvings on x joins; corner blocks stay with one owner.
class dovetail_joinery_t : public nonflat_joinery_t {
 public:
  // Splits the joins (x and T joins stay whole) and settles corner owners,
  // male plates and skipped T joins. Throws std::runtime_error
  // "dovetail_joinery_t: multiple x joins incident on a corner" or
  // "dovetail_joinery_t: x join has an interior corner".
  explicit dovetail_joinery_t(plate_set_p set);
  ~dovetail_joinery_t() override;

  int count = 2;            // dovetails along one edge join
  double slope = 7.0;       // a flank moves 1/slope along the join per unit of depth
  double width = 0.7;       // fraction of its segment a dovetail takes at its wide end
  double min_width = 0.3;   // least width of the narrow end, fraction of the segment
  double edge_depth = 1.0;  // edge-join dovetail depth, fraction of the strip
  double t_depth = 0.5;     // T-join dovetail depth, fraction of the through plate's thickness
  std::unordered_map<plate_corner_t*, boost::shared_ptr<plate_or_join_t>> owners;
  std::unordered_map<plate_join_p, plate_p> males;
  std::unordered_set<plate_join_p> skip;

  // Sorts joins not in skip: the last x join into x, T joins into tees,
  // the others into rest.
  void classify_joins(const std::vector<plate_join_p>& joins, plate_join_p& x, std::vector<plate_join_p>& tees,
                      std::vector<plate_join_p>& rest);
  bool supports(const plate_join_p& join) const override;
  // Throws std::runtime_error "dovetail_joinery_t: T join doesn't reach the
  // end of both plates in at least one direction".
  void subtract(const plate_join_p& join, subtract_t& cutters) override;
  void subtract(const plate_corner_p& corner, subtract_t& cutters) override;
};

// One dowel: a prism of `resolution` sides about its axis.
struct dowel_t {
  int id;
  vorn::Vector<double, 3> center;     // midpoint of the axis
  vorn::Vector<double, 3> direction;  // unit, from the male plate into the female
  double length;
  double radius;
  int resolution;

  dowel_t(int id, vorn::Vector<double, 3> center, vorn::Vector<double, 3> direction, double length, double radius,
          int resolution);
  ~dowel_t();
  // The dowel's solid; a resolution below 3 throws std::runtime_error.
  polymesh_p mesh() const;
};
using dowel_p = boost::shared_ptr<dowel_t>;

// Butt joints held by rows of dowels on T and edge joins (the female plate
// cut back against the male's face, dowels drilled through the male into
// the female's end); x joins cross-halved; corner blocks with one owner.
class dowel_joinery_t : public nonflat_joinery_t {
 public:
  // Splits every join at its corners and chooses corner owners. Throws
  // std::runtime_error "dowel_joinery_t: multiple x joins incident on a
  // corner".
  explicit dowel_joinery_t(plate_set_p set);
  ~dowel_joinery_t() override;

  double dowel_length = 2.0;
  double dowel_diameter = 0.125;
  double dowel_density = 1.0;  // dowels per unit of the join length left for dowels
  double dowel_depth = 0.0;    // how far a dowel starts below the male plate's outer face
  int dowel_resolution = 20;
  std::unordered_map<plate_p, std::vector<dowel_p>, id_hash> dowels;  // under both plates of the join
  int next_id = 0;
  std::unordered_map<plate_corner_t*, plate_p> owners;

  bool supports(const plate_join_p& join) const override;
  // Throws std::runtime_error "dowel_joinery_t: plate is too thin for
  // dowels: ..." or "...too thick for dowels: ..." (followed by the plates
  // of the join) and "plate_ends: invalid direction".
  void subtract(const plate_join_p& join, subtract_t& cutters) override;
  void subtract(const plate_corner_p& corner, subtract_t& cutters) override;
};

// One dovetail outline, four points: narrow at across.min, wide at
// across.min + depth x the across length, in the middle `width` fraction of
// `along`, the narrow end at least min_width of it; (x, y) turned by
// direction (x dx - y dy, x dy + y dx).
std::vector<vorn::Vector<double, 2>> dovetail(vorn::Vector<double, 2> direction, vorn::Box<double> along,
                                              vorn::Box<double> across, double slope, double width,
                                              double min_width, double depth);
// A plate of id 0 on the plate's plane, frame and thickness with the one polygon.
plate_p subplate(const plate_t& plate, const std::vector<vorn::Vector<double, 2>>& polygon);
// The corner block of the plate at the corner, in its coordinates. Throws
// std::runtime_error "corner_box: no join found".
std::vector<vorn::Vector<double, 2>> corner_box(const plate_corner_p& corner, const plate_p& plate);

}  // namespace plate_joinery

// Adds the plate-joinery table: fit_overlap, free_face_offset,
// finger_count, finger_width, finger_seed, dowel_diameter, dowel_length,
// dowel_density, dowel_resolution, auto_dowel. The host adds "joinery",
// "kerf", "stock_width", "stock_height" and "part_offset".
void install_plate_joinery_properties(prop_manager& props);

// Everything one plate-joinery run gives.
struct plate_joinery_result_t {
  bool solid = false;                        // dovetail or dowel: meshes filled; finger: parts and layouts
  std::vector<polymesh_p> meshes;            // one joined solid per plate (solid kinds)
  assembly_steps_t steps;     // the disassembly steps
  std::vector<plate_p> plates;               // the plates as cut (finger)
  std::vector<part_p> parts;                 // one flat part per plate (finger)
  Layout_t layouts;                          // the parts nested on stock sheets (finger)
  std::vector<int> unjoined;                 // ids of plates no join holds (they hold to nothing)
  std::string error;                         // empty unless the joinery failed
  std::string offset_error;                  // the finger offset failed (the parts are un-offset)
};

// Runs the kind named by "joinery" ("finger", "dowel" or "dovetail") over
// the plates. Failures are in `error` (and written as error messages);
// another kind name is an error too. Cancellation passes.
plate_joinery_result_t run_plate_joinery(std::vector<plate_p> plates, const prop_manager& props);

// The same with the outputs assigned to the caller's containers: true when
// a solid kind ran (meshes and steps filled, empty after its failure),
// false for fingers (layouts and steps), a failure of fingers, or an
// unknown kind (outputs untouched).
bool make_plate_joinery(std::vector<plate_p> plates, boost::shared_ptr<prop_manager> props,
                        std::vector<polymesh_p>& meshes, assembly_steps_t& steps, Layout_t& layouts);

}  // namespace plyvex
