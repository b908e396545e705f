/*
 * Checks how a panel ties its controls to the engine's properties: the binding tables, the handler
 * calls, the commit of typed and stepped numbers, and the unit and number helpers under them.
 * Connecting a dictionary of fake properties sets their targets and runs the handlers, which the
 * logging panel records. A fake field and a control entry then go into fieldEntered or
 * stepperUsed, which read the shown text, guard the number and write it at once or after an
 * interval. The dictionary and the panel hold bare addresses, so tests declare properties and log
 * before the panel.
 */
#include "app/panels/PropertyBinding.h"
#include "moravi/PropertyTable.h"
#include "app/panels/panel_fakes.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace zuzara;
using zuzara_test::FakeField;
using zuzara_test::FakeProperty;
using zuzara_test::FakeStepper;
using zuzara_test::kDown;
using zuzara_test::kUp;

namespace {

// The defaulted comparison covers all members, so whole logs can be compared in one step, order
// included.
struct Call {
  std::string property;
  int handler;
  int code;
  bool operator==(const Call&) const = default;
};

// A panel over the left panel's table that logs its handler calls into a
// log that outlives it.
class LoggingPanel : public PanelBinding {
 public:
  explicit LoggingPanel(std::vector<Call>& log) : PanelBinding(leftPanelBindingTable()), log_(log) {}
  // Filled by the deferred commit hook, one stage number for each commit that fired. Writes made
  // at once do not appear here.
  std::vector<int> committedStages;
  int connects = 0;

 protected:
  // Called when a dictionary is connected, so the count tells how often the panel was bound.
  void willConnect() override { ++connects; }
  void propertyModified(int handler, moravi::property_t& p, int code) override {
    log_.push_back({p.name(), handler, code});
  }
  void didCommitDeferred(const NumericControl& control) override { committedStages.push_back(control.stage); }

 private:
  std::vector<Call>& log_;
};

// Throws rather than returning null, so a misspelled field or property ends the test with the
// field's name in the message. The reference points to the control found by findControl, not to a
// copy.
const NumericControl& control(const char* field, const char* property) {
  const NumericControl* c = findControl(field, property);
  if (!c) throw std::logic_error(std::string("no control ") + field);
  return *c;
}

}  // namespace

// The panels' tables against the property table: every name is known, every
// numeric control edits the property its binding names, in the right units,
// under the right guard; no property has two panels as its target.
TEST(BindingTable, ControlsPropertiesUnitsAndGuards) {
  // Handler 0 marks a property the panel knows but does not react to. In the left table 43 - 26 =
  // 17 entries are of that kind, in the bottom table 27 - 23 = 4.
  auto handled = [](const std::vector<BindingEntry>& t) {
    int n = 0;
    for (const auto& e : t) n += e.handler != 0;
    return n;
  };
  EXPECT_EQ(leftPanelBindingTable().size(), 43u);
  EXPECT_EQ(handled(leftPanelBindingTable()), 26);
  EXPECT_EQ(bottomBarBindingTable().size(), 27u);
  EXPECT_EQ(handled(bottomBarBindingTable()), 23);

  std::set<std::string> leftHandled;
  // The left table has to come first: its handled properties are collected in that round and the
  // bottom table is checked against them in the next.
  for (const auto* table : {&leftPanelBindingTable(), &bottomBarBindingTable()}) {
    // Created anew for each table, because a handler number has to be unique within one panel
    // only.
    std::set<int> ids;
    for (const auto& e : *table) {
      SCOPED_TRACE(e.property);
      EXPECT_NE(findProperty(e.property), nullptr);
      // Has to come before the uniqueness check, since many entries share the 0.
      if (e.handler == 0) continue;
      EXPECT_TRUE(ids.insert(e.handler).second) << "handler used twice";
      // Compares addresses, which works because the function returns a reference to the same table
      // on each call.
      if (table == &leftPanelBindingTable())
        leftHandled.insert(e.property);
      else
        EXPECT_EQ(leftHandled.count(e.property), 0u) << "bound by both panels";
    }
  }
  // Every numeric control edits a property of type real, including those that stand for counts, as
  // writes go through setDouble.
  for (const auto& c : numericControls()) {
    SCOPED_TRACE(c.field);
    const PropertyInfo* info = findProperty(c.property);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, ValueType::real);
  }

  struct Case {
    const char* field;
    const char* property;
    UnitKind unit;
    // Typing and stepping can be guarded differently. The model's width is clamped when typed but
    // not when stepped, and the vertex target uses a separate rule for each.
    Guard typed, stepped;
    Commit commit;
    int stage;
  } cases[] = {
      {"objectSizeWidthLabel", "modelWidth", UnitKind::modelLength, Guard::clamp, Guard::none, Commit::deferred, 4},
      {"objectSizeDepthLabel", "modelDepth", UnitKind::modelLength, Guard::clamp, Guard::none, Commit::deferred, 4},
      {"dowelDiameterLabel", "dowelDiameter", UnitKind::modelLength, Guard::clamp, Guard::clamp, Commit::deferred,
       13},
      {"sliceDistn1AxisLabel", "numDepths1", UnitKind::count, Guard::positive, Guard::positive, Commit::atOnce, 5},
      {"sliceDistn2AxisLabel", "depthDist2", UnitKind::modelLength, Guard::positive, Guard::positive,
       Commit::atOnce, 5},
      {"sliceDistnNotchWidthLabel", "notchWidth", UnitKind::stockLength, Guard::clamp, Guard::clamp,
       Commit::atOnce, 5},
      {"sliceDistnNotchAngleLabel", "notchAngle", UnitKind::angle, Guard::clamp, Guard::clamp, Commit::atOnce, 5},
      {"vertexfield", "numSimplifyVerticesBounded", UnitKind::count, Guard::positiveOnly, Guard::maxOrFloor,
       Commit::atOnce, 8},
      {"stockKerfField", "kerf", UnitKind::stockLength, Guard::clamp, Guard::clamp, Commit::deferred, 3},
      {"gearToothScaleField", "toothScale", UnitKind::none, Guard::clamp, Guard::clamp, Commit::atOnce, 10},
      {"lacedHoleRadiusField", "holeRadius", UnitKind::jointLength, Guard::clamp, Guard::clamp, Commit::atOnce, 10},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.field);
    // The field alone is not enough to find a control: "sliceDistn1AxisLabel" serves both a number
    // of slices and a spacing, each with its own guard.
    const NumericControl* c = findControl(k.field, k.property);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(findProperty(k.property)->unit, k.unit);
    EXPECT_EQ(c->typedGuard, k.typed);
    EXPECT_EQ(c->stepGuard, k.stepped);
    EXPECT_EQ(c->commit, k.commit);
    EXPECT_EQ(c->stage, k.stage);
    // The handler that refreshes the field is bound to the same property.
    bool bound = false;
    for (const auto* table : {&leftPanelBindingTable(), &bottomBarBindingTable()})
      for (const auto& e : *table) bound |= e.handler != 0 && k.field == std::string(e.control) && k.property == std::string(e.property);
    EXPECT_TRUE(bound);
  }
  // Both names of the joint units reach one object.
  FakeProperty joint("jointUnits", 2);
  // The dictionary holds the joint units under "jointUnits" alone, so finding them as "units"
  // shows that the lookup knows both names. The stock units are a different property and stay
  // missing.
  PropertyDictionary only{{"jointUnits", &joint}};
  EXPECT_EQ(findInDictionary(only, "units"), &joint);
  EXPECT_EQ(findInDictionary(only, "stockUnits"), nullptr);
}

TEST(Binding, HandlersRunWithCodesZeroOneTwoInDictionaryOrder) {
  FakeProperty width("modelWidth", 4), stage("stage", 3), joint("jointType", 2), angle("notchAngle", 15),
      kerf("kerf", 0.01), unknown("notAPanelName", 1);
  PropertyDictionary dict{{"modelWidth", &width}, {"stage", &stage},       {"jointType", &joint},
                          {"notchAngle", &angle}, {"kerf", &kerf}, {"notAPanelName", &unknown}};
  std::vector<Call> log;
  LoggingPanel panel(log);
  // Connecting runs the handlers before it returns, so the log is complete on the next line
  // without an event loop.
  panel.connectToProperties(dict);

  // The dictionary's order (its keys sorted), not the table's. "jointType"
  // acts on every code but 0 and 1, "stage" on 2 only.
  const std::vector<Call> expected = {{"jointType", kComboBoxJointType, 2}, {"modelWidth", kObjectWidth, 0},
                                      {"modelWidth", kObjectWidth, 1},      {"modelWidth", kObjectWidth, 2},
                                      {"notchAngle", kNotchAngle, 0},       {"notchAngle", kNotchAngle, 1},
                                      {"notchAngle", kNotchAngle, 2},       {"stage", kStage, 2}};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(panel.connects, 1);
  // Entries without a handler and names the table lacks get no target.
  EXPECT_TRUE(width.hasTarget());
  EXPECT_TRUE(stage.hasTarget());
  // "kerf" is in the left panel's table without a handler; the bottom bar is the panel that reacts
  // to it. A target set here would take the property from the other panel.
  EXPECT_FALSE(kerf.hasTarget());
  EXPECT_FALSE(unknown.hasTarget());
  // The panel keeps the whole dictionary it was given, including the names for which it set no
  // target.
  EXPECT_EQ(panel.propDictionary(), dict);

  // Later changes reach the handlers through the targets, filtered by code.
  log.clear();
  // Three changes leave one entry in the log, because the stage handler lets only code 2 through.
  // The joint type below is fired with 3 to show that codes above 2 pass as well.
  for (int code : {0, 1, 2}) stage.fire(code);
  joint.fire(3);
  angle.fire(1);
  EXPECT_EQ(log, (std::vector<Call>{{"stage", kStage, 2}, {"jointType", kComboBoxJointType, 3},
                                    {"notchAngle", kNotchAngle, 1}}));
}

TEST(Binding, RebindingReplacesTheDictionaryAndRunsTheHandlersAgain) {
  FakeProperty width("modelWidth", 4), height("modelHeight", 5);
  std::vector<Call> log;
  LoggingPanel panel(log);
  panel.connectToProperties({{"modelWidth", &width}, {"modelHeight", &height}});
  // The second dictionary lacks "stage" and "modelWidth".
  FakeProperty height2("modelHeight", 6);
  // Drops the calls of the first binding, so the log shows what the second one alone caused.
  log.clear();
  panel.connectToProperties({{"modelHeight", &height2}});
  EXPECT_EQ(log, (std::vector<Call>{{"modelHeight", kObjectHeight, 0},
                                    {"modelHeight", kObjectHeight, 1},
                                    {"modelHeight", kObjectHeight, 2}}));
  // The first dictionary is replaced, not merged: a name the second one lacks is gone, although
  // the property object still exists.
  EXPECT_EQ(panel.property("modelWidth"), nullptr);
  EXPECT_DOUBLE_EQ(panel.doubleValue("modelHeight"), 6);
  // Reads of a missing property give 0 and writes do nothing.
  EXPECT_EQ(panel.getMax("modelWidth"), 0.0);
  panel.setDouble("modelWidth", 9);
  // The write above went nowhere, even though the property bound earlier is still alive and could
  // have taken it.
  EXPECT_TRUE(width.doubleWrites.empty());
}

// A change the framework reports after the panel is gone reaches nothing
// (the target would otherwise call into a destroyed panel).
TEST(Binding, ChangesAfterThePanelIsGoneAreDropped) {
  FakeProperty width("modelWidth", 4);
  std::vector<Call> log;
  {
    // The inner scope destroys the panel while the property lives on, as happens when the engine
    // outlasts a window.
    LoggingPanel panel(log);
    panel.connectToProperties({{"modelWidth", &width}});
  }
  // Binding has already logged its own calls. They must go before the late change is fired, or the
  // empty log would prove nothing.
  log.clear();
  width.fire(2);
  EXPECT_TRUE(log.empty());
}

// A value is written only if the user typed. With bounds 0.5 and 10, "12" becomes 10 and "abc"
// reads as 0 and becomes 0.5. The positive guard turns a count of 0 into 1 and a spacing of -3
// into 0.1. The vertex target drops a 0 without writing, but accepts 500 although the maximum here
// is 10.
TEST(TypedValue, CommittedOnlyAfterTypingAndGuarded) {
  struct Case {
    const char* name;
    const char* field;
    const char* property;
    bool typed;
    const char* text;
    bool written;
    double value;
  } cases[] = {
      {"no typing", "dowelDiameterLabel", "dowelDiameter", false, "12", false, 0},
      {"above the maximum", "dowelDiameterLabel", "dowelDiameter", true, "12", true, 10},
      {"below the minimum", "dowelDiameterLabel", "dowelDiameter", true, "0", true, 0.5},
      {"not a number", "dowelDiameterLabel", "dowelDiameter", true, "abc", true, 0.5},
      {"within the bounds", "dowelDiameterLabel", "dowelDiameter", true, " 3.25mm", true, 3.25},
      {"count not above 0", "sliceDistn1AxisLabel", "numDepths1", true, "0", true, 1},
      {"spacing below 0", "sliceDistn1AxisLabel", "depthDist1", true, "-3", true, 0.1},
      {"positive count", "sliceDistn1AxisLabel", "numDepths1", true, "7", true, 7},
      {"vertex target 0", "vertexfield", "numSimplifyVerticesBounded", true, "0", false, 0},
      {"vertex target", "vertexfield", "numSimplifyVerticesBounded", true, "500", true, 500},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FakeProperty p(k.property, 2, 0.5, 10);
    std::vector<Call> log;
    LoggingPanel panel(log);
    panel.connectToProperties({{k.property, &p}});
    FakeField field("2.000");
    // Typing through the fake marks the field as edited. Without that mark fieldEntered leaves the
    // property alone, which is the "no typing" case.
    if (k.typed) field.type(k.text);
    panel.fieldEntered(field, control(k.field, k.property));
    ASSERT_EQ(p.doubleWrites.size(), k.written ? 1u : 0u);
    if (k.written) {
      EXPECT_DOUBLE_EQ(p.doubleWrites[0], k.value);
    }
    // The edited mark is cleared by the commit, so leaving the field afterwards does not write the
    // same value a second time.
    EXPECT_FALSE(field.canSendAction());
  }
}

// The bounds are read at the moment of the clamp: after the property's
// units change, the new bounds apply.
TEST(TypedValue, ClampReadsTheBoundsOfTheMoment) {
  // The bounds go from 0.1 and 10 to 2.54 and 254, each 25.4 times larger, so the same typed 300
  // is cut to 10 first and to 254 later.
  FakeProperty width("modelWidth", 2, 0.1, 10);
  std::vector<Call> log;
  LoggingPanel panel(log);
  panel.connectToProperties({{"modelWidth", &width}});
  FakeField field;
  field.type("300");
  panel.fieldEntered(field, control("objectSizeWidthLabel", "modelWidth"));
  width.setBounds(2.54, 254);
  // Has to be typed again, because the first entry cleared the edited mark.
  field.type("300");
  panel.fieldEntered(field, control("objectSizeWidthLabel", "modelWidth"));
  EXPECT_EQ(width.doubleWrites, (std::vector<double>{10, 254}));
}

// The comparison is exact and case-sensitive, and everything that is not the up cell counts as
// down, even an unrelated or empty class name.
TEST(Stepper, UpHalfIsTheCellClassNamedLPStepperUpCell) {
  struct Case {
    const char* cell;
    bool up;
  } cases[] = {{"LPStepperUpCell", true},
               {"LPStepperDownCell", false},
               {"lpstepperupcell", false},
               {"QToolButton", false},
               {"", false}};
  for (const auto& k : cases) EXPECT_EQ(isUpStep(FakeStepper(k.cell)), k.up) << k.cell;
}

// A step at a bound still writes the bound, as with the angle that stays at 90. A count that would
// reach 0 is refused: no result, no new text, no write. The vertex target goes from 30 to 10, but
// from 10 it stops at 4 instead of passing below 0.
TEST(Stepper, GuardsAndImmediateCommits) {
  struct Case {
    const char* name;
    const char* field;
    const char* property;
    double min, max;
    const char* shown;
    bool up;
    const char* shownAfter;  // nullptr: the click is refused
    double written;
  } cases[] = {
      {"notch angle at its maximum", "sliceDistnNotchAngleLabel", "notchAngle", 0, 90, "90.000", true, "90.000", 90},
      {"notch width down to the minimum", "sliceDistnNotchWidthLabel", "notchWidth", 0.05, 1, "0.100", false,
       "0.050", 0.05},
      {"count down to 0", "sliceDistn1AxisLabel", "numDepths1", 0, 100, "1", false, nullptr, 0},
      {"count up", "sliceDistn1AxisLabel", "numDepths1", 0, 100, "1", true, "2.000", 2},
      {"vertex target 10 down", "vertexfield", "numSimplifyVerticesBounded", 0, 1000, "10", false, "4", 4},
      {"vertex target 30 down", "vertexfield", "numSimplifyVerticesBounded", 0, 1000, "30", false, "10", 10},
      {"vertex target up at the maximum", "vertexfield", "numSimplifyVerticesBounded", 0, 990, "980", true, "990",
       990},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The property starts at 0 while the field shows something else, so the results prove that a
    // step starts from the shown number: "1" goes up to 2, not 0 to 1.
    FakeProperty p(k.property, 0, k.min, k.max);
    std::vector<Call> log;
    LoggingPanel panel(log);
    panel.connectToProperties({{k.property, &p}});
    FakeField field(k.shown);
    auto v = panel.stepperUsed(field, k.up ? kUp : kDown, control(k.field, k.property));
    if (!k.shownAfter) {
      EXPECT_FALSE(v);
      EXPECT_EQ(field.text, k.shown);
      EXPECT_TRUE(p.doubleWrites.empty());
      continue;
    }
    EXPECT_EQ(field.text, k.shownAfter);
    ASSERT_EQ(p.doubleWrites.size(), 1u);
    EXPECT_DOUBLE_EQ(p.doubleWrites[0], k.written);
  }
}

// Five clicks, each within the commit interval of the one before, write the
// property once, one interval after the last click, with the value shown.
TEST(Stepper, DeferredCommitWritesOnceAfterTheLastClick) {
  constexpr int kInterval = 600;
  FakeProperty diameter("dowelDiameter", 2, 0, 10);
  std::vector<Call> log;
  LoggingPanel panel(log);
  panel.setCommitInterval(kInterval);
  panel.connectToProperties({{"dowelDiameter", &diameter}});
  FakeField field("2.000");
  const NumericControl& c = control("dowelDiameterLabel", "dowelDiameter");

  QElapsedTimer sinceLastClick;
  for (int i = 0; i < 5; ++i) {
    // Waits 100 ms between clicks, well inside the 600 ms interval, so no commit can fall due
    // between two clicks unless the machine stalls.
    if (i > 0) QTest::qWait(kInterval / 6);
    panel.stepperUsed(field, kUp, c);
    // Restarted after each click, so in the end it measures from the last one.
    sinceLastClick.start();
  }
  // Five steps of 0.1 from 2.000 are shown at once, while the property has not been touched yet.
  EXPECT_EQ(field.text, "2.500");
  EXPECT_TRUE(diameter.doubleWrites.empty());
  EXPECT_TRUE(panel.commitPending("dowelDiameterLabel"));

  qint64 wroteAfter = -1;
  // The assignment inside the condition takes the time in the same poll that first sees the write.
  // The comparison with 0 holds for any elapsed time and just turns the assignment into a
  // condition.
  QTRY_VERIFY_WITH_TIMEOUT(!diameter.doubleWrites.empty() && (wroteAfter = sinceLastClick.elapsed()) >= 0, 10000);
  // Proves that each click restarts the interval. Counted from the first click, the write would
  // come about 200 ms after the last one. The 10 ms are slack for timer accuracy.
  EXPECT_GE(wroteAfter, kInterval - 10);
  ASSERT_EQ(diameter.doubleWrites.size(), 1u);
  EXPECT_DOUBLE_EQ(diameter.doubleWrites[0], 2.5);
  // The hook ran once, with the stage of the diameter's control.
  EXPECT_EQ(panel.committedStages, std::vector<int>{13});
  EXPECT_FALSE(panel.commitPending("dowelDiameterLabel"));
}

// The deferred commit writes what the field shows when it fires, also when
// the user typed there in between.
TEST(Stepper, DeferredCommitTakesTheFieldAsShownWhenItFires) {
  FakeProperty width("modelWidth", 10, 0, 100);
  std::vector<Call> log;
  LoggingPanel panel(log);
  panel.setCommitInterval(50);
  panel.connectToProperties({{"modelWidth", &width}});
  FakeField field("10.000");
  panel.stepperUsed(field, kUp, control("objectSizeWidthLabel", "modelWidth"));
  EXPECT_EQ(field.text, "10.100");
  // Sets the text directly, without the edited mark, so the deferred commit must take it from the
  // field itself and not depend on typing having been noticed.
  field.text = "10.150";
  QTRY_COMPARE_WITH_TIMEOUT(width.doubleWrites.size(), size_t(1), 10000);
  EXPECT_DOUBLE_EQ(width.doubleWrites[0], 10.15);
  EXPECT_EQ(panel.committedStages, std::vector<int>{4});
}

// An index outside 0 to 3, negative ones included, falls back to inches rather than reading past
// the table.
TEST(Units, TableAndOutOfRangeIndices) {
  struct Case {
    int index;
    const char* abbreviation;
    double perInch;
  } cases[] = {{0, "in", 1}, {1, "ft", 1.0 / 12}, {2, "cm", 2.54}, {3, "mm", 25.4},
               {7, "in", 1}, {-1, "in", 1},     {4, "in", 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.index);
    EXPECT_STREQ(lengthUnit(k.index).abbreviation, k.abbreviation);
    EXPECT_DOUBLE_EQ(lengthUnit(k.index).perInch, k.perInch);
  }
  // The factor is the target's units per inch divided by the source's: from millimeters to
  // centimeters 2.54 / 25.4 = 0.1, from feet to inches 1 / (1/12) = 12. The unknown index 9 counts
  // as inches, hence 1 / 2.54.
  EXPECT_DOUBLE_EQ(unitFactor(0, 3), 25.4);
  EXPECT_DOUBLE_EQ(unitFactor(3, 2), 0.1);
  EXPECT_DOUBLE_EQ(unitFactor(1, 0), 12);
  EXPECT_DOUBLE_EQ(unitFactor(2, 9), 1 / 2.54);
  // A length converted there and back is the same length.
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) EXPECT_NEAR(24 * unitFactor(a, b) * unitFactor(b, a), 24, 1e-12);
}

// Reading skips leading spaces, takes the longest number at the start and ignores the rest, so
// "12,5" gives 12 and "+.5in" gives 0.5. Text without a number gives 0, and so do "nan" and "inf",
// which keeps them out of the properties.
TEST(Numbers, FieldsReadTheLeadingNumberAndShowTheirFormat) {
  struct Read {
    const char* text;
    double value;
  } reads[] = {{"2.500", 2.5}, {"  -3", -3}, {"+.5in", 0.5}, {"abc", 0},  {"", 0},
               {"nan", 0},     {"inf", 0},   {"1e3", 1000},  {"-", 0},    {"12,5", 12}};
  for (const auto& r : reads) EXPECT_DOUBLE_EQ(numberFromText(r.text), r.value) << r.text;
  // A number too large for a double becomes the largest finite one, so a later clamp brings it
  // down to the maximum.
  EXPECT_EQ(numberFromText("1e999"), std::numeric_limits<double>::max());

  EXPECT_EQ(formatNumber(2.5, 3), "2.500");
  EXPECT_EQ(formatNumber(0.0225, 4), "0.0225");
  // With 0 decimals the number is rounded, so 12.97 shows as 13. With -1 it is cut instead, giving
  // 12, and a negative number shows as 0.
  EXPECT_EQ(formatNumber(12.97, 0), "13");
  EXPECT_EQ(formatNumber(12.97, -1), "12");
  EXPECT_EQ(formatNumber(-4, -1), "0");
  // Gives the number a field would hold after formatting, so what is written agrees with what is
  // shown.
  EXPECT_DOUBLE_EQ(shownValue(0.02254, 4), 0.0225);
}
