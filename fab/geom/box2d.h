// The physics nesting's machinery: its tuning properties, the universe of
// one run (a rigid-body world per page), the walls, drops and stepping, the
// filling passes, the overlap repair and the layouts read from the bodies.
//
// Inside the simulation every length is a sheet length times the universe's
// `scale` (10 over the longer sheet side): world units. The rigid-body engine
// is hidden in fab/geom/box2d.cpp; its world and body types are only named
// here. Parts and bodies are always visited in the order they were placed,
// so equal input gives an equal layout.
#pragma once

#include <boost/shared_ptr.hpp>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/layout.h"
#include "fab/geom/part.h"
#include "vorn/vector.h"

class b2World;
class b2Body;

namespace plyvex {

class prop_manager;

// Installs, in this order and with change notification, category 3 and the
// advanced flag: "layout_slow_threshold" 0.01, "layout_slow_angular_threshold"
// 0.01, "layout_slow_count" 10, "layout_offset" 0.005,
// "layout_steps_per_frame" 20 and "overlap_threshold" 1e-6, each with its help
// text. A name already installed follows the manager's add_prop rules.
void add_layout_props(prop_manager& props);

// The number of simulation steps between two layout snapshots, read from
// "layout_steps_per_frame". Throws std::invalid_argument when the property
// is missing, of another type or below 1 (a snapshot every 0 steps would
// divide by zero).
int layout_steps_per_frame_of(const prop_manager& props);

// Hashes a part by the identity of the part object (lookups only: nothing
// iterates a container keyed this way).
struct part_identity_hash {
  size_t operator()(const part_p& p) const { return std::hash<const part_t*>()(p.get()); }
};

// The state of one nesting run. The manager must outlive the universe: the
// six tuning values are read live from it. A universe serves one run only
// (the run scales `size` in place).
class universe_t {
 public:
  // Binds the six properties of add_layout_props (std::invalid_argument when
  // one is missing, of another type, or "layout_steps_per_frame" < 1) and
  // sets scale = 10 / max(size.x, size.y) (std::invalid_argument for a size
  // without area).
  universe_t(Vec2 size, const prop_manager& props);
  ~universe_t();  // deletes every world and so every body
  universe_t(const universe_t&) = delete;
  universe_t& operator=(const universe_t&) = delete;

  // A new page: a world with the gravity, sleeping allowed, continuous
  // physics, walls for `size` (world units); returns its index.
  int add_page(Vec2 gravity);
  // Removes the last page (its world and every body on it).
  void drop_last_page();
  int page_count() const { return int(worlds.size()); }

  // The part's body on the page at the position (world units), fixed
  // rotation unless allowed, one fixture per stored convex piece, new-part
  // collision class. std::out_of_range for a bad page; std::invalid_argument
  // when the part has no stored pieces, already has a body on the page, or a
  // piece would not make a valid rigid-body polygon.
  b2Body* CreateBody(int page, Vec2 position, part_p part, bool allow_rotation);
  // Destroys the part's body on the page; a part without one fails the
  // internal check "it != parts[page].end()".
  void DestroyBody(int page, part_p part);
  // The parts with a body on the page, in the order their bodies were made.
  std::vector<part_p> world_parts(int page) const;
  // The part's body on the page, nullptr when it has none.
  b2Body* body_of(int page, const part_p& part) const;
  // Position (world units) of the part's body on the page: where its bbox
  // minimum corner lies. std::out_of_range when it has no body there.
  Vec2 position_of(int page, const part_p& part) const;
  // Writes "Freezing all bodies" and makes every body of every world static.
  void freeze_all();

  const double& slow_threshold;          // "layout_slow_threshold"
  const double& slow_angular_threshold;  // "layout_slow_angular_threshold"
  const int& slow_count;                 // "layout_slow_count"
  const double& offset;                  // "layout_offset", sheet units
  const int& steps_per_frame;            // "layout_steps_per_frame"
  const double& overlap_threshold;       // "overlap_threshold", square sheet units
  double scale;                          // world units per sheet unit
  Vec2 size;                             // sheet size; world units once a run has scaled it
  // Convex pieces of each part in body coordinates (world units, the part's
  // bbox minimum corner at the origin).
  std::unordered_map<part_p, std::vector<std::vector<Vec2>>, part_identity_hash> convex_pieces;
  std::vector<b2World*> worlds;  // one per page, owned
  // Per page, (part, body) in the order the bodies were made.
  std::vector<std::vector<std::pair<part_p, b2Body*>>> parts;
  std::unordered_map<b2Body*, int> slow_steps;  // consecutive slow steps per body
  int step_count = 0;                           // steps taken, all pages together
  std::unordered_set<part_p, part_identity_hash> big_parts;  // pieces larger than a page
  // Parts whose own box is larger than the sheet: never placed; the driver
  // reports them. In the order they were met.
  std::vector<part_p> oversized;
};

// Box (world units) of every piece vertex of the body at its transform.
box_t<2> body_to_global_box(b2Body* body);
// Box (world units) of the part's own outline points at the body's
// transform; a body without a part fails "body->GetUserData()".
box_t<2> tight_box(const universe_t& universe, b2Body* body);
// The corners of the body's global box turned about its centre by the body's angle.
std::vector<Vec2> rot_vert(b2Body* body);

// The pieces made fit for the rigid-body engine: at most 8 vertices (larger
// pieces cut into fans), points closer than the engine's weld distance
// merged, pieces without area dropped (one line on standard error each).
std::vector<std::vector<Vec2>> rigid_body_pieces(const std::vector<std::vector<Vec2>>& pieces);

// Drop mode of the filling passes: 0 low end across gravity, 1 spread about
// the middle, 2 high end. One per thread, so layouts on different threads do
// not meet; 1 when the thread starts, and every layout leaves it at 1.
extern thread_local int dropPosition;

// Three walls and a lid (the side gravity points away from) of a page of
// `size` world units.
void build_walls(b2World* world, Vec2 size, Vec2 gravity);
// Body position from which a part with the given box (body at the origin)
// starts its fall into the page; x as the drop mode says.
Vec2 drop_start_position(box_t<2> part_box, box_t<2> page_box, Vec2 gravity, double x);
// Moves the body along gravity as far as no settled part stops it (within
// `tolerance`, and no further than the first fixture the ray meets).
void move_body_down(b2World* world, b2Body* body, double tolerance, Vec2 gravity);
// At most `steps` steps of the page's world, freezing bodies slow for
// `slow_count` steps, a snapshot every `steps_per_frame` steps; stops early
// when nothing moves.
void stepSim(universe_t& universe, int page, int steps, std::vector<Layout_t>& frames);
// box.min[axis] for direction < 0, else box.max[axis].
double up_coord(const box_t<2>& box, int axis, int direction);

// Larger outer-border signed area first.
bool part_area_compare(part_p a, part_p b);
// Wider bbox first.
bool part_width_compare(part_p a, part_p b);
// Entry i: the parts before list[i] whose tight boxes meet its own (closed).
std::vector<std::vector<part_p>> part_interactions(const universe_t& universe, int page,
                                                   const std::vector<part_p>& list);
// The overlap of the two bodies' outer borders in the frame of a's border
// (its minimum corner at the origin, sheet units), empty unless its area
// exceeds overlap_threshold.
std::vector<std::vector<Vec2>> part_overlap(const universe_t& universe, b2Body* a, b2Body* b);
// Takes off every part that sticks out of its page or overlaps a larger kept
// part; returns them page by page.
std::vector<part_p> fix_overlaps(universe_t& universe);

// Replaces frames by one layout read from the live bodies; a final layout
// records each part's remaining overlap regions.
void write_layout(std::vector<Layout_t>& frames, const universe_t& universe, bool final);
// Appends the records of the parts nested (at any depth) in the host's
// holes; position is the page position of the host's bbox corner. Nested parts turn with
// their host by `angle` degrees about the host's box corner.
void layout_hole_part(std::vector<LayoutInfo>& page, const Vec2& position, part_p host,
                      std::vector<std::vector<Vec2>> polygons, double angle);

// Filling passes. Every part handed in must have its convex pieces stored.
// Drops the parts one by one on the last page; `parts` keeps those not placed.
// A part whose own box is larger than the sheet is moved to
// universe.oversized instead of being placed.
void fill_empty_page(universe_t& universe, std::vector<Layout_t>& frames, std::vector<part_p>& parts,
                     bool allow_rotation, Vec2 gravity);
// Tries each part at up to four drop positions and three orientations;
// removes the placed ones from remaining_parts and writes a summary line.
void trial_fill(universe_t& universe, int page, std::vector<Layout_t>& frames, std::vector<part_p>& remaining_parts,
                bool allow_rotation, Vec2 gravity);

// What a filling pass does with a part when its turn comes: drop it; pass
// over it (no body is made; it stays among the remaining parts, as a part
// that did not fit); or leave it out (passed over, and not counted among the
// parts tried in the summary line).
enum class drop_verdict { drop, pass_over, leave_out };
// Asked just before each part's drop. It may store the part's convex pieces
// first; a part it lets drop must have them.
using drop_admission = std::function<drop_verdict(const part_p&)>;
// trial_fill asking `admit` (when set) before each drop.
void trial_fill(universe_t& universe, int page, std::vector<Layout_t>& frames, std::vector<part_p>& remaining_parts,
                bool allow_rotation, Vec2 gravity, const drop_admission& admit);

// A part's body on a page as a drop finds it: where the part's bbox minimum
// corner lies (world units), its turn (radians) and whether it has settled
// (is static: only a moving body changes when another part is dropped).
struct body_state {
  part_p part;
  Vec2 position;
  double angle;
  bool settled;
};
// The part bodies on the page, in the order they were made.
std::vector<body_state> page_bodies(const universe_t& universe, int page);
// The box (world units) of the part's stored pieces as the engine holds
// them (float points, welded), the body unturned at the origin: the box a
// drop measures. An empty box when the part has no stored pieces.
box_t<2> resting_box(const universe_t& universe, const part_p& part);
// Fills the page in rows, widest first; parts too large for a page go to
// big_list, the others not placed stay in `remaining` (sorted).
void try_to_fit_parts_into_page(universe_t& universe, int page, std::vector<Layout_t>& frames,
                                std::vector<part_p>& remaining, std::vector<part_p>& big_list, bool allow_rotation,
                                double part_gap, Vec2 gravity);
// Stacks the big parts centred on new pages of their own and empties the
// list; a part whose own box is larger than the sheet goes to
// universe.oversized instead.
void place_big_parts(universe_t& universe, std::vector<part_p>& big_list, Vec2 gravity, bool sleeping_allowed);

}  // namespace plyvex
