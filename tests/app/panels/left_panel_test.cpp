// The left panel's presenter against a design of live properties and fake
// engine functions: model import under the overlay, rotation, the preset
// pop-ups, the technique choice, object size, dowels, slice distribution.
#include "app/panels/LeftPanel.h"
#include "app/panels/left_panel_fakes.h"
#include "support/fake-dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zuzara;
using namespace zuzara_test;
using moravi::value_t;

namespace {

// Stacks the section frames downward from y = 0, so the origins run negative: the first frame
// starts at -60, the second at -120, each 200 wide and 60 high.
std::array<SectionFrame, kSectionCount> columnLayout() {
  std::array<SectionFrame, kSectionCount> f{};
  double top = 0;
  for (int i = 0; i < kSectionCount; ++i) {
    f[i] = {0, top - 60, 200, 60};
    top -= 60;
  }
  return f;
}

// The order of the fields matters: `panel` comes last, so it is built after the fakes it is wired
// to and destroyed before them. The callbacks set in the constructor capture `this`, so a fixture
// must stay at the address where it was built.
struct Panel {
  LeftDesign design;
  FakeEngine engine;
  PartnerLog partners;
  ManualTimers timers;
  zuzara::testing::FakeDialogs dialogs;
  std::vector<std::vector<std::string>> usage;
  bool analytics = false;
  LeftPanel panel{columnLayout(), 400};

  Panel() {
    partners.wire(panel.hooks());
    // Read at each call, not copied, so a test can switch `analytics` on or off halfway and see
    // the effect on the next action.
    panel.hooks().isAnalyticsOn = [this] { return analytics; };
    // Each usage event becomes one row of four strings; the `post` flag is kept as "now" or
    // "later" so that a whole history can be compared in one expectation.
    panel.setUsageRecorder([this](const std::string& t, const std::string& c, const std::string& d, bool post) {
      usage.push_back({t, c, d, post ? "now" : "later"});
    });
    panel.setTimerFactory(timers.factory());
    // Connecting comes last, so whatever the panel asks for while it connects already reaches the
    // fake partners, the recorder and the manual timers.
    panel.connectToProperties(design.dict());
  }
  // Reads the stage from the design's property, not from the panel, so the checks see what the
  // panel really wrote.
  int stage() { return design["stage"].enum_value(); }
  const std::string& text(const char* outlet) { return panel.control(outlet).text; }
};

// The import flow's partners: the save check answers with `outcome`, the
// overlay's modal run ends the import as the engine thread would.
struct ImportRig {
  Panel& p;
  // Shared with each FakeImport the engine answer creates, so a test can set how the operation
  // behaves beforehand and still read the script after the panel has released the operation.
  std::shared_ptr<FakeImport::Script> script = std::make_shared<FakeImport::Script>();
  std::string operationId;
  int saveChecks = 0;
  // What the save check reports. The tests pin the meaning: 0 and 3 go on to the file chooser, 1
  // and unknown values stop quietly, 2 stops with an alert.
  int outcome = 0;

  // `chosen` is the file chooser's answer, a path followed by an up-axis letter. The hooks capture
  // this rig, so it has to be alive whenever an import runs.
  explicit ImportRig(Panel& panel, value_t chosen = value_t::list_t{"/models/duck.obj", "Y"}) : p(panel) {
    p.engine.answer("fabGetFormOpenFilename", chosen);
    // Registers a fresh operation per call and hands back its identifier, which the tests use
    // afterwards to check that the operation is gone.
    p.engine.answers["fabImportFormByNameAsync"] = [this] {
      operationId = moravi::add_async_operation(std::make_unique<FakeImport>(script));
      return value_t(operationId);
    };
    // Answers before it returns, so the whole import has run by the time importButtonPressed comes
    // back and the tests can check results straight away.
    p.panel.hooks().saveFirst = [this](std::function<void(int)> answer) {
      ++saveChecks;
      answer(outcome);
    };
    // Stands in for the modal loop. It logs the label, runs the finalizer, then logs the return,
    // so an "overlay stopped" between those two entries shows that the finalizer closed the
    // overlay.
    p.panel.hooks().runOverlay = [this](const std::string& label) {
      p.partners.events.push_back("overlay " + label);
      // The operation ends while the modal loop runs.
      if (script->finalizer) script->finalizer();
      p.partners.events.push_back("overlay loop returned");
    };
    p.panel.hooks().stopOverlay = [this] { p.partners.events.push_back("overlay stopped"); };
  }
};

// The engine calls that complete a design after a successful import, in the order they must
// happen.
const std::vector<std::string> kCompletion = {"clearCurrentDocumentFilename", "eraseCurrentDocumentUndo",
                                              "autoCamInitHomeCamera"};

// Filters `names` down to those in `keep`, preserving their order and repeats, so a call made
// twice shows up twice and breaks an equality check.
std::vector<std::string> only(const std::vector<std::string>& names, const std::vector<std::string>& keep) {
  std::vector<std::string> out;
  for (const auto& n : names)
    for (const auto& k : keep)
      if (n == k) out.push_back(n);
  return out;
}

}  // namespace

TEST(LeftPanelImport, DeclinedSaveStillImportsUnderTheOverlayAndCompletesTheDesign) {
  // Outcome 3 must behave exactly like 0; both runs go through the same expectations.
  for (int outcome : {0, 3}) {
    SCOPED_TRACE(outcome);
    Panel p;
    ImportRig rig(p);
    rig.outcome = outcome;
    // Drops what was logged while the fixture was set up, so the events below belong to the import
    // alone.
    p.partners.events.clear();
    p.panel.importButtonPressed();

    EXPECT_EQ(rig.saveChecks, 1);
    EXPECT_EQ(p.stage(), 1);
    const EngineCall* chooser = p.engine.find("fabGetFormOpenFilename");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->args, (moravi::args_t{1}));
    const EngineCall* import = p.engine.find("fabImportFormByNameAsync");
    ASSERT_NE(import, nullptr);
    // The last argument is the up axis: the rig's chooser answers "Y", which upAxisFromLetter
    // turns into 1.
    EXPECT_EQ(import->args, (moravi::args_t{"/models/duck.obj", false, 1}));
    // The mode is the one recorded with the call, so the import must start inside an import_start
    // context; the next check shows that the context does not outlast the import.
    EXPECT_EQ(import->contextMode, moravi::context_t::import_start);
    EXPECT_EQ(moravi::context_t::current_mode(), -1);  // the scope closed

    // The overlay ran, the finalizer closed it, then the design completed.
    EXPECT_TRUE(p.partners.has("import name /models/duck.obj"));
    std::vector<std::string> overlay;
    // rfind with position 0 matches at the start of the string alone, which makes this a prefix
    // test.
    for (const auto& e : p.partners.events)
      if (e.rfind("overlay", 0) == 0) overlay.push_back(e);
    EXPECT_EQ(overlay, (std::vector<std::string>{"overlay Importing...", "overlay stopped", "overlay loop returned"}));
    EXPECT_EQ(rig.script->finalized, 1);
    // fabSetParentAssetID is let through the filter although kCompletion lacks it, so a call to it
    // would make the lists differ and fail the test.
    EXPECT_EQ(only(p.engine.names(), {"clearCurrentDocumentFilename", "fabSetParentAssetID",
                                      "eraseCurrentDocumentUndo", "autoCamInitHomeCamera"}),
              kCompletion);
    EXPECT_TRUE(p.partners.has("asset id ''"));
    EXPECT_TRUE(p.partners.has("asset path ''"));
    EXPECT_EQ(p.engine.count("fabReportImportError"), 0);
    EXPECT_EQ(p.text("importButton"), "duck.obj");
    // The button must not stay pressed once the import is over.
    EXPECT_FALSE(p.panel.column().on[static_cast<int>(SectionButton::import)]);
    // The finished operation is released.
    EXPECT_EQ(moravi::get_async_operation(rig.operationId), nullptr);
  }
}

TEST(LeftPanelImport, AFailedImportIsReportedAndChangesNothing) {
  struct Case {
    const char* name;
    // `starts` and `succeeds` steer the fake operation; `engineReports` says whether the engine
    // offers its own error report, which decides between that report and an alert.
    bool starts, succeeds, engineReports;
  } cases[] = {
      {"the operation fails, the engine reports", true, false, true},
      {"the operation fails, no engine report", true, false, false},
      {"the operation cannot start", false, false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Panel p;
    ImportRig rig(p);
    rig.script->starts = k.starts;
    rig.script->succeeds = k.succeeds;
    // Without this engine function the panel has to show the failure itself, as the alert checked
    // below.
    if (!k.engineReports) p.engine.remove("fabReportImportError");
    p.partners.events.clear();
    p.panel.importButtonPressed();

    if (k.engineReports) {
      EXPECT_EQ(p.engine.count("fabReportImportError"), 1);
      EXPECT_TRUE(p.dialogs.alerts.empty());
    } else {
      ASSERT_EQ(p.dialogs.alerts.size(), 1u);
      EXPECT_EQ(p.dialogs.alerts[0].message, "Couldn't import the model.");
      EXPECT_EQ(p.dialogs.alerts[0].informativeText, "The mesh has no faces.");
    }
    // None of the completion steps may run, since they would drop the current design's filename
    // and undo history although no model came in.
    for (const char* step : {"clearCurrentDocumentFilename", "eraseCurrentDocumentUndo", "autoCamInitHomeCamera"})
      EXPECT_EQ(p.engine.count(step), 0) << step;
    EXPECT_FALSE(p.partners.has("asset id ''"));
    EXPECT_EQ(p.text("importButton"), "Import...");
    // The overlay is stopped exactly when the operation got going; one that cannot start has no
    // overlay to close.
    EXPECT_EQ(p.partners.has("overlay stopped"), k.starts);
  }
}

TEST(LeftPanelImport, ANoStartIdentifierReportsWithoutOverlay) {
  Panel p;
  ImportRig rig(p);
  // Replaces the rig's answer, so no operation is registered and the empty identifier is what the
  // panel gets back.
  p.engine.answer("fabImportFormByNameAsync", "");
  // Called directly, this skips the save check and the chooser; the second argument is the up
  // axis.
  p.panel.importModel("/models/duck.obj", 2);
  EXPECT_EQ(p.engine.count("fabReportImportError"), 1);
  EXPECT_FALSE(p.partners.has("overlay Importing..."));
  // The name is handed over before the outcome of the start is known, so it is logged even for an
  // import that fails.
  EXPECT_TRUE(p.partners.has("import name /models/duck.obj"));
  EXPECT_EQ(p.text("importButton"), "Import...");
}

// Walks the gates in front of an import: the save check first, then the shape of the chooser's
// answer, which must be a list of exactly two entries with a path that is not empty.
TEST(LeftPanelImport, SaveCheckOutcomesAndChooserAnswers) {
  struct Case {
    const char* name;
    int outcome;
    value_t chosen;
    bool chooserAsked;
    bool imported;
    // An empty string differs from nullptr here: with an empty path the import name is still set,
    // to "", but no import starts.
    const char* importName;  // nullptr: none given
  } cases[] = {
      {"save failed", 2, value_t::list_t{"/m/a.stl", "Z"}, false, false, nullptr},
      {"cancelled", 1, value_t::list_t{"/m/a.stl", "Z"}, false, false, nullptr},
      {"unknown outcome", 7, value_t::list_t{"/m/a.stl", "Z"}, false, false, nullptr},
      {"no file chosen", 0, value_t::list_t{}, true, false, nullptr},
      {"three entries", 0, value_t::list_t{"/m/a.stl", "Z", "x"}, true, false, nullptr},
      {"empty path", 0, value_t::list_t{"", "Z"}, true, false, ""},
      {"a file", 0, value_t::list_t{"/m/a.stl", "Z"}, true, true, "/m/a.stl"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Panel p;
    ImportRig rig(p, k.chosen);
    rig.outcome = k.outcome;
    p.partners.events.clear();
    p.panel.importButtonPressed();
    EXPECT_EQ(p.engine.count("fabGetFormOpenFilename"), k.chooserAsked ? 1 : 0);
    EXPECT_EQ(p.engine.count("fabImportFormByNameAsync"), k.imported ? 1 : 0);
    if (k.importName) {
      EXPECT_TRUE(p.partners.has(std::string("import name ") + k.importName));
    } else {
      // No event may begin with "import name", whatever name follows it.
      for (const auto& e : p.partners.events) EXPECT_NE(e.rfind("import name", 0), 0u) << e;
    }
    // A failed save is the one outcome in this table that alerts; a cancelled save or an empty
    // chooser answer stays silent.
    if (k.outcome == 2) {
      ASSERT_EQ(p.dialogs.alerts.size(), 1u);
      EXPECT_EQ(p.dialogs.alerts[0].message, "Couldn't save project.");
      EXPECT_EQ(p.dialogs.alerts[0].informativeText, "Please try again later.");
      EXPECT_EQ(p.dialogs.alerts[0].style, AlertStyle::informational);
    } else {
      EXPECT_TRUE(p.dialogs.alerts.empty());
    }
  }
}

TEST(LeftPanelImport, AnImportThatEndsBeforeTheLoopStartsRunsNoLoop) {
  Panel p;
  ImportRig rig(p);
  // The finalizer runs during the start itself. Entering the modal loop after that would wait for
  // an end that has already passed, so the overlay must be skipped while the design is still
  // completed.
  rig.script->endsAtStart = true;
  p.partners.events.clear();
  p.panel.importModel("/m/cube.obj", 0);
  EXPECT_FALSE(p.partners.has("overlay Importing..."));
  EXPECT_FALSE(p.partners.has("overlay stopped"));
  EXPECT_EQ(only(p.engine.names(), kCompletion), kCompletion);
  EXPECT_EQ(p.text("importButton"), "cube.obj");
  // The answer of a save check counts once.
  int answers = 0;
  // Gives two answers, first cancel (1), then go ahead (0). If the second were taken, the chooser
  // would be asked and the last check would fail.
  p.panel.hooks().saveFirst = [&](std::function<void(int)> answer) {
    answer(1);
    answer(0);
    ++answers;
  };
  p.panel.importButtonPressed();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(p.engine.count("fabGetFormOpenFilename"), 0);
}

// An import shows Cancel under the overlay; cancelled, it reports nothing
// and leaves the design (and its name) as they were.
TEST(LeftPanelImport, ACancelledImportLeavesTheDesignAndItsName) {
  Panel p;
  ImportRig rig(p);
  std::string importName = "/designs/chair.kvrd";
  // These two hooks replace the logging ones with a real variable, so the test can see the name
  // change during the import and come back afterwards.
  p.panel.hooks().importName = [&importName] { return importName; };
  p.panel.hooks().setImportName = [&importName](const std::string& name) { importName = name; };
  std::function<void()> cancel;
  p.panel.hooks().offerCancel = [&cancel](std::function<void()> c) { cancel = std::move(c); };
  // Takes the place of the rig's overlay and runs while the import is under way. A failing ASSERT
  // leaves just this lambda, not the test.
  p.panel.hooks().runOverlay = [&](const std::string&) {
    EXPECT_EQ(importName, "/models/duck.obj");  // named while it runs
    ASSERT_TRUE(cancel);
    cancel();  // the user's Cancel
    // Cancelling does not end the operation by itself in this fake; the finalizer still has to
    // run, as it would when the engine thread stops.
    rig.script->finalizer();
  };
  p.panel.importButtonPressed();
  EXPECT_TRUE(rig.script->cancelled);
  // The name was /models/duck.obj during the run, so the old one must have been put back.
  EXPECT_EQ(importName, "/designs/chair.kvrd");
  EXPECT_EQ(p.engine.count("fabReportImportError"), 0);
  EXPECT_TRUE(only(p.engine.names(), kCompletion).empty());
  EXPECT_EQ(p.panel.control("importButton").text, "Import...");
}

// Just the single capitals X and Y select axes 0 and 1; anything else, including lower case, an
// empty string or "YY", falls back to 2. A trailing slash does not yield an empty file name.
TEST(LeftPanelImport, UpAxisLettersAndFileNames) {
  struct Case {
    const char* letter;
    int axis;
  } cases[] = {{"X", 0}, {"Y", 1}, {"Z", 2}, {"z", 2}, {"", 2}, {"x", 2}, {"YY", 2}};
  for (const auto& k : cases) EXPECT_EQ(upAxisFromLetter(k.letter), k.axis) << k.letter;
  EXPECT_EQ(lastPathComponent("/a/b/duck.obj"), "duck.obj");
  EXPECT_EQ(lastPathComponent("duck.obj"), "duck.obj");
  EXPECT_EQ(lastPathComponent("/a/b/"), "b");
}

TEST(LeftPanelRotation, RotateCallsTheEngineAndMovesToTheStartShape) {
  Panel p;
  p.design["sliceMode"].set_enum(2);
  p.panel.switchToStage(7);
  // Cleared after the stage change, so the full list of engine calls compared below comes from the
  // rotation alone.
  p.engine.calls.clear();
  p.panel.rotateButtonPressed();
  EXPECT_EQ(p.engine.names(), std::vector<std::string>{"fabRotateMesh"});
  EXPECT_EQ(p.stage(), 1);
}

// The stock pop-up has "Select..." in row 0, so row = preset + 1, and the custom item sits last.
// With two presets the rows are 0 for "Select...", 1 and 2 for the presets, and 3 for custom.
TEST(LeftPanelPresets, StockPopUpRebuildsWithTheCustomItem) {
  Panel p;
  p.engine.answer("getMfgPresets", presetList({"Plywood 1/4", "Cardboard"}));
  p.design["stockPreset"].set_enum(-1);
  // A reference, so the later checks read the rebuilt box without fetching it again.
  const ControlState& box = p.panel.control("presetsComboBox");
  EXPECT_EQ(box.items, (std::vector<std::string>{"Select...", "Plywood 1/4", "Cardboard",
                                                 "Custom (24.00in x 48.00in x 0.25in)"}));
  EXPECT_EQ(box.selected, 3);

  // The bottom bar asks after a stock change: the custom item follows.
  p.design["stockUnits"].setValue(3);
  // Unit 3 changes just the suffix: the height set here is printed as 609.60mm, while 48 and 0.25
  // keep their numbers and are not converted.
  p.design["stockHeight"].setValue(609.6);
  p.panel.updatePresetBoxData();
  EXPECT_EQ(box.items.back(), "Custom (609.60mm x 48.00mm x 0.25mm)");
  // Units outside the table read as inches.
  p.design["stockUnits"].setValue(7);
  p.panel.updatePresetBoxData();
  EXPECT_EQ(box.items.back(), "Custom (609.60in x 48.00in x 0.25in)");

  // Row 2 is preset 1, because of the leading "Select..." row.
  p.panel.presetsBoxUsed(2);
  EXPECT_EQ(p.design["stockPreset"].enum_value(), 1);
  EXPECT_EQ(box.selected, 2);
  EXPECT_EQ(p.stage(), 3);
  // "Select..." sets -1, which shows the custom item after the rebuild.
  p.panel.presetsBoxUsed(0);
  EXPECT_EQ(p.design["stockPreset"].enumWrites.back(), -1);
  EXPECT_EQ(box.selected, 3);
  // The custom item writes nothing.
  const auto writes = p.design["stockPreset"].enumWrites.size();
  // The number of writes is compared rather than the value, since rewriting the same value would
  // otherwise go unnoticed.
  p.panel.presetsBoxUsed(3);
  EXPECT_EQ(p.design["stockPreset"].enumWrites.size(), writes);
  // A value naming no preset shows the custom item.
  p.design["stockPreset"].set_enum(9);
  EXPECT_EQ(box.selected, 3);
}

// The joinery pop-up has no "Select..." row, so row and preset number agree. With two presets, 2,
// -1 and 5 name none of them and show "Custom" in row 2.
TEST(LeftPanelPresets, JoineryPopUpAndTheEditorOpening) {
  Panel p;
  p.engine.answer("getJoineryPresets", presetList({"Standard", "Gears"}));
  std::vector<PresetEditorKind> opened;
  p.panel.setPresetEditorOpener([&](PresetEditorKind k) { opened.push_back(k); });
  struct Case {
    int preset;
    int selected;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 2}, {5, 2}};
  for (const auto& k : cases) {
    p.design["joineryPreset"].set_enum(k.preset);
    EXPECT_EQ(p.panel.control("jointsComboBox").items, (std::vector<std::string>{"Standard", "Gears", "Custom"}));
    EXPECT_EQ(p.panel.control("jointsComboBox").selected, k.selected) << k.preset;
  }
  p.design["sliceMode"].set_enum(5);
  p.panel.jointTypeBoxUsed(1);
  EXPECT_EQ(p.design["joineryPreset"].enum_value(), 1);
  EXPECT_EQ(p.stage(), 10);
  p.panel.jointTypeBoxUsed(2);  // "Custom" writes nothing
  EXPECT_EQ(p.design["joineryPreset"].enum_value(), 1);

  p.panel.customizePresetsPressed(SectionButton::presetsEdit);
  EXPECT_EQ(p.stage(), 3);
  p.panel.customizePresetsPressed(SectionButton::jointEdit);
  EXPECT_EQ(p.stage(), 10);
  // `output` is not an edit button, so it must open no editor; the list below therefore still
  // holds two entries.
  p.panel.customizePresetsPressed(SectionButton::output);
  EXPECT_EQ(opened, (std::vector<PresetEditorKind>{PresetEditorKind::stock, PresetEditorKind::joinery}));
}

TEST(LeftPanelTechnique, TheFirstChoiceClearsTheUndoHistoryOnce) {
  Panel p;
  p.analytics = true;
  // Choosing row 0 writes no mode but still moves to stage 2 and is recorded, as the
  // "SliceUnknown" row further down shows.
  p.panel.sliceModeComboBox(0);  // nothing chosen while none is set
  EXPECT_EQ(p.design["sliceMode"].enumWrites.size(), 0u);
  EXPECT_EQ(p.stage(), 2);
  p.panel.sliceModeComboBox(3);
  EXPECT_EQ(p.design["sliceMode"].enum_value(), 3);
  EXPECT_EQ(p.engine.count("eraseCurrentDocumentUndo"), 1);
  // Once a technique is set, the empty first choice is hidden.
  EXPECT_TRUE(p.panel.control("sliceModeMenu").itemHidden[0]);
  EXPECT_EQ(p.panel.column().axis2Title, "Curve");
  p.panel.sliceModeComboBox(5);
  // The history was erased on going from no technique to 3; going from 3 to 5 must not erase it
  // again.
  EXPECT_EQ(p.engine.count("eraseCurrentDocumentUndo"), 1);
  using Events = std::vector<std::vector<std::string>>;
  EXPECT_EQ(p.usage, (Events{{"app.command", "onSliceTypeChanged", "SliceUnknown", "later"},
                             {"app.command", "onSliceTypeChanged", "SliceCurve", "later"},
                             {"app.command", "onSliceTypeChanged", "Panel", "later"}}));
  p.analytics = false;
  p.panel.sliceModeComboBox(2);
  // Still three rows: with analytics off the fourth choice leaves no trace.
  EXPECT_EQ(p.usage.size(), 3u);
}

TEST(LeftPanelTechnique, JointTypeShowsItsViewOnlyAtStageTenOfFoldedPanels) {
  struct Case {
    const char* name;
    bool paneling;
    int stage;
    int joint;
    // The full list of requests expected. An empty list means the bar is left alone, which differs
    // from "bar hidden", the answer to a joint type without a view.
    std::vector<std::string> events;
  } cases[] = {
      {"gear at stage 10", true, 10, 1, {"showGearControls", "bar shown"}},
      {"tongue at stage 10", true, 10, 9, {"showTongueControls", "bar shown"}},
      {"no kind", true, 10, 12, {"bar hidden"}},
      {"stage 9", true, 9, 1, {}},
      {"no folded panels", false, 10, 1, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Panel p;
    p.engine.answer("fabPipelinePanelingEnabled", k.paneling);
    p.design["stage"].setValue(k.stage);
    p.design["jointType"].setValue(k.joint);
    p.partners.events.clear();
    // Codes 0 and 1 must be ignored; the panel reacts to the notification with code 2.
    for (int code : {0, 1}) p.design["jointType"].fire(code);
    EXPECT_TRUE(p.partners.events.empty());
    p.design["jointType"].fire(2);
    EXPECT_EQ(p.partners.events, k.events);
  }
}

// The bar is hidden first; then, where the stage has a view, the bar and
// the view are asked for in the order the stage gives (the joint view last,
// since it may hide the bar again).
TEST(LeftPanelStages, BottomBarRequestsFollowTheStage) {
  struct Case {
    int mode, stage;
    // The tail of the event list, not the whole of it; the first event is checked separately.
    std::vector<std::string> last;
  } cases[] = {
      {2, 3, {"bar shown", "showMaterialProperties"}},
      {2, 5, {"showSliceEditControls", "bar shown"}},
      {1, 5, {"bar hidden"}},
      {5, 6, {"showSliceDirectionContronls", "bar hidden"}},
      {5, 10, {"bar shown", "showJointTypeControls"}},
      {2, 8, {"bar hidden"}},
      {1, 13, {"bar hidden"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stage);
    Panel p;
    p.design["sliceMode"].set_enum(k.mode);
    p.partners.events.clear();
    p.panel.switchToStage(k.stage);
    // An ASSERT, because the iterator arithmetic below would step before the beginning of the
    // vector if there were fewer events than expected.
    ASSERT_GE(p.partners.events.size(), k.last.size());
    EXPECT_EQ(p.partners.events.front(), "bar hidden");
    EXPECT_EQ(std::vector<std::string>(p.partners.events.end() - k.last.size(), p.partners.events.end()), k.last);
  }
  Panel p;
  p.design["rightPanelWidth"].set_enum(40);
  EXPECT_EQ(p.partners.events.back(), "width 40");
}

// Five clicks within the commit window: one write, of the value shown,
// one interval after the last click, then the size's stage.
TEST(LeftPanelSize, SteppedSizeCommitsOnceAfterTheLastClick) {
  Panel p;
  p.design["sliceMode"].set_enum(2);
  p.panel.setCommitInterval(1234);
  p.design["modelWidth"].set_double(2, 2);
  // Setting up the width is itself logged as a write; it is dropped so that the list shows commits
  // alone.
  p.design["modelWidth"].doubleWrites.clear();
  // Each click adds 0.1 to the value on show, so the label runs ahead of the property until the
  // timer fires.
  const std::vector<std::string> shown = {"2.100", "2.200", "2.300", "2.400", "2.500"};
  for (const auto& expect : shown) {
    p.panel.objectSizeWidthButtons(kUp);
    EXPECT_EQ(p.text("objectSizeWidthLabel"), expect);
  }
  // The clicks share one timer, and each restarts it, which gives five starts and a single pending
  // commit.
  ASSERT_EQ(p.timers.made.size(), 1u);
  ManualTimer& timer = *p.timers.made[0];
  EXPECT_EQ(timer.starts, 5);
  EXPECT_EQ(timer.interval, 1234);
  EXPECT_TRUE(p.design["modelWidth"].doubleWrites.empty());
  EXPECT_NE(p.stage(), 4);  // the clicks do not move the stage
  timer.fire();
  // Compared exactly: repeated additions of 0.1 that drifted off 2.5 in binary would fail here.
  EXPECT_EQ(p.design["modelWidth"].doubleWrites, std::vector<double>{2.5});
  EXPECT_EQ(p.stage(), 4);

  // Stepped sizes are not clamped by the panel.
  p.design["modelHeight"].set_double(100, 2);
  p.panel.objectSizeHeightButtons(kUp);
  EXPECT_EQ(p.text("objectSizeHeightLabel"), "100.100");
}

TEST(LeftPanelSize, OriginalSizeDisablesTheSizeControls) {
  Panel p;
  // A sample with one control from each axis: a field, an up button and a down button.
  const char* controls[] = {"objectSizeWidthLabel", "objectSizeDepthUpButton", "objectSizeHeightDownButton"};
  p.design["useOriginalSize"].set_bool(true);
  for (const char* c : controls) EXPECT_FALSE(p.panel.control(c).enabled) << c;
  EXPECT_TRUE(p.panel.control("originalSizeButton").on);
  p.design["useOriginalSize"].set_bool(false);
  for (const char* c : controls) EXPECT_TRUE(p.panel.control(c).enabled) << c;
  // The click handler writes the property, and the controls must end up disabled just as when the
  // property is changed directly.
  p.panel.originalSizeButtonPressed(true);
  EXPECT_TRUE(p.design["useOriginalSize"].bool_value());
  EXPECT_FALSE(p.panel.control("objectSizeWidthLabel").enabled);
  EXPECT_EQ(p.stage(), 4);
}

// The fixed dowel measures 0.2756 inches. Converted to millimetres that is 0.2756 * 25.4 =
// 7.00024, shown as "7.000"; the property keeps the unrounded product.
TEST(LeftPanelDowels, FixedDowelFollowsTheUnitsPopUp) {
  struct Case {
    int units;
    const char* shown;
  } cases[] = {{0, "0.276"}, {2, "0.700"}, {3, "7.000"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.units);
    Panel p;
    p.panel.objectSizeUnitsComboBox(k.units);
    EXPECT_EQ(p.design["modelUnits"].enum_value(), k.units);
    p.panel.dowelTypeComboBox(1);
    EXPECT_EQ(p.text("dowelDiameterLabel"), k.shown);
    EXPECT_DOUBLE_EQ(p.design["dowelDiameter"].double_value(), 0.2756 * lengthUnit(k.units).perInch);
    EXPECT_EQ(p.design["dowelType"].enum_value(), 1);
    for (const char* c : {"dowelDiameterLabel", "dowelDiameterUpButton", "dowelDiameterDownButton"})
      EXPECT_FALSE(p.panel.control(c).enabled) << c;
    EXPECT_EQ(p.stage(), 13);
    // Type 0 gives the diameter back to the user, so its field is enabled again.
    p.panel.dowelTypeComboBox(0);
    EXPECT_TRUE(p.panel.control("dowelDiameterLabel").enabled);
  }
}

TEST(LeftPanelDowels, DowelPointsAreCreatedOnlyWhenMissing) {
  struct Case {
    bool on, present;
    // Points are imported in the one combination of switching on with none present, so existing
    // points are not created a second time.
    int imports;
  } cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}, {false, true, 0}};
  for (const auto& k : cases) {
    Panel p;
    p.analytics = true;
    p.engine.answer("isDowelPointPresent", k.present);
    p.panel.doDowelButtonPressed(k.on);
    EXPECT_EQ(p.design["doDowels"].bool_value(), k.on);
    EXPECT_EQ(p.engine.count("importDowelPoints"), k.imports) << k.on << k.present;
    EXPECT_EQ(p.stage(), 13);
    using Events = std::vector<std::vector<std::string>>;
    // The event is the same for switching on and off.
    EXPECT_EQ(p.usage, (Events{{"app.command", "doDowelButtonPressed", "Dowel Used.", "later"}}));
  }
  Panel p;
  p.panel.refreshDowelsButtonPresed();
  EXPECT_EQ(p.engine.count("importDowelPoints"), 1);
  EXPECT_TRUE(p.usage.empty());
}

TEST(LeftPanelSlices, AxisSteppersFollowTheMethod) {
  struct Case {
    const char* name;
    // Method 1 steps counts by 1 and method 2 steps spacings by 0.1. Mode 4 is the exception: its
    // second axis steps a count even under method 2. A step that would take a count or spacing to
    // 0 is refused and writes nothing.
    int mode, method;
    bool axis2, up;
    const char* before;
    const char* property;  // nullptr: nothing written
    const char* after;
    double written;
  } cases[] = {
      {"count 1 down", 2, 1, false, false, "1", nullptr, "1", 0},
      {"count 1 up", 2, 1, false, true, "1", "numDepths1", "2.000", 2},
      {"spacing up", 2, 2, false, true, "0.500", "depthDist1", "0.600", 0.6},
      {"spacing down to 0", 2, 2, false, false, "0.100", nullptr, "0.100", 0},
      {"radial axis 2 counts", 4, 2, true, true, "12", "numDepths2", "13.000", 13},
      {"waffle axis 2 spacing", 2, 2, true, false, "0.750", "depthDist2", "0.650", 0.65},
      {"method 0 only moves the stage", 2, 0, false, true, "10", nullptr, "10", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Panel p;
    p.panel.sliceModeComboBox(k.mode);
    p.design["sliceDistribution"].set_enum(k.method);
    const char* field = k.axis2 ? "sliceDistn2AxisLabel" : "sliceDistn1AxisLabel";
    // Typed after mode and method are set, so the stepper starts from exactly this text.
    p.panel.fieldTyped(field, k.before);
    // Moves away first, so reaching stage 5 afterwards can only come from the stepper.
    p.panel.switchToStage(3);
    for (const char* n : {"numDepths1", "numDepths2", "depthDist1", "depthDist2"})
      p.design[n].doubleWrites.clear();
    if (k.axis2)
      p.panel.sliceDistn2AxisButtons(k.up ? kUp : kDown);
    else
      p.panel.sliceDistn1AxisButtons(k.up ? kUp : kDown);
    EXPECT_EQ(p.stage(), 5);
    for (const char* n : {"numDepths1", "numDepths2", "depthDist1", "depthDist2"}) {
      // Exactly one write to the named property is expected, and none to the other three, so a
      // step that lands on the wrong axis or kind is caught.
      const bool target = k.property && std::string(n) == k.property;
      EXPECT_EQ(p.design[n].doubleWrites.size(), target ? 1u : 0u) << n;
      if (target) {
        // A tolerance is needed because sums such as 0.5 + 0.1 are not exact in binary.
        EXPECT_NEAR(p.design[n].doubleWrites[0], k.written, 1e-12);
      }
    }
    // With counts the handler shows the count again in its own format
    // (with radial spacing only the stepper's format is shown).
    if (k.method == 1 && k.property) {
      EXPECT_EQ(p.text(field), formatNumber(k.written, 0));
    } else {
      EXPECT_EQ(p.text(field), k.after);
    }
  }
}

TEST(LeftPanelSlices, RadialSpacingKeepsTheCountOnAxisTwo) {
  Panel p;
  p.panel.sliceModeComboBox(4);
  p.panel.sliceDistributionMethodSelected(2);
  EXPECT_EQ(p.text("sliceDistn2AxisLabel"), "12");
  EXPECT_FALSE(p.panel.column().countTitleHidden);
  EXPECT_EQ(p.text("sliceDistn1AxisLabel"), "0.500");
  // With radial spacing the second axis shows a count, so a change of its spacing property must
  // not overwrite the 12.
  p.design["depthDist2"].set_double(3, 2);
  EXPECT_EQ(p.text("sliceDistn2AxisLabel"), "12");
  // Typed -3 on a spacing axis writes the smallest spacing.
  p.panel.fieldTyped("sliceDistn1AxisLabel", "-3");
  p.panel.sliceDistribution1AxisEntered();
  EXPECT_DOUBLE_EQ(p.design["depthDist1"].doubleWrites.back(), 0.1);
  // Radial counts typed as 0 become 1.
  p.panel.fieldTyped("sliceDistn2AxisLabel", "0");
  p.panel.sliceDistribution2AxisEntered();
  EXPECT_DOUBLE_EQ(p.design["numDepths2"].doubleWrites.back(), 1);
  p.panel.sliceDistributionMethodSelected(1);
  // The count title is shown just for the mixed case, where axis 1 has spacings and axis 2 counts;
  // with method 1 it is hidden again.
  EXPECT_TRUE(p.panel.column().countTitleHidden);
  EXPECT_EQ(p.panel.column().axis2Title, "Radial");
}

TEST(LeftPanelSlices, MethodZeroGreysTheSymbolsAndKeepsTheirKind) {
  struct Case {
    int mode;
    const char* active;
    const char* inactive;
  } cases[] = {{2, "SymbolAxis2.png", "SymbolAxis2Inactive.png"},
               {3, "SymbolAxisSpline.png", "SymbolAxisSplineInactive.png"},
               {4, "SymbolAxisRadial.png", "SymbolAxisRadialInactive.png"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    Panel p;
    p.panel.sliceModeComboBox(k.mode);
    // Starts from an active symbol, so the switch to method 0 below is a real change.
    p.design["sliceDistribution"].set_enum(1);
    EXPECT_EQ(p.panel.column().axis2Symbol, k.active);
    EXPECT_EQ(p.panel.control("symbolAxis1").image, "SymbolAxis1.png");
    p.design["sliceDistribution"].set_enum(0);
    EXPECT_EQ(p.panel.column().axis2Symbol, k.inactive);
    EXPECT_EQ(p.panel.control("symbolAxis1").image, "SymbolAxis1Inactive.png");
    for (const char* c : {"sliceDistn1AxisLabel", "sliceDistn2AxisLabel", "axis1StepperUp", "axis1StepperDown",
                          "axis2StepperUp", "axis2StepperDown"})
      EXPECT_FALSE(p.panel.control(c).enabled) << c;
    // Leaving method 0 must bring back the symbol of the same technique, not a default one.
    p.design["sliceDistribution"].set_enum(2);
    EXPECT_EQ(p.panel.column().axis2Symbol, k.active);
  }
}

TEST(LeftPanelSlices, NotchesClampAndShowTheClampedValue) {
  Panel p;
  p.panel.fieldTyped("sliceDistnNotchAngleLabel", "90");
  // Stepping up from 90 stays at 90, yet the value is still written and shown again with three
  // decimals.
  p.panel.sliceNotchAngleButtons(kUp);
  EXPECT_EQ(p.text("sliceDistnNotchAngleLabel"), "90.000");
  EXPECT_DOUBLE_EQ(p.design["notchAngle"].doubleWrites.back(), 90);
  EXPECT_EQ(p.stage(), 0);  // notch steppers keep the stage
  // 7 lies above the largest notch width, so 1 is both written and shown.
  p.panel.fieldTyped("sliceDistnNotchWidthLabel", "7");
  p.panel.objectNotchWidthEntered();
  EXPECT_DOUBLE_EQ(p.design["notchWidth"].doubleWrites.back(), 1);
  EXPECT_EQ(p.text("sliceDistnNotchWidthLabel"), "1.000");
  p.panel.zuzarAeliefTypeComboBox(2);
  EXPECT_EQ(p.design["reliefType"].enum_value(), 2);
  EXPECT_EQ(p.stage(), 5);
}

TEST(LeftPanelFoldedPanels, VertexTargetStepsAndOptions) {
  struct Case {
    const char* shown;
    bool up;
    const char* after;
    double written;
  } cases[] = {{"10", false, "4", 4}, {"30", false, "10", 10}, {"980", true, "990", 990}, {"100", true, "120", 120}};
  // These steps are 20, then clamped: 10 - 20 gives 4, the lower bound, and 980 + 20 gives 990,
  // the upper one, while 30 and 100 move freely to 10 and 120.
  for (const auto& k : cases) {
    Panel p;
    p.panel.fieldTyped("vertexfield", k.shown);
    p.panel.simplifyFromVertexCountButton(k.up ? kUp : kDown);
    EXPECT_EQ(p.text("vertexfield"), k.after) << k.shown;
    EXPECT_DOUBLE_EQ(p.design["numSimplifyVerticesBounded"].doubleWrites.back(), k.written);
    EXPECT_EQ(p.stage(), 8);
  }
  Panel p;
  // A maximum that is not whole: the field shows the whole part, the
  // property gets the target itself.
  p.design["numSimplifyVerticesBounded"].setBounds(4, 990.5);
  p.panel.fieldTyped("vertexfield", "980");
  p.panel.simplifyFromVertexCountButton(kUp);
  EXPECT_DOUBLE_EQ(p.design["numSimplifyVerticesBounded"].doubleWrites.back(), 990.5);
  p.panel.splitPanelsPressed(true);
  EXPECT_TRUE(p.design["splitPanels"].bool_value());
  p.panel.perforateClicked(true);
  EXPECT_TRUE(p.design["perforate"].bool_value());
  EXPECT_TRUE(p.panel.control("perforateRadioButton").on);
  EXPECT_EQ(p.stage(), 10);
  const auto& items = p.panel.control("optimizeTypeBox").items;
  // Row 0 writes -1 and row 2 writes 1, so the value is the row less one.
  p.panel.optimizeTypeBoxUsed(0);
  EXPECT_EQ(p.design["optimizePanels"].enum_value(), -1);
  p.panel.optimizeTypeBoxUsed(2);
  EXPECT_EQ(p.design["optimizePanels"].enum_value(), 1);
  p.panel.optimizeTypeBoxUsed(static_cast<int>(items.size()) - 1);
  EXPECT_EQ(p.design["optimizePanels"].enum_value(), 1);
  EXPECT_EQ(p.stage(), 9);
}
