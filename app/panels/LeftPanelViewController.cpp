/*
 * Builds a fixed-width, scrolling column of control sections with Qt widgets and keeps it in step
 * with a LeftPanel presenter that holds the state. Widgets are made in code from the tables below
 * and stored in a map by outlet name, and the same names key the presenter's control states. User
 * actions travel from widget signals to LeftPanel methods; the presenter's changed callback then
 * runs sync(), which copies its control and column state back onto the widgets. Construction has
 * to create the widgets first, then link and connect them, and install the callbacks before the
 * first reset. The preset editors are created on demand and refresh the matching pop-up when they
 * finish.
 */
#include "app/panels/LeftPanelViewController.h"

#include "app/panels/PresetsController.h"
#include "app/panels/PresetsViewController.h"
#include "app/panels/QtControls.h"
#include "app/shell/LPStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>
#include <set>

namespace zuzara {

namespace {

// The column's width in points.
constexpr int kColumnWidth = 200;
// Symbol images are square, this many points on a side.
constexpr int kSymbolSize = 22;

// The sections as the layout stacks them at start, top down: the four
// sections of every technique, the slice distribution under the technique,
// then the sections the technique chains place.
struct SectionLayout {
  Section section;
  // Outlet name of the background label. build() registers the label under it, and
  // connectUIElements() and sync() look it up by the same string, so a spelling change belongs
  // here alone.
  const char* background;
  const char* title;
  // Height in points. startLayout() turns it into the starting frame; afterwards sync() takes the
  // height from the presenter's column.
  int height;
};
constexpr SectionLayout kSections[] = {
    {Section::startShape, "importSectionBackground", "Start Shape", 88},
    {Section::mfgSettings, "presetsBackground", "Manufacturing Settings", 84},
    {Section::objectSize, "objectSizeBackground", "Object Size", 176},
    {Section::technique, "sliceModeBackground", "Construction Technique", 60},
    {Section::sliceDistn, "sliceDistnBackground", "Slice Distribution", 262},
    {Section::sliceDirection, "sliceDirectionBackground", "Slice Direction", 56},
    {Section::modifyForm, "modifyFormBackground", "Modify Form", 56},
    {Section::assembly, "assemblyBackground", "Assembly Steps", 56},
    {Section::output, "outputBackground", "Output", 56},
    {Section::simplify, "simplifyFromBackground", "Simplify", 118},
    {Section::optimizePanel, "optimizePanelBackground", "Optimize Panels", 88},
    {Section::jointType, "jointTypeBackground", "Joint Type", 112},
    {Section::dowel, "dowelBackground", "Dowels", 118},
};

// Stacks the table's sections downward and stores each frame at its enum value, not at its table
// position, so the order of kSections sets the look and not the indexing. A section absent from
// the table would keep an all-zero frame.
std::array<SectionFrame, kSectionCount> startLayout() {
  // Document coordinates with y up and the column's top edge at 0.
  std::array<SectionFrame, kSectionCount> frames{};
  double top = 0;
  for (const auto& s : kSections) {
    // A frame's y is its lower edge. The first section, 88 high, gets y = -88; the next, 84 high,
    // gets y = -172, so its top edge meets the first one's bottom at -88.
    frames[static_cast<int>(s.section)] = {0, top - s.height, double(kColumnWidth), double(s.height)};
    top -= s.height;
  }
  return frames;
}

// The icon that goes with each section button, and its background.
struct ButtonParts {
  SectionButton button;
  // Outlet name of the icon label as well. An empty string means no label is made, so code that
  // looks the icon up has to test for it first.
  const char* icon;  // "" none
  const char* title;
};
// Order does not matter here, as build() searches by the enum value. A button missing from this
// table would not be created, yet sync() fetches a widget for each section button and uses it
// without a null test.
constexpr ButtonParts kButtons[] = {
    {SectionButton::presetsConfigure, "presetsConfigureIcon", "Configure"},
    {SectionButton::sliceEdit, "sliceEditIcon", "Edit Slices"},
    {SectionButton::sliceDirection, "sliceDirectionIcon", "Slice Direction"},
    {SectionButton::modifyForm, "modifyFormIcon", "Modify Form"},
    {SectionButton::assembly, "assemblyIcon", "Assembly Steps"},
    {SectionButton::output, "outputIcon", "Get Plans"},
    {SectionButton::presetsEdit, "presetsEditIcon", "Edit Presets"},
    {SectionButton::visibility, "visibilityIcon", "Show"},
    {SectionButton::import, "", "Import..."},
    {SectionButton::simplify, "simplifyIcon", "Simplify"},
    {SectionButton::optimize, "optimizeIcon", "Optimize"},
    {SectionButton::optimizeEdit, "optimizeEditIcon", "Edit"},
    {SectionButton::joint, "jointIcon", "Joints"},
    {SectionButton::jointEdit, "jointEditIcon", "Edit Joints"},
    {SectionButton::doDowelActive, "dowelIcon", "Dowels"},
};

// Numeric fields and the stage their click switches to; the face field
// gets none.
struct FieldStage {
  const char* field;
  int stage;
};
// The names must match the outlets given to field() in build(), since connectUIElements() uses the
// looked-up widget directly. Stages must be above zero: eventFilter() reads zero as "no stage".
constexpr FieldStage kFieldStages[] = {
    {"objectSizeWidthLabel", 4},      {"objectSizeHeightLabel", 4},     {"objectSizeDepthLabel", 4},
    {"sliceDistn1AxisLabel", 5},      {"sliceDistn2AxisLabel", 5},      {"sliceDistnNotchWidthLabel", 5},
    {"sliceDistnNotchAngleLabel", 5}, {"dowelDiameterLabel", 13},       {"vertexfield", 8},
};

QColor symbolColour(bool active) { return active ? QColor(40, 96, 190) : QColor(170, 170, 170); }

}  // namespace

// Draws the axis symbol for an image name instead of loading a file. "SymbolAxis1Inactive.png"
// loses ".png", then the eight letters of "Inactive", which leaves "SymbolAxis1": kind 0 in grey.
// A name without ".png" or with an unknown base gives a null pixmap.
QPixmap leftPanelSymbol(const QString& name) {
  // The position in this list is the case number in the switch below, so the two must change
  // together.
  static const QStringList kinds = {"SymbolAxis1", "SymbolAxis2", "SymbolAxisSpline", "SymbolAxisRadial"};
  QString base = name;
  if (!base.endsWith(".png")) return {};
  base.chop(4);
  const bool active = !base.endsWith("Inactive");
  if (!active) base.chop(8);
  const int kind = kinds.indexOf(base);
  if (kind < 0) return {};

  QPixmap pixmap(kSymbolSize, kSymbolSize);
  // A new pixmap's contents are undefined until filled, and the transparent fill also lets the
  // section background show through.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(symbolColour(active), 2, Qt::SolidLine, Qt::RoundCap));
  // Both are doubles, so the divisions below are not cut to whole numbers. With s = 22 and m = 4
  // the upright lines stand at x = 5, 11 and 17 and run from y = 4 to 18.
  const double s = kSymbolSize, m = 4;
  switch (kind) {
    case 0:  // slices across the first axis: upright parallel lines
      for (double x : {m + 1, s / 2, s - m - 1}) p.drawLine(QPointF(x, m), QPointF(x, s - m));
      break;
    case 1:  // across the second axis: level parallel lines
      for (double y : {m + 1, s / 2, s - m - 1}) p.drawLine(QPointF(m, y), QPointF(s - m, y));
      break;
    case 2:  // along a curve: parallel arcs
      for (double y : {m + 2, s / 2 + 1, s - m}) {
        QPainterPath path(QPointF(m, y));
        // The control point lies 8 above the ends, which lifts the middle of the curve by half of
        // that, 4. The top arc starts at y = 6 and peaks at y = 2, so its 2-point stroke still
        // fits in the pixmap.
        path.quadTo(QPointF(s / 2, y - 8), QPointF(s - m, y));
        p.drawPath(path);
      }
      break;
    default:  // around an axis: spokes from the centre
      for (int i = 0; i < 6; ++i) {
        // Six spokes at steps of 60 degrees, each 11 - 4 + 1 = 8 points long from the centre.
        const double a = i * M_PI / 3;
        p.drawLine(QPointF(s / 2, s / 2), QPointF(s / 2 + (s / 2 - m + 1) * std::cos(a),
                                                  s / 2 + (s / 2 - m + 1) * std::sin(a)));
      }
      break;
  }
  return pixmap;
}

// The presenter exists before any widget, and the widgets exist before anything is linked or
// connected, because both connect steps look them up in widgets_ and use the result directly.
LeftPanelViewController::LeftPanelViewController(QWidget* parent)
    : QWidget(parent), panel_(std::make_unique<LeftPanel>(startLayout(), 0)) {
  setObjectName("LeftPanelViewController");
  build();
  // As when the layout is loaded: connect the sections, then reset.
  connectUIElements();
  connectActions();
  // Set ahead of the reset at the end, so that changes the reset reports already reach the
  // widgets.
  panel_->setChangedCallback([this] { sync(); });
  panel_->setPresetEditorOpener([this](PresetEditorKind kind) { openPresetEditor(kind); });
  // A log hook that is already set is kept. The default captures nothing, so it stays valid after
  // this view is gone.
  if (!hooks().log) hooks().log = [](const std::string& line) { qInfo("%s", line.c_str()); };
  panel_->resetLeftPanel();
}

LeftPanelViewController::~LeftPanelViewController() {
  // Cleared first, so that a change reported during teardown cannot call sync() on widgets that
  // are being deleted.
  panel_->setChangedCallback(nullptr);
  // The editors are the panel's, also when they sit on the main window.
  delete presetsController_.data();
  delete presetsViewController_.data();
  // The controls go before the presenter their signals reach.
  delete scrollView_;
  // Deleting the scroll area took its content widget and all the controls in it along, so the map
  // now holds dangling pointers and must not be read again.
  widgets_.clear();
}

// Creates a widget and enters it in widgets_ under the name it also carries as its object name.
// The Qt parent owns it; the map only refers to it. Outlet names must be unique, because a second
// widget with the same name would replace the first in the map.
template <class T>
T* LeftPanelViewController::make(const char* outlet, QWidget* parent) {
  T* w = new T(parent);
  w->setObjectName(outlet);
  widgets_[outlet] = w;
  return w;
}

// Creates the whole column once: the scroll area, one box per section, then the rows of controls
// inside each box. Positions and sizes of the boxes are not set here; sync() does that from the
// presenter's column.
void LeftPanelViewController::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scrollView_ = make<QScrollArea>("scrollView", this);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  skinScrollBar(scrollView_->verticalScrollBar());
  // The content keeps the size sync() gives it. If the scroll area resized it to the viewport,
  // there would be nothing to scroll.
  scrollView_->setWidgetResizable(false);
  outer->addWidget(scrollView_);
  // Made without a parent, since setWidget() below hands it to the scroll area, which then owns
  // it.
  scrollSubView_ = new QWidget;
  scrollSubView_->setObjectName("scrollSubView");
  widgets_["scrollSubView"] = scrollSubView_;
  scrollView_->setWidget(scrollSubView_);
  setMinimumWidth(kColumnWidth);

  // One vertical layout per section, used only while building. The helpers below capture this map
  // by reference.
  std::map<Section, QVBoxLayout*> rows;
  for (const auto& s : kSections) {
    auto* box = make<QFrame>(sectionOutletName(s.section), scrollSubView_);
    setCellClassName(box, "LPBox");
    auto* background = make<QLabel>(s.background, box);
    setCellClassName(background, "LPSection");
    // The background is a child of the box but not in its layout, so it takes no row. It is
    // lowered behind the other children, and sync() stretches it over the box.
    background->lower();
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(8, 4, 8, 6);
    v->setSpacing(3);
    auto* title = new QLabel(s.title, box);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    v->addWidget(title);
    rows[s.section] = v;
  }
  // Adds a new horizontal line at the bottom of a section, so the order of these calls is the
  // order of the rows on screen.
  auto row = [&](Section s) {
    auto* h = new QHBoxLayout;
    h->setSpacing(4);
    rows[s]->addLayout(h);
    return h;
  };
  auto box = [&](Section s) { return qobject_cast<QWidget*>(widgets_[sectionOutletName(s)]); };
  // Finds the button's table entry and places the icon, if there is one, to the left of the
  // button. Checkable makes a click flip the state that connectActions() passes on; sync() later
  // sets it from the presenter's column.
  auto sectionButton = [&](SectionButton b, Section s, QHBoxLayout* h) {
    QWidget* parent = box(s);
    for (const auto& parts : kButtons)
      if (parts.button == b) {
        if (*parts.icon) h->addWidget(make<QLabel>(parts.icon, parent));
        auto* button = make<QPushButton>(buttonOutletName(b), parent);
        button->setText(parts.title);
        button->setCheckable(true);
        setCellClassName(button, "LPButtonCell");
        h->addWidget(button);
      }
  };
  // A label given an outlet name can be found and changed by sync(). One without a name is not in
  // widgets_ and keeps its text.
  auto label = [&](Section s, QHBoxLayout* h, const char* text, const char* outlet = nullptr) {
    QLabel* l = outlet ? make<QLabel>(outlet, box(s)) : new QLabel(box(s));
    l->setText(text);
    h->addWidget(l);
    return l;
  };
  // A numeric field with an optional pair of steppers: both names are given or both are null, as
  // only the first is tested. Returns the edit so that the caller can adjust it further.
  auto field = [&](Section s, QHBoxLayout* h, const char* outlet, const char* up, const char* down) {
    auto* e = make<QLineEdit>(outlet, box(s));
    e->setFixedWidth(70);
    setCellClassName(e, "LPTextField");
    h->addWidget(e);
    if (up) {
      auto* u = make<QToolButton>(up, box(s));
      u->setArrowType(Qt::UpArrow);
      setCellClassName(u, "LPStepperUpCell");
      auto* d = make<QToolButton>(down, box(s));
      d->setArrowType(Qt::DownArrow);
      setCellClassName(d, "LPStepperDownCell");
      h->addWidget(u);
      h->addWidget(d);
    }
    h->addStretch();
    return e;
  };
  auto popUp = [&](Section s, QHBoxLayout* h, const char* outlet) {
    auto* c = make<QComboBox>(outlet, box(s));
    setCellClassName(c, "LPPopUpButtonCell");
    // The stretch factor lets the pop-up take the width the row has left, whereas a field stays 70
    // points wide.
    h->addWidget(c, 1);
    return c;
  };
  auto checkBox = [&](Section s, QHBoxLayout* h, const char* outlet, const char* text) {
    auto* c = make<QCheckBox>(outlet, box(s));
    c->setText(text);
    h->addWidget(c);
  };
  auto radio = [&](Section s, QHBoxLayout* h, const char* outlet, const char* text) {
    auto* r = make<QRadioButton>(outlet, box(s));
    r->setText(text);
    // A toggle of its own, not one of a group.
    r->setAutoExclusive(false);
    setCellClassName(r, "LPRadioCell");
    h->addWidget(r);
  };
  auto plainButton = [&](Section s, QHBoxLayout* h, const char* outlet, const char* text) {
    auto* b = make<QPushButton>(outlet, box(s));
    b->setText(text);
    setCellClassName(b, "LPButtonCell");
    h->addWidget(b);
  };

  // Start shape.
  {
    auto* h = row(Section::startShape);
    sectionButton(SectionButton::import, Section::startShape, h);
    plainButton(Section::startShape, h, "browseButton", "Browse");
    h = row(Section::startShape);
    sectionButton(SectionButton::visibility, Section::startShape, h);
    h->addWidget(make<QLabel>("rotateIcon", box(Section::startShape)));
    plainButton(Section::startShape, h, "rotateButton", "Rotate");
  }
  popUp(Section::technique, row(Section::technique), "sliceModeMenu");
  // Manufacturing settings.
  {
    popUp(Section::mfgSettings, row(Section::mfgSettings), "presetsComboBox");
    auto* h = row(Section::mfgSettings);
    sectionButton(SectionButton::presetsConfigure, Section::mfgSettings, h);
    sectionButton(SectionButton::presetsEdit, Section::mfgSettings, h);
  }
  // Object size.
  {
    const Section s = Section::objectSize;
    auto* h = row(s);
    label(s, h, "W");
    field(s, h, "objectSizeWidthLabel", "objectSizeWidthUpButton", "objectSizeWidthDownButton");
    h = row(s);
    label(s, h, "H");
    field(s, h, "objectSizeHeightLabel", "objectSizeHeightUpButton", "objectSizeHeightDownButton");
    h = row(s);
    label(s, h, "D");
    field(s, h, "objectSizeDepthLabel", "objectSizeDepthUpButton", "objectSizeDepthDownButton");
    popUp(s, row(s), "objectUnitsComboBox");
    checkBox(s, row(s), "uniformScaleButton", "Uniform Scale");
    checkBox(s, row(s), "originalSizeButton", "Original Size");
  }
  // Slice distribution.
  {
    const Section s = Section::sliceDistn;
    auto* h = row(s);
    popUp(s, h, "sliceControlMethodComboBox");
    sectionButton(SectionButton::sliceEdit, s, h);
    // Each axis: its symbol and title on a row of their own ("Radial Count"
    // must not be cut to fit beside the field), the field below.
    h = row(s);
    // Starts out empty. sync() gives it a pixmap once the presenter's state for this outlet names
    // an image.
    label(s, h, "", "symbolAxis1");
    label(s, h, "1st Axis");
    h->addStretch();
    field(s, row(s), "sliceDistn1AxisLabel", "axis1StepperUp", "axis1StepperDown");
    h = row(s);
    label(s, h, "", "symbolAxis2");
    // Named, unlike the first axis title, because sync() replaces this text with the column's
    // axis2Title and hides or shows the "Count" label beside it.
    label(s, h, "2nd Axis", "sliceDistn2AxisTitle");
    label(s, h, "Count", "sliceDistn2CountTitle");
    h->addStretch();
    field(s, row(s), "sliceDistn2AxisLabel", "axis2StepperUp", "axis2StepperDown");
    h = row(s);
    label(s, h, "Notch");
    field(s, h, "sliceDistnNotchWidthLabel", "notchWidthStepperUp", "notchWidthStepperDown");
    h = row(s);
    label(s, h, "Angle");
    field(s, h, "sliceDistnNotchAngleLabel", "notchAngleStepperUp", "notchAngleStepperDown");
    h = row(s);
    label(s, h, "Relief");
    popUp(s, h, "sliceDistnReliefTypeComboBox");
  }
  sectionButton(SectionButton::sliceDirection, Section::sliceDirection, row(Section::sliceDirection));
  sectionButton(SectionButton::modifyForm, Section::modifyForm, row(Section::modifyForm));
  sectionButton(SectionButton::assembly, Section::assembly, row(Section::assembly));
  sectionButton(SectionButton::output, Section::output, row(Section::output));
  // Simplify.
  {
    const Section s = Section::simplify;
    auto* h = row(s);
    label(s, h, "Vertices");
    field(s, h, "vertexfield", "vertexCountUpButton", "vertexCountDownButton");
    h = row(s);
    label(s, h, "Faces");
    // For display: no steppers, no entry action and no stage, though sync() can still set its text
    // by name.
    field(s, h, "faceField", nullptr, nullptr)->setReadOnly(true);
    h = row(s);
    sectionButton(SectionButton::simplify, s, h);
    radio(s, h, "splitPanelsRadioButton", "Split Panels");
  }
  // Optimize panels.
  {
    const Section s = Section::optimizePanel;
    popUp(s, row(s), "optimizeTypeBox");
    auto* h = row(s);
    sectionButton(SectionButton::optimize, s, h);
    sectionButton(SectionButton::optimizeEdit, s, h);
  }
  // Joint type.
  {
    const Section s = Section::jointType;
    popUp(s, row(s), "jointsComboBox");
    auto* h = row(s);
    sectionButton(SectionButton::joint, s, h);
    sectionButton(SectionButton::jointEdit, s, h);
    radio(s, row(s), "perforateRadioButton", "Perforate");
  }
  // Dowels.
  {
    const Section s = Section::dowel;
    auto* h = row(s);
    sectionButton(SectionButton::doDowelActive, s, h);
    checkBox(s, h, "doDowelButton", "Use Dowels");
    popUp(s, row(s), "dowelTypeMenu");
    h = row(s);
    label(s, h, "Diameter");
    field(s, h, "dowelDiameterLabel", "dowelDiameterUpButton", "dowelDiameterDownButton");
    plainButton(s, row(s), "refreshDowelsButton", "Refresh Dowels");
  }
  // Takes up spare height at the bottom of each section, so that the rows stay together at the top
  // of a box whose height is set from outside.
  for (auto& [section, v] : rows) v->addStretch();
}

// Attaches to the widgets, as dynamic properties, pointers to their section background and icon,
// and marks the numeric fields with their stage. The properties own nothing; the widgets they name
// belong to the same tree.
void LeftPanelViewController::connectUIElements() {
  for (const auto& s : kSections) {
    QWidget* box = widgets_[sectionOutletName(s.section)];
    box->setProperty("section", QVariant::fromValue<QObject*>(widgets_[s.background]));
  }
  // Each section button knows its section's background and its icon.
  auto backgroundOf = [&](QWidget* w) -> QObject* {
    // This works because make() created the control with its section box as direct parent. A
    // control nested one level deeper would match no box and get null.
    QWidget* box = w->parentWidget();
    for (const auto& s : kSections)
      if (widgets_[sectionOutletName(s.section)] == box) return widgets_[s.background];
    return nullptr;
  };
  for (const auto& parts : kButtons) {
    QWidget* button = widgets_[buttonOutletName(parts.button)];
    // The simplify, optimize and joint sections' buttons get neither.
    const bool bare = parts.button == SectionButton::simplify || parts.button == SectionButton::optimize ||
                      parts.button == SectionButton::optimizeEdit || parts.button == SectionButton::joint ||
                      parts.button == SectionButton::jointEdit;
    if (bare) continue;
    button->setProperty("section", QVariant::fromValue(backgroundOf(button)));
    // The test matters for the import button, which has no icon: looking up the empty name would
    // add a null entry to the map.
    if (*parts.icon) button->setProperty("foregroundIcon", QVariant::fromValue<QObject*>(widgets_[parts.icon]));
  }
  QWidget* rotate = widgets_["rotateButton"];
  rotate->setProperty("section", QVariant::fromValue(backgroundOf(rotate)));
  rotate->setProperty("foregroundIcon", QVariant::fromValue<QObject*>(widgets_["rotateIcon"]));
  widgets_["browseButton"]->setProperty("section", QVariant::fromValue(backgroundOf(widgets_["browseButton"])));
  for (const auto& fs : kFieldStages) {
    widgets_[fs.field]->setProperty("stage", fs.stage);
    // Sends the field's events through eventFilter(), which reads the stage property set just
    // above.
    widgets_[fs.field]->installEventFilter(this);
  }
}

// Wires user input to the presenter. The signals chosen, clicked, activated and textEdited, come
// from the user and not from setChecked(), setCurrentIndex() or setText(), so sync() can write to
// the widgets without starting these actions again.
void LeftPanelViewController::connectActions() {
  LeftPanel& p = *panel_;
  auto button = [&](const char* outlet) { return qobject_cast<QAbstractButton*>(widgets_[outlet]); };
  auto combo = [&](const char* outlet) { return qobject_cast<QComboBox*>(widgets_[outlet]); };
  // The helper captures its surroundings by reference but runs only inside this method. The slot
  // it connects outlives the method, so it holds copies of the button pointer and the action.
  auto onClick = [&](const char* outlet, auto action) {
    QAbstractButton* b = button(outlet);
    connect(b, &QAbstractButton::clicked, this, [b, action] { action(b); });
  };
  auto onChoice = [&](const char* outlet, void (LeftPanel::*action)(int)) {
    connect(combo(outlet), &QComboBox::activated, this, [this, action](int i) { ((*panel_).*action)(i); });
  };
  // One action serves both buttons of a pair: the button that was clicked is wrapped and passed
  // along. The wrapper is a temporary that lasts for the call, so an action must not keep the
  // reference.
  auto onStep = [&](const char* up, const char* down, void (LeftPanel::*action)(const StepperButton&)) {
    for (const char* outlet : {up, down}) {
      QAbstractButton* b = button(outlet);
      connect(b, &QAbstractButton::clicked, this, [this, b, action] { ((*panel_).*action)(WidgetStepper(b)); });
    }
  };
  // Text reaches the presenter on each edit, under the outlet's name, and the action that follows
  // takes no argument. editingFinished comes on Return or loss of focus, and Return sends it even
  // when nothing was typed.
  auto onEntered = [&](const char* outlet, void (LeftPanel::*action)()) {
    auto* e = qobject_cast<QLineEdit*>(widgets_[outlet]);
    // A copy that the slot can keep, independent of the pointer passed in.
    const std::string name = outlet;
    connect(e, &QLineEdit::textEdited, this,
            [this, name](const QString& text) { panel_->fieldTyped(name, text.toStdString()); });
    connect(e, &QLineEdit::editingFinished, this, [this, action] { ((*panel_).*action)(); });
  };

  // Section buttons.
  const SectionButton bottomButtons[] = {
      SectionButton::presetsConfigure, SectionButton::sliceEdit, SectionButton::sliceDirection,
      SectionButton::modifyForm,       SectionButton::assembly,  SectionButton::output,
      SectionButton::visibility,       SectionButton::joint,     SectionButton::optimize,
      SectionButton::simplify,         SectionButton::optimizeEdit};
  // These eleven buttons share one action. A checkable button has already flipped when clicked is
  // sent, so isChecked() gives the new state: true asks to show, false to hide. The other four
  // section buttons, import, presets edit, joint edit and dowels, have their own actions below.
  for (SectionButton sb : bottomButtons)
    onClick(buttonOutletName(sb), [&p, sb](QAbstractButton* b) { p.showBottomControl(sb, b->isChecked()); });
  onClick("importButton", [&p](QAbstractButton*) { p.importButtonPressed(); });
  onClick("browseButton", [this](QAbstractButton* b) { showExampleShapes(b); });
  onClick("rotateButton", [&p](QAbstractButton*) { p.rotateButtonPressed(); });
  onClick("presetsEditButton", [&p](QAbstractButton*) { p.customizePresetsPressed(SectionButton::presetsEdit); });
  onClick("jointEditButton", [&p](QAbstractButton*) { p.customizePresetsPressed(SectionButton::jointEdit); });
  onClick("doDowelActiveButton", [&p](QAbstractButton*) { p.doDowelActiveButtonPressed(); });
  onClick("refreshDowelsButton", [&p](QAbstractButton*) { p.refreshDowelsButtonPresed(); });
  onClick("splitPanelsRadioButton", [&p](QAbstractButton* b) { p.splitPanelsPressed(b->isChecked()); });
  onClick("perforateRadioButton", [&p](QAbstractButton* b) { p.perforateClicked(b->isChecked()); });
  onClick("uniformScaleButton", [&p](QAbstractButton* b) { p.uniformScaleButtons(b->isChecked()); });
  onClick("originalSizeButton", [&p](QAbstractButton* b) { p.originalSizeButtonPressed(b->isChecked()); });
  onClick("doDowelButton", [&p](QAbstractButton* b) { p.doDowelButtonPressed(b->isChecked()); });

  // Pop-ups.
  onChoice("sliceModeMenu", &LeftPanel::sliceModeComboBox);
  onChoice("presetsComboBox", &LeftPanel::presetsBoxUsed);
  onChoice("optimizeTypeBox", &LeftPanel::optimizeTypeBoxUsed);
  onChoice("jointsComboBox", &LeftPanel::jointTypeBoxUsed);
  onChoice("objectUnitsComboBox", &LeftPanel::objectSizeUnitsComboBox);
  onChoice("dowelTypeMenu", &LeftPanel::dowelTypeComboBox);
  onChoice("sliceControlMethodComboBox", &LeftPanel::sliceDistributionMethodSelected);
  onChoice("sliceDistnReliefTypeComboBox", &LeftPanel::zuzarAeliefTypeComboBox);

  // Steppers and fields.
  onStep("objectSizeWidthUpButton", "objectSizeWidthDownButton", &LeftPanel::objectSizeWidthButtons);
  onStep("objectSizeHeightUpButton", "objectSizeHeightDownButton", &LeftPanel::objectSizeHeightButtons);
  onStep("objectSizeDepthUpButton", "objectSizeDepthDownButton", &LeftPanel::objectSizeDepthButtons);
  onStep("dowelDiameterUpButton", "dowelDiameterDownButton", &LeftPanel::dowelDiameterButtons);
  onStep("axis1StepperUp", "axis1StepperDown", &LeftPanel::sliceDistn1AxisButtons);
  onStep("axis2StepperUp", "axis2StepperDown", &LeftPanel::sliceDistn2AxisButtons);
  onStep("notchWidthStepperUp", "notchWidthStepperDown", &LeftPanel::sliceNotchWidthButtons);
  onStep("notchAngleStepperUp", "notchAngleStepperDown", &LeftPanel::sliceNotchAngleButtons);
  onStep("vertexCountUpButton", "vertexCountDownButton", &LeftPanel::simplifyFromVertexCountButton);
  onEntered("objectSizeWidthLabel", &LeftPanel::objectSizeWidthEntered);
  onEntered("objectSizeHeightLabel", &LeftPanel::objectSizeHeightEntered);
  onEntered("objectSizeDepthLabel", &LeftPanel::objectSizeDepthEntered);
  onEntered("dowelDiameterLabel", &LeftPanel::dowelDiameterEntered);
  onEntered("sliceDistn1AxisLabel", &LeftPanel::sliceDistribution1AxisEntered);
  onEntered("sliceDistn2AxisLabel", &LeftPanel::sliceDistribution2AxisEntered);
  onEntered("sliceDistnNotchWidthLabel", &LeftPanel::objectNotchWidthEntered);
  onEntered("sliceDistnNotchAngleLabel", &LeftPanel::objectNotchAngleEntered);
  onEntered("vertexfield", &LeftPanel::simplifyFromVertexCountEntered);
}

bool LeftPanelViewController::eventFilter(QObject* watched, QEvent* event) {
  // A click on a numeric field moves the panel to the field's stage first.
  if (event->type() == QEvent::MouseButtonPress) {
    // An object without the property gives an invalid variant, which reads as 0 and so switches
    // nothing.
    const int stage = watched->property("stage").toInt();
    if (stage > 0) panel_->switchToStage(stage);
  }
  // The base class does not consume the event, so the same click still goes on to place the cursor
  // in the field.
  return QWidget::eventFilter(watched, event);
}

// Reports the visible height, that of the viewport, rather than the height of the scrolled
// content.
void LeftPanelViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  panel_->setScrollViewHeight(scrollView_->viewport()->height());
}

// Copies the presenter's whole state onto the widgets: first each control by name, then the
// section boxes, the section buttons and the few column-wide items. The later steps win where both
// touch a widget, as with the rotate button's enabled state.
void LeftPanelViewController::sync() {
  // Changing widgets can lead back here: hiding a box whose field has the focus can end the edit,
  // which runs a presenter action that may report a change. The nested call returns at once.
  if (syncing_) return;
  syncing_ = true;
  // Names whose checked state comes from the column further down and is therefore skipped in the
  // control loop.
  std::set<std::string> sectionButtons;
  for (int b = 0; b < kSectionButtonCount; ++b) sectionButtons.insert(buttonOutletName(static_cast<SectionButton>(b)));

  // The controls' own state.
  for (const auto& [name, s] : panel_->controls()) {
    auto it = widgets_.find(name);
    // The presenter may hold state for a name that has no widget here; such an entry is passed
    // over.
    if (it == widgets_.end()) continue;
    QWidget* w = it->second;
    // Silences this widget until the end of the iteration, so that the writes below do not look
    // like input.
    QSignalBlocker block(w);
    w->setEnabled(s.enabled);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const QString text = QString::fromStdString(s.text);
      // setText() moves the cursor to the end, so writing the same text again would disturb
      // someone who is typing in the middle of it.
      if (e->text() != text) e->setText(text);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      QStringList items;
      for (const auto& i : s.items) items << QString::fromStdString(i);
      QStringList current;
      for (int i = 0; i < c->count(); ++i) current << c->itemText(i);
      // Rebuilt only when the titles differ, which leaves an unchanged list and its view alone.
      if (current != items) {
        c->clear();
        c->addItems(items);
      }
      if (auto* list = qobject_cast<QListView*>(c->view()))
        for (int i = 0; i < static_cast<int>(s.itemHidden.size()) && i < c->count(); ++i)
          list->setRowHidden(i, s.itemHidden[i]);
      c->setCurrentIndex(s.selected);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // An empty text means the title given in build() stays.
      if (!s.text.empty()) b->setText(QString::fromStdString(s.text));
      if (b->isCheckable() && !sectionButtons.count(name)) b->setChecked(s.on);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (!s.image.empty()) {
        l->setPixmap(leftPanelSymbol(QString::fromStdString(s.image)));
        // The drawn pixmap does not carry its name, so the name is kept beside it as a property.
        l->setProperty("imageName", QString::fromStdString(s.image));
      }
    }
  }

  // The column.
  const ColumnState& col = panel_->column();
  for (const auto& s : kSections) {
    const int i = static_cast<int>(s.section);
    QWidget* box = widgets_[sectionOutletName(s.section)];
    const SectionFrame& f = col.frames[i];
    // Document y points up from the column's top edge at 0.
    box->setGeometry(int(std::lround(f.x)), int(std::lround(-(f.y + f.height))), int(f.width), int(f.height));
    widgets_[s.background]->setGeometry(0, 0, int(f.width), int(f.height));
    box->setHidden(col.hidden[i]);
    // The section's look follows (the skin draws the active background).
    if (isSectionHighlighted(box) != col.highlighted[i]) highlightSection(box, col.highlighted[i]);
    widgets_[s.background]->setProperty(
        "imageName", col.highlighted[i] ? "SectionBackgroundActive.png" : "SectionBackground.png");
  }
  for (int b = 0; b < kSectionButtonCount; ++b) {
    auto* button = qobject_cast<QAbstractButton*>(widgets_[buttonOutletName(static_cast<SectionButton>(b))]);
    // setChecked() would send toggled, so the button is silenced while it takes its state from the
    // column.
    QSignalBlocker block(button);
    button->setChecked(col.on[b]);
  }
  widgets_["rotateButton"]->setEnabled(col.rotateEnabled);
  widgets_["visibilityButton"]->setEnabled(col.visibilityEnabled);
  auto* title = qobject_cast<QLabel*>(widgets_["sliceDistn2AxisTitle"]);
  title->setText(QString::fromStdString(col.axis2Title));
  widgets_["sliceDistn2CountTitle"]->setHidden(col.countTitleHidden);
  auto* symbol2 = qobject_cast<QLabel*>(widgets_["symbolAxis2"]);
  // Comes after the control loop, so a symbol named by the column replaces one set there; an empty
  // name leaves the label as it is.
  if (!col.axis2Symbol.empty()) {
    symbol2->setPixmap(leftPanelSymbol(QString::fromStdString(col.axis2Symbol)));
    symbol2->setProperty("imageName", QString::fromStdString(col.axis2Symbol));
  }
  // The scroll range follows from this size. The height is rounded up so that a fraction of a
  // point is not cut off at the bottom.
  scrollSubView_->setFixedSize(int(col.contentWidth), int(std::ceil(col.contentHeight)));
  syncing_ = false;
}

// Offers the titles in a menu below the button and passes the chosen position to the presenter.
// Without the exampleShapes hook the list is empty and no menu opens.
void LeftPanelViewController::showExampleShapes(QAbstractButton* under) {
  const std::vector<std::string> titles = hooks().exampleShapes ? hooks().exampleShapes() : std::vector<std::string>();
  QMenu menu(this);
  menu.setObjectName("exampleShapesMenu");
  for (std::size_t i = 0; i < titles.size(); ++i) {
    QAction* a = menu.addAction(QString::fromStdString(titles[i]));
    // The list position travels with the action, so the choice does not depend on the title and
    // equal titles stay distinct.
    a->setData(static_cast<int>(i));
  }
  if (titles.empty()) return;  // nothing to browse
  // exampleMenuAnswer_, when set, picks the action in place of the on-screen menu. Otherwise
  // exec() waits for the user and returns null if the menu is dismissed.
  const QAction* chosen = exampleMenuAnswer_ ? exampleMenuAnswer_(menu) : menu.exec(under->mapToGlobal(QPoint(0, under->height())));
  // The menu owns the action and is destroyed when this method returns, so the index is read out
  // here.
  if (chosen && chosen->data().isValid()) panel_->browseExampleShape(chosen->data().toInt());
}

// Opens one of two editors: the stock kind or, for any other kind, the joint editor. Each is
// created on first use and then reused, so its finished signal is connected just once, and the
// main window hook matters only at creation.
void LeftPanelViewController::openPresetEditor(PresetEditorKind kind) {
  QWidget* parent = hooks().mainWindow ? hooks().mainWindow() : window();
  PresetSheet* sheet = nullptr;
  if (kind == PresetEditorKind::stock) {
    if (!presetsController_) {
      presetsController_ = new PresetsController(parent);
      connect(presetsController_.data(), &QDialog::finished, this, [this] { panel_->updatePresetBoxData(); });
    }
    sheet = presetsController_;
  } else {
    if (!presetsViewController_) {
      presetsViewController_ = new PresetsViewController(parent);
      connect(presetsViewController_.data(), &QDialog::finished, this, [this] { panel_->updateJointTypeBoxData(); });
    }
    sheet = presetsViewController_;
  }
  // Done at each opening, before the sheet appears, because a reused editor would otherwise still
  // hold the properties of its last use.
  sheet->updateWithProperties(panel_->propDictionary());
  sheet->beginSheet();
}

// This and the methods below pass straight to the presenter and touch no widget themselves;
// changes come back through the changed callback and sync().
void LeftPanelViewController::connectToProperties(const PropertyDictionary& dictionary) {
  panel_->connectToProperties(dictionary);
}
void LeftPanelViewController::switchToStage(int stage) { panel_->switchToStage(stage); }
void LeftPanelViewController::showLeftControlsOnCurrentStage() { panel_->showLeftControlsOnCurrentStage(); }
void LeftPanelViewController::resetLeftPanel() { panel_->resetLeftPanel(); }
void LeftPanelViewController::resizeScrollContent() { panel_->resizeScrollContent(); }
void LeftPanelViewController::updatePresetBoxData() { panel_->updatePresetBoxData(); }
void LeftPanelViewController::updateJointTypeBoxData() { panel_->updateJointTypeBoxData(); }
void LeftPanelViewController::importModel(const std::string& path, int upAxis) { panel_->importModel(path, upAxis); }

}  // namespace zuzara
