// The design's history through the engine: one user's change is one step
// that undo and redo take back and forth whole (a stock preset and every
// value it set, a model change and the object's size), and what can be
// undone or redone is told.
#include "engine_fixture.h"

#include <QCoreApplication>

#include "fab/base/props.h"
#include "moravi/kvrd.h"

namespace {

using engine_test::EngineTest;
using moravi::dispatch;
using moravi::value_t;

// The stock values a preset sets, by engine name, as the panels show them.
const char* const stock_values[] = {"stockUnits", "stockHeight", "stockWidth", "stockDepth",
                                    "kerf",       "toolDiameter", "horizontalMargin", "verticalMargin"};

std::map<std::string, double> stock_of(const std::function<moravi::property_t&(const std::string&)>& property) {
  std::map<std::string, double> values;
  for (const char* name : stock_values) values[name] = property(name).double_value();
  values["stockPreset"] = property("stockPreset").enum_value();
  return values;
}

void expect_same(const std::map<std::string, double>& want, const std::map<std::string, double>& got) {
  for (const auto& [name, value] : want) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.count(name));
    EXPECT_NEAR(got.at(name), value, 1e-9);
  }
}

// Choosing a stock preset used to be out of the history (and undo then redo
// left mixed values, a kerf of one preset beside the sheet of another).
TEST_F(EngineTest, AStockPresetIsOneStepThatUndoAndRedoTakeWhole) {
  auto prop = [this](const std::string& name) -> moravi::property_t& { return property(name); };
  const value_t presets = dispatch::call("getMfgPresets");
  ASSERT_GE(presets.list().size(), 4u);
  property("stockPreset").set_enum(1);  // inches
  const auto first = stock_of(prop);
  property("stockPreset").set_enum(3);  // millimetres, other kerf, margins
  const auto second = stock_of(prop);
  ASSERT_NE(first.at("kerf"), second.at("kerf"));
  ASSERT_NE(first.at("stockUnits"), second.at("stockUnits"));

  ASSERT_TRUE(dispatch::call("undoCurrentDocument").bool_value());
  expect_same(first, stock_of(prop));
  ASSERT_TRUE(dispatch::call("redoCurrentDocument").bool_value());
  expect_same(second, stock_of(prop));
  ASSERT_TRUE(dispatch::call("undoCurrentDocument").bool_value());
  ASSERT_TRUE(dispatch::call("undoCurrentDocument").bool_value());
  EXPECT_EQ(property("stockPreset").enum_value(), -1);  // the design's first stock, custom
  EXPECT_FALSE(dispatch::call("canUndoCurrentDocument").bool_value());

  // A value changed by hand marks the preset custom, in the same step.
  property("stockPreset").set_enum(1);
  property("kerf").set_double(0.02);
  EXPECT_EQ(property("stockPreset").enum_value(), -1);
  ASSERT_TRUE(dispatch::call("undoCurrentDocument").bool_value());
  expect_same(first, stock_of(prop));
}

TEST_F(EngineTest, UndoAndRedoAreOfferedOnlyWithAStepToTake) {
  int told = 0;
  int id = dispatch::register_callback("onUndoChanged", [&told] { ++told; });
  auto can = [] {
    return std::pair{dispatch::call("canUndoCurrentDocument").bool_value(),
                     dispatch::call("canRedoCurrentDocument").bool_value()};
  };
  EXPECT_EQ(can(), std::pair(false, false));
  property("kerf").set_double(0.02);
  EXPECT_EQ(can(), std::pair(true, false));
  EXPECT_GE(told, 1);
  const int before = told;
  dispatch::call("undoCurrentDocument");
  EXPECT_EQ(can(), std::pair(false, true));
  EXPECT_GT(told, before);
  dispatch::call("redoCurrentDocument");
  EXPECT_EQ(can(), std::pair(true, false));
  // Nothing left to take: the calls answer no and change nothing.
  EXPECT_FALSE(dispatch::call("redoCurrentDocument").bool_value());
  dispatch::call("eraseCurrentDocumentUndo");
  EXPECT_EQ(can(), std::pair(false, false));
  EXPECT_FALSE(dispatch::call("undoCurrentDocument").bool_value());
  // A view value (the stage) is no step.
  property("stage").set_enum(4);
  EXPECT_EQ(can(), std::pair(false, false));
  dispatch::unregister_callback(id);
}

// Turning the model keeps its size: the sides trade places and keep their
// lengths (it used to fall back to the imported size).
TEST_F(EngineTest, TurningTheModelKeepsItsSidesAndUndoTurnsBack) {
  ASSERT_TRUE(import_box(2, 4, 6));
  property("uniformScaling").set_bool(false);
  property("modelWidth").set_double(3);
  property("modelHeight").set_double(5);
  property("modelDepth").set_double(7);
  dispatch::call("fabRotateMesh");
  EXPECT_NEAR(property("modelWidth").double_value(), 3, 1e-9);
  EXPECT_NEAR(property("modelHeight").double_value(), 7, 1e-9);
  EXPECT_NEAR(property("modelDepth").double_value(), 5, 1e-9);
  ASSERT_TRUE(dispatch::call("undoCurrentDocument").bool_value());
  EXPECT_NEAR(property("modelHeight").double_value(), 5, 1e-9);
  EXPECT_NEAR(property("modelDepth").double_value(), 7, 1e-9);
}

// Values a design file holds outside the bounds are clamped, and the user
// is told once, with each value (they used to be clamped without a word).
TEST_F(EngineTest, ClampedValuesOfADesignFileAreReportedOnce) {
  ASSERT_TRUE(import_box(3, 3, 3));
  chosen_file = path("clamped.kvrd");
  ASSERT_TRUE(dispatch::call("saveDocumentAs").bool_value());
  // The same design, with two values no version accepts.
  moravi::design_file_t design = moravi::read_design_file(chosen_file);
  design.properties += " -kerf 3 -notchAngle 500";
  moravi::write_design_file(chosen_file, design);
  errors.clear();
  ASSERT_TRUE(dispatch::call("openDocumentWithFilenameNoConfirm", {chosen_file}).bool_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("out of range"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("kerf: 3"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("notchAngle: 500"), std::string::npos) << errors[0];
  EXPECT_DOUBLE_EQ(property("kerf").double_value(), property("kerf").double_value_max());
  // A design within the bounds opens without a word.
  errors.clear();
  chosen_file = path("fine.kvrd");
  ASSERT_TRUE(dispatch::call("saveDocumentAs").bool_value());
  ASSERT_TRUE(dispatch::call("openDocumentWithFilenameNoConfirm", {chosen_file}).bool_value());
  EXPECT_TRUE(errors.empty()) << errors[0];
}

}  // namespace
