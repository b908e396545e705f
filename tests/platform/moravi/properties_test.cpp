// Property objects over a real property manager: units, bounds, change codes,
// undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fab/base/props.h"
#include "moravi/PropertyTable.h"
#include "moravi/document.h"
#include "moravi/properties.h"

namespace {

// What a property's target was told: entry i of both vectors comes from the same call.
struct heard_t {
  std::vector<int> codes;
  std::vector<double> values;
};

// Gives each test a new document with a property set over it. Tests write through the property
// objects in the chosen units, then check either the same objects or the document's own values,
// which are held in inches.
class PropertiesTest : public testing::Test {
 protected:
  // Dereferences the result of find directly, so the name must be one the set knows.
  moravi::property_t& p(const std::string& name) { return *set.find(name); }
  void listen(const std::string& name, heard_t& heard) {
    // Captures heard by reference, so it has to outlive every later change that reaches this
    // property. The value is read inside the call, which shows that the new one is already in
    // place when the target is told.
    p(name).set_target([&heard](moravi::property_t& prop, int code) {
      heard.codes.push_back(code);
      heard.values.push_back(prop.double_value());
    });
  }
  // Declared before set, which is built on it and is therefore destroyed first.
  moravi::document_t doc;
  moravi::property_set_t set{doc};
};

TEST_F(PropertiesTest, EveryTableNameHasAnObjectAndLibraryNamesExist) {
  for (const zuzara::PropertyInfo& info : zuzara::propertyTable()) {
    SCOPED_TRACE(info.name);
    EXPECT_NE(set.find(info.name), nullptr);
    // An empty library name marks an entry with no counterpart in the property manager.
    if (*info.library) {
      EXPECT_TRUE(doc.props().has_prop(info.library));
    }
  }
  // Two names for one object, so a change through either shows in both.
  EXPECT_EQ(set.find("units"), set.find("jointUnits"));
}

TEST_F(PropertiesTest, StockLengthInMillimetresIsHeldInInches) {
  p("stockUnits").set_enum(3);
  p("stockWidth").set_double(600.0);
  // 600 mm / 25.4 is about 23.622 in; the unit affects only what the property object takes and
  // shows.
  EXPECT_NEAR(doc.props().get_value_of<double>("stock_width"), 600.0 / 25.4, 1e-12);
  EXPECT_NEAR(p("stockWidth").double_value(), 600.0, 1e-9);
  // The same length in centimetres.
  p("stockUnits").set_enum(2);
  EXPECT_NEAR(p("stockWidth").double_value(), 60.0, 1e-9);
  // Bounds follow the units.
  EXPECT_NEAR(p("stockWidth").double_value_max(), 480 * 2.54, 1e-9);
}

TEST_F(PropertiesTest, ValuesOutsideTheBoundsAreClamped) {
  struct row_t {
    const char* name;
    double written;
    bool to_max;
  } rows[] = {{"stockHeight", 1e9, true}, {"stockHeight", -5, false}, {"stage", 40, true},
              {"sliceMode", -3, false},   {"kerf", 3, true},          {"hollowFactor", 2, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    moravi::property_t& prop = p(r.name);
    // Out-of-range writes are not refused: they land on the nearer bound, for enumerations too, so
    // stage 40 becomes 13.
    prop.set_double(r.written);
    EXPECT_DOUBLE_EQ(prop.double_value(), r.to_max ? prop.double_value_max() : prop.double_value_min());
  }
  EXPECT_EQ(p("stage").enum_value(), 13);
}

TEST_F(PropertiesTest, TargetHearsTheCodesOfAnInteractiveChange) {
  heard_t heard;
  listen("thickenFactor", heard);
  // Code 0 opens the interactive change, 1 continues it and 2 ends it. The undo below returns to
  // 0.25, the value written with code 0, and nothing is left to undo after it.
  p("thickenFactor").set_double(0.25, 0);
  p("thickenFactor").set_double(0.3, 1);
  p("thickenFactor").set_double(0.4, 2);
  EXPECT_EQ(heard.codes, (std::vector<int>{0, 1, 2}));
  EXPECT_DOUBLE_EQ(heard.values.back(), 0.4);
  // One history step from the value before the change to the final one.
  ASSERT_TRUE(doc.undo());
  EXPECT_DOUBLE_EQ(p("thickenFactor").double_value(), 0.25);
  EXPECT_FALSE(doc.can_undo());
  // Undo also tells the target, as a finished change.
  EXPECT_EQ(heard.codes.back(), 2);
}

TEST_F(PropertiesTest, UnitSwitchTellsTheLengthsWithCodeTwo) {
  p("stockDepth").set_double(0.25);
  heard_t heard;
  listen("stockDepth", heard);
  p("stockUnits").set_enum(3);
  ASSERT_EQ(heard.codes, std::vector<int>{2});
  // The stored depth stays 0.25 in, but the number shown becomes 6.35, so the target must hear of
  // it.
  EXPECT_NEAR(heard.values[0], 0.25 * 25.4, 1e-9);
  // A value the switch does not move is not told.
  heard_t other;
  listen("notchAngle", other);
  p("stockUnits").set_enum(0);
  EXPECT_TRUE(other.codes.empty());
}

TEST_F(PropertiesTest, UndoAndRedoRestoreValuesAndMarkModified) {
  EXPECT_FALSE(doc.modified());
  double before = p("kerf").double_value();
  p("kerf").set_double(0.05);
  EXPECT_TRUE(doc.modified());
  ASSERT_TRUE(doc.undo());
  EXPECT_DOUBLE_EQ(p("kerf").double_value(), before);
  ASSERT_TRUE(doc.redo());
  EXPECT_DOUBLE_EQ(p("kerf").double_value(), 0.05);
  // A new write drops what could be redone.
  ASSERT_TRUE(doc.undo());
  p("kerf").set_double(0.07);
  EXPECT_FALSE(doc.redo());
}

// Stage and units affect how the design is shown, not the design, so changing them leaves no
// history step and nothing to save.
TEST_F(PropertiesTest, ViewValuesNeitherUndoNorModify) {
  p("stage").set_enum(5);
  p("stockUnits").set_enum(2);
  EXPECT_FALSE(doc.modified());
  EXPECT_FALSE(doc.can_undo());
}

TEST_F(PropertiesTest, ModelSizeFollowsTheModelAndScalesUniformly) {
  std::vector<double> extent{2, 4, 8};
  set.model_extent = [&extent] { return extent; };
  EXPECT_DOUBLE_EQ(p("modelHeight").double_value(), 4);
  p("modelUnits").set_enum(2);
  // The width becomes 15.24 cm, or 6 in against an extent of 2, giving a scale of 3. With uniform
  // scaling on, y and z follow, so the depth is 8 * 3 = 24 in.
  p("modelWidth").set_double(2 * 2.54 * 3);  // three times as wide, in centimetres
  EXPECT_NEAR(doc.props().get_value_of<double>("model_scale_y"), 3, 1e-12);
  EXPECT_NEAR(p("modelDepth").double_value(), 24 * 2.54, 1e-9);
  p("uniformScaling").set_bool(false);
  // 10.16 cm is the original 4 in, so y returns to scale 1 while x keeps 3.
  p("modelHeight").set_double(4 * 2.54);
  EXPECT_NEAR(doc.props().get_value_of<double>("model_scale_y"), 1, 1e-12);
  EXPECT_NEAR(doc.props().get_value_of<double>("model_scale_x"), 3, 1e-12);
}

TEST_F(PropertiesTest, PropertiesTextRoundTripsAndSkipsUnknownNames) {
  // The unit is set before the width, so 500 is taken as millimetres and stored as about 19.685
  // in.
  p("stockUnits").set_enum(3);
  p("stockWidth").set_double(500);
  p("sliceMode").set_enum(2);
  std::string text = doc.properties_text() + " -noSuchProperty 5 -output_dir /etc";
  moravi::document_t other;
  std::vector<std::string> skipped = other.load_properties(text);
  // The design's own values are read; names this build lacks and the
  // host's file settings are not.
  for (const char* name : {"noSuchProperty", "output_dir", "filename", "format", "program_name"})
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), name), skipped.end()) << name;
  EXPECT_NE(other.props().get_value_of<std::string>("output_dir"), "/etc");
  EXPECT_NEAR(other.props().get_value_of<double>("stock_width"), 500 / 25.4, 1e-9);
  EXPECT_EQ(moravi::numeric_value(other.props(), "sliceMode"), 2);
  EXPECT_EQ(moravi::numeric_value(other.props(), "stockUnits"), 3);
}

}  // namespace
