// The engine properties the design panels and the preset editors read and
// write, by their engine names, with the unit each value is given in; the
// length units shared by the panels and the editors; and the numeric
// controls of the panels with the rules they follow. Toolkit-free data: the
// panels, the preset editors and the engine side all read these tables.
#pragma once

#include <string>
#include <vector>

namespace zuzara {

// How a panel reads or writes the value of a property object.
enum class ValueType { real, enumeration, boolean, text };

// What the number of a real property measures, which decides the units it
// is given in.
enum class UnitKind {
  none,         // no unit (fractions, scales, factors, positions, widths in points)
  modelLength,  // in the units of "modelUnits"
  stockLength,  // in the units of "stockUnits"
  jointLength,  // in the units of "jointUnits" (also named "units")
  angle,        // degrees
  count,        // a whole number held as a double
};

struct PropertyInfo {
  const char* name;  // engine property name
  ValueType type;
  UnitKind unit;
  // Another engine name of the same property object, or "": a panel that
  // finds no object under `name` reads the one under `sameAs`.
  const char* sameAs;
  // The fabrication libraries' property that holds the value (in inches for
  // lengths), or "" for a value the application keeps itself.
  const char* library = "";
};

// Every engine property that a panel or a preset editor names.
const std::vector<PropertyInfo>& propertyTable();
// The row of a name; nullptr for a name the table lacks.
const PropertyInfo* findProperty(const std::string& name);
// The enumeration property that gives the units of a unit kind ("modelUnits",
// "stockUnits", "jointUnits"); "" for kinds that are not lengths.
const char* unitsPropertyFor(UnitKind unit);
// True for the three length kinds, which change with their units property.
bool isLength(UnitKind unit);

// The unit table: units per inch, indexed by the value of "modelUnits",
// "stockUnits" and "jointUnits" and by the position in the units pop-ups.
// Every index outside 1 to 3 is inches.
struct LengthUnit {
  const char* abbreviation;  // "in", "ft", "cm", "mm"
  double perInch;            // a length in inches times this is the length in the unit
};
const LengthUnit& lengthUnit(int index);
// The factor that takes a length in the units `from` to the units `to`,
// from the unit table alone (no engine call, no document change).
double unitFactor(int from, int to);

// The guard a control applies to a typed or stepped value.
enum class Guard {
  none,          // the value as it is
  clamp,         // a value above getMax becomes the maximum, else one below getMin the minimum
  positive,      // typed: a value not above 0 becomes the step; stepped: a result not above 0 is refused
  positiveOnly,  // typed: a value not above 0 writes nothing
  maxOrFloor,    // stepped: up stops at getMax; down gives `floor` when the result is not above 0
};

enum class Commit { atOnce, deferred };

// A numeric field of a panel with its stepper pair (outlet names, which are
// the widgets' object names).
struct NumericControl {
  const char* field;
  const char* up;
  const char* down;
  const char* property;
  double step;
  Guard typedGuard;
  Guard stepGuard;
  int decimals;  // shown as "%1.<decimals>f"; -1: the whole part as "%lu"
  Commit commit;
  int stage;     // the design stage of the field's section (0 none)
  const char* panel;  // "left" or "bottom"
  double floor = 0;   // the floor of Guard::maxOrFloor
};

// The numeric controls of the left panel and the bottom bar. A field that
// edits different properties by the slice method has one row per property.
const std::vector<NumericControl>& numericControls();
// The row of a field editing a property; nullptr when none.
const NumericControl* findControl(const std::string& field, const std::string& property);

}  // namespace zuzara
