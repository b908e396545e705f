/*
 * Holds three constant tables, for properties, length units and numeric controls, and the lookups
 * over them. A control row names its property, the property row gives the unit kind, the unit kind
 * leads to the property that holds the unit index, and that index selects the row of the unit
 * table from which conversion factors are computed. The links between the tables are plain
 * strings, so a name changed in one table must be changed in the others too. Nothing here is
 * modified after initialisation, and the lookups return references or pointers into the tables
 * themselves.
 */
#include "moravi/PropertyTable.h"

namespace zuzara {

namespace {

using V = ValueType;
using U = UnitKind;

// Grouped by the design step that uses them. Spacings and the dowel diameter
// measure the model; the notch width is cut into the sheet, so it follows the
// stock; joint dimensions follow the joint units.
const std::vector<PropertyInfo> kProperties = {
    // Design walk and layout.
    {"stage", V::enumeration, U::none, ""},
    {"sliceMode", V::enumeration, U::none, ""},
    {"rightPanelWidth", V::enumeration, U::none, ""},
    // Object size and dowels.
    {"modelWidth", V::real, U::modelLength, ""},
    {"modelHeight", V::real, U::modelLength, ""},
    {"modelDepth", V::real, U::modelLength, ""},
    {"modelUnits", V::enumeration, U::none, ""},
    {"uniformScaling", V::boolean, U::none, ""},
    {"useOriginalSize", V::boolean, U::none, ""},
    {"doDowels", V::boolean, U::none, "", "do_dowels"},
    {"dowelType", V::enumeration, U::none, ""},
    {"dowelDiameter", V::real, U::modelLength, "", "dowel_diameter"},
    // Slice distribution, notches and slice direction.
    {"numDepths1", V::real, U::count, ""},
    {"numDepths2", V::real, U::count, ""},
    {"depthDist1", V::real, U::modelLength, "", "slice_depth"},
    {"depthDist2", V::real, U::modelLength, "", "waffle_depth"},
    {"sliceDistribution", V::enumeration, U::none, ""},
    {"notchWidth", V::real, U::stockLength, ""},
    {"notchAngle", V::real, U::angle, ""},
    {"reliefType", V::enumeration, U::none, ""},
    {"sliceDirectionAngle_X", V::real, U::angle, ""},
    {"isFrameManipAxisSelected", V::boolean, U::none, ""},
    {"canEditSlices", V::boolean, U::none, ""},
    {"canDistributeSlices", V::boolean, U::none, ""},
    {"canDeleteSlices", V::boolean, U::none, ""},
    // Stock.
    {"stockPreset", V::enumeration, U::none, ""},
    {"stockUnits", V::enumeration, U::none, ""},
    {"stockHeight", V::real, U::stockLength, "", "stock_height"},
    {"stockWidth", V::real, U::stockLength, "", "stock_width"},
    {"stockDepth", V::real, U::stockLength, "", "stock_depth"},
    {"kerf", V::real, U::stockLength, "", "kerf"},
    {"toolDiameter", V::real, U::stockLength, "", "tool_diameter"},
    {"horizontalMargin", V::real, U::stockLength, ""},
    {"verticalMargin", V::real, U::stockLength, ""},
    // Folded panels and their joints.
    {"numSimplifyVerticesBounded", V::real, U::count, ""},
    {"numSimplifyFaces", V::real, U::count, ""},
    {"splitPanels", V::boolean, U::none, "", "limit_size"},
    {"optimizePanels", V::enumeration, U::none, ""},
    {"joineryPreset", V::enumeration, U::none, ""},
    {"jointType", V::enumeration, U::none, ""},
    {"perforate", V::boolean, U::none, "", "perforate"},
    {"jointUnits", V::enumeration, U::none, "units"},
    {"units", V::enumeration, U::none, "jointUnits"},
    {"holeRadius", V::real, U::jointLength, "", "hole_radius"},
    {"tickRadius", V::real, U::jointLength, "", "tick_radius"},
    {"toothRadius", V::real, U::jointLength, "", "seam_tooth_radius"},
    {"seamRadius", V::real, U::jointLength, "", "seam_radius"},
    {"toothScale", V::real, U::none, "", "seam_outer_tooth_scale"},
    {"jointSpace", V::real, U::jointLength, "", "joint_spacing"},
    {"tickSpace", V::real, U::jointLength, "", "seam_tick_spacing"},
    {"tabFraction", V::real, U::none, "", "multitab_fraction"},
    // Modify form, assembly, material and the document.
    {"hollowFactor", V::real, U::none, ""},
    {"thickenFactor", V::real, U::none, ""},
    {"assemblyTimeParam", V::real, U::none, ""},
    {"materialNameIndex", V::enumeration, U::none, ""},
    {"name", V::text, U::none, ""},
};

// Units per inch; index 0 and every index outside the table is inches.
const LengthUnit kUnits[4] = {{"in", 1.0}, {"ft", 1.0 / 12.0}, {"cm", 2.54}, {"mm", 25.4}};

using G = Guard;
using C = Commit;

// Each row ties a field and its two stepper buttons to one property, then gives the step, the
// typed guard, the step guard, the decimals, the commit mode, the stage and the panel. The two
// slice distribution fields have two rows each, one for a count and one for a spacing, so a field
// name alone does not identify a row. Only the vertex target sets the trailing floor: stepping
// down from 20 by 20 gives 0, which is not above 0, so its maxOrFloor guard yields 4. The other
// rows leave the floor at 0, as their guards do not use it.
const std::vector<NumericControl> kControls = {
    // Left panel: object size (stage 4), typed values clamped, steps unguarded and deferred.
    {"objectSizeWidthLabel", "objectSizeWidthUpButton", "objectSizeWidthDownButton", "modelWidth", 0.1, G::clamp,
     G::none, 3, C::deferred, 4, "left"},
    {"objectSizeHeightLabel", "objectSizeHeightUpButton", "objectSizeHeightDownButton", "modelHeight", 0.1,
     G::clamp, G::none, 3, C::deferred, 4, "left"},
    {"objectSizeDepthLabel", "objectSizeDepthUpButton", "objectSizeDepthDownButton", "modelDepth", 0.1, G::clamp,
     G::none, 3, C::deferred, 4, "left"},
    // Dowels (stage 13).
    {"dowelDiameterLabel", "dowelDiameterUpButton", "dowelDiameterDownButton", "dowelDiameter", 0.1, G::clamp,
     G::clamp, 3, C::deferred, 13, "left"},
    // Slice distribution (stage 5): counts step by 1, spacings by 0.1.
    {"sliceDistn1AxisLabel", "axis1StepperUp", "axis1StepperDown", "numDepths1", 1, G::positive, G::positive, 3,
     C::atOnce, 5, "left"},
    {"sliceDistn1AxisLabel", "axis1StepperUp", "axis1StepperDown", "depthDist1", 0.1, G::positive, G::positive, 3,
     C::atOnce, 5, "left"},
    {"sliceDistn2AxisLabel", "axis2StepperUp", "axis2StepperDown", "numDepths2", 1, G::positive, G::positive, 3,
     C::atOnce, 5, "left"},
    {"sliceDistn2AxisLabel", "axis2StepperUp", "axis2StepperDown", "depthDist2", 0.1, G::positive, G::positive, 3,
     C::atOnce, 5, "left"},
    {"sliceDistnNotchWidthLabel", "notchWidthStepperUp", "notchWidthStepperDown", "notchWidth", 0.1, G::clamp,
     G::clamp, 3, C::atOnce, 5, "left"},
    {"sliceDistnNotchAngleLabel", "notchAngleStepperUp", "notchAngleStepperDown", "notchAngle", 5, G::clamp,
     G::clamp, 3, C::atOnce, 5, "left"},
    // Simplify (stage 8): the vertex target.
    {"vertexfield", "vertexCountUpButton", "vertexCountDownButton", "numSimplifyVerticesBounded", 20,
     G::positiveOnly, G::maxOrFloor, -1, C::atOnce, 8, "left", 4},
    // Bottom bar: stock (stage 3), clamped, deferred.
    {"stockHeightField", "stockHeightUp", "stockHeightDown", "stockHeight", 0.1, G::clamp, G::clamp, 3,
     C::deferred, 3, "bottom"},
    {"stockLengthField", "stockLengthUp", "stockLengthDown", "stockWidth", 0.1, G::clamp, G::clamp, 3, C::deferred,
     3, "bottom"},
    {"stockThicknessField", "stockThicknessUp", "stockThicknessDown", "stockDepth", 0.1, G::clamp, G::clamp, 4,
     C::deferred, 3, "bottom"},
    {"stockKerfField", "stockKerfUp", "stockKerfDown", "kerf", 0.001, G::clamp, G::clamp, 3, C::deferred, 3,
     "bottom"},
    {"stockToolDiameterField", "stockToolDiameterUp", "stockToolDiameterDown", "toolDiameter", 0.1, G::clamp,
     G::clamp, 3, C::deferred, 3, "bottom"},
    // Bottom bar: joint dimensions (stage 10), clamped, at once, "%1.4f".
    {"diamondTickRadiusField", "diamondTickRadiusUpButton", "diamondTickRadiusDownButton", "tickRadius", 0.1,
     G::clamp, G::clamp, 4, C::atOnce, 10, "bottom"},
    {"gearToothRadiusField", "gearToothRadiusUpButton", "gearToothRadiusDownButton", "toothRadius", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"gearToothScaleField", "gearToothScaleUpButton", "gearToothScaleDownButton", "toothScale", 0.01, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"gearTickSpaceField", "gearTickSpaceUpButton", "gearTickSpaceDownButton", "tickSpace", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"lacedHoleRadiusField", "lacedHoleRadiusUpButton", "lacedHoleRadiusDownButton", "holeRadius", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"lacedTickRadiusField", "lacedTickRadiusUpButton", "lacedTickRadiusDownButton", "tickRadius", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"lacedJointSpaceField", "lacedJointSpaceUpButton", "lacedJointSpaceDownButton", "jointSpace", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"multitabTickRadiusField", "multitabTickRadiusUpButton", "multitabTickRadiusDownButton", "tickRadius", 0.1,
     G::clamp, G::clamp, 4, C::atOnce, 10, "bottom"},
    {"multitabJointSpaceField", "multitabJointSpaceUpButton", "multitabJointSpaceDownButton", "jointSpace", 0.1,
     G::clamp, G::clamp, 4, C::atOnce, 10, "bottom"},
    {"multitabTabFractionField", "multitabTabFractionUpButton", "multitabTabFractionDownButton", "tabFraction",
     0.01, G::clamp, G::clamp, 4, C::atOnce, 10, "bottom"},
    {"puzzleTickRadiusField", "puzzleTickRadiusUpButton", "puzzleTickRadiusDownButton", "tickRadius", 0.1,
     G::clamp, G::clamp, 4, C::atOnce, 10, "bottom"},
    {"rivetHoleRadiusField", "rivetHoleRadiusUpButton", "rivetHoleRadiusDownButton", "holeRadius", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"rivetTickRadiusField", "rivetTickRadiusUpButton", "rivetTickRadiusDownButton", "tickRadius", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"rivetJointSpaceField", "rivetJointSpaceUpButton", "rivetJointSpaceDownButton", "jointSpace", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"seamSeamRadiusField", "seamSeamRadiusUpButton", "seamSeamRadiusDownButton", "seamRadius", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"tabTickRadiusField", "tabTickRadiusUpButton", "tabTickRadiusDownButton", "tickRadius", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"tickedSeamRadiusField", "tickedSeamRadiusUpButton", "tickedSeamRadiusDownButton", "seamRadius", 0.1,
     G::clamp, G::clamp, 4, C::atOnce, 10, "bottom"},
    {"tickedTickSpaceField", "tickedTickSpaceUpButton", "tickedTickSpaceDownButton", "tickSpace", 0.1, G::clamp,
     G::clamp, 4, C::atOnce, 10, "bottom"},
    {"tongueTickRadiusField", "tongueTickRadiusUpButton", "tongueTickRadiusDownButton", "tickRadius", 0.1,
     G::clamp, G::clamp, 4, C::atOnce, 10, "bottom"},
};

}  // namespace

// Hands out the table itself, not a copy, so pointers to its rows stay valid while the program
// runs. The vector is filled during static initialisation, so read it from main onwards rather
// than from another file's global initialisers.
const std::vector<PropertyInfo>& propertyTable() { return kProperties; }

// Scans the rows in order and compares the whole name, case included. The returned row belongs to
// the table and must not be deleted. An alias is not followed here: "units" and "jointUnits" have
// a row each, and each row names the other in sameAs, so a caller that wants the other name has to
// look it up itself.
const PropertyInfo* findProperty(const std::string& name) {
  // The row is bound by reference because its address is returned; a copy would be gone when the
  // loop ends.
  for (const auto& p : kProperties)
    if (name == p.name) return &p;
  // Callers must test for this before reading the row. Library names are not searched, so
  // "stockHeight" finds a row while "stock_height" ends here.
  return nullptr;
}

// The result is never null, which isLength depends on when it reads the first character. The names
// returned are themselves rows of the property table, so they can be passed on to findProperty.
const char* unitsPropertyFor(UnitKind unit) {
  switch (unit) {
    case UnitKind::modelLength: return "modelUnits";
    case UnitKind::stockLength: return "stockUnits";
    // The joint units have two engine names; this one is returned, and its row leads to "units"
    // through sameAs.
    case UnitKind::jointLength: return "jointUnits";
    // Covers none, angle and count. A new length kind needs its own case above, or it would be
    // treated here as having no units.
    default: return "";
  }
}

// Derived from unitsPropertyFor, so the two cannot disagree about which kinds are lengths. For
// stockLength the first character is 's', giving true; for angle the string is empty and its first
// character is the terminator, giving false.
bool isLength(UnitKind unit) { return *unitsPropertyFor(unit) != '\0'; }

// The range test keeps a bad index from reading outside the four rows: -1 and 7 both give inches,
// as 0 does. The reference is to a constant row, so it may be kept.
const LengthUnit& lengthUnit(int index) { return index >= 1 && index <= 3 ? kUnits[index] : kUnits[0]; }

// Dividing by the first factor takes the length to inches, and multiplying by the second takes it
// to the target unit. From 2 (cm) to 3 (mm) this is 25.4 / 2.54 = 10, and from 0 (in) to 2 (cm) it
// is 2.54. No row has a factor of 0, so the division is always defined. An index outside the table
// counts as inches on either side.
double unitFactor(int from, int to) { return lengthUnit(to).perInch / lengthUnit(from).perInch; }

// A caller that walks the rows to set up widgets meets the slice distribution fields twice, once
// for each property they edit.
const std::vector<NumericControl>& numericControls() { return kControls; }

// Both names have to match, since neither is unique alone: "tickRadius" is edited by several joint
// fields, and "sliceDistn1AxisLabel" steps "numDepths1" by 1 but "depthDist1" by 0.1. No two rows
// share both names, so the first match is the only one.
const NumericControl* findControl(const std::string& field, const std::string& property) {
  for (const auto& c : kControls)
    if (field == c.field && property == c.property) return &c;
  // Also reached when both names exist but not in the same row, such as "stockKerfField" with
  // "stockDepth".
  return nullptr;
}

}  // namespace zuzara
