// The plans of the application: DXF files at true size in the chosen unit
// with the unit declared, the sheet view's turn, and computes through the
// technique seam that can be cancelled and are dropped when stale.
#include "engine_fixture.h"

#include <QCoreApplication>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>

#include "fab/base/props.h"

namespace {

using engine_test::EngineTest;
using moravi::dispatch;
using moravi::value_t;

// Lets every job queued on the engine thread end, then delivers what they
// posted to the main thread.
void settle(moravi::engine_t& engine) {
  engine.thread.run_sync([] {});
  QCoreApplication::processEvents();
}

// Holds the engine thread until released: what is queued behind waits.
struct engine_hold_t {
  explicit engine_hold_t(moravi::engine_t& engine) {
    auto gate = released.get_future().share();
    engine.thread.post([gate] { gate.wait(); });
  }
  ~engine_hold_t() { release(); }
  void release() {
    if (!done) released.set_value();
    done = true;
  }
  std::promise<void> released;
  bool done = false;
};

// Starts the operation behind a hold of the engine thread, cancels it, and
// lets it end: "cancelled" when it finished without success, else what
// happened instead.
std::string cancel_before_it_runs(moravi::engine_t& engine, moravi::async_operation_t& op) {
  bool finished = false, ok = true;
  {
    engine_hold_t hold(engine);
    if (!op.start_with_finalizer([&] {
          finished = true;
          ok = op.finalize_op();
        }))
      return "did not start";
    op.cancel();
  }
  for (int i = 0; i < 1000 && !finished; ++i) settle(engine);
  if (!finished) return "never finished";
  return ok ? "succeeded" : "cancelled";
}

struct dxf_t {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  int lines = 0;  // LINE and POLYLINE entities
  int insunits = -1;
};

// The extents of a DXF drawing's entities and its declared unit ($INSUNITS).
dxf_t read_dxf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t start = line.find_first_not_of(' ');
    rows.push_back(start == std::string::npos ? std::string() : line.substr(start));
  }
  dxf_t d;
  bool entities = false;
  for (size_t i = 0; i + 1 < rows.size(); i += 2) {
    const std::string &code = rows[i], &value = rows[i + 1];
    if (code == "9" && value == "$INSUNITS" && i + 3 < rows.size()) d.insunits = std::stoi(rows[i + 3]);
    if (code == "2" && value == "ENTITIES") entities = true;
    if (!entities) continue;
    if (code == "0" && (value == "LINE" || value == "POLYLINE")) ++d.lines;
    if (code == "10" || code == "11") {
      d.min_x = std::min(d.min_x, std::stod(value));
      d.max_x = std::max(d.max_x, std::stod(value));
    }
    if (code == "20" || code == "21") {
      d.min_y = std::min(d.min_y, std::stod(value));
      d.max_y = std::max(d.max_y, std::stod(value));
    }
  }
  return d;
}

// The DXF plans came out 72 times too small (a 24 x 18 in sheet spanned
// 0.339 x 0.255) and said nothing of their unit.
TEST_F(EngineTest, DxfPlansSpanTheSheetInTheChosenUnitAndDeclareIt) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  property("stockUnits").set_enum(0);
  property("stockWidth").set_double(24);
  property("stockHeight").set_double(18);
  ASSERT_GE(dispatch::call("fabPipelineNumberofPages").int_value(), 1);
  struct case_t {
    const char* name;
    int unit;
    double per_inch;
    int insunits;
  } cases[] = {{"inches", 0, 1, 1}, {"feet", 1, 1 / 12.0, 2}, {"centimetres", 2, 2.54, 5}, {"millimetres", 3, 25.4, 4}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = path(std::string("dxf-") + c.name);
    ASSERT_TRUE(dispatch::call("writeOutputFile", {"dxf", c.unit, folder}).bool_value())
        << dispatch::call("lastPlansError").string_value();
    const value_t files = dispatch::call("lastPlansFiles");
    ASSERT_FALSE(files.list().empty());
    const dxf_t d = read_dxf(files.list()[0].string_value());
    ASSERT_GT(d.lines, 0);
    EXPECT_EQ(d.insunits, c.insunits);
    // The sheet with the quarter-inch frame gap the host draws around it:
    // 24 x 18 in, never a 72nd of it.
    EXPECT_NEAR(d.max_x - d.min_x, 24 * c.per_inch, 0.5 * c.per_inch);
    EXPECT_NEAR(d.max_y - d.min_y, 18 * c.per_inch, 0.5 * c.per_inch);
    EXPECT_GE(d.max_x - d.min_x, 24 * c.per_inch * 0.999);
  }
}

TEST(DxfUnits, ADeclarationIsAddedOnceAndReplacedAfter) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("sheet.dxf").toStdString();
  std::ofstream(file) << "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n  0\nEOF\n";
  moravi::declare_dxf_units(file, 3);
  moravi::declare_dxf_units(file, 0);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_EQ(s.find("$INSUNITS"), s.rfind("$INSUNITS"));
  EXPECT_NE(s.find("$INSUNITS\n 70\n1\n  0\nENDSEC"), std::string::npos) << s;
  EXPECT_THROW(moravi::declare_dxf_units(dir.filePath("none.dxf").toStdString(), 0), std::runtime_error);
}

// The output stage's sheet view draws the layout as the plan is turned; a
// quarter turn makes the sheet as wide as it was high, everything on it.
TEST_F(EngineTest, TheSheetViewFollowsThePlansTurn) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  property("stockWidth").set_double(24);
  property("stockHeight").set_double(12);
  ASSERT_GE(dispatch::call("fabPipelineNumberofPages").int_value(), 1);
  int scene_changes = 0;
  int id = dispatch::register_callback("onSceneChanged", [&scene_changes] { ++scene_changes; });
  dispatch::call("setPlanRotation", {90.0});
  dispatch::unregister_callback(id);
  EXPECT_EQ(scene_changes, 1);
  EXPECT_DOUBLE_EQ(dispatch::call("planRotation").double_value(), 90);
  value_t::list_t args(21, value_t(0.0));
  args[19] = value_t(90.0);
  auto turned = dispatch::call("drawPreview", {0, value_t(args)}).plans();
  ASSERT_TRUE(turned && turned->sheet_count() >= 1);
  EXPECT_DOUBLE_EQ(turned->sheet_width, 12);
  EXPECT_DOUBLE_EQ(turned->sheet_height, 24);
  int points = 0;
  for (const auto& p : turned->paths)
    for (const auto& line : p.polylines)
      for (const auto& [x, y] : line) {
        ++points;
        EXPECT_GE(x, -1e-9);
        EXPECT_LE(x, 12 + 1e-9);
        EXPECT_GE(y, -1e-9);
        EXPECT_LE(y, 24 + 1e-9);
      }
  EXPECT_GT(points, 0);
}

// A compute through the technique seam stops when its run context is
// cancelled, before or during its stages; the plans then say so.
TEST_F(EngineTest, AComputeStopsThroughItsRunContext) {
  ASSERT_TRUE(import_box(6, 4, 3));
  for (int mode : {1, 5, 6}) {
    SCOPED_TRACE(mode);
    property("sliceMode").set_enum(mode);
    plyvex::run_context context;
    context.cancel = true;
    auto plans = moravi::compute_plans(engine().document.props(), engine().sized_mesh(), 1, context);
    EXPECT_TRUE(plans->cancelled);
    EXPECT_FALSE(plans->ok);
    // Stopped at the first stage the technique enters.
    plyvex::run_context later;
    std::vector<std::string> stages;
    later.progress = [&later, &stages](const std::string& stage, double) {
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
      later.cancel = true;
    };
    plans = moravi::compute_plans(engine().document.props(), engine().sized_mesh(), 1, later);
    EXPECT_TRUE(plans->cancelled);
    EXPECT_EQ(stages.size(), 1u);
  }
}

TEST_F(EngineTest, TheUserCancelsARecompute) {
  ASSERT_TRUE(import_box(6, 4, 3));
  settle(engine());
  int told = 0;
  int id = dispatch::register_callback("onComputeChanged", [&told] { ++told; });
  {
    engine_hold_t hold(engine());
    property("sliceMode").set_enum(1);
    EXPECT_TRUE(dispatch::call("fabComputeBusy").bool_value());
    dispatch::call("cancelCompute");
    EXPECT_FALSE(dispatch::call("fabComputeBusy").bool_value());
  }
  settle(engine());
  dispatch::unregister_callback(id);
  EXPECT_GE(told, 2);  // busy, then not
  EXPECT_FALSE(dispatch::call("fabPlansComputed").bool_value());
  EXPECT_EQ(engine().background->finished, 0);
  EXPECT_TRUE(moravi::current_scene().outlines.empty());
  // The plans come when asked for.
  EXPECT_GE(dispatch::call("fabPipelineNumberofPages").int_value(), 1);
}

// A compute of a design that changed under it is dropped; only the newest
// reaches the view.
TEST_F(EngineTest, AStaleRecomputeIsDropped) {
  ASSERT_TRUE(import_box(6, 4, 3));
  settle(engine());
  {
    engine_hold_t hold(engine());
    property("sliceMode").set_enum(1);  // queued behind the hold
    property("stockDepth").set_double(0.5);  // a newer design: the first is stale
    property("stockDepth").set_double(0.25);
  }
  settle(engine());
  settle(engine());
  EXPECT_EQ(engine().background->finished, 1);
  ASSERT_TRUE(dispatch::call("fabPlansComputed").bool_value());
  EXPECT_EQ(engine().plans->revision, engine().document.revision());
}

TEST_F(EngineTest, AComputeOperationCanBeCancelled) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  dispatch::call("cancelCompute");
  settle(engine());
  dispatch::call("resetSeams");  // a revision nothing computed
  const std::string op_id = dispatch::call("fabComputeAsync").string_value();
  moravi::async_operation_t* op = moravi::get_async_operation(op_id);
  ASSERT_TRUE(op);
  EXPECT_EQ(cancel_before_it_runs(engine(), *op), "cancelled");
  EXPECT_TRUE(op->was_cancelled());
  EXPECT_FALSE(dispatch::call("fabPlansComputed").bool_value());
}

// An import stopped by the user leaves the design as it was.
TEST_F(EngineTest, AnImportCanBeCancelled) {
  ASSERT_TRUE(import_box(6, 4, 3));
  vorn::trimesh_p before = engine().document.mesh();
  std::string file = path("other.stl");
  engine_test::write_box_stl(file, 2, 2, 2);
  const std::string op_id = dispatch::call("fabImportFormByNameAsync", {file, false, 1}).string_value();
  moravi::async_operation_t* op = moravi::get_async_operation(op_id);
  ASSERT_TRUE(op);
  EXPECT_EQ(cancel_before_it_runs(engine(), *op), "cancelled");
  EXPECT_TRUE(op->was_cancelled());
  EXPECT_EQ(engine().document.mesh(), before);
}

// The assembly steps through the parts in the 3D view: the slider's place
// (or Next) decides how many slices it shows.
TEST_F(EngineTest, AssemblyStepsShowThePartsSoFar) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  ASSERT_GE(dispatch::call("fabPipelineNumberofPages").int_value(), 1);
  const size_t all = moravi::current_scene().outlines.size();
  ASSERT_GT(all, 2u);
  property("stage").set_enum(11);
  property("assemblyTimeParam").set_double(0);
  EXPECT_TRUE(moravi::current_scene().outlines.empty());
  dispatch::call("assemblyNextStep");
  const size_t one = moravi::current_scene().outlines.size();
  EXPECT_GT(one, 0u);
  dispatch::call("assemblyNextStep");
  EXPECT_GT(moravi::current_scene().outlines.size(), one);
  dispatch::call("assemblyPrevStep");
  EXPECT_EQ(moravi::current_scene().outlines.size(), one);
  property("assemblyTimeParam").set_double(1);
  EXPECT_EQ(moravi::current_scene().outlines.size(), all);
}

// The material pop-up has the materials, and the view draws the chosen one.
TEST_F(EngineTest, MaterialsAreNamedAndColourTheModel) {
  moravi::property_t& material = property("materialNameIndex");
  const auto names = material.enum_choices();
  ASSERT_GE(names.size(), 2u);
  EXPECT_DOUBLE_EQ(material.double_value_max(), double(names.size() - 1));
  const auto first = moravi::current_scene().colour;
  material.set_enum(1);
  EXPECT_NE(moravi::current_scene().colour, first);
}

}  // namespace
