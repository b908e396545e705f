/*
 * Builds the bottom bar's Qt widgets and keeps them in step with the presenter, which holds the
 * state. A user's action normally goes through act(), which calls the presenter and then sync();
 * sync() copies the state back into the widgets. The flag syncing_ stops signals raised by that
 * copying from becoming new actions, and acting_ holds back the changed callback until the running
 * action is over. Changes that start in the presenter reach sync() through that callback. The
 * builders must run before the first sync(), because it dereferences the controls they create.
 */
#include "app/panels/BottomPanelViewController.h"

#include "app/panels/QtControls.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace zuzara {

namespace {

// The assembly slider's resolution: its range is cut into this many steps.
constexpr int kAssemblyTicks = 1000;
// Where the export chooser starts: the folder chosen last.
constexpr const char* kExportFolderKey = "exportFolder";
// The design stage of the stock fields (manufacturing settings).
constexpr int kStockStage = 3;

// The index is the joint type, so the order must match jointView(). The strings also select fields
// by prefix and form the names of the unit boxes, so changing one moves fields out of their view.
const char* const kJointKinds[kJointViewCount] = {"diamond", "gear", "laced", "multitab", "puzzle",
                                                  "rivet",   "seam", "tab",   "ticked",   "tongue"};

// What the user reads beside a field: its outlet name without the view's
// prefix and "Field", spaced ("gearToothScaleField" gives "Tooth Scale").
QString titleOf(const char* field, const char* prefix) {
  // The prefix is cut off by length and not compared, so the field must really start with it.
  // "gearToothScaleField" with "gear" leaves "ToothScaleField", and dropping the last five letters
  // leaves "ToothScale".
  std::string name = field + std::strlen(prefix);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, "Field") == 0) name.resize(name.size() - 5);
  QString out;
  for (char c : name) {
    // A space goes before each capital except the first letter, so a run of capitals would be
    // spaced letter by letter.
    if (QChar(c).isUpper() && !out.isEmpty()) out += ' ';
    out += out.isEmpty() ? QChar(c).toUpper() : QChar(c);
  }
  return out;
}

// The unchecked cast holds only for frames made by addView(), which gives them a horizontal
// layout. A view with another kind of layout must not be passed here.
QHBoxLayout* rowOf(QWidget* view) { return static_cast<QHBoxLayout*>(view->layout()); }

}  // namespace

BottomPanelViewController::BottomPanelViewController(QWidget* parent) : QWidget(parent) {
  setObjectName("BottomPanelViewController");
  setFixedHeight(kBottomPanelHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  host_ = new QFrame(this);
  host_->setObjectName("bottomBarView");
  setCellClassName(host_, "BPanel");
  // The stage views lie in the host without a layout, so they follow its size only through the
  // resize events caught by this filter.
  host_->installEventFilter(this);
  outer->addWidget(host_);

  // The builders parent their frames to host_, so it has to exist by now. Each one also fills
  // members that sync() uses without a null check.
  buildStockView();
  buildJointViews();
  buildSliceViews();
  buildModifyView();
  buildOptimizeView();
  buildAssemblyView();
  buildOutputView();

  // During an action the callback does nothing, since act() refreshes once at the end. Outside
  // one, as when a property handler or finalizer changes the state, it refreshes at once.
  presenter_.setChangedCallback([this] {
    if (!acting_) sync();
  });
  presenter_.setExportFolderStore(
      [] { return QSettings().value(kExportFolderKey).toString().toStdString(); },
      [](const std::string& folder) { QSettings().setValue(kExportFolderKey, QString::fromStdString(folder)); });
  // The line is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  hooks().log = [](const std::string& line) { qInfo("%s", line.c_str()); };
  resizeAllBottomViews();
  sync();
}

BottomPanelViewController::~BottomPanelViewController() {
  // The controls go first, while the presenter still lives; no action of
  // theirs reaches it any more.
  presenter_.setChangedCallback(nullptr);
  // The flag is never cleared again, so act() and fieldEdited() return at once if a field loses
  // focus and ends its editing while the host is being deleted.
  syncing_ = true;
  delete host_;
}

QWidget* BottomPanelViewController::bottomBarView() const { return host_; }

// Runs one user action and then refreshes the widgets once, however many changes the action made.
// A call during sync() is dropped, action included. The sheet parent is set anew each time because
// window() depends on where the panel sits at that moment.
template <class Action>
void BottomPanelViewController::act(Action action) {
  if (syncing_) return;
  presenter_.setSheetParent(window());
  acting_ = true;
  action();
  acting_ = false;
  sync();
}

// --- Building ----------------------------------------------------------------

QFrame* BottomPanelViewController::addView(BottomView view) {
  // The frame starts hidden and overlaps its siblings; sync() shows the one whose key equals the
  // state's view. Registering it in views_ is what makes both sync() and resizeAllBottomViews()
  // reach it.
  auto* frame = new QFrame(host_);
  frame->setObjectName(bottomViewOutletName(view));
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(4);
  frame->hide();
  views_[view] = frame;
  return frame;
}

// The name must be one the presenter knows, because the handlers and sync() dereference
// presenter_.field(name) unchecked. The stage is stored as a property, from which fieldEdited()
// later picks the presenter's method.
QLineEdit* BottomPanelViewController::addField(QWidget* view, const char* name, int stage) {
  auto* edit = new QLineEdit(view);
  edit->setObjectName(name);
  edit->setFixedWidth(64);
  setCellClassName(edit, "LPTextField");
  edit->setProperty("stage", stage);
  edit->installEventFilter(this);
  const std::string key = name;
  // textEdited comes only from the user's typing, not from setText(), so a refresh by sync() never
  // marks a field as typed.
  connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& text) {
    // The user typed: the next end of editing commits. The presenter keeps
    // the text, so a refresh of other controls leaves the typing alone.
    BottomField* f = presenter_.field(key);
    f->text = text.toStdString();
    f->setCanSendAction(true);
  });
  // Qt sends this on Return and also on loss of focus, even when nothing was typed. The typed flag
  // set above is what tells the two cases apart.
  connect(edit, &QLineEdit::editingFinished, this, [this, key] { fieldEdited(key); });
  fields_[key] = edit;
  rowOf(view)->addWidget(edit);
  return edit;
}

// The field must already have been added under the same name, since a click reads its line edit
// from fields_.
void BottomPanelViewController::addStepper(QWidget* view, const char* field, const char* up, const char* down) {
  auto* pair = new QWidget(view);
  auto* column = new QVBoxLayout(pair);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const std::string key = field;
  for (auto [name, cell, arrow] : {std::tuple{up, "LPStepperUpCell", Qt::UpArrow},
                                   std::tuple{down, "LPStepperDownCell", Qt::DownArrow}}) {
    auto* button = new QToolButton(pair);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setFixedSize(16, 11);
    setCellClassName(button, cell);
    column->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, key, button] {
      // Capturing by reference is fine here because act() runs the action before it returns.
      act([&] {
        // The stepper starts from what the field shows now.
        presenter_.field(key)->text = fields_[key]->text().toStdString();
        presenter_.stepperClicked(key, WidgetStepper(button));
      });
    });
  }
  rowOf(view)->addWidget(pair);
}

QPushButton* BottomPanelViewController::addButton(QWidget* view, const char* name, const char* title) {
  auto* button = new QPushButton(title, view);
  button->setObjectName(name);
  // Keeps Return, which commits a field, from also pressing this button when the panel is placed
  // inside a dialog.
  button->setAutoDefault(false);
  setCellClassName(button, "LPButtonCell");
  rowOf(view)->addWidget(button);
  return button;
}

QComboBox* BottomPanelViewController::addUnitsBox(QWidget* view, const char* name) {
  auto* box = new QComboBox(view);
  box->setObjectName(name);
  setCellClassName(box, "LPPopUpButtonCell");
  // Items are added in the order of the unit enumerations, so an item's index serves directly as
  // the unit value in the state and in the actions.
  for (const auto& t : unitTitles()) box->addItem(QString::fromStdString(t));
  rowOf(view)->addWidget(box);
  return box;
}

void BottomPanelViewController::buildStockView() {
  QFrame* view = addView(BottomView::materialProperties);
  for (const auto& c : numericControls()) {
    // The control table is shared with other panels and stages, so both are checked. The table's
    // order becomes the order of the fields in the row.
    if (std::strcmp(c.panel, "bottom") != 0 || c.stage != kStockStage) continue;
    rowOf(view)->addWidget(new QLabel(titleOf(c.field, "stock"), view));
    addField(view, c.field, c.stage);
    addStepper(view, c.field, c.up, c.down);
  }
  stockUnitsBox_ = addUnitsBox(view, "stockUnitsBox");
  // activated comes only from a user's choice and not from setCurrentIndex(), so restoring the
  // selection in sync() sends no action.
  connect(stockUnitsBox_, &QComboBox::activated, this,
          [this](int i) { act([&] { presenter_.stockUnitsEntered(i); }); });
  rowOf(view)->addStretch();
}

void BottomPanelViewController::buildJointViews() {
  for (int kind = 0; kind < kJointViewCount; ++kind) {
    QFrame* view = addView(jointView(kind));
    const std::string unitName = std::string(kJointKinds[kind]) + "UnitButton";
    QComboBox* units = addUnitsBox(view, unitName.c_str());
    connect(units, &QComboBox::activated, this, [this](int i) { act([&] { presenter_.unitTypeChanged(i); }); });
    // Appended in the order of kind, because sync() pairs jointUnitBoxes_[kind] with
    // jointUnits[kind].
    jointUnitBoxes_.push_back(units);
    for (const auto& c : numericControls()) {
      if (std::strcmp(c.panel, "bottom") != 0 || c.stage != 10) continue;
      // For "tab" this is 3, so the character at index 3 must be a capital. It is read only after
      // the first three have matched, so at worst it is the terminating zero.
      const std::size_t prefix = std::strlen(kJointKinds[kind]);
      // The fields of this kind start with its name and an upper-case letter.
      if (std::strncmp(c.field, kJointKinds[kind], prefix) != 0 || !QChar(c.field[prefix]).isUpper()) continue;
      rowOf(view)->addWidget(new QLabel(titleOf(c.field, kJointKinds[kind]), view));
      addField(view, c.field, c.stage);
      addStepper(view, c.field, c.up, c.down);
    }
    rowOf(view)->addStretch();
  }
}

void BottomPanelViewController::buildSliceViews() {
  QFrame* edit = addView(BottomView::sliceEdit);
  // The button is passed as a reference to the member pointer, so sync() can enable it later. The
  // label's object name and the button's foregroundIcon property hold the same string, which ties
  // the two together.
  auto withIcon = [&](QPushButton*& button, const char* name, const char* title, const char* icon) {
    auto* label = new QLabel(edit);
    label->setObjectName(icon);
    rowOf(edit)->addWidget(label);
    button = addButton(edit, name, title);
    button->setProperty("foregroundIcon", icon);
  };
  withIcon(sliceAdd_, "sliceEditAddButton", "Add", "sliceEditAddIcon");
  withIcon(sliceDelete_, "sliceEditDeleteButton", "Delete", "sliceEditDeleteIcon");
  withIcon(sliceDistribute_, "sliceEditDistributeButton", "Distribute", "sliceEditDistributeIcon");
  rowOf(edit)->addStretch();
  connect(sliceAdd_, &QPushButton::clicked, this, [this] { act([&] { presenter_.sliceEditAddAction(); }); });
  connect(sliceDelete_, &QPushButton::clicked, this, [this] { act([&] { presenter_.sliceEditDeleteAction(); }); });
  connect(sliceDistribute_, &QPushButton::clicked, this,
          [this] { act([&] { presenter_.sliceEditDistributeAction(); }); });

  QFrame* direction = addView(BottomView::sliceDirection);
  rowOf(direction)->addWidget(new QLabel("X Angle", direction));
  // This field belongs to no numeric stage and gets 0; fieldEdited() recognises it by name before
  // it looks at the stage.
  addField(direction, "xAxisValueField", 0);
  QPushButton* reset = addButton(direction, "sliceDirectionResetButton", "Reset");
  connect(reset, &QPushButton::clicked, this, [this] { act([&] { presenter_.sliceDirectionResetPressed(); }); });
  rowOf(direction)->addStretch();
}

void BottomPanelViewController::buildModifyView() {
  QFrame* view = addView(BottomView::modifyForm);
  // The three toggles share one handler shape and differ only in the presenter method passed as a
  // member pointer. Qt has already flipped the button when clicked arrives. The presenter decides
  // which toggle stays on, and sync() then sets all three, so they need no exclusive button group.
  auto toggle = [&](QPushButton*& button, const char* name, const char* title, int place,
                    void (BottomBarPresenter::*press)(bool)) {
    button = addButton(view, name, title);
    button->setCheckable(true);
    button->setProperty("togglePlace", place);
    connect(button, &QPushButton::clicked, this,
            [this, press](bool on) { act([&] { (presenter_.*press)(on); }); });
  };
  toggle(hollow_, "modifyFormHollowButton", "Hollow", 1, &BottomBarPresenter::modifyFormHollowPress);
  toggle(thicken_, "modifyFormThickenButton", "Thicken", 2, &BottomBarPresenter::modifyFormThickenPress);
  toggle(shrinkwrap_, "modifyFormShrinkwrapButton", "Shrinkwrap", 3, &BottomBarPresenter::modifyFormShrinkwrapPress);
  modifySlider_ = new QSlider(Qt::Horizontal, view);
  modifySlider_->setObjectName("modifyFormSlider");
  setCellClassName(modifySlider_, "LPSliderCell");
  // One slider step is one percent, so the integer value goes to the presenter unscaled.
  modifySlider_->setRange(static_cast<int>(kModifySliderMin), static_cast<int>(kModifySliderMax));
  rowOf(view)->addWidget(modifySlider_, 1);
  // During a drag only the value is passed on, and sliderReleased reports the end. Otherwise the
  // zero timer reports it from the event loop, after this handler and its refresh are done.
  connect(modifySlider_, &QSlider::valueChanged, this, [this](int value) {
    act([&] { presenter_.modifySliderAction(value); });
    // A change without a drag (keys, a click on the track) ends at once.
    if (!modifySlider_->isSliderDown())
      QTimer::singleShot(0, this, [this] { act([&] { presenter_.onModifySliderStopped(); }); });
  });
  connect(modifySlider_, &QSlider::sliderReleased, this,
          [this] { act([&] { presenter_.onModifySliderStopped(); }); });
  go_ = addButton(view, "modifyFormGoButton", "Go");
  connect(go_, &QPushButton::clicked, this, [this] { act([&] { presenter_.modifyFormGoPressed(); }); });
}

void BottomPanelViewController::buildOptimizeView() {
  QFrame* view = addView(BottomView::optimizePanels);
  QPushButton* done = addButton(view, "optimizePanelsDoneButton", "Done");
  QPushButton* reset = addButton(view, "optimizePanelsResetButton", "Reset");
  rowOf(view)->addStretch();
  // Neither button has state that changes, so no member keeps them and sync() has nothing to do
  // for this view.
  connect(done, &QPushButton::clicked, this, [this] { act([&] { presenter_.optimizePanelsDone(); }); });
  connect(reset, &QPushButton::clicked, this, [this] { act([&] { presenter_.optimizePanelsReset(); }); });
}

void BottomPanelViewController::buildAssemblyView() {
  QFrame* view = addView(BottomView::assembly);
  auto* prevIcon = new QLabel(view);
  prevIcon->setObjectName("assemblyPrevIcon");
  rowOf(view)->addWidget(prevIcon);
  QPushButton* previous = addButton(view, "assemblyPrevious", "Previous");
  previous->setProperty("foregroundIcon", "assemblyPrevIcon");
  assemblySlider_ = new QSlider(Qt::Horizontal, view);
  assemblySlider_->setObjectName("assemblySlider");
  setCellClassName(assemblySlider_, "LPSliderCell");
  // The slider counts fixed ticks whatever the engine's range is, so a changed minimum or maximum
  // needs no new setRange().
  assemblySlider_->setRange(0, kAssemblyTicks);
  rowOf(view)->addWidget(assemblySlider_, 1);
  QPushButton* next = addButton(view, "assemblyNext", "Next");
  next->setProperty("foregroundIcon", "assemblyNextIcon");
  auto* nextIcon = new QLabel(view);
  nextIcon->setObjectName("assemblyNextIcon");
  rowOf(view)->addWidget(nextIcon);
  materialBox_ = new QComboBox(view);
  materialBox_->setObjectName("materialNameBox");
  setCellClassName(materialBox_, "LPPopUpButtonCell");
  rowOf(view)->addWidget(materialBox_);
  connect(previous, &QPushButton::clicked, this, [this] { act([&] { presenter_.assemblyPreviousPressed(); }); });
  connect(next, &QPushButton::clicked, this, [this] { act([&] { presenter_.assemblyNextPressed(); }); });
  // Turns a tick into a value within the current range: with minimum 2 and maximum 6, tick 250
  // gives 2 + 4 * 250 / 1000 = 3. The multiplication is done in double, so no fraction is lost to
  // integer division.
  connect(assemblySlider_, &QSlider::valueChanged, this, [this](int tick) {
    const BottomBarState& s = presenter_.state();
    const double value = s.assemblyMin + (s.assemblyMax - s.assemblyMin) * tick / kAssemblyTicks;
    act([&] { presenter_.assemblySliderUsed(value); });
    // The stop is reported outside act(), so acting_ is off and a change the presenter announces
    // refreshes through the callback. With tracking off, a drag delivers its value only on
    // release, when the slider is already up, so this branch reports the stop after that value.
    if (!assemblySlider_->isSliderDown()) QTimer::singleShot(0, this, [this] { presenter_.onSliderStoppedMoving(); });
  });
  connect(assemblySlider_, &QSlider::sliderReleased, this, [this] { presenter_.onSliderStoppedMoving(); });
  connect(materialBox_, &QComboBox::activated, this,
          [this](int i) { act([&] { presenter_.materialTypeSelected(i); }); });
}

void BottomPanelViewController::buildOutputView() {
  QFrame* view = addView(BottomView::output);
  fileTypeBox_ = new QComboBox(view);
  fileTypeBox_->setObjectName("outputFileTypeBox");
  setCellClassName(fileTypeBox_, "LPPopUpButtonCell");
  // The item's index is the state's fileType, so the items must keep the order of
  // outputFileTypes().
  for (const auto& t : outputFileTypes()) fileTypeBox_->addItem(QString::fromStdString(t));
  rowOf(view)->addWidget(fileTypeBox_);
  exportUnitBox_ = addUnitsBox(view, "exportUnitBox");
  QPushButton* exportButton = addButton(view, "outputExportButton", "Export");
  QPushButton* cloudButton = addButton(view, "outputExportToCorvanaButton", "Export to Cloud");
  QPushButton* printButton = addButton(view, "outputPrintButton", "Print");
  rowOf(view)->addStretch();
  connect(fileTypeBox_, &QComboBox::activated, this,
          [this](int i) { act([&] { presenter_.exportTypeChanged(i); }); });
  connect(exportUnitBox_, &QComboBox::activated, this,
          [this](int i) { act([&] { presenter_.exportUnitSelected(i); }); });
  connect(exportButton, &QPushButton::clicked, this, [this] { act([&] { presenter_.outputViewExportPressed(); }); });
  connect(cloudButton, &QPushButton::clicked, this,
          [this] { act([&] { presenter_.outputViewExportToCorvanaPressed(); }); });
  connect(printButton, &QPushButton::clicked, this, [this] { act([&] { presenter_.outputViewPrintPressed(); }); });
}

// --- Actions ---------------------------------------------------------------------

void BottomPanelViewController::fieldEdited(const std::string& name) {
  // Disabling or hiding the focused field in sync() ends its editing, and so does an alert that
  // takes the focus during an action. Without this check either would start a second commit inside
  // the first.
  if (syncing_ || acting_) return;
  act([&] {
    BottomField* f = presenter_.field(name);
    f->text = fields_[name]->text().toStdString();
    // The angle field is tested first because its stage of 0 would otherwise send it to the joint
    // branch, which takes everything that is not a stock field.
    if (name == "xAxisValueField")
      presenter_.axisDimensionsEntered();
    else if (fields_[name]->property("stage").toInt() == kStockStage)
      presenter_.stockDimensionsEntered(name);
    else
      presenter_.dimondDimensionEntered(name);
  });
}

// Only watches: the result comes from the base class, so a click still places the cursor in the
// field. A press on the host itself is ignored, because the cast to a line edit gives null.
bool BottomPanelViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize) {
    resizeAllBottomViews();
  } else if (event->type() == QEvent::MouseButtonPress) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched))
      presenter_.fieldClicked(edit->objectName().toStdString());
  }
  return QWidget::eventFilter(watched, event);
}

// --- Binding and views -----------------------------------------------------------

void BottomPanelViewController::connectToProperties(const PropertyDictionary& dictionary) {
  // Wrapped in act() so that handlers which run while the properties are being bound cause one
  // refresh at the end and not one each.
  act([&] { presenter_.connectToProperties(dictionary); });
}

bool BottomPanelViewController::showOperation(const std::string& operation) {
  // Stays false for an unknown name, and also when act() drops the call because a refresh is
  // running.
  bool known = false;
  act([&] { known = presenter_.showOperation(operation); });
  return known;
}

void BottomPanelViewController::removeAllSubviews() {
  act([&] { presenter_.removeAllSubviews(); });
}

void BottomPanelViewController::resizeAllBottomViews() {
  host_->move(0, 0);
  // Hidden views are resized too, so a view already has the right size when sync() shows it.
  for (auto& [view, frame] : views_) frame->setGeometry(0, 0, host_->width(), host_->height());
}

// Copies state to widgets in one direction only and never writes to the presenter. It can run at
// any time after the builders, and running it twice changes nothing more.
void BottomPanelViewController::sync() {
  syncing_ = true;
  const BottomBarState& s = presenter_.state();
  // With BottomView::none no key matches, so all the views are hidden.
  for (auto& [view, frame] : views_) frame->setVisible(s.shown == view);
  host_->setHidden(s.hostHidden);

  for (auto& [name, edit] : fields_) {
    const BottomField* f = presenter_.field(name);
    const QString text = QString::fromStdString(f->text);
    // Setting the text moves the cursor to the end, so it is skipped when equal. This keeps the
    // user's place in a field while other controls are refreshed.
    if (edit->text() != text) edit->setText(text);
    edit->setEnabled(f->enabled);
  }
  // An index outside the list, or any index on an empty box, becomes -1, which shows no selection.
  auto select = [](QComboBox* box, int index) {
    QSignalBlocker block(box);
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
  };
  select(stockUnitsBox_, s.stockUnits);
  for (int kind = 0; kind < kJointViewCount; ++kind) select(jointUnitBoxes_[kind], s.jointUnits[kind]);

  sliceAdd_->setEnabled(s.sliceAddEnabled);
  sliceDelete_->setEnabled(s.sliceDeleteEnabled);
  sliceDistribute_->setEnabled(s.sliceDistributeEnabled);

  for (auto [button, on] : {std::pair{hollow_, s.hollowOn}, std::pair{thicken_, s.thickenOn},
                            std::pair{shrinkwrap_, s.shrinkwrapOn}}) {
    QSignalBlocker block(button);
    button->setChecked(on);
  }
  {
    // The flag syncing_ is not enough here: the valueChanged handler would still queue its timer,
    // and that would report a stopped slider after the refresh had ended. Blocking the signal
    // prevents this.
    QSignalBlocker block(modifySlider_);
    // A value that is not finite is replaced first, because clamp passes NaN through and lround
    // has no defined result for it. After that 140 is held at 100, and 62.5 is rounded to 63.
    const double percent = std::isfinite(s.modifySlider) ? s.modifySlider : kModifySliderMin;
    modifySlider_->setValue(static_cast<int>(std::lround(std::clamp(percent, kModifySliderMin, kModifySliderMax))));
    modifySlider_->setEnabled(s.modifySliderEnabled);
  }
  go_->setEnabled(s.goEnabled);

  {
    QSignalBlocker block(assemblySlider_);
    const double span = s.assemblyMax - s.assemblyMin;
    // The inverse of the tick formula in buildAssemblyView(): value 3 in the range 2 to 6 gives
    // 0.25, which is tick 250. An empty or reversed range puts the slider at the start and avoids
    // a division by zero.
    double at = span > 0 ? (s.assemblyValue - s.assemblyMin) / span : 0.0;
    if (!std::isfinite(at)) at = 0.0;  // a value the engine could not give
    // Rounding, not truncating, brings a value computed from a tick back to the same tick despite
    // small floating-point errors, so the handle does not creep during a drag.
    assemblySlider_->setValue(static_cast<int>(std::lround(std::clamp(at, 0.0, 1.0) * kAssemblyTicks)));
    // With tracking on, valueChanged comes throughout a drag; with it off, only once on release.
    assemblySlider_->setTracking(s.assemblyContinuous);
  }
  {
    QSignalBlocker block(materialBox_);
    if (materialBox_->count() != static_cast<int>(s.materialNames.size())) {
      materialBox_->clear();
      for (const auto& n : s.materialNames) materialBox_->addItem(QString::fromStdString(n));
    }
    // Selected after the list is filled, because select() checks the index against the box's
    // current count.
    select(materialBox_, s.materialIndex);
  }
  select(fileTypeBox_, s.fileType);
  select(exportUnitBox_, s.exportUnit);
  exportUnitBox_->setEnabled(s.exportUnitEnabled);
  // Cleared last, so that everything above is covered; from here on act() accepts actions again.
  syncing_ = false;
}

}  // namespace zuzara
