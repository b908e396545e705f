// The sheet of a preset editor: the list of presets, the units (and joint)
// pop-ups, the numeric fields with their stepper pairs and the buttons, each
// widget named after its outlet. Every decision is the PresetEditor's; the
// sheet forwards the user's actions and shows the editor's state.
#pragma once

#include "app/panels/PresetEditor.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

namespace zuzara {

class PresetSheet : public QDialog {
  Q_OBJECT

 public:
  PresetSheet(const PresetKind& kind, QWidget* parent = nullptr);

  // Each opening: hands the editor the panel's properties; the first one
  // also selects the first preset.
  void updateWithProperties(const PropertyDictionary& props);
  // Shows the sheet modal to its parent window; `finished` follows Done.
  void beginSheet();

  PresetEditor& editor() { return editor_; }

 private:
  void build();
  void sync();
  void rowChanged(int row);
  void itemRenamed(QListWidgetItem* item);
  void fieldEdited(int field);
  void stepperClicked(int field, QToolButton* sender);
  void after(void (PresetEditor::*op)());

  PresetEditor editor_;
  QListWidget* presetList_ = nullptr;
  QComboBox* unitsButton_ = nullptr;
  QComboBox* jointButton_ = nullptr;
  std::vector<QLineEdit*> fields_;
  std::vector<QLabel*> labels_;
  std::vector<QToolButton*> ups_, downs_;
  QPushButton* addButton_ = nullptr;
  QPushButton* duplicateButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* doneButton_ = nullptr;
  bool syncing_ = false;
};

}  // namespace zuzara
