/*
 * Edits stock or joinery presets that the framework stores, working on a local copy of the list
 * and a display state beside it. Constant tables supply the engine function names and the fields,
 * so one class serves both editors. A change alters a copied record, sends the whole record
 * through dispatch and reads the list again, and the display state is then refilled from the fresh
 * copy. Typing, stepping and unit changes start from the shown texts, not from the stored numbers.
 * The properties must arrive through updateWithProperties before windowDidLoad, which selects the
 * first row from the list read there.
 */
#include "app/panels/PresetEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace zuzara {

namespace {

using moravi::value_t;

// Outlet, record key and property can differ for one field: the outlet "length" edits the key
// "width" within the bounds of "stockWidth". Records are read and written by key, bounds are
// looked up by property.
const PresetKind kStock = {
    "PresetsController", "getMfgPresets", "addMfgPreset", "modifyMfgPreset", "deleteMfgPreset", "stockUnits",
    {
        {"height", "height", "stockHeight", 3, 0.1},
        {"length", "width", "stockWidth", 3, 0.1},
        {"thickness", "depth", "stockDepth", 3, 0.1},
        {"kerf", "kerf", "kerf", 4, 0.01},
        {"toolDiameter", "toolDiameter", "toolDiameter", 4, 0.01},
        {"horizontalMargin", "horizontalMargin", "horizontalMargin", 4, 0.1},
        {"verticalMargin", "verticalMargin", "verticalMargin", 4, 0.1},
    },
    false};

// The outlet names here must match the names in kJointFields, since jointTypechange looks each one
// up there to decide whether the field is in use.
const PresetKind kJoinery = {
    "PresetsView", "getJoineryPresets", "addJoineryPreset", "modifyJoineryPreset", "deleteJoineryPreset", "units",
    {
        {"holeRadius", "holeRadius", "holeRadius", 3, 0.1},
        {"tickRadius", "tickRadius", "tickRadius", 3, 0.1},
        {"toothRadius", "toothRadius", "toothRadius", 3, 0.1},
        {"seamRadius", "seamRadius", "seamRadius", 3, 0.1},
        {"toothScale", "toothScale", "toothScale", 3, 0.01},
        {"jointSpace", "jointSpace", "jointSpace", 3, 0.1},
        {"tickSpace", "tickSpace", "tickSpace", 3, 0.1},
        {"tabFraction", "tabFraction", "tabFraction", 4, 0.01},
    },
    true};

// The fields each joint kind uses: Diamond, Gear, Laced, Multitab, Puzzle,
// Rivet, Seam, Tab, Ticked, Tongue.
const std::vector<std::set<std::string>> kJointFields = {
    {"tickRadius"},
    {"toothRadius", "toothScale", "tickSpace"},
    {"holeRadius", "tickRadius", "jointSpace"},
    {"tickRadius", "jointSpace", "tabFraction"},
    {"tickRadius"},
    {"holeRadius", "tickRadius", "jointSpace"},
    {"seamRadius"},
    {"tickRadius"},
    {"seamRadius", "tickSpace"},
    {"tickRadius"},
};

// The units pop-ups hold the four units of the unit table.
constexpr int kUnitItems = 4;

// A property unknown to the table counts as no length, so its values and bounds are left
// unconverted.
bool isLengthProperty(const std::string& property) {
  const PropertyInfo* info = findProperty(property);
  return info && isLength(info->unit);
}

}  // namespace

const PresetKind& stockPresets() { return kStock; }
const PresetKind& joineryPresets() { return kJoinery; }

// The range is tested before the index, so a joint kind of -1 answers false for every field.
// kJointFields needs one row for each of the kJointKindCount kinds.
bool jointFieldInUse(int jointKind, const std::string& field) {
  return jointKind >= 0 && jointKind < kJointKindCount && kJointFields[jointKind].count(field) > 0;
}

// The kind is held by reference and must outlive the editor. The four per-field lists get their
// full size here and are later indexed by field number without growing.
PresetEditor::PresetEditor(const PresetKind& kind) : kind_(kind) {
  const std::size_t n = kind_.fields.size();
  state_.fieldTexts.assign(n, "");
  state_.fieldEnabled.assign(n, true);
  state_.stepperEnabled.assign(n, true);
  state_.labelTones.assign(n, LabelTone::inUse);
}

int PresetEditor::fieldIndex(const std::string& field) const {
  for (std::size_t i = 0; i < kind_.fields.size(); ++i)
    if (field == kind_.fields[i].field) return static_cast<int>(i);
  return -1;
}

// --- Opening ---------------------------------------------------------------------

void PresetEditor::updateWithProperties(const PropertyDictionary& props) {
  // The properties are stored on every call, but before windowDidLoad only the list is read;
  // selection and controls wait until the sheet is loaded.
  props_ = props;
  readList();
  if (loaded_) {
    updateControls();
    updateControlStates();
  }
}

void PresetEditor::windowDidLoad() {
  loaded_ = true;
  // An empty list has no row to select, so selectRow cannot set the buttons; Duplicate and Delete
  // are switched off here and Add stays available.
  if (!data_.empty()) {
    selectRow(0);
    updateControls();
  } else {
    state_.duplicateEnabled = false;
    state_.deleteEnabled = false;
  }
}

void PresetEditor::updateControls() {
  // Selecting a row here also sets the enabling, but when the selection is still valid only the
  // record's values are refreshed. A caller that needs the enabling too calls updateControlStates
  // afterwards.
  keepSelection();
  if (validRow(state_.selectedRow)) showRecord(state_.selectedRow);
}

// --- The list --------------------------------------------------------------------

void PresetEditor::readList() {
  // The local copy is replaced on each read, so references into data_ do not survive this call.
  // Names are repaired before they are copied into the state.
  data_ = moravi::dispatch::call(kind_.listFunction).list();
  repairEmptyNames();
  state_.names.clear();
  for (std::size_t r = 0; r < data_.size(); ++r) {
    std::string name = data_[r]["name"].string_value();
    // A built-in record is never written; its empty name is only shown
    // under a free one.
    if (name.empty()) name = getUniqueName("");
    state_.names.push_back(name);
  }
  // Before loading, selectedRow stays -1 and windowDidLoad makes the first selection.
  if (loaded_) keepSelection();
}

// A user record without a name gets the first free "unnamed_%d", stored in
// that record (once per read).
void PresetEditor::repairEmptyNames() {
  bool repaired = false;
  for (std::size_t r = 0; r < data_.size(); ++r) {
    if (!data_[r]["name"].string_value().empty() || isBuiltin(static_cast<int>(r))) continue;
    auto record = data_[r].map();
    record["name"] = getUniqueName("");
    moravi::dispatch::call(kind_.modifyFunction, {static_cast<int>(r), value_t(record)});
    // The local copy takes the new name at once so that the next search sees it: two nameless user
    // records become "unnamed_0" and "unnamed_1".
    data_[r] = value_t(record);
    repaired = true;
  }
  if (repaired) {
    auto reread = moravi::dispatch::call(kind_.listFunction).list();
    // The second read is taken over only if the row count is unchanged; otherwise the locally
    // repaired list stays.
    if (reread.size() == data_.size()) data_ = std::move(reread);
  }
}

// The list never shows without a selection while it has rows.
void PresetEditor::keepSelection() {
  const int n = static_cast<int>(data_.size());
  if (n == 0) {
    state_.selectedRow = -1;
    return;
  }
  // An index outside the list moves to the nearest row: 4 in a list of three becomes 2, and -1
  // becomes 0. A valid index is left alone and its record is not shown again, so callers do that
  // themselves.
  if (state_.selectedRow < 0 || state_.selectedRow >= n) selectRow(std::clamp(state_.selectedRow, 0, n - 1));
}

bool PresetEditor::isBuiltin(int row) const { return validRow(row) && data_[row]["builtin"].bool_value(); }

bool PresetEditor::selectionEditable() const {
  // Having no selected row counts as editable. The write path therefore tests the row again before
  // it touches a record.
  return !validRow(state_.selectedRow) || !isBuiltin(state_.selectedRow);
}

bool PresetEditor::shouldEditRow(int row) const { return validRow(row) && !isBuiltin(row); }

void PresetEditor::renameRow(int row, const std::string& text) {
  if (!shouldEditRow(row)) return;
  std::string name = text;
  // Line breaks become spaces so that a name stays on one line in the list.
  std::replace(name.begin(), name.end(), '\n', ' ');
  auto record = data_[row].map();
  record["name"] = name;
  moravi::dispatch::call(kind_.modifyFunction, {row, value_t(record)});
  // Reading again also handles an empty name: if the list answers with one, repairEmptyNames
  // replaces it with a free "unnamed_" name.
  readList();
}

void PresetEditor::selectRow(int row) {
  if (!validRow(row)) return;
  state_.selectedRow = row;
  state_.deleteEnabled = !isBuiltin(row);
  state_.duplicateEnabled = true;
  // The record is shown before the control states are worked out, because for joinery presets
  // updateControlStates reads the joint item that showRecord has just set.
  showRecord(row);
  updateControlStates();
}

std::string PresetEditor::getUniqueName(const std::string& base) const {
  std::set<std::string> names;
  for (const auto& record : data_) names.insert(record["name"].string_value());
  // The suffix is added even when the base itself is free: "Oak" gives "Oak_0", then "Oak_1", and
  // a copy of "Oak_0" is called "Oak_0_0". The loop ends because the list holds a finite number of
  // names.
  const std::string stem = base.empty() ? "unnamed" : base;
  for (int n = 0;; ++n) {
    std::string candidate = stem + "_" + std::to_string(n);
    if (!names.count(candidate)) return candidate;
  }
}

moravi::value_t PresetEditor::getObjectForPreset(int row, const std::string& key) const {
  return validRow(row) ? data_[row][key] : value_t();
}

// --- The buttons -------------------------------------------------------------------

void PresetEditor::appendAndSelect(const moravi::value_t::map_t& record) {
  moravi::dispatch::call(kind_.addFunction, {value_t(record)});
  readList();
  // Relies on the add function appending at the end, so the last row of the fresh list is the new
  // record.
  selectRow(static_cast<int>(data_.size()) - 1);
}

// A new preset starts as a snapshot of the current settings: units, joint kind and every field
// come from the properties. A property missing from the dictionary gives 0.
void PresetEditor::addButtonPressed() {
  value_t::map_t record;
  record["name"] = getUniqueName("");
  record["builtin"] = false;
  record["units"] = findInDictionary(props_, kind_.unitsProperty)
                        ? findInDictionary(props_, kind_.unitsProperty)->enum_value()
                        : 0;
  if (kind_.jointKinds) {
    auto* joint = findInDictionary(props_, "jointType");
    record["jointType"] = joint ? joint->enum_value() : 0;
  }
  for (const auto& f : kind_.fields) {
    auto* p = findInDictionary(props_, f.property);
    record[f.key] = p ? p->double_value() : 0.0;
  }
  appendAndSelect(record);
}

void PresetEditor::duplicateButtonPressed() {
  const int row = state_.selectedRow;
  if (!validRow(row)) return;
  auto record = data_[row].map();
  record["name"] = getUniqueName(data_[row]["name"].string_value());
  // The copy of a built-in record must drop the flag, or it would be locked like its source. All
  // other keys, units included, are carried over unchanged.
  record["builtin"] = false;
  appendAndSelect(record);
}

void PresetEditor::deleteButtonPressed() {
  const int row = state_.selectedRow;
  // Row 0 stays, and a built-in record is locked.
  if (!validRow(row) || row == 0 || isBuiltin(row)) return;
  moravi::dispatch::call(kind_.deleteFunction, {row});
  readList();
  // After a deletion the last row is selected, wherever the deleted row stood.
  selectRow(static_cast<int>(data_.size()) - 1);
}

// --- Values ------------------------------------------------------------------------

void PresetEditor::showRecord(int row) {
  if (!validRow(row)) return;
  const value_t& record = data_[row];
  const auto units = record["units"].int_value();
  // A unit number outside the pop-up's items is shown as no choice (-1). The range is tested
  // before the value is narrowed to int.
  state_.unitsItem = units >= 0 && units < kUnitItems ? static_cast<int>(units) : -1;
  if (kind_.jointKinds) {
    const auto joint = record["jointType"].int_value();
    state_.jointItem = joint >= 0 && joint < kJointKindCount ? static_cast<int>(joint) : -1;
  }
  for (std::size_t i = 0; i < kind_.fields.size(); ++i)
    state_.fieldTexts[i] = formatNumber(record[kind_.fields[i].key].double_value(), kind_.fields[i].decimals);
}

// Reads the value back from the text, so it has the precision the user sees and not the stored
// one.
double PresetEditor::shown(int field) const { return numberFromText(state_.fieldTexts[field]); }

// The document's bound converted to the units chosen in the pop-up by the
// unit table: the document's units are not switched to read it.
double PresetEditor::bound(const std::string& property, bool max) const {
  // A property that is missing from the dictionary has 0 for both bounds.
  auto* p = findInDictionary(props_, property);
  if (!p) return 0.0;
  const double b = max ? p->double_value_max() : p->double_value_min();
  if (!isLengthProperty(property)) return b;
  auto* units = findInDictionary(props_, kind_.unitsProperty);
  const int documentUnits = units ? units->enum_value() : 0;
  // The bound is multiplied by the factor from the document's units to the preset's: with a factor
  // of 25.4, a maximum of 10 becomes 254. With equal units it is returned untouched.
  return documentUnits == state_.unitsItem ? b : b * unitFactor(documentUnits, state_.unitsItem);
}

double PresetEditor::getMax(const std::string& property) const { return bound(property, true); }
double PresetEditor::getMin(const std::string& property) const { return bound(property, false); }

void PresetEditor::updatePresetAttribute(const std::string& key, double value) {
  const int row = state_.selectedRow;
  if (!validRow(row) || isBuiltin(row)) return;
  // The modify function replaces the whole record, so the change is made in a full copy; sending a
  // single key would lose the others.
  auto record = data_[row].map();
  // Units are stored as an integer. The value is clamped first because converting a double beyond
  // the int range is undefined; infinity and NaN become 0.
  if (key == "units")
    record[key] = std::isfinite(value) ? static_cast<int>(std::clamp(value, -1e9, 1e9)) : 0;
  else
    record[key] = value;
  moravi::dispatch::call(kind_.modifyFunction, {row, value_t(record)});
  readList();
  // The record must be shown here, since readList leaves a still valid selection without
  // refreshing its texts. Callers that need several old texts have to read them before the first
  // write.
  showRecord(state_.selectedRow);
}

void PresetEditor::fieldUsed(int field, const std::string& text) {
  if (field < 0 || field >= static_cast<int>(kind_.fields.size()) || !selectionEditable()) return;
  const PresetField& f = kind_.fields[field];
  // The typed text goes into the state first because shown() parses it from there. The value is
  // then held to the nearer bound: 12 with a maximum of 10 is stored as 10.
  state_.fieldTexts[field] = text;
  const double max = getMax(f.property), min = getMin(f.property);
  double v = shown(field);
  if (v > max)
    v = max;
  else if (v < min)
    v = min;
  updatePresetAttribute(f.key, v);
}

// A step stores the value the field shows: the sum is taken at the field's
// precision, then held within the bounds.
void PresetEditor::stepperUsed(int field, const StepperButton& sender) {
  if (field < 0 || field >= static_cast<int>(kind_.fields.size()) || !selectionEditable()) return;
  const PresetField& f = kind_.fields[field];
  const double v = shown(field);
  // A step up is limited by the maximum only, a step down by the minimum only. With a step of
  // 0.01, 0.125 goes up to 0.135, or to 0.13 if that is the maximum.
  const double next = isUpStep(sender) ? std::min(shownValue(v + f.step, f.decimals), getMax(f.property))
                                       : std::max(shownValue(v - f.step, f.decimals), getMin(f.property));
  state_.fieldTexts[field] = formatNumber(next, f.decimals);
  updatePresetAttribute(f.key, next);
}

void PresetEditor::unitsChanged(int units) {
  const int row = state_.selectedRow;
  if (!validRow(row) || isBuiltin(row) || units < 0 || units >= kUnitItems) return;
  const int old = static_cast<int>(data_[row]["units"].int_value());
  double factor = moravi::dispatch::call("unitConversion", {old, units}).double_value();
  // Without a usable answer the lengths would be lost: take the unit table's.
  if (!std::isfinite(factor) || factor <= 0) factor = unitFactor(old, units);
  // All values are taken in the old units before the first write, because each write shows the
  // record again and replaces the texts.
  std::vector<double> values(kind_.fields.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = shown(static_cast<int>(i));
  state_.unitsItem = units;
  updatePresetAttribute("units", units);
  // Only lengths are scaled: with a factor of 25.4, 2 becomes 50.8. Fields whose property is not a
  // length keep their number.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (isLengthProperty(kind_.fields[i].property)) updatePresetAttribute(kind_.fields[i].key, values[i] * factor);
  // Runs last because the bounds depend on the units item, which must already be the new one, and
  // on the converted values.
  checkAllFieldBounds();
}

void PresetEditor::checkAllFieldBounds() {
  const std::size_t n = kind_.fields.size();
  std::vector<double> max(n), min(n), values(n);
  for (std::size_t i = 0; i < n; ++i) {
    max[i] = getMax(kind_.fields[i].property);
    min[i] = getMin(kind_.fields[i].property);
  }
  // Every value is read before the first write, which shows the record again.
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = shown(static_cast<int>(i));
    if (values[i] > max[i])
      values[i] = max[i];
    else if (values[i] < min[i])
      values[i] = min[i];
  }
  // Every field is written, even one within its bounds, so each stored value takes the precision
  // shown: 0.12345 in a field of three decimals becomes 0.123.
  for (std::size_t i = 0; i < n; ++i) updatePresetAttribute(kind_.fields[i].key, values[i]);
}

void PresetEditor::jointTypeChanged(int jointKind) {
  if (!kind_.jointKinds || !validRow(state_.selectedRow) || isBuiltin(state_.selectedRow)) return;
  updatePresetAttribute("jointType", jointKind);
  // The write refreshes the values but not the enabling, so the fields in use for the new kind are
  // set here.
  jointTypechange(jointKind);
}

// --- Control states ------------------------------------------------------------------

void PresetEditor::jointTypechange(int jointKind) {
  state_.unitsEnabled = true;
  // An unknown joint kind leaves the fields, steppers and labels as they were; only the units
  // pop-up has been enabled.
  if (jointKind < 0 || jointKind >= kJointKindCount) return;
  for (std::size_t i = 0; i < kind_.fields.size(); ++i) {
    const bool inUse = jointFieldInUse(jointKind, kind_.fields[i].field);
    state_.fieldEnabled[i] = inUse;
    state_.stepperEnabled[i] = inUse;
    state_.labelTones[i] = inUse ? LabelTone::inUse : LabelTone::notInUse;
  }
}

void PresetEditor::setSteppersEnabled(bool enabled) {
  // Enabling must not wake the steppers of fields the joint kind does not use, so the joint kind
  // decides. Disabling switches off every pair.
  if (kind_.jointKinds && enabled) {
    jointTypechange(state_.jointItem);
    return;
  }
  std::fill(state_.stepperEnabled.begin(), state_.stepperEnabled.end(), enabled);
}

void PresetEditor::updateControlStates() {
  const bool editable = selectionEditable();
  // Stock presets have no joint kind, so all controls simply follow whether the row is locked.
  if (!kind_.jointKinds) {
    state_.unitsEnabled = editable;
    std::fill(state_.fieldEnabled.begin(), state_.fieldEnabled.end(), editable);
    setSteppersEnabled(editable);
    return;
  }
  if (!editable) {
    state_.unitsEnabled = false;
    state_.jointEnabled = false;
    // The label tones are left alone here, so a locked joinery record does not change which labels
    // look in use.
    std::fill(state_.fieldEnabled.begin(), state_.fieldEnabled.end(), false);
    setSteppersEnabled(false);
    return;
  }
  state_.jointEnabled = true;
  jointTypechange(state_.jointItem);
  setSteppersEnabled(true);
}

}  // namespace zuzara
