// The preset editors' decisions: the list of stock or joinery presets that
// the framework keeps, with add, duplicate, rename, edit and delete, built-in
// presets locked, unique names, the write path, the bounds in the preset's
// units and the enabling of the controls. Toolkit-free: the editor sheets
// (PresetsController, PresetsViewController) show `state()` after each step.
#pragma once

#include "app/panels/PropertyBinding.h"
#include "moravi/moravi.h"

#include <string>
#include <vector>

namespace zuzara {

// One numeric field of an editor. Its stepper buttons are the outlets
// `<field>Up` and `<field>Down`, its label (joinery only) `<field>Label`.
struct PresetField {
  const char* field;     // outlet name
  const char* key;       // record key
  const char* property;  // the property of its bounds and of the current setting
  int decimals;          // shown as "%.<decimals>f"
  double step;
};

// What makes one editor: its engine functions, its units property and fields.
struct PresetKind {
  const char* window;          // the sheet's name
  const char* listFunction;    // answers the list of records
  const char* addFunction;     // (record): appended as the last row
  const char* modifyFunction;  // (row, record): the record at the row replaced
  const char* deleteFunction;  // (row): the row removed
  const char* unitsProperty;   // the units of the current setting
  std::vector<PresetField> fields;
  bool jointKinds;  // the joinery editor: a joint kind decides the fields in use
};
const PresetKind& stockPresets();
const PresetKind& joineryPresets();

// The label colour of a joinery field: in use (the platform's dark shadow
// control colour) or not (its disabled control text colour).
enum class LabelTone { inUse, notInUse };

// What the sheet shows.
struct PresetEditorState {
  std::vector<std::string> names;  // the list, one name per record
  int selectedRow = -1;
  int unitsItem = -1;  // the units pop-up's item, -1 none
  int jointItem = -1;  // the joint pop-up's item, -1 none
  std::vector<std::string> fieldTexts;
  std::vector<bool> fieldEnabled;
  std::vector<bool> stepperEnabled;  // both buttons of a field's pair
  std::vector<LabelTone> labelTones;
  bool unitsEnabled = true, jointEnabled = true;
  bool addEnabled = true, duplicateEnabled = true, deleteEnabled = true;
};

// The number of joint kinds and whether a joinery field is in use for one.
inline constexpr int kJointKindCount = 10;
bool jointFieldInUse(int jointKind, const std::string& field);

class PresetEditor {
 public:
  explicit PresetEditor(const PresetKind& kind);

  const PresetKind& kind() const { return kind_; }
  const PresetEditorState& state() const { return state_; }
  const moravi::value_t::list_t& data() const { return data_; }
  int fieldIndex(const std::string& field) const;  // -1 when unknown

  // Each opening: keeps the properties and reads the list.
  void updateWithProperties(const PropertyDictionary& props);
  // The sheet's widgets exist: selects the first row.
  void windowDidLoad();
  bool isLoaded() const { return loaded_; }

  // The list.
  bool shouldEditRow(int row) const;
  void renameRow(int row, const std::string& text);
  void selectRow(int row);

  // The buttons.
  void addButtonPressed();
  void duplicateButtonPressed();
  void deleteButtonPressed();

  // The controls of the selected preset.
  void fieldUsed(int field, const std::string& text);
  void stepperUsed(int field, const StepperButton& sender);
  void unitsChanged(int units);
  void jointTypeChanged(int jointKind);

  // The rules behind them.
  std::string getUniqueName(const std::string& base) const;
  // A property's bounds in the units chosen in the units pop-up, converted
  // from the document's units without touching the document.
  double getMax(const std::string& property) const;
  double getMin(const std::string& property) const;
  moravi::value_t getObjectForPreset(int row, const std::string& key) const;
  // The one path by which a value reaches a record.
  void updatePresetAttribute(const std::string& key, double value);
  void checkAllFieldBounds();
  void updateControls();
  void updateControlStates();
  void setSteppersEnabled(bool enabled);
  void jointTypechange(int jointKind);

 private:
  bool validRow(int row) const { return row >= 0 && row < static_cast<int>(data_.size()); }
  bool isBuiltin(int row) const;
  bool selectionEditable() const;
  void readList();
  void repairEmptyNames();
  void keepSelection();
  void showRecord(int row);
  double shown(int field) const;
  double bound(const std::string& property, bool max) const;
  void appendAndSelect(const moravi::value_t::map_t& record);

  const PresetKind& kind_;
  PropertyDictionary props_;
  moravi::value_t::list_t data_;
  PresetEditorState state_;
  bool loaded_ = false;
};

}  // namespace zuzara
