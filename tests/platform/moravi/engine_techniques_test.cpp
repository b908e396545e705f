// Every technique of "sliceMode" computes plans for a simple model, and the
// plans reach the plan files, the preview and the mesh exports.
#include "engine_fixture.h"

#include <QCoreApplication>
#include <QThread>

#include <boost/filesystem.hpp>

#include "fab/base/props.h"
#include "moravi/sheet_layout.h"
#include "moravi/view.h"

#include <QtTest/QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace {

using point_t = std::array<float, 3>;

// Distance from p to the triangle abc (closest point by the region of p).
double distance_to_triangle(const point_t& p, const point_t& a, const point_t& b, const point_t& c) {
  auto sub = [](const point_t& u, const point_t& v) {
    return std::array<double, 3>{double(u[0]) - v[0], double(u[1]) - v[1], double(u[2]) - v[2]};
  };
  auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  auto ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  double d1 = dot(ab, ap), d2 = dot(ac, ap);
  auto at = [&](double v, double w) {
    std::array<double, 3> q{a[0] + v * ab[0] + w * ac[0], a[1] + v * ab[1] + w * ac[1], a[2] + v * ab[2] + w * ac[2]};
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
  };
  if (d1 <= 0 && d2 <= 0) return at(0, 0);
  auto bp = sub(p, b);
  double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return at(1, 0);
  double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
  auto cp = sub(p, c);
  double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return at(0, 1);
  double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(0, d2 / (d2 - d6));
  double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return at(1 - w, w);
  }
  double denom = 1 / (va + vb + vc);
  return at(vb * denom, vc * denom);
}

double distance_to_mesh(const moravi::scene_t& scene, const point_t& p) {
  double best = INFINITY;
  for (const auto& t : scene.triangles)
    best = std::min(best, distance_to_triangle(p, scene.vertices[t[0]], scene.vertices[t[1]], scene.vertices[t[2]]));
  return best;
}

using engine_test::EngineTest;
using moravi::dispatch;
using moravi::value_t;

TEST_F(EngineTest, EveryTechniqueComputesSheets) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("stockWidth").set_double(24);
  property("stockHeight").set_double(18);
  struct case_t {
    const char* name;
    int mode;
    bool slices;  // parts placed in the model (outlines in the scene)
  } cases[] = {{"stacked", 1, true}, {"interlocked", 2, true}, {"curve", 3, true},
               {"radial", 4, true},  {"folded panels", 5, true}, {"3D slices", 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    property("sliceMode").set_enum(c.mode);
    int pages = static_cast<int>(dispatch::call("fabPipelineNumberofPages").int_value());
    EXPECT_GE(pages, 1) << dispatch::call("fabComputeError").string_value();
    EXPECT_EQ(!moravi::current_scene().outlines.empty(), c.slices);
    value_t::list_t args(21, value_t(0.0));
    auto plans = dispatch::call("drawPreview", {0, value_t(args)}).plans();
    ASSERT_TRUE(plans);
    EXPECT_EQ(plans->sheet_count(), pages);
  }
}

TEST_F(EngineTest, NoModelOrNoTechniqueMakesNoPlans) {
  property("sliceMode").set_enum(1);
  EXPECT_EQ(dispatch::call("fabPipelineNumberofPages").int_value(), 0);
  EXPECT_EQ(dispatch::call("fabComputeError").string_value(), "No model loaded.");
  ASSERT_TRUE(import_box(2, 2, 2));
  property("sliceMode").set_enum(0);
  EXPECT_EQ(dispatch::call("fabPipelineNumberofPages").int_value(), 0);
  chosen_folder = path("plans");
  EXPECT_FALSE(dispatch::call("writeOutputFile", {"pdf", 0}).bool_value());
  EXPECT_FALSE(boost::filesystem::exists(chosen_folder));
}

TEST_F(EngineTest, RotatedPreviewTurnsAboutTheSheetCentre) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  value_t::list_t args(21, value_t(0.0));
  auto straight = dispatch::call("drawPreview", {0, value_t(args)}).plans();
  args[19] = value_t(180.0);
  auto turned = dispatch::call("drawPreview", {0, value_t(args)}).plans();
  ASSERT_TRUE(straight && turned);
  ASSERT_FALSE(straight->paths.empty());
  ASSERT_FALSE(straight->paths[0].polylines.empty());
  auto [x, y] = straight->paths[0].polylines[0][0];
  auto [tx, ty] = turned->paths[0].polylines[0][0];
  EXPECT_NEAR(tx, straight->sheet_width - x, 1e-9);
  EXPECT_NEAR(ty, straight->sheet_height - y, 1e-9);
}

TEST_F(EngineTest, ExportPlansNamesOneFilePerSheetOrOnePdf) {
  ASSERT_TRUE(import_box(10, 8, 6));
  property("sliceMode").set_enum(1);
  property("stockWidth").set_double(12);
  property("stockHeight").set_double(10);
  int pages = static_cast<int>(dispatch::call("fabPipelineNumberofPages").int_value());
  ASSERT_GE(pages, 2) << "a model that needs several sheets";
  ASSERT_TRUE(dispatch::call("exportPlans", {path("out/Chair.pdf"), 0}).bool_value());
  EXPECT_TRUE(boost::filesystem::exists(path("out/Chair.pdf")));
  ASSERT_TRUE(dispatch::call("exportPlans", {path("out/Chair.eps"), 0}).bool_value());
  for (int i = 0; i < pages; ++i) EXPECT_TRUE(boost::filesystem::exists(path("out/Chair-" + std::to_string(i) + ".eps")));
  EXPECT_FALSE(boost::filesystem::exists(path("out/Chair.eps")));
  // An unknown type writes nothing.
  EXPECT_FALSE(dispatch::call("exportPlans", {path("out/Chair.doc"), 0}).bool_value());
}

TEST_F(EngineTest, SlicesExportAsASolidMesh) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  chosen_file = path("slices.stl");
  EXPECT_FALSE(dispatch::call("fabPanelsSTLExport").bool_value());  // not the current technique
  ASSERT_TRUE(dispatch::call("fabSlicesSTLExport").bool_value());
  vorn::trimesh_p read = moravi::read_model_file(chosen_file, 1, nullptr);
  ASSERT_TRUE(read);
  EXPECT_GT(read->n_faces(), 12u);
  // The boards stand where the model was.
  auto box = read->bounding_box();
  EXPECT_NEAR(box.max[0] - box.min[0], 6, 0.5);
}

// The object's size is the user's: a thickened model keeps it (it used to
// fall back to the thickened model's own size, 4 in for a box sized to 8),
// and one undo brings back the model and the sizing together.
TEST_F(EngineTest, ThickenKeepsTheObjectSizeAndUndoTakesBothBack) {
  ASSERT_TRUE(import_box(4, 4, 4));
  property("modelWidth").set_double(8);  // uniform: 8 x 8 x 8
  vorn::trimesh_p before = engine().document.mesh();
  std::string id;
  {
    moravi::context_t scope(moravi::context_t::modify_start);
    id = dispatch::call("fabModifyThickenMeshAsync", {0.5}).string_value();
  }
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(engine_test::run_operation(id)) << moravi::get_async_operation(id)->error_text();
  // The model grew, the object did not.
  auto box = engine().document.mesh()->bounding_box();
  EXPECT_GT(box.max[0] - box.min[0], 4.01);
  // Uniform scaling keeps the proportions: the longest side keeps its
  // length, the others stay within what thickening changes of the shape.
  double longest = 0;
  for (const char* side : {"modelWidth", "modelHeight", "modelDepth"}) {
    EXPECT_NEAR(property(side).double_value(), 8, 0.05) << side;
    longest = std::max(longest, property(side).double_value());
  }
  EXPECT_NEAR(longest, 8, 1e-9);
  EXPECT_TRUE(dispatch::call("undoCurrentDocument").bool_value());
  EXPECT_EQ(engine().document.mesh(), before);
  EXPECT_NEAR(property("modelWidth").double_value(), 8, 1e-9);
  EXPECT_NEAR(moravi::numeric_value(engine().document.props(), "model_scale_x"), 2, 1e-9);
  EXPECT_TRUE(dispatch::call("redoCurrentDocument").bool_value());
  EXPECT_NE(engine().document.mesh(), before);
  EXPECT_NEAR(property("modelWidth").double_value(), 8, 1e-9);
  // A factor outside (0, 1] starts nothing.
  EXPECT_TRUE(dispatch::call("fabModifyThickenMeshAsync", {0.0}).string_value().empty());
}

}  // namespace

namespace {

TEST_F(EngineTest, PageBudgetScalesTheSlicesToFit) {
  ASSERT_TRUE(import_box(10, 8, 6));
  property("sliceMode").set_enum(1);
  property("stockWidth").set_double(12);
  property("stockHeight").set_double(10);
  ASSERT_GE(engine().current_plans()->result.layouts.back().size(), 2u);
  plyvex::prop_manager& props = engine().document.props();
  props.set_prop<int>("pages", 1);
  props.set_prop<bool>("fit_pages", true);
  engine().document.touch();
  auto plans = engine().current_plans();
  ASSERT_TRUE(plans->ok) << plans->error;
  // The slices fit one sheet; the biscuit pieces keep sheets of their own.
  EXPECT_EQ(plans->result.layouts.back().size(), 1u);
  EXPECT_EQ(dispatch::call("fabPipelineNumberofPages").int_value(),
            static_cast<int>(plans->sheets.size()));
}

}  // namespace

namespace {

TEST_F(EngineTest, ModelChangesRunAsOperations) {
  struct case_t {
    const char* function;
    double argument;
    bool grows;  // the model's box grows (else it stays within its old box, give or take)
  } cases[] = {{"fabModifyHollowMeshAsync", 0.75, false},
               {"fabModifyShrinkwrapMeshAsync", 0.4, true},
               {"fabDecimateMeshAsync", 8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    dispatch::call("newDocumentSkipConfirm");
    ASSERT_TRUE(import_box(4, 4, 4));
    std::string id = dispatch::call(c.function, {c.argument}).string_value();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(engine_test::run_operation(id)) << moravi::get_async_operation(id)->error_text();
    auto box = engine().document.mesh()->bounding_box();
    if (c.grows) EXPECT_GT(box.max[0] - box.min[0], 4.01);
    else EXPECT_NEAR(box.max[0] - box.min[0], 4, 0.05);
    // Whatever the change did to the model, the object keeps its size.
    EXPECT_NEAR(property("modelWidth").double_value(), 4, 1e-9);
    EXPECT_TRUE(dispatch::call("hasCurrentDocumentBeenModified").bool_value());
  }
}

}  // namespace

namespace {

// Lets every job queued on the engine thread end, then delivers what they
// posted to the main thread.
void settle(moravi::engine_t& engine) {
  engine.thread.run_sync([] {});
  QCoreApplication::processEvents();
}

TEST_F(EngineTest, SceneShowsThePartsComputedInTheBackground) {
  ASSERT_TRUE(import_box(6, 4, 3));
  settle(engine());
  EXPECT_TRUE(moravi::current_scene().outlines.empty());  // no technique yet
  int scene_changes = 0;
  int id = dispatch::register_callback("onSceneChanged", [&scene_changes] { ++scene_changes; });
  property("sliceMode").set_enum(1);
  settle(engine());
  dispatch::unregister_callback(id);
  EXPECT_GE(scene_changes, 1);
  ASSERT_TRUE(engine().plans);
  EXPECT_EQ(engine().plans->revision, engine().document.revision());
  EXPECT_FALSE(moravi::current_scene().outlines.empty());
  // A later change leaves the scene without the stale parts until computed.
  property("stockDepth").set_double(0.5);
  EXPECT_TRUE(moravi::current_scene().outlines.empty());
  settle(engine());
  EXPECT_FALSE(moravi::current_scene().outlines.empty());
  // Moving between stages computes nothing new.
  auto computed = engine().plans;
  property("stage").set_enum(6);
  settle(engine());
  EXPECT_EQ(engine().plans, computed);
}

TEST_F(EngineTest, FoldedPanelsShowTheirBordersOnTheModel) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("stockWidth").set_double(24);
  property("stockHeight").set_double(18);
  property("sliceMode").set_enum(5);
  ASSERT_GE(dispatch::call("fabPipelineNumberofPages").int_value(), 1)
      << dispatch::call("fabComputeError").string_value();
  auto plans = engine().plans;
  ASSERT_TRUE(plans && plans->ok);
  const moravi::scene_t scene = moravi::current_scene();
  ASSERT_FALSE(scene.triangles.empty());
  // One border per panel, and every panel of the box became a part.
  EXPECT_EQ(scene.outlines.size(), plans->result.parts.size());
  // The sides of all borders, walked both ways: on a closed model every
  // border side is walked once by each of the two panels it parts (or twice
  // by one panel along a slit), so each side has its reverse.
  std::map<std::pair<point_t, point_t>, int> sides;
  for (const auto& loop : scene.outlines) {
    ASSERT_GE(loop.size(), 4u);  // a triangle at least, closed
    EXPECT_EQ(loop.front(), loop.back());
    for (const auto& p : loop) EXPECT_LT(distance_to_mesh(scene, p), 1e-4) << p[0] << " " << p[1] << " " << p[2];
    for (size_t i = 0; i + 1 < loop.size(); ++i) ++sides[{loop[i], loop[i + 1]}];
  }
  for (const auto& [side, count] : sides) {
    auto back = sides.find({side.second, side.first});
    EXPECT_TRUE(back != sides.end() && back->second == count)
        << "unpaired side from " << side.first[0] << " " << side.first[1] << " " << side.first[2];
  }
}

TEST_F(EngineTest, TheViewPicksTheSheetToPrintAtTheOutputStage) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  property("stage").set_enum(5);
  moravi::view_t view;
  view.resize(400, 200);
  EXPECT_FALSE(view.showing_sheets());
  int stage_changes = 0;
  int id = dispatch::register_callback("onStageChanged", [&stage_changes] { ++stage_changes; });
  property("stage").set_enum(moravi::output_stage);
  dispatch::unregister_callback(id);
  EXPECT_EQ(stage_changes, 1);
  ASSERT_TRUE(view.showing_sheets());
  // The view does not compute the plans on the main thread: they are
  // computed on the engine thread and arrive through the event loop.
  EXPECT_FALSE(dispatch::call("fabPlansComputed").bool_value());
  for (int i = 0; i < 6000 && !dispatch::call("fabPlansComputed").bool_value(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  ASSERT_TRUE(dispatch::call("fabPlansComputed").bool_value());

  value_t::list_t args(21, value_t(0.0));
  auto plans = dispatch::call("drawPreview", {0, value_t(args)}).plans();
  ASSERT_TRUE(plans && plans->sheet_count() >= 1);
  moravi::sheet_layout_t layout =
      moravi::layout_sheets(plans->sheet_count(), plans->sheet_width, plans->sheet_height, view.width(), view.height());
  ASSERT_FALSE(layout.sheets.empty());
  const moravi::sheet_rect_t& first = layout.sheets.front();
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(first.x + first.width / 2), int(first.y + first.height / 2)));
  EXPECT_EQ(engine().selected_page, 0);
  EXPECT_EQ(dispatch::call("currentSelectedPage").int_value(), 0);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  EXPECT_EQ(engine().selected_page, -1);

  property("stage").set_enum(11);
  EXPECT_FALSE(view.showing_sheets());
}

}  // namespace
