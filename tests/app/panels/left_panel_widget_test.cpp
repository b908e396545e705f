// The left panel's widgets: found by their outlet names, driven as a user
// drives them, against a design of live properties and fake engine calls.
#include "app/panels/LeftPanelViewController.h"
#include "app/shell/LPStyle.h"
#include "app/panels/PresetsController.h"
#include "app/panels/left_panel_fakes.h"
#include "support/fake-dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zuzara;
using namespace zuzara_test;
using moravi::value_t;

namespace {

// Holds a bound left panel with everything it talks to. The view is declared last, so it is
// destroyed first, while the properties, engine, partners and timers it may still refer to are
// alive. Keep that order when adding a member.
struct Column {
  LeftDesign design;
  FakeEngine engine;
  PartnerLog partners;
  ManualTimers timers;
  zuzara::testing::FakeDialogs dialogs;
  LeftPanelViewController view;

  Column() {
    // The order matters here: the empty log comes after wire, so it stands whatever wire put in
    // that hook, and hooks and timers are in place before the properties are bound.
    partners.wire(view.hooks());
    view.hooks().log = [](const std::string&) {};
    // The factory keeps a pointer to timers, and its timers run out only when a test calls fire(),
    // so no test has to wait for real time.
    view.panel().setTimerFactory(timers.factory());
    view.resize(220, 700);
    view.connectToProperties(design.dict());
  }
  // Looks an outlet up by name and class. ADD_FAILURE does not stop the test, so a missing outlet
  // is reported and null comes back; a caller that uses the result at once then crashes after the
  // message.
  template <class T = QWidget>
  T* w(const char* outlet) {
    // findChild matches the class as well as the name, at any depth. An outlet with the right name
    // but another class is therefore reported as missing.
    T* found = view.findChild<T*>(outlet);
    if (!found) ADD_FAILURE() << "no widget " << outlet;
    return found;
  }
  // Asks isHidden and not isVisible, because most tests never show the column. In a window that is
  // not shown isVisible is false for all children, while isHidden still tells whether the section
  // itself was hidden.
  std::set<std::string> visibleSections() {
    std::set<std::string> out;
    // The cast needs the Section values to run from 0 to kSectionCount - 1 without a gap.
    for (int i = 0; i < kSectionCount; ++i) {
      const char* name = sectionOutletName(static_cast<Section>(i));
      if (!w(name)->isHidden()) out.insert(name);
    }
    return out;
  }
  // Returns the whole set, so comparing it with a set of one name also proves that no second
  // section is highlighted.
  std::set<std::string> highlightedSections() {
    std::set<std::string> out;
    for (int i = 0; i < kSectionCount; ++i) {
      const char* name = sectionOutletName(static_cast<Section>(i));
      // What the skin draws: the section's active background.
      if (isSectionHighlighted(w(name))) out.insert(name);
    }
    return out;
  }
  // Chooses an item as a user would. Qt sends activated for a user's choice but not for
  // setCurrentIndex, so the signal is emitted by hand after the index is set.
  void choose(const char* popUp, int index) {
    auto* c = w<QComboBox>(popUp);
    c->setCurrentIndex(index);
    emit c->activated(index);
  }
  // Replaces the field's text by key presses and commits with Return. Key presses mark the line
  // edit as modified, which setText would not do, and without selectAll the keys would be added to
  // the old text.
  void type(const char* field, const QString& text) {
    auto* e = w<QLineEdit>(field);
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  // Reads the bound property and not a widget, so it shows what the panel has written to the
  // design.
  int stage() { return design["stage"].enum_value(); }
};

// The sections that all six cases of the stage walk have in common.
const std::set<std::string> kCommon = {"startShapeView", "constructionTechniqueView", "mfgSettingsView",
                                       "objectSizeView"};
// Takes the base by value, so kCommon stays as it is. The result is a set: the order of the added
// names does not matter and a duplicate has no effect.
std::set<std::string> plus(std::set<std::string> base, std::initializer_list<const char*> more) {
  for (const char* m : more) base.insert(m);
  return base;
}

}  // namespace

// From the import to the output, each technique shows its own sections at
// every stage after the technique is chosen, and the stage's section is
// the one highlighted where the technique shows it.
TEST(LeftPanelColumn, StageWalkShowsTheTechniquesSections) {
  // One technique with the sections it shows and the stages it goes through after stage 2.
  // Technique 1 passes stage 13, the dowels, where techniques 2 to 4 pass stage 5, the slice
  // distribution; technique 6 has neither stage 7 nor stage 12.
  struct Case {
    int technique;
    std::set<std::string> sections;
    std::vector<int> stages;
  } cases[] = {
      {1, plus(kCommon, {"dowelView", "sliceDirectionView", "modifyFormView", "assemblyStepsView", "outputView"}),
       {3, 4, 13, 6, 7, 11, 12}},
      {2, plus(kCommon, {"sliceDistnView", "sliceDirectionView", "modifyFormView", "assemblyStepsView", "outputView"}),
       {3, 4, 5, 6, 7, 11, 12}},
      {3, plus(kCommon, {"sliceDistnView", "sliceDirectionView", "modifyFormView", "assemblyStepsView", "outputView"}),
       {3, 4, 5, 6, 7, 11, 12}},
      {4, plus(kCommon, {"sliceDistnView", "sliceDirectionView", "modifyFormView", "assemblyStepsView", "outputView"}),
       {3, 4, 5, 6, 7, 11, 12}},
      {5, plus(kCommon, {"simplifyFromView", "optimizePanelView", "jointTypeView", "outputView"}),
       {3, 4, 8, 9, 10, 12}},
      {6, plus(kCommon, {"sliceDirectionView", "assemblyStepsView"}), {3, 4, 6, 11}},
  };
  // The stage numbers do not follow the order of the walk: 13 is the dowel section, yet technique
  // 1 meets it between 4 and 6. A stage missing here makes at() throw, which fails the test.
  const std::map<int, std::string> sectionOfStage = {
      {2, "constructionTechniqueView"}, {3, "mfgSettingsView"},    {4, "objectSizeView"},
      {5, "sliceDistnView"},            {6, "sliceDirectionView"}, {7, "modifyFormView"},
      {8, "simplifyFromView"},          {9, "optimizePanelView"},  {10, "jointTypeView"},
      {11, "assemblyStepsView"},        {12, "outputView"},        {13, "dowelView"}};
  // Each technique gets a new Column, so nothing chosen in one case reaches the next.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.technique);
    Column c;
    // Before any model rotation waits for one.
    EXPECT_TRUE(c.visibleSections().count("startShapeView"));
    EXPECT_FALSE(c.w("rotateButton")->isEnabled());
    c.design["stage"].set_enum(1);
    EXPECT_EQ(c.highlightedSections(), std::set<std::string>{"startShapeView"});
    EXPECT_TRUE(c.w<QPushButton>("visibilityButton")->isChecked());

    // The choice alone has to bring the stage from 1 to 2; the test does not write it.
    c.choose("sliceModeMenu", k.technique);
    EXPECT_EQ(c.stage(), 2);
    EXPECT_EQ(c.visibleSections(), k.sections);
    EXPECT_EQ(c.highlightedSections(), std::set<std::string>{"constructionTechniqueView"});
    EXPECT_TRUE(c.w("rotateButton")->isEnabled());
    // The visible set must stay the same through the whole walk while the highlight moves. A
    // section that came or went with its stage would fail here.
    for (int s : k.stages) {
      SCOPED_TRACE(s);
      c.design["stage"].set_enum(s);
      EXPECT_EQ(c.visibleSections(), k.sections);
      EXPECT_EQ(c.highlightedSections(), std::set<std::string>{sectionOfStage.at(s)});
    }
    // The shown sections stack edge to edge from the top, in a 200-point
    // column at least as tall as the scroll view.
    int bottom = 0, height = 0;
    // Compares the lowest edge with the sum of the heights. Sections 100 and 50 high end at 150; a
    // gap of 10 between them would give 160, and an overlap would end below the sum.
    for (const auto& name : k.sections) {
      QWidget* s = c.w(name.c_str());
      // QRect::bottom() is top + height - 1, so 1 is added to get the edge where the next section
      // starts.
      bottom = std::max(bottom, s->geometry().bottom() + 1);
      height += s->height();
    }
    EXPECT_EQ(bottom, height);
    QWidget* content = c.w("scrollSubView");
    EXPECT_EQ(content->width(), 200);
    EXPECT_GE(content->height(), height);
  }
}

TEST(LeftPanelColumn, SectionButtonsAndFieldClicksMoveTheStage) {
  Column c;
  // Technique 2 shows the output, object size and slice distribution sections, whose controls are
  // used below.
  c.choose("sliceModeMenu", 2);
  c.w<QPushButton>("outputButton")->click();
  EXPECT_EQ(c.stage(), 12);
  EXPECT_TRUE(c.w<QPushButton>("outputButton")->isChecked());
  EXPECT_TRUE(c.partners.has("showOutputControls"));
  // Clicking the on button again leaves it on and the stage as it is.
  c.w<QPushButton>("outputButton")->click();
  EXPECT_TRUE(c.w<QPushButton>("outputButton")->isChecked());
  EXPECT_EQ(c.stage(), 12);
  // A numeric field moves the panel to its section's stage when clicked.
  QTest::mouseClick(c.w("objectSizeWidthLabel"), Qt::LeftButton);
  EXPECT_EQ(c.stage(), 4);
  QTest::mouseClick(c.w("sliceDistnNotchAngleLabel"), Qt::LeftButton);
  EXPECT_EQ(c.stage(), 5);
  // The stage is already 5, so this checks that a click in faceField does not take the panel to
  // some other stage.
  QTest::mouseClick(c.w("faceField"), Qt::LeftButton);
  EXPECT_EQ(c.stage(), 5);
  // Skinned cells carry their class names.
  EXPECT_EQ(c.w("axis1StepperUp")->property("cellClassName").toString(), "LPStepperUpCell");
  EXPECT_EQ(c.w("axis1StepperDown")->property("cellClassName").toString(), "LPStepperDownCell");
  EXPECT_EQ(c.w("sliceDistnView")->property("cellClassName").toString(), "LPBox");
  // The property holds a pointer to the widget, so the comparison is by identity: another widget
  // of the same name and look would not pass.
  EXPECT_EQ(c.w("sliceDistnView")->property("section").value<QObject*>(), c.w("sliceDistnBackground"));
  EXPECT_EQ(c.w("sliceEditButton")->property("foregroundIcon").value<QObject*>(), c.w("sliceEditIcon"));
}

// Each row types into one field and looks at the property's recorded writes. A value outside the
// bounds is written as the nearest bound, so 1000 for modelDepth gives 100, and text without a
// number gives the minimum, so "abc" gives 0.1. The vertex target differs: a typed 0 causes no
// write at all.
TEST(LeftPanelColumn, TypedValuesAreCommittedOnlyAfterTypingAndClamped) {
  struct Case {
    const char* name;
    const char* field;
    const char* property;
    const char* typed;  // nullptr: editing ends without typing
    // Tells whether exactly one write is expected or none; where it is false the value below is
    // not looked at.
    bool written;
    double value;
    const char* shownAfter;  // nullptr: not checked
  } cases[] = {
      {"no typing", "objectSizeWidthLabel", "modelWidth", nullptr, false, 0, nullptr},
      {"below the minimum", "objectSizeWidthLabel", "modelWidth", "0", true, 0.5, "0.500"},
      {"above the maximum", "objectSizeDepthLabel", "modelDepth", "1000", true, 100, "100.000"},
      {"within the bounds", "objectSizeHeightLabel", "modelHeight", "12.25", true, 12.25, "12.250"},
      {"not a number", "dowelDiameterLabel", "dowelDiameter", "abc", true, 0.1, "0.100"},
      {"notch above the maximum", "sliceDistnNotchWidthLabel", "notchWidth", "3", true, 1, "1.000"},
      {"vertex target 0", "vertexfield", "numSimplifyVerticesBounded", "0", false, 0, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Column c;
    auto& p = c.design[k.property];
    // Drops what was recorded while the column was set up, so the counts below belong to this edit
    // alone.
    p.doubleWrites.clear();
    auto* e = c.w<QLineEdit>(k.field);
    if (k.typed) {
      c.type(k.field, k.typed);
    } else {
      // Editing also ends when focus just passes through a field. The signal alone, without a key
      // press, stands for that.
      emit e->editingFinished();
    }
    // This has to be an ASSERT, since element 0 is read next. A failure ends the whole test, with
    // the rows that follow.
    ASSERT_EQ(p.doubleWrites.size(), k.written ? 1u : 0u);
    if (k.written) {
      EXPECT_DOUBLE_EQ(p.doubleWrites[0], k.value);
    }
    if (k.shownAfter) {
      EXPECT_EQ(e->text().toStdString(), k.shownAfter);
    }
    // A second end of editing without typing writes nothing more.
    emit e->editingFinished();
    // Qt can report the end of editing twice for one entry, on Return and again when focus leaves,
    // so the first commit has to use up the typed state.
    EXPECT_EQ(p.doubleWrites.size(), k.written ? 1u : 0u);
  }
}

// Steps change the shown text at once but reach the property through the commit timer. Five steps
// of 0.1 from 1.5 give one write of 2.0.
TEST(LeftPanelColumn, FiveStepperClicksGiveOneWriteOfTheShownValue) {
  Column c;
  c.choose("sliceModeMenu", 2);
  c.view.panel().setCommitInterval(750);
  c.design["dowelDiameter"].set_double(1.5, 2);
  // set_double is itself recorded as a write, so the starting value has to be removed before the
  // clicks.
  c.design["dowelDiameter"].doubleWrites.clear();
  auto* up = c.w<QToolButton>("dowelDiameterUpButton");
  auto* field = c.w<QLineEdit>("dowelDiameterLabel");
  // Each click goes on from the value the field shows, since the property still holds 1.5 during
  // the whole loop.
  for (const char* shown : {"1.600", "1.700", "1.800", "1.900", "2.000"}) {
    up->click();
    EXPECT_EQ(field->text().toStdString(), shown);
  }
  // Five clicks share one timer, and the ASSERT guards the access to made[0] that follows.
  ASSERT_EQ(c.timers.made.size(), 1u);
  EXPECT_EQ(c.timers.made[0]->interval, 750);
  EXPECT_TRUE(c.design["dowelDiameter"].doubleWrites.empty());
  c.timers.made[0]->fire();
  // The comparison is exact and covers the whole list: one write, equal to 2.0 itself and not to a
  // sum of steps with a rounding error in its last digits.
  EXPECT_EQ(c.design["dowelDiameter"].doubleWrites, std::vector<double>{2.0});
  EXPECT_EQ(c.stage(), 13);
  // The stepper clamps to the bound: a further click past it shows the maximum.
  c.design["dowelDiameter"].set_double(1.95, 2);
  // The first click would give 2.05 and is held at 2; the second starts from the bound and stays
  // there.
  for (int i = 0; i < 2; ++i) up->click();
  EXPECT_EQ(field->text().toStdString(), "2.000");
}

TEST(LeftPanelColumn, ImportAndRotationThroughTheButtons) {
  Column c;
  // The script is shared by the test and the import operation, which lets the overlay hook below
  // end an operation that the engine's registry owns.
  auto script = std::make_shared<FakeImport::Script>();
  c.engine.answer("fabGetFormOpenFilename", value_t::list_t{"/models/bunny.stl", "X"});
  // A function and not a fixed answer, because each call has to make and register a new operation.
  c.engine.answers["fabImportFormByNameAsync"] = [script] {
    return value_t(moravi::add_async_operation(std::make_unique<FakeImport>(script)));
  };
  int overlays = 0;
  // Stands in for the wait during an import. It runs the finalizer on the spot, so the import is
  // over when click() returns; the panel must have started the operation before it calls this
  // hook.
  c.view.hooks().runOverlay = [&](const std::string&) {
    ++overlays;
    script->finalizer();
  };
  c.w<QPushButton>("importButton")->click();
  EXPECT_EQ(overlays, 1);
  EXPECT_EQ(c.engine.find("fabImportFormByNameAsync")->args, (moravi::args_t{"/models/bunny.stl", false, 0}));
  EXPECT_EQ(c.w<QPushButton>("importButton")->text(), "bunny.stl");
  EXPECT_FALSE(c.w<QPushButton>("importButton")->isChecked());
  // Binding again puts the title back.
  c.view.connectToProperties(c.design.dict());
  EXPECT_EQ(c.w<QPushButton>("importButton")->text(), "Import...");

  c.choose("sliceModeMenu", 6);
  // Starts the rotation from stage 11, so that the return to stage 1 can be seen.
  c.design["stage"].set_enum(11);
  // Forgets the import's calls; the rotation must then be the sole name in the list.
  c.engine.calls.clear();
  c.w<QPushButton>("rotateButton")->click();
  EXPECT_EQ(c.engine.names(), std::vector<std::string>{"fabRotateMesh"});
  EXPECT_EQ(c.stage(), 1);
}

TEST(LeftPanelColumn, PresetPopUpRebuildAndTheStockEditor) {
  Column c;
  c.engine.answer("getMfgPresets", presetList({"Plywood", "Acrylic"}));
  c.view.updatePresetBoxData();
  auto* box = c.w<QComboBox>("presetsComboBox");
  // Two presets make four items: "Select..." at 0, the presets from 1 on and the custom size last.
  // Item n is therefore preset n - 1.
  ASSERT_EQ(box->count(), 4);
  EXPECT_EQ(box->itemText(0), "Select...");
  EXPECT_EQ(box->itemText(2), "Acrylic");
  EXPECT_EQ(box->currentIndex(), 1);  // "stockPreset" 0
  c.engine.answer("getMfgPresets", presetList({"Plywood", "Acrylic", "Board"}));
  // With -1 no preset is chosen and the box falls back to the item that spells out the current
  // sizes.
  c.design["stockPreset"].setValue(-1);
  c.view.updatePresetBoxData();
  ASSERT_EQ(box->count(), 5);
  EXPECT_EQ(box->currentText(), "Custom (24.00in x 48.00in x 0.25in)");
  // Item 3 is the third preset, so 2 is written.
  c.choose("presetsComboBox", 3);
  EXPECT_EQ(c.design["stockPreset"].enum_value(), 2);

  // The stock editor opens as a sheet with the panel's properties; when it
  // ends the pop-up is rebuilt and the edit button goes off.
  c.choose("sliceModeMenu", 2);
  auto* edit = c.w<QPushButton>("presetsEditButton");
  edit->click();
  EXPECT_EQ(c.stage(), 3);
  PresetsController* sheet = c.view.presetsController();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  // The list gets shorter while the sheet is open. Only a new read after accept() can bring the
  // box to 3 items, that is one preset and the two fixed items; how many reads that takes is left
  // open.
  const int lists = c.engine.count("getMfgPresets");
  c.engine.answer("getMfgPresets", presetList({"Plywood"}));
  sheet->accept();
  EXPECT_GT(c.engine.count("getMfgPresets"), lists);
  EXPECT_EQ(box->count(), 3);
  EXPECT_FALSE(edit->isChecked());
  // A second opening reuses the same editor.
  edit->click();
  EXPECT_EQ(c.view.presetsController(), sheet);
  sheet->reject();
}

// The menu holds item 0 and six techniques. Item 0 is hidden and not removed, so an item's index
// stays equal to its technique number: 4 is still 4 after the choice.
TEST(LeftPanelColumn, TechniqueItemZeroHidesAfterTheFirstChoice) {
  Column c;
  auto* menu = c.w<QComboBox>("sliceModeMenu");
  ASSERT_EQ(menu->count(), 7);
  // A combo box has no call for hiding an item; the row is hidden in the list view of its pop-up.
  auto* list = qobject_cast<QListView*>(menu->view());
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->isRowHidden(0));
  c.choose("sliceModeMenu", 4);
  EXPECT_EQ(menu->currentIndex(), 4);
  EXPECT_TRUE(list->isRowHidden(0));
  EXPECT_EQ(c.w<QLabel>("sliceDistn2AxisTitle")->text(), "Radial");
  c.choose("sliceControlMethodComboBox", 2);
  EXPECT_FALSE(c.w("sliceDistn2CountTitle")->isHidden());
  EXPECT_EQ(c.w("symbolAxis2")->property("imageName").toString(), "SymbolAxisRadial.png");
  // Method 0 makes both axes inactive, which shows in the symbols' names and in the stepper.
  c.choose("sliceControlMethodComboBox", 0);
  EXPECT_EQ(c.w("symbolAxis2")->property("imageName").toString(), "SymbolAxisRadialInactive.png");
  EXPECT_EQ(c.w("symbolAxis1")->property("imageName").toString(), "SymbolAxis1Inactive.png");
  EXPECT_FALSE(c.w("axis2StepperUp")->isEnabled());
  EXPECT_FALSE(c.w<QLabel>("symbolAxis1")->pixmap().isNull());
}

// The active stage's section was never drawn highlighted: the column set a
// property the skin does not read.
TEST(LeftPanelColumn, TheActiveStagesSectionIsDrawnHighlighted) {
  // Checks the painting and not just the state, by comparing two pictures of the same section, so
  // the column is shown and skinned first.
  Column c;
  c.view.show();
  applySkins(&c.view);
  c.view.switchToStage(1);
  QWidget* start = c.w("startShapeView");
  ASSERT_TRUE(isSectionHighlighted(start));
  // Taken while the section is highlighted. The later picture must differ, so a highlight that
  // changes a flag but not the drawing fails.
  const QImage highlighted = start->grab().toImage();
  c.choose("sliceModeMenu", 1);  // stage 2: the technique's section
  EXPECT_FALSE(isSectionHighlighted(start));
  EXPECT_TRUE(isSectionHighlighted(c.w("constructionTechniqueView")));
  EXPECT_NE(start->grab().toImage(), highlighted);
}

// Browse did nothing; it offers the example shapes and opens the one chosen.
TEST(LeftPanelColumn, BrowseOpensAnExampleShape) {
  Column c;
  std::vector<int> opened;
  c.view.hooks().exampleShapes = [] { return std::vector<std::string>{"Vase", "Bunny", "Chair"}; };
  c.view.hooks().openExampleShape = [&opened](int i) { opened.push_back(i); };
  QStringList offered;
  // Answers in place of the user, so no pop-up has to run. It notes the offered texts and picks
  // action 2, "Chair"; value() would give null for an index outside the list.
  c.view.setExampleMenuAnswer([&offered](QMenu& menu) -> QAction* {
    for (QAction* a : menu.actions()) offered << a->text();
    return menu.actions().value(2);
  });
  // Leaves stage 1 first, to show that Browse goes back to it.
  c.design["stage"].set_enum(4);
  c.w<QPushButton>("browseButton")->click();
  EXPECT_EQ(offered, (QStringList{"Vase", "Bunny", "Chair"}));
  EXPECT_EQ(opened, std::vector<int>{2});
  EXPECT_EQ(c.stage(), 1);
  // Dismissed: nothing opens.
  c.view.setExampleMenuAnswer([](QMenu&) -> QAction* { return nullptr; });
  c.w<QPushButton>("browseButton")->click();
  EXPECT_EQ(opened.size(), 1u);
}

// "Radial" and "Count" were cut to "Radia Coun" beside the field: every
// title of the slice distribution is drawn whole.
TEST(LeftPanelColumn, SliceDistributionTitlesAreNotCut) {
  Column c;
  c.view.show();
  c.choose("sliceModeMenu", 4);  // radial
  c.choose("sliceControlMethodComboBox", 2);
  // Lets pending layout work finish, since widths measured before it could be out of date.
  QCoreApplication::processEvents();
  auto* title = c.w<QLabel>("sliceDistn2AxisTitle");
  auto* count = c.w<QLabel>("sliceDistn2CountTitle");
  ASSERT_EQ(title->text(), "Radial");
  // The width of a hidden title would prove nothing, so the title must be showing before it is
  // measured.
  ASSERT_TRUE(count->isVisibleTo(&c.view));
  for (QLabel* l : {title, count})
    EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
  EXPECT_LE(count->geometry().right(), c.w("sliceDistnView")->width());
}

TEST(LeftPanelSymbols, EachNamedImageIsDrawnAndDistinct) {
  const char* names[] = {"SymbolAxis1.png",        "SymbolAxis1Inactive.png",      "SymbolAxis2.png",
                         "SymbolAxis2Inactive.png", "SymbolAxisSpline.png",         "SymbolAxisSplineInactive.png",
                         "SymbolAxisRadial.png",   "SymbolAxisRadialInactive.png"};
  // Keeps the images already seen. Each new one is compared with all of them, so every pair among
  // the eight is compared once.
  std::vector<QImage> images;
  for (const char* n : names) {
    QPixmap p = leftPanelSymbol(n);
    ASSERT_FALSE(p.isNull()) << n;
    QImage img = p.toImage();
    // Counts the pixels that are not fully transparent: a pixmap can be non-null and still show
    // nothing.
    int painted = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) painted += qAlpha(img.pixel(x, y)) > 0;
    EXPECT_GT(painted, 10) << n;
    for (const auto& other : images) EXPECT_NE(img, other) << n;
    images.push_back(img);
  }
  // A name has to match in full; "SymbolAxis1" without its extension gives a null pixmap, not the
  // nearest symbol.
  for (const char* n : {"SymbolAxis3.png", "SymbolAxis1", "", "SymbolAxis1Hover.png"})
    EXPECT_TRUE(leftPanelSymbol(n).isNull()) << n;
}

// Every control used with odd input, unbound and bound: no crash, and an
// unbound panel writes nothing.
TEST(LeftPanelColumn, EveryControlUsedWithOddInputIsSafe) {
  // Column is not used here because it always binds the design, while the first pass needs a panel
  // without properties.
  for (bool bound : {false, true}) {
    SCOPED_TRACE(bound ? "bound" : "unbound");
    LeftDesign design;
    FakeEngine engine;
    zuzara::testing::FakeDialogs dialogs;
    LeftPanelViewController view;
    view.hooks().log = [](const std::string&) {};
    if (bound) view.connectToProperties(design.dict());
    // The second round starts from what the first left behind: other stages, checked buttons and
    // open editors.
    for (int round = 0; round < 2; ++round) {
      // Goes down to -1, the index Qt uses for no item. The signal is sent without moving the box,
      // so its argument and the current index may differ.
      for (auto* c : view.findChildren<QComboBox*>())
        for (int i = c->count() - 1; i >= -1; --i) emit c->activated(i);
      // The texts cover no number, a value below zero, one too large for a double, and zero.
      for (auto* e : view.findChildren<QLineEdit*>())
        for (const char* text : {"abc", "-5", "1e999", "0"}) {
          e->setText("");
          QTest::keyClicks(e, text);
          QTest::keyClick(e, Qt::Key_Return);
        }
      for (auto* b : view.findChildren<QAbstractButton*>()) b->click();
    }
    // The button clicks can leave the preset editors open, so they are closed before the view goes
    // away.
    if (view.presetsController()) view.presetsController()->reject();
    if (view.presetsViewController()) view.presetsViewController()->reject();
    if (!bound) {
      // In the unbound pass the design was never handed to the view, so any write found here came
      // by some other way. The cast is unchecked and needs every entry to be a LiveProperty.
      for (const auto& [name, p] : design.dict()) {
        auto* fake = static_cast<LiveProperty*>(p);
        EXPECT_TRUE(fake->doubleWrites.empty() && fake->enumWrites.empty() && fake->boolWrites == 0) << name;
      }
    }
    EXPECT_TRUE(view.findChild<QWidget*>("startShapeView") != nullptr);
  }
}
