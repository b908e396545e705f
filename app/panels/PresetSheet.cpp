/*
 * Shows a preset editor as a window-modal dialog and passes the user's actions on to it. The
 * widgets are built once from the kind's field table, with labels, fields and stepper buttons kept
 * in lists that share the editor's field index. A handler calls one editor operation and then
 * sync, which copies the editor's whole state into the widgets. While sync runs, a flag and signal
 * blockers keep its own changes from coming back as user actions. The sheet has nothing to show
 * until updateWithProperties has run, so that call comes before beginSheet.
 */
#include "app/panels/PresetSheet.h"

#include "app/panels/QtControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuzara {

namespace {

// The position in the pop-up is the unit number stored in the record, so the order matters and the
// count must match the editor's kUnitItems.
const char* const kUnitTitles[] = {"Inches", "Feet", "Centimeters", "Millimeters"};
// The position is the joint kind, in the same order as the editor's table of fields per kind.
const char* const kJointTitles[] = {"Diamond", "Gear", "Laced", "Multitab", "Puzzle",
                                    "Rivet",   "Seam", "Tab",   "Ticked",   "Tongue"};

// What the user sees of a field: its name with spaces before capitals.
QString titleOf(const char* field) {
  QString out;
  for (const char* c = field; *c; ++c) {
    if (QChar(*c).isUpper()) out += ' ';
    // The first letter is raised and the others lowered: "horizontalMargin" becomes "Horizontal
    // margin".
    out += out.isEmpty() ? QChar(*c).toUpper() : QChar(*c).toLower();
  }
  return out;
}

}  // namespace

PresetSheet::PresetSheet(const PresetKind& kind, QWidget* parent) : QDialog(parent), editor_(kind) {
  setObjectName(kind.window);
  setWindowModality(Qt::WindowModal);
  build();
}

void PresetSheet::build() {
  const PresetKind& kind = editor_.kind();
  auto* top = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  presetList_ = new QListWidget(this);
  presetList_->setObjectName("presetList");
  presetList_->setSelectionMode(QAbstractItemView::SingleSelection);
  // These triggers apply only to items that carry the editable flag, which sync withholds from
  // built-in presets.
  presetList_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  presetList_->setStyleSheet("QListWidget::item { color: rgb(80, 80, 80); } "
                             "QListWidget::item:selected { color: black; }");
  left->addWidget(presetList_);
  auto* buttons = new QHBoxLayout;
  auto button = [&](QPushButton*& b, const char* name, const char* title) {
    b = new QPushButton(title, this);
    b->setObjectName(name);
    // Buttons in a dialog are auto-default unless told otherwise, and Return in a field would then
    // press one of them.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  };
  button(addButton_, "addButton", "+");
  button(duplicateButton_, "duplicateButton", "Duplicate");
  button(deleteButton_, "deleteButton", "-");
  if (!kind.jointKinds) {
    // Icon views that go with the buttons; nothing changes them.
    for (const char* icon : {"addIcon", "duplicateIcon", "deleteIcon"}) {
      auto* l = new QLabel(this);
      l->setObjectName(icon);
      l->hide();
    }
  }
  left->addLayout(buttons);
  top->addLayout(left);

  auto* grid = new QGridLayout;
  int line = 0;
  unitsButton_ = new QComboBox(this);
  unitsButton_->setObjectName("unitsButton");
  for (const char* t : kUnitTitles) unitsButton_->addItem(t);
  grid->addWidget(new QLabel("Units", this), line, 0);
  // The pop-up spans the three columns that a field row uses for its text and two stepper buttons.
  grid->addWidget(unitsButton_, line++, 1, 1, 3);
  if (kind.jointKinds) {
    jointButton_ = new QComboBox(this);
    jointButton_->setObjectName("jointButton");
    for (const char* t : kJointTitles) jointButton_->addItem(t);
    grid->addWidget(new QLabel("Joint", this), line, 0);
    grid->addWidget(jointButton_, line++, 1, 1, 3);
  }
  for (std::size_t i = 0; i < kind.fields.size(); ++i, ++line) {
    const char* name = kind.fields[i].field;
    auto* label = new QLabel(titleOf(name), this);
    if (kind.jointKinds) label->setObjectName(QString(name) + "Label");
    // Labels, fields and both button lists are filled in the order of the kind's fields, so one
    // index serves them all and the editor's state.
    labels_.push_back(label);
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    fields_.push_back(field);
    auto* up = new QToolButton(this);
    up->setObjectName(QString(name) + "Up");
    up->setArrowType(Qt::UpArrow);
    setCellClassName(up, kStepperUpCellClass);
    auto* down = new QToolButton(this);
    down->setObjectName(QString(name) + "Down");
    down->setArrowType(Qt::DownArrow);
    setCellClassName(down, "LPStepperDownCell");
    ups_.push_back(up);
    downs_.push_back(down);
    grid->addWidget(label, line, 0);
    grid->addWidget(field, line, 1);
    grid->addWidget(up, line, 2);
    grid->addWidget(down, line, 3);

    // The handlers capture a copy of the index because they run long after this loop has ended.
    const int index = static_cast<int>(i);
    // Emitted when the field loses focus and also on Return, after returnPressed. By then
    // fieldEdited has cleared the modified mark, so the second call does nothing and the focus
    // stays on the next field.
    connect(field, &QLineEdit::editingFinished, this, [this, index] { fieldEdited(index); });
    // Return commits the value and goes on to the next field, as in a form;
    // it never closes the sheet.
    connect(field, &QLineEdit::returnPressed, this, [this, index] {
      fieldEdited(index);
      // The remainder wraps round: with eight fields, Return in field 7 leads to field 0. The
      // focus is set after fieldEdited, which may have moved it to the list.
      QLineEdit* next = fields_[(static_cast<std::size_t>(index) + 1) % fields_.size()];
      next->setFocus(Qt::TabFocusReason);
      next->selectAll();
    });
    connect(up, &QToolButton::clicked, this, [this, index, up] { stepperClicked(index, up); });
    connect(down, &QToolButton::clicked, this, [this, index, down] { stepperClicked(index, down); });
  }
  doneButton_ = new QPushButton("Done", this);
  doneButton_->setObjectName("doneButton");
  doneButton_->setAutoDefault(false);
  grid->addWidget(doneButton_, line, 1, 1, 3);
  top->addLayout(grid);

  connect(presetList_, &QListWidget::currentRowChanged, this, &PresetSheet::rowChanged);
  connect(presetList_, &QListWidget::itemSelectionChanged, this, [this] {
    // The list never stays without a selection.
    if (!syncing_ && presetList_->selectedItems().isEmpty()) sync();
  });
  connect(presetList_, &QListWidget::itemChanged, this, &PresetSheet::itemRenamed);
  // The activated signal comes from a user's choice and not from setCurrentIndex, so sync does not
  // set off a unit conversion. The joint pop-up uses it for the same reason.
  connect(unitsButton_, &QComboBox::activated, this, [this](int u) {
    editor_.unitsChanged(u);
    sync();
  });
  if (jointButton_)
    connect(jointButton_, &QComboBox::activated, this, [this](int t) {
      editor_.jointTypeChanged(t);
      sync();
    });
  connect(addButton_, &QPushButton::clicked, this, [this] { after(&PresetEditor::addButtonPressed); });
  connect(duplicateButton_, &QPushButton::clicked, this, [this] { after(&PresetEditor::duplicateButtonPressed); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { after(&PresetEditor::deleteButtonPressed); });
  // Done just closes the sheet; committed changes are already in the framework, so there is
  // nothing to save here.
  connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
}

void PresetSheet::updateWithProperties(const PropertyDictionary& props) {
  editor_.updateWithProperties(props);
  // Loading comes after the list has been read, because it selects row 0 from that list. On later
  // openings the earlier selection is kept if its row still exists.
  if (!editor_.isLoaded()) editor_.windowDidLoad();
  sync();
}

// Returns at once, without waiting for the sheet to close.
void PresetSheet::beginSheet() { open(); }

void PresetSheet::after(void (PresetEditor::*op)()) {
  (editor_.*op)();
  sync();
}

void PresetSheet::rowChanged(int row) {
  if (syncing_) return;
  // A row of -1, sent when no item is current, is ignored by the editor, and the sync that follows
  // restores its selected row.
  editor_.selectRow(row);
  sync();
}

void PresetSheet::itemRenamed(QListWidgetItem* item) {
  if (syncing_) return;
  editor_.renameRow(presetList_->row(item), item->text().toStdString());
  // Shows the name as the list now holds it, which can differ from the typed text, for example
  // where line breaks became spaces.
  sync();
}

void PresetSheet::fieldEdited(int field) {
  // The modified mark is set by typing and cleared by setText. Leaving an untouched field
  // therefore writes nothing; a write would round the stored value to the decimals shown.
  if (syncing_ || !fields_[field]->isModified()) return;
  fields_[field]->setModified(false);
  editor_.fieldUsed(field, fields_[field]->text().toStdString());
  sync();
  presetList_->setFocus();
}

void PresetSheet::stepperClicked(int field, QToolButton* sender) {
  editor_.stepperUsed(field, WidgetStepper(sender));
  sync();
}

void PresetSheet::sync() {
  // Handlers that test this flag return early until it is cleared at the end, so an early exit
  // from this method would leave them dead.
  syncing_ = true;
  const PresetEditorState& s = editor_.state();
  {
    QSignalBlocker block(presetList_);
    // Items are rebuilt only when the count changes. A rename keeps it, so the item whose change
    // signal led here is not deleted while that signal is still being handled.
    if (presetList_->count() != static_cast<int>(s.names.size())) {
      presetList_->clear();
      for (std::size_t r = 0; r < s.names.size(); ++r) presetList_->addItem(QString());
    }
    for (int r = 0; r < presetList_->count(); ++r) {
      QListWidgetItem* item = presetList_->item(r);
      item->setText(QString::fromStdString(s.names[r]));
      // The flags are set afresh for each row, since after an add or a delete the same item may
      // stand for another preset.
      Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
      if (editor_.shouldEditRow(r)) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
    }
    presetList_->setCurrentRow(s.selectedRow);
  }
  {
    QSignalBlocker block(unitsButton_);
    // An index of -1 leaves the pop-up without a choice, as for a record whose unit number is out
    // of range.
    unitsButton_->setCurrentIndex(s.unitsItem);
    unitsButton_->setEnabled(s.unitsEnabled);
  }
  if (jointButton_) {
    QSignalBlocker block(jointButton_);
    jointButton_->setCurrentIndex(s.jointItem);
    jointButton_->setEnabled(s.jointEnabled);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    QSignalBlocker block(fields_[i]);
    fields_[i]->setText(QString::fromStdString(s.fieldTexts[i]));
    fields_[i]->setEnabled(s.fieldEnabled[i]);
    ups_[i]->setEnabled(s.stepperEnabled[i]);
    downs_[i]->setEnabled(s.stepperEnabled[i]);
    if (editor_.kind().jointKinds) {
      QPalette p = labels_[i]->palette();
      const bool inUse = s.labelTones[i] == LabelTone::inUse;
      // Both colours come from the sheet's own palette, not from the label's, which this loop has
      // already changed on earlier runs.
      p.setColor(QPalette::WindowText, inUse ? palette().color(QPalette::Active, QPalette::Shadow)
                                             : palette().color(QPalette::Disabled, QPalette::WindowText));
      labels_[i]->setPalette(p);
    }
  }
  addButton_->setEnabled(s.addEnabled);
  duplicateButton_->setEnabled(s.duplicateEnabled);
  deleteButton_->setEnabled(s.deleteEnabled);
  syncing_ = false;
}

}  // namespace zuzara
