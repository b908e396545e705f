/*
 * Packs parts onto pages by letting rigid bodies fall in one Box2D world per page, then reads the
 * layout back from the resting bodies. A filling pass makes a body from a part's convex pieces,
 * sets it just beyond the page edge it falls from, slides it near the settled parts, and steps the
 * world until it lies inside the page or is given up. The universe owns the worlds and the
 * part-to-body lists that the passes, overlap checks and layout writers share. A part's convex
 * pieces must be registered, and the page added, before a body can be created.
 */
#include "fab/geom/box2d.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/run-state.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

// How drop_start_position reads its x argument: 0 takes it as the body's coordinate across
// gravity, 1 as a fraction from 1 (low edge) to -1 (high edge), 2 as a distance back from the page
// width; any other value leaves the part centred. Being thread_local, a value set on one thread
// does not reach fills running on another.
thread_local int dropPosition = 1;

namespace {

// Physics layout properties live in the layout category and are for tuning.
const int layout_category = 3;

// A sheet's longer side measures this many world units.
const double world_extent = 10;

// One simulation step and the solver's iteration counts.
const float time_step = 1.0f / 30.0f;
const int velocity_iterations = 8;
const int position_iterations = 4;

// Length of the probe cast along gravity before a drop (world units): twice
// the longer sheet side, so it meets the floor from any drop position.
const double drop_ray_length = 20;
// The bisection of a drop halves the distance; a double is exhausted long
// before this many halvings, so the bound only guards a zero tolerance.
const int max_drop_bisections = 64;

// Filling passes (world units, steps). A first drop starts this far from
// the low page edge; drops are settled to this tolerance.
const double first_drop_margin = 0.0001;
const double drop_tolerance = 0.01;
// Steps a single drop may take to come to rest.
const int settle_steps = 1000;
// A trial drop: up to this many bursts of this many steps, given up once
// the body is inside the page or slower than this (squared speed).
const int trial_bursts = 50;
const int trial_burst_steps = 20;
// Compared with vx*vx + vy*vy: a speed of 2 gives 4 and ends the trial, a speed of 3 gives 9 and
// earns another burst.
const double trial_give_up_speed2 = 5;
// Steps that let a placed trial body settle among its neighbours.
const int trial_settle_steps = 100;
// Most drop positions across a page per orientation, and orientations
// (evenly spread over a turn) when rotation is allowed.
const int max_drop_positions = 4;
const int turned_orientations = 3;
// Start of a row of the row filling, from the page edge.
const double row_start = 0.001;

// The rigid-body engine merges polygon points closer than this and refuses
// a polygon whose points then span no area; pieces below this area (world
// units squared, far above the engine's float epsilon) are dropped.
const float weld_distance = 0.5f * b2_linearSlop;
const double min_piece_area = 1e-6;

// Collision classes (filter data) of walls, lid and part bodies: falling
// parts pass through the lid but not the walls; every part body collides
// with every other one.
struct collision_class {
  // Box2D compares the groups first: two fixtures with the same nonzero group collide if it is
  // positive and do not if it is negative. Otherwise each one's mask must contain the other's
  // category bit.
  uint16 category;
  uint16 mask;
  int16 group;
};
const collision_class new_part_class{1, 0xFFFF, 0};
const collision_class wall_class{2, 0xFFFF, -3};
// 0xFFF7 leaves out bit 8, the falling category, and the falling class's 0xFFFB leaves out bit 4,
// the lid. Once a part becomes settled_class (category 16, full mask) the lid stops it too, which
// keeps it from leaving by the way it came.
const collision_class lid_class{4, 0xFFF7, -4};
const collision_class falling_class{8, 0xFFFB, 2};
const collision_class settled_class{16, 0xFFFF, 2};

b2Filter filter_of(const collision_class& c) {
  b2Filter f;
  f.categoryBits = c.category;
  f.maskBits = c.mask;
  f.groupIndex = c.group;
  return f;
}

void set_class(b2Body* body, const collision_class& c) {
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) f->SetFilterData(filter_of(c));
}

part_t* part_of(b2Body* body) { return reinterpret_cast<part_t*>(body->GetUserData().pointer); }

b2Vec2 to_b2(Vec2 v) { return b2Vec2(float(v.x), float(v.y)); }
Vec2 from_b2(b2Vec2 v) { return Vec2(v.x, v.y); }

template <class T>
void add_tuning_prop(prop_manager& props, const char* name, const T& value, const char* help) {
  auto prop = props.add_prop<T>(name, value, true);
  prop->category = layout_category;
  prop->advanced = true;
  prop->help = help;
}

template <class T>
const T& bound_prop(const prop_manager& props, const char* name) {
  if (!props.has_prop(name) || props.get_type_of(name) != typeid(T))
    throw invalid_input_error(
        vorn::format_helper("physics layout: the property \"%s\" is not installed with its type", name));
  return props.get_value_of<T>(name);
}

double checked_scale(Vec2 size) {
  if (!(std::isfinite(size.x) && std::isfinite(size.y) && size.x > 0 && size.y > 0))
    throw invalid_input_error(
        vorn::format_helper("physics layout: sheet size %g x %g has no area", size.x, size.y));
  // The check above rules out a zero or infinite divisor; a 500 x 250 sheet gives 10 / 500 = 0.02
  // world units per sheet unit.
  return world_extent / std::max(size.y, size.x);
}

// The piece's points as the engine keeps them: floats, later points within
// the weld distance of a kept one left out.
std::vector<b2Vec2> welded(const std::vector<Vec2>& piece) {
  std::vector<b2Vec2> out;
  for (const Vec2& p : piece) {
    const b2Vec2 v = to_b2(p);
    bool unique = true;
    // Distances are taken to kept points only. With Box2D's default slop of 0.005 the limit is
    // 0.0025, so of points at x = 0, 0.002 and 0.004 the second goes and the third stays, being
    // 0.004 from the first.
    for (const b2Vec2& w : out)
      if (b2DistanceSquared(v, w) < weld_distance * weld_distance) unique = false;
    if (unique) out.push_back(v);
  }
  return out;
}

double area_of(const std::vector<b2Vec2>& points) {
  std::vector<Vec2> poly;
  for (const b2Vec2& p : points) poly.push_back(from_b2(p));
  return signed_poly_area(poly);
}

// A piece the engine takes as it is: 3 to 8 points after welding, with area.
bool engine_ready(const std::vector<b2Vec2>& points) {
  return points.size() >= 3 && points.size() <= size_t(b2_maxPolygonVertices) &&
         std::fabs(area_of(points)) > min_piece_area;
}

// A convex piece of more than 8 points as fans about its first point.
std::vector<std::vector<Vec2>> fans_of(const std::vector<Vec2>& piece) {
  const size_t limit = b2_maxPolygonVertices;
  if (piece.size() <= limit) return {piece};
  std::vector<std::vector<Vec2>> fans;
  // Each fan is point 0 plus up to seven consecutive points, and the step of 6 makes the next fan
  // start on the last point of this one, so they share an edge and leave no gap. Ten points give
  // 0,1..7 and 0,7,8,9. A lone last point starts no fan.
  for (size_t start = 1; start + 1 < piece.size(); start += limit - 2) {
    std::vector<Vec2> fan{piece[0]};
    for (size_t i = start; i < piece.size() && i < start + limit - 1; i++) fan.push_back(piece[i]);
    if (fan.size() >= 3) fans.push_back(fan);
  }
  return fans;
}

// World units: the page box and whether a body lies inside it (closed).
box_t<2> page_box(const universe_t& u) { return box_t<2>(Vec2(0, 0), u.size); }

bool inside_page(const universe_t& u, b2Body* body) {
  const box_t<2> b = body_to_global_box(body);
  return b.min.x >= 0 && b.min.y >= 0 && b.max.x <= u.size.x && b.max.y <= u.size.y;
}

box_t<2> pieces_box(const universe_t& u, const part_p& p) {
  auto it = u.convex_pieces.find(p);
  if (it == u.convex_pieces.end()) return box_t<2>();
  return bounding_box<2>(it->second);
}

// Gravity's axis (1 for y when |g.x| < |g.y|, else 0) and its sign there.
int gravity_axis(Vec2 g) { return std::fabs(g.x) < std::fabs(g.y) ? 1 : 0; }
double sign_of(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

std::string name_of(const part_t* part) { return part->name.empty() ? "(unnamed)" : part->name; }

// The query callback of a drop: notes whether a settled part is met.
class MyQueryCallback : public b2QueryCallback {
 public:
  bool ReportFixture(b2Fixture* f) override {
    fixture = f;
    // set_class gives a body's fixtures one category, so the first fixture speaks for the body.
    // The falling body is itself in the world during its own drop and must be passed over, or it
    // would block itself.
    const uint16 category = f->GetBody()->GetFixtureList()->GetFilterData().categoryBits;
    if (category == wall_class.category || category == lid_class.category || category == falling_class.category)
      return true;
    if (category == settled_class.category) {
      result = 3;
      return true;
    }
    // A body still in new_part_class ends here, so each pass must call set_class before a drop's
    // query can meet that body.
    throw std::runtime_error("unknown collision category");
  }
  b2Fixture* fixture = nullptr;
  int result = 1;
};

// The ray callback of a drop: keeps the closest hit. A ray that meets
// nothing reports the whole ray length.
class MyRayCastCallback : public b2RayCastCallback {
 public:
  float ReportFixture(b2Fixture*, const b2Vec2&, const b2Vec2&, float f) override {
    fraction = f;
    // Returning the fraction clips the ray at this hit, so Box2D reports only nearer fixtures from
    // here on and the last value stored is the smallest.
    return f;
  }
  float fraction = 1.0f;
};

}  // namespace

// ---------------------------------------------------------------------------
// Properties

void add_layout_props(prop_manager& props) {
  add_tuning_prop<double>(props, "layout_slow_threshold", 0.01,
                          "in physics-based layout, speed threshold for when a body should be frozen");
  add_tuning_prop<double>(props, "layout_slow_angular_threshold", 0.01,
                          "in physics-based layout, angular speed threshold for when a body should be frozen");
  add_tuning_prop<int>(props, "layout_slow_count", 10,
                       "in physics-based layout, number of steps an object has to be slow before it is frozen");
  add_tuning_prop<double>(props, "layout_offset", 0.005,
                          "in physics-based layout, amount to expand each polygon in the convex decomposition");
  add_tuning_prop<int>(
      props, "layout_steps_per_frame", 20,
      "in physics-based layout, number of simulation steps to take between exporting a visualization frame");
  add_tuning_prop<double>(props, "overlap_threshold", 1e-6, "area threshold for which to count overlaps.");
}

int layout_steps_per_frame_of(const prop_manager& props) {
  const char* name = "layout_steps_per_frame";
  if (!props.has_prop(name) || props.get_type_of(name) != typeid(int))
    throw invalid_input_error("physics layout: the integer property \"layout_steps_per_frame\" is not installed");
  const int steps = props.get_value_of<int>(name);
  // stepSim takes step_count modulo this number, so zero would be a division by zero.
  if (steps < 1)
    throw invalid_input_error(vorn::format_helper(
        "physics layout: \"layout_steps_per_frame\" is %d; it must be at least 1 step between snapshots", steps));
  return steps;
}

// ---------------------------------------------------------------------------
// Universe

universe_t::universe_t(Vec2 size, const prop_manager& props)
    : slow_threshold(bound_prop<double>(props, "layout_slow_threshold")),
      slow_angular_threshold(bound_prop<double>(props, "layout_slow_angular_threshold")),
      slow_count(bound_prop<int>(props, "layout_slow_count")),
      offset(bound_prop<double>(props, "layout_offset")),
      steps_per_frame(bound_prop<int>(props, "layout_steps_per_frame")),
      overlap_threshold(bound_prop<double>(props, "overlap_threshold")),
      scale(checked_scale(size)),
      size(size) {
  layout_steps_per_frame_of(props);
}

universe_t::~universe_t() {
  for (b2World* w : worlds) delete w;
}

int universe_t::add_page(Vec2 gravity) {
  b2World* world = new b2World(to_b2(gravity));
  world->SetAllowSleeping(true);
  world->SetContinuousPhysics(true);
  worlds.push_back(world);
  // worlds and parts are indexed by the same page number, so they must grow and shrink together.
  parts.emplace_back();
  build_walls(world, size, gravity);
  return int(worlds.size()) - 1;
}

void universe_t::drop_last_page() {
  if (worlds.empty()) return;
  // slow_steps is keyed by body pointer, so the entries go while parts still lists the bodies and
  // before the world frees them.
  for (const auto& entry : parts.back()) slow_steps.erase(entry.second);
  delete worlds.back();
  worlds.pop_back();
  parts.pop_back();
}

b2Body* universe_t::CreateBody(int page, Vec2 position, part_p part, bool allow_rotation) {
  b2World* world = worlds.at(page);
  auto& on_page = parts.at(page);
  auto pieces = convex_pieces.find(part);
  if (pieces == convex_pieces.end() || pieces->second.empty())
    throw invalid_input_error("physics layout: part " + name_of(part.get()) + " has no convex pieces");
  if (body_of(page, part))
    throw invalid_input_error("physics layout: part " + name_of(part.get()) + " already has a body on the page");
  // All pieces are welded and checked before the world is touched, so a bad piece throws without
  // leaving a half-built body behind. Pieces made by rigid_body_pieces keep all their points here,
  // because these are already floats at least the weld distance apart.
  std::vector<std::vector<b2Vec2>> shapes;
  for (const auto& piece : pieces->second) {
    shapes.push_back(welded(piece));
    if (!engine_ready(shapes.back()))
      throw invalid_input_error("physics layout: a convex piece of part " + name_of(part.get()) +
                                " is not a polygon of 3 to 8 points with area");
  }
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.position = to_b2(position);
  def.angle = 0;
  def.allowSleep = true;
  def.awake = true;
  def.fixedRotation = !allow_rotation;
  def.bullet = false;
  def.enabled = true;
  // Only the raw pointer goes into the body; part_of turns it back for tight_box and part_overlap,
  // so the part must outlive the body.
  def.userData.pointer = reinterpret_cast<uintptr_t>(part.get());
  b2Body* body = world->CreateBody(&def);
  on_page.emplace_back(part, body);
  slow_steps[body] = 0;
  for (const auto& points : shapes) {
    b2PolygonShape shape;
    shape.Set(points.data(), int32(points.size()));
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = 1;
    fixture.friction = 0;
    fixture.restitution = 0;
    fixture.isSensor = false;
    fixture.filter = filter_of(new_part_class);
    // CreateFixture clones the shape, so the local one may go out of scope. One fixture per convex
    // piece lets a single body stand for a concave part.
    body->CreateFixture(&fixture);
  }
  return body;
}

void universe_t::DestroyBody(int page, part_p part) {
  b2World* world = worlds.at(page);
  auto& on_page = parts.at(page);
  auto it = std::find_if(on_page.begin(), on_page.end(), [&](const auto& e) { return e.first == part; });
  if (it == on_page.end())
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "it != parts[page].end()", nullptr);
  // The entry supplies the pointer for this call, so it is erased afterwards. Destroying the body
  // frees its fixtures too, and a b2Body pointer that a caller still holds is then dangling.
  world->DestroyBody(it->second);
  on_page.erase(it);
}

std::vector<part_p> universe_t::world_parts(int page) const {
  std::vector<part_p> out;
  for (const auto& entry : parts.at(page)) out.push_back(entry.first);
  return out;
}

b2Body* universe_t::body_of(int page, const part_p& part) const {
  for (const auto& entry : parts.at(page))
    if (entry.first == part) return entry.second;
  // Null means the part is absent; CreateBody relies on this to refuse a second body for the same
  // part, and position_of turns it into an exception. A bad page number throws from at() instead.
  return nullptr;
}

Vec2 universe_t::position_of(int page, const part_p& part) const {
  b2Body* body = body_of(page, part);
  if (!body) throw std::out_of_range("physics layout: part " + name_of(part.get()) + " has no body on the page");
  return from_b2(body->GetPosition());
}

void universe_t::freeze_all() {
  post_text("Freezing all bodies\n");
  for (b2World* w : worlds)
    for (b2Body* b = w->GetBodyList(); b; b = b->GetNext()) b->SetType(b2_staticBody);
}

// ---------------------------------------------------------------------------
// Measures of bodies and pieces

std::vector<body_state> page_bodies(const universe_t& universe, int page) {
  std::vector<body_state> out;
  for (const auto& [part, body] : universe.parts.at(page))
    out.push_back({part, from_b2(body->GetPosition()), double(body->GetAngle()), body->GetType() == b2_staticBody});
  return out;
}

box_t<2> resting_box(const universe_t& universe, const part_p& part) {
  box_t<2> box;
  auto pieces = universe.convex_pieces.find(part);
  if (pieces == universe.convex_pieces.end()) return box;
  for (const auto& piece : pieces->second)
    for (const b2Vec2& p : welded(piece)) box = box.add(from_b2(p));
  return box;
}

box_t<2> body_to_global_box(b2Body* body) {
  box_t<2> box;
  // The raw vertices are rotated in double and the position is added last. Box2D's own fixture
  // boxes also include a polygon skin radius, so they are slightly larger than this one.
  const b2Rot q = body->GetTransform().q;
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
    VORN_ASSERT(f->GetType() == b2Shape::e_polygon);
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(f->GetShape());
    for (int i = 0; i < shape->m_count; i++) {
      const double vx = shape->m_vertices[i].x, vy = shape->m_vertices[i].y;
      box = box.add(Vec2(double(q.c) * vx - double(q.s) * vy, double(q.s) * vx + double(q.c) * vy));
    }
  }
  const Vec2 p = from_b2(body->GetPosition());
  return box_t<2>(box.min + p, box.max + p);
}

box_t<2> tight_box(const universe_t& universe, b2Body* body) {
  const part_t* part = part_of(body);
  if (!part) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "body->GetUserData()", nullptr);
  const b2Transform xf = body->GetTransform();
  box_t<2> box;
  for (const auto& polygon : part->polygons)
    for (const Vec2& p : polygon) {
      // The body origin stands for the part's bbox.min, so the outline is shifted by that corner
      // and scaled into the body frame: with bbox.min.x = 30 and scale 0.02, x = 80 becomes 1.
      const b2Vec2 local(float((p.x - part->bbox.min.x) * universe.scale), float((p.y - part->bbox.min.y) * universe.scale));
      box = box.add(from_b2(b2Mul(xf, local)));
    }
  return box;
}

std::vector<Vec2> rot_vert(b2Body* body) {
  const box_t<2> b = body_to_global_box(body);
  const Vec2 c = b.ctr();
  const double a = body->GetAngle();
  std::vector<Vec2> out;
  for (const Vec2& k : {b.min, Vec2(b.max.x, b.min.y), b.max, Vec2(b.min.x, b.max.y)}) {
    const double r = (k - c).magnitude(), phi = std::atan2(k.y - c.y, k.x - c.x);
    out.push_back(c + r * Vec2(std::cos(phi + a), std::sin(phi + a)));
  }
  return out;
}

std::vector<std::vector<Vec2>> rigid_body_pieces(const std::vector<std::vector<Vec2>>& pieces) {
  std::vector<std::vector<Vec2>> out;
  for (const auto& piece : pieces)
    for (const auto& fan : fans_of(piece)) {
      const std::vector<b2Vec2> points = welded(fan);
      // Fanning or welding can leave a sliver; it is dropped here with a message because
      // CreateBody throws on such a piece.
      if (!engine_ready(points)) {
        debug_text(stream_text("dropped a convex piece of ", fan.size(), " points without area\n"));
        continue;
      }
      std::vector<Vec2> kept;
      for (const b2Vec2& p : points) kept.push_back(from_b2(p));
      // A negative signed area means clockwise order, so the points are reversed and the pieces
      // come out counterclockwise.
      if (signed_poly_area(kept) < 0) std::reverse(kept.begin(), kept.end());
      out.push_back(kept);
    }
  return out;
}

// ---------------------------------------------------------------------------
// Walls, drops and stepping

void build_walls(b2World* world, Vec2 size, Vec2 gravity) {
  static const int isin[4] = {0, 1, 0, -1};
  static const int icos[4] = {1, 0, -1, 0};
  b2BodyDef def;
  def.type = b2_staticBody;
  def.allowSleep = true;
  def.awake = true;
  def.enabled = true;
  b2Body* walls = world->CreateBody(&def);
  b2Body* lid = world->CreateBody(&def);
  const double W = (size.x < 0 || size.y < 0) ? 0 : size.x;
  const double H = (size.x < 0 || size.y < 0) ? 0 : size.y;
  const int k = gravity_axis(gravity);
  // The lid is the slab on the side parts fall from. With gravity (0, -1), k is 1 and d is 1, the
  // top; with (0, 1), d is 3, the bottom.
  const int d = gravity[k] > 0 ? k + 2 : k;
  for (int i = 0; i < 4; i++) {
    const Vec2 u = (i + 1) % 2 == 0 ? Vec2(1, 0) : Vec2(0, 1);
    // Each slab is one page side thick and runs half a side past the page at both ends, so
    // neighbours overlap at the corners and leave no gap. For a 10 x 5 page, i = 1 spans (-5, 5)
    // to (15, 10).
    const Vec2 lo(icos[i] * W - 0.5 * u.x * W, isin[i] * H - 0.5 * u.y * H);
    const Vec2 hi(icos[i] * W + W + 0.5 * u.x * W, isin[i] * H + H + 0.5 * u.y * H);
    b2PolygonShape shape;
    shape.SetAsBox(float((hi.x - lo.x) / 2), float((hi.y - lo.y) / 2), to_b2((lo + hi) * 0.5), 0);
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = 0;
    fixture.filter = filter_of(i == d ? lid_class : wall_class);
    (i == d ? lid : walls)->CreateFixture(&fixture);
  }
}

Vec2 drop_start_position(box_t<2> part_box, box_t<2> page, Vec2 gravity, double x) {
  const int k = gravity_axis(gravity), a = 1 - k;
  const Vec2 P = page.dims(), B = part_box.dims();
  Vec2 r = page.ctr() - part_box.ctr();
  // Moves the part from the page centre to just outside the edge it falls from, with the two boxes
  // touching. For a page side of 10 and a part spanning 0 to 2, gravity pointing down gives 5 - 1
  // + (10 + 2) / 2 = 10.
  r[k] -= (P[k] + B[k]) / 2 * sign_of(gravity[k]);
  if (dropPosition == 0)
    r[a] = x;
  else if (dropPosition == 1)
    r[a] -= x * (P[a] - B[a]) / 2;
  else if (dropPosition == 2)
    r[a] = P.x - B.x - x;
  return r;
}

void move_body_down(b2World* world, b2Body* body, double tolerance, Vec2 gravity) {
  const box_t<2> b = body_to_global_box(body);
  const b2Vec2 c = to_b2(b.ctr());
  const int k = gravity_axis(gravity);
  Vec2 e(0, 0);
  e[k] = gravity[k] < 0 ? -1 : 1;
  MyRayCastCallback ray;
  world->RayCast(&ray, c, c + to_b2(drop_ray_length * e));
  double lo = 0, hi = drop_ray_length * ray.fraction;
  if (hi < tolerance) return;
  // lo advances only to offsets whose box met no settled part, and hi drops to those that did, so
  // the body ends on the free side. From 20 units with tolerance 0.01 this takes 11 halvings.
  for (int i = 0; i < max_drop_bisections && hi - lo >= tolerance; i++) {
    const double mid = (lo + hi) / 2;
    MyQueryCallback query;
    query.result = 1;
    b2AABB box;
    box.lowerBound = to_b2(b.min + mid * e);
    box.upperBound = to_b2(b.max + mid * e);
    // The query compares bounding boxes, not outlines, so the slide may stop short of a real
    // contact; the simulation in stepSim covers the rest.
    world->QueryAABB(&query, box);
    (query.result == 3 ? hi : lo) = mid;
  }
  body->SetTransform(body->GetPosition() + to_b2(lo * e), body->GetAngle());
}

void stepSim(universe_t& universe, int page, int steps, std::vector<Layout_t>& frames) {
  b2World* world = universe.worlds.at(page);
  if (steps < 1) return;
  if (universe.steps_per_frame < 1)
    throw invalid_input_error(vorn::format_helper(
        "physics layout: \"layout_steps_per_frame\" is %d; it must be at least 1", universe.steps_per_frame));
  for (int i = 0; i < steps; i++) {
    // step_count runs on across pages and calls, so with 20 steps per frame a snapshot is taken
    // before steps 0, 20, 40 and so on, whichever page is being stepped.
    if (universe.step_count % universe.steps_per_frame == 0) write_layout(frames, universe, false);
    if (world->GetBodyCount() == 0) return;
    bool moving = false;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
      // Sleeping bodies are passed over without counting as moving, so a page where the rest
      // sleeps or is static ends the loop.
      if (b->GetType() != b2_dynamicBody || !b->IsAwake()) continue;
      const b2Vec2 v = b->GetLinearVelocity();
      const double speed2 = double(v.x) * v.x + double(v.y) * v.y;
      const bool slow = speed2 <= universe.slow_threshold * universe.slow_threshold &&
                        std::fabs(b->GetAngularVelocity()) <= universe.slow_angular_threshold;
      int& n = universe.slow_steps[b];
      // Slowness must last: one fast step resets the count. A body dropped from rest is slow at
      // first, and the count gives gravity time to speed it up before it would be frozen.
      n = slow ? n + 1 : 0;
      // With slow_count at 10, the tenth slow step in a row makes the body static, which also
      // zeroes its velocity; trial_fill relies on that to see a trial as over.
      if (n < universe.slow_count)
        moving = true;
      else
        b->SetType(b2_staticBody);
    }
    if (!moving) return;
    check_cancelled();
    world->Step(time_step, velocity_iterations, position_iterations);
    world->ClearForces();
    universe.step_count++;
  }
}

double up_coord(const box_t<2>& box, int axis, int direction) { return direction < 0 ? box.min[axis] : box.max[axis]; }

// ---------------------------------------------------------------------------
// Overlaps

bool part_area_compare(part_p a, part_p b) {
  // Only the first polygon is measured, and with its sign, so a clockwise outline sorts after a
  // part without polygons, which counts as 0.
  const double aa = a->polygons.empty() ? 0 : signed_poly_area(a->polygons[0]);
  const double ab = b->polygons.empty() ? 0 : signed_poly_area(b->polygons[0]);
  return aa > ab;
}

bool part_width_compare(part_p a, part_p b) { return a->bbox.dims().x > b->bbox.dims().x; }

std::vector<std::vector<part_p>> part_interactions(const universe_t& universe, int page,
                                                   const std::vector<part_p>& list) {
  std::vector<box_t<2>> boxes;
  for (const part_p& p : list) {
    b2Body* body = universe.body_of(page, p);
    if (!body) throw std::out_of_range("physics layout: part " + name_of(p.get()) + " has no body on the page");
    boxes.push_back(tight_box(universe, body));
  }
  std::vector<std::vector<part_p>> out(list.size());
  // Only j < i is tested, so a touching pair appears once, under the later part of the list. With
  // a list sorted largest first, as in fix_overlaps, that is the one to give way.
  for (size_t i = 0; i < list.size(); i++)
    for (size_t j = 0; j < i; j++)
      if (boxes[i].intersects(boxes[j])) out[i].push_back(list[j]);
  return out;
}

std::vector<std::vector<Vec2>> part_overlap(const universe_t& universe, b2Body* a, b2Body* b) {
  const part_t* pa = part_of(a);
  const part_t* pb = part_of(b);
  if (!pa || !pb) vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "body->GetUserData()", nullptr);
  if (pa->polygons.empty() || pb->polygons.empty()) return {};
  const box_t<2> border_a = bounding_box<2>({pa->polygons[0]});
  std::vector<Vec2> A, B;
  // The overlap is computed in unscaled part units with the lower corner of a's outline box at the
  // origin, which is also the frame of the loops returned. Polygons after the first are ignored.
  for (const Vec2& p : pa->polygons[0]) A.push_back(p - border_a.min);
  const b2Transform xa = a->GetTransform(), xb = b->GetTransform();
  const double s = universe.scale;
  for (const Vec2& q : pb->polygons[0]) {
    // Body frame of b, world, body frame of a, then a's border frame.
    const b2Vec2 local(float((q.x - pb->bbox.min.x) * s), float((q.y - pb->bbox.min.y) * s));
    const Vec2 in_a = from_b2(b2MulT(xa, b2Mul(xb, local)));
    B.push_back(in_a / s + pa->bbox.min - border_a.min);
  }
  std::vector<std::vector<Vec2>> overlap = polygon_intersection({A}, {B});
  // Overlaps up to the threshold count as none, so parts that merely rest against each other are
  // not reported for a sliver. The area is in squared part units, not world units.
  if (signed_poly_area(overlap) > universe.overlap_threshold) return overlap;
  return {};
}

std::vector<part_p> fix_overlaps(universe_t& universe) {
  std::vector<part_p> removed;
  const box_t<2> page = page_box(universe);
  for (int p = 0; p < universe.page_count(); p++) {
    std::vector<part_p> list = universe.world_parts(p);
    std::stable_sort(list.begin(), list.end(), part_area_compare);
    // Computed once, before anything is removed. That stays valid because a neighbour counts below
    // only if it is in kept.
    const std::vector<std::vector<part_p>> neighbours = part_interactions(universe, p, list);
    std::vector<part_p> kept;
    for (size_t i = 0; i < list.size(); i++) {
      const part_p& c = list[i];
      b2Body* body = universe.body_of(p, c);
      const bool big = universe.big_parts.count(c) > 0;
      // Parts recorded in big_parts skip the containment test but can still be removed for
      // overlapping a kept part.
      bool remove = !big && !page.contains(tight_box(universe, body));
      // The search in kept comes before part_overlap because a removed neighbour has no body, and
      // body_of would give null for it.
      if (!remove)
        for (const part_p& n : neighbours[i])
          if (std::find(kept.begin(), kept.end(), n) != kept.end() &&
              !part_overlap(universe, body, universe.body_of(p, n)).empty()) {
            remove = true;
            break;
          }
      if (remove) {
        // c refers into list, a local copy, so it survives DestroyBody erasing the universe's own
        // entry.
        removed.push_back(c);
        universe.DestroyBody(p, c);
      } else {
        kept.push_back(c);
      }
    }
  }
  return removed;
}

// ---------------------------------------------------------------------------
// Layouts read from the bodies

void layout_hole_part(std::vector<LayoutInfo>& page, const Vec2& position, part_p host,
                      std::vector<std::vector<Vec2>> polygons, double angle) {
  std::vector<size_t> holes;
  for (const auto& entry : host->parts_in_holes) holes.push_back(entry.first);
  // Sorted so that children are emitted in ascending hole order whatever order the map iterates
  // in.
  std::sort(holes.begin(), holes.end());
  const double a = angle * M_PI / 180;
  const double c = std::cos(a), s = std::sin(a);
  for (size_t h : holes) {
    auto box = host->boxes_of_holes.find(h);
    if (box == host->boxes_of_holes.end())
      throw std::runtime_error(vorn::format_helper("layout: part %s has parts nested in hole %zu but no box for it",
                                                   name_of(host.get()).c_str(), h));
    for (const auto& [child, offset] : host->parts_in_holes.at(h)) {
      // v is the child's offset from the host's bbox.min corner in the unrotated host; turning it
      // by the host's angle places it on the page. At 90 degrees, v = (2, 1) becomes (-1, 2).
      const Vec2 v = box->second.min - host->bbox.min + offset;
      child->page_position = position + Vec2(c * v.x - s * v.y, s * v.x + c * v.y);
      page.emplace_back(child->page_position, angle, child, polygons);
      // The child acts as host for its own holes, starting from its new page position. It passes
      // on the angle and overlap loops of the outermost part.
      if (!child->parts_in_holes.empty()) layout_hole_part(page, child->page_position, child, polygons, angle);
    }
  }
}

void write_layout(std::vector<Layout_t>& frames, const universe_t& universe, bool final) {
  Layout_t layout(universe.page_count());
  for (int p = 0; p < universe.page_count(); p++) {
    const std::vector<part_p> list = universe.world_parts(p);
    std::vector<std::vector<std::vector<Vec2>>> overlaps(list.size());
    // Snapshots taken by stepSim pass false and carry empty overlap lists; only a final layout
    // pays for the polygon intersections.
    if (final) {
      const auto neighbours = part_interactions(universe, p, list);
      for (size_t i = 0; i < list.size(); i++)
        for (const part_p& n : neighbours[i])
          for (auto& loop : part_overlap(universe, universe.body_of(p, list[i]), universe.body_of(p, n)))
            overlaps[i].push_back(std::move(loop));
    }
    for (size_t i = 0; i < list.size(); i++) {
      b2Body* body = universe.body_of(p, list[i]);
      const Vec2 position = from_b2(body->GetPosition()) / universe.scale;
      // fmod keeps the sign, so 450 degrees becomes 90 and -450 becomes -90.
      const double angle = std::fmod(double(body->GetAngle()) * 180 / M_PI, 360.0);
      list[i]->page_position = position;
      layout[p].emplace_back(position, angle, list[i], overlaps[i]);
      layout_hole_part(layout[p], position, list[i], overlaps[i], angle);
    }
  }
  // Replaces whatever frames held, so the vector has exactly the latest layout and not a history.
  frames.assign(1, std::move(layout));
}

// ---------------------------------------------------------------------------
// Filling passes

namespace {

// The part's own box in world units exceeds the sheet: it can never be
// placed, and is set aside for the driver to report.
bool larger_than_sheet(universe_t& u, const part_p& p) {
  const Vec2 e = p->bbox.dims() * u.scale;
  if (!(e.x > u.size.x || e.y > u.size.y)) return false;
  debug_text("Can't pack part.  Increase stock size.\n");
  debug_text(stream_text("\tPage size: [", u.size.x / u.scale, ",", u.size.y / u.scale, "]\n"));
  debug_text(stream_text("\tPart size: [", e.x / u.scale, ",", e.y / u.scale, "]\n"));
  if (std::find(u.oversized.begin(), u.oversized.end(), p) == u.oversized.end()) u.oversized.push_back(p);
  return true;
}

// The parts in part_area_compare's stable order, each area measured once.
std::vector<part_p> by_area(const std::vector<part_p>& parts) {
  std::vector<std::pair<double, size_t>> keys;
  keys.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); i++)
    keys.emplace_back(parts[i]->polygons.empty() ? 0 : signed_poly_area(parts[i]->polygons[0]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<part_p> out;
  out.reserve(parts.size());
  for (const auto& key : keys) out.push_back(parts[key.second]);
  return out;
}

void place_static(b2Body* body, Vec2 position) {
  body->SetTransform(to_b2(position), 0);
  // stepSim and the solver leave a static body in place, and the settled class makes later drops
  // stop at it.
  body->SetType(b2_staticBody);
  set_class(body, settled_class);
}

}  // namespace

// Drops the parts one by one onto the last page, which must exist, and leaves in parts those that
// did not come to lie inside it. A big part is accepted only while the page has no part yet.
void fill_empty_page(universe_t& u, std::vector<Layout_t>& frames, std::vector<part_p>& parts, bool allow_rotation,
                     Vec2 gravity) {
  const int page = u.page_count() - 1;
  b2World* world = u.worlds.at(page);
  std::vector<part_p> kept;
  for (const part_p& p : parts) {
    const box_t<2> B = pieces_box(u, p);
    // big is judged by the convex pieces, larger_than_sheet by the bbox. A part can therefore be
    // big and still be placeable: pieces 10.01 wide on a page of 10 with a bbox of exactly 10.
    const bool big = B.dims().x > u.size.x || B.dims().y > u.size.y;
    if (big) {
      u.big_parts.insert(p);
      if (!u.parts.at(page).empty()) {
        kept.push_back(p);
        continue;
      }
      // An oversized part leaves parts for good: it is not put in kept, only in u.oversized.
      if (larger_than_sheet(u, p)) continue;
    }
    const Vec2 drop = drop_start_position(B, page_box(u), gravity, first_drop_margin);
    b2Body* body = u.CreateBody(page, drop, p, allow_rotation);
    // Needed before the drop: move_body_down's query would throw on the class CreateBody assigns,
    // and the falling class is what lets the part through the lid.
    set_class(body, falling_class);
    if (big) {
      const Vec2 e = p->bbox.dims() * u.scale;
      place_static(body, (u.size - e) * 0.5);
      continue;
    }
    move_body_down(world, body, drop_tolerance, gravity);
    stepSim(u, page, settle_steps, frames);
    if (inside_page(u, body)) {
      set_class(body, settled_class);
    } else {
      kept.push_back(p);
      u.DestroyBody(page, p);
    }
  }
  parts = kept;
}

void trial_fill(universe_t& u, int page, std::vector<Layout_t>& frames, std::vector<part_p>& remaining_parts,
                bool allow_rotation, Vec2 gravity) {
  trial_fill(u, page, frames, remaining_parts, allow_rotation, gravity, drop_admission());
}

void trial_fill(universe_t& u, int page, std::vector<Layout_t>& frames, std::vector<part_p>& remaining_parts,
                bool allow_rotation, Vec2 gravity, const drop_admission& admit) {
  const size_t start = remaining_parts.size();
  size_t left_out = 0;
  if (start == 0) return;
  b2World* world = u.worlds.at(page);
  const std::vector<part_p> sorted = by_area(remaining_parts);
  const int across = std::fabs(gravity.x) >= std::fabs(gravity.y) ? 1 : 0;
  const double W = u.size[across];
  const int orientations = allow_rotation ? turned_orientations : 1;
  for (const part_p& c : sorted) {
    if (admit) {
      const drop_verdict verdict = admit(c);
      // Parts left out are also taken off the total in the closing message; another verdict that
      // is not drop skips the part but still counts it there.
      if (verdict == drop_verdict::leave_out) left_out++;
      if (verdict != drop_verdict::drop) continue;
    }
    b2Body* body = u.CreateBody(page, Vec2(0, 0), c, allow_rotation);
    set_class(body, falling_class);
    bool placed = false;
    for (int r = 0; r < orientations && !placed; r++) {
      const float angle = float(r * 2 * M_PI / orientations);
      body->SetTransform(b2Vec2(0, 0), angle);
      // The body was put at the origin first so that this box is relative to the body's own
      // origin, as drop_start_position expects.
      const box_t<2> B = body_to_global_box(body);
      const double extent = B.dims()[across];
      // How many copies fit side by side, at most 4. A part wider than the page in this
      // orientation gets 0, and the next orientation is tried.
      const int count = extent > 0 ? int(std::min(double(max_drop_positions), std::floor(W / extent))) : 0;
      for (int k = 0; k < count && !placed; k++) {
        // Centres of count equal strips between -1 and 1. On a width of 10 with a part 2 wide,
        // count is 4 and t is -0.75, -0.25, 0.25, 0.75; with dropPosition 1 the part's low edge
        // starts at 7, 5, 3 and 1.
        const double t = 2 * (k + 0.5) / count - 1;
        // A body frozen by an earlier drop falls again from here.
        body->SetType(b2_dynamicBody);
        // A count left at the limit by the last trial would freeze the body again at its first
        // slow step.
        u.slow_steps[body] = 0;
        body->SetTransform(to_b2(drop_start_position(B, page_box(u), gravity, t)), angle);
        body->SetAngularVelocity(0);
        move_body_down(world, body, drop_tolerance, gravity);
        body->SetLinearVelocity(to_b2(gravity));
        if (gravity.x != 0 || gravity.y != 0) body->SetAwake(true);
        for (int burst = 0; burst < trial_bursts; burst++) {
          stepSim(u, page, trial_burst_steps, frames);
          if (inside_page(u, body)) {
            placed = true;
            break;
          }
          // A body frozen within the burst has zero velocity and ends the trial here, as does one
          // still outside the page and too slow to get in.
          const b2Vec2 v = body->GetLinearVelocity();
          if (double(v.x) * v.x + double(v.y) * v.y <= trial_give_up_speed2) break;
        }
      }
    }
    if (placed) {
      set_class(body, settled_class);
      stepSim(u, page, trial_settle_steps, frames);
      // Erasing by search keeps the unplaced parts in the caller's order, while the loop runs over
      // the sorted copy.
      auto it = std::find(remaining_parts.begin(), remaining_parts.end(), c);
      if (it == remaining_parts.end())
        vorn::debug::assertion_failed(__PRETTY_FUNCTION__, __FILE__, __LINE__, "it != remaining_parts.end()", nullptr);
      remaining_parts.erase(it);
    } else {
      u.DestroyBody(page, c);
    }
  }
  post_text(stream_text("trial fill: ", start - remaining_parts.size(), " out of ", start - left_out,
                        " parts placed\n"));
}

void try_to_fit_parts_into_page(universe_t& u, int page, std::vector<Layout_t>& frames, std::vector<part_p>& remaining,
                                std::vector<part_p>& big_list, bool allow_rotation, double part_gap, Vec2 gravity) {
  if (remaining.empty()) return;
  b2World* world = u.worlds.at(page);
  std::vector<part_p> sorted = remaining;
  std::stable_sort(sorted.begin(), sorted.end(), part_width_compare);
  std::vector<part_p> out;
  double cursor = row_start;
  const double Pw = u.size.x;
  for (const part_p& c : sorted) {
    const box_t<2> B = pieces_box(u, c);
    const bool big = B.dims().x > u.size.x || B.dims().y > u.size.y;
    if (big) {
      u.big_parts.insert(c);
      big_list.push_back(c);
      continue;
    }
    // w is the distance from the left edge for dropPosition 0 and from the right edge for 2; a
    // part that would not fit starts a new row. With the cursor at 9 on a width of 10, a part 2
    // wide goes back to 0.001.
    double w = cursor;
    if (dropPosition == 0 && B.dims().x + w > Pw) w = row_start;
    if (dropPosition == 2 && Pw - w - B.dims().x < 0) w = row_start;
    cursor = w;
    b2Body* body = u.CreateBody(page, drop_start_position(B, page_box(u), gravity, w), c, allow_rotation);
    set_class(body, falling_class);
    // The part gap doubles as the search tolerance, so a larger gap makes the slide coarser.
    move_body_down(world, body, part_gap, gravity);
    stepSim(u, page, settle_steps, frames);
    if (inside_page(u, body)) {
      set_class(body, settled_class);
      const box_t<2> g = body_to_global_box(body);
      // Measured after settling, since the part may have shifted sideways or turned. For
      // dropPosition 1 the cursor stays at row_start.
      if (dropPosition == 0) cursor = g.max.x + part_gap;
      if (dropPosition == 2) cursor = Pw - g.min.x + part_gap;
    } else {
      u.DestroyBody(page, c);
      out.push_back(c);
    }
  }
  // remaining comes back in width order, without the placed parts and without the big ones, which
  // are now in big_list.
  remaining = out;
}

void place_big_parts(universe_t& u, std::vector<part_p>& big_list, Vec2 gravity, bool sleeping_allowed) {
  std::vector<part_p> todo;
  for (const part_p& p : big_list)
    if (!larger_than_sheet(u, p)) todo.push_back(p);
  big_list.clear();
  // Every page takes at least its first part, so this ends.
  while (!todo.empty()) {
    const int page = u.add_page(gravity);
    u.worlds[page]->SetAllowSleeping(sleeping_allowed);
    double stack = 0;
    std::vector<part_p> kept;
    for (const part_p& p : todo) {
      const Vec2 e = p->bbox.dims() * u.scale;
      // stack == 0 admits the first part whatever its height. After that the fit is strict: on a
      // height of 10, parts of 6, 5 and 3 put 6 and 3 (at y = 6) on this page and leave 5 for the
      // next.
      if (stack == 0 || u.size.y > e.y + stack) {
        b2Body* body = u.CreateBody(page, Vec2(0, 0), p, false);
        place_static(body, Vec2((u.size.x - e.x) / 2, stack));
        stack += e.y;
      } else {
        kept.push_back(p);
      }
    }
    todo = kept;
  }
}

}  // namespace plyvex
