// The running engine: tool start, document events, model import on the
// engine thread, plans written and drawn, one operation at a time.
#include "engine_fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <future>

#include <boost/filesystem.hpp>

#include "fab/base/props.h"

namespace {

using engine_test::EngineTest;
using moravi::dispatch;
using moravi::value_t;

// Counts how often one named event fires between construction and the end of the scope. The
// callback holds a pointer to this object, so a counter has to stay where it was built: a copy
// would have its own count that no event raises, and its destructor would unregister the same id a
// second time.
struct event_counter_t {
  explicit event_counter_t(const char* event) {
    id = dispatch::register_callback(event, [this] { ++count; });
  }
  ~event_counter_t() { dispatch::unregister_callback(id); }
  int id;
  int count = 0;
};

// The start only queues the tool change, so a listener registered after start_engine still hears
// it once events are processed. The count of exactly one also shows that the second start queued
// nothing more.
TEST(EngineStart, ToolChangeIsToldFromTheEventLoop) {
  int heard = 0;
  moravi::start_engine({});
  // Registered after the start, as the application delegate does.
  int id = dispatch::register_callback("onToolChanged", [&heard] {
    ++heard;
    // These checks run inside the callback: by the time listeners are told, the tool's name and
    // its properties must already be readable.
    EXPECT_EQ(dispatch::call("getCurrentTool").string_value(), "Fab");
    EXPECT_FALSE(moravi::current_properties().empty());
  });
  moravi::start_engine({});  // a second start changes nothing
  QCoreApplication::processEvents();
  EXPECT_EQ(heard, 1);
  // Stopping takes the properties and the served functions away at once, with no further turn of
  // the event loop. The callback is removed by hand because its lambda refers to the local
  // counter.
  moravi::stop_engine();
  EXPECT_TRUE(moravi::current_properties().empty());
  EXPECT_FALSE(dispatch::has_function("getCurrentTool"));
  dispatch::unregister_callback(id);
}

// Functions are looked up by name at run time, so a missing registration would not fail the build.
// EXPECT rather than ASSERT lets the loop go on, and one run lists each name that is missing.
TEST_F(EngineTest, EveryFunctionTheApplicationCallsIsServed) {
  for (const char* name :
       {"getCurrentTool", "haveCurrentDocument", "hasCurrentDocumentBeenModified", "getCurrentDocumentFilename",
        "openDocumentWithFilename", "openDocumentWithFilenameNoConfirm", "isValidPacketFile", "newDocumentSkipConfirm",
        "fabGetFormFilenameByIndex", "fabImportFormByName", "fabImportFormByNameAsync", "fabReportImportError",
        "fabGetFormOpenFilename", "autoCamInitHomeCamera", "clearCurrentDocumentFilename", "fabSetParentAssetID",
        "eraseCurrentDocumentUndo", "undoCurrentDocument", "redoCurrentDocument", "saveDocumentAs",
        "saveDocumentAsWithThumbSize", "saveDocumentWithThumbSize", "readThumbnail", "fabPipelineModelExists",
        "fabPipelineExists", "fabPipelineSlicingEnabled", "fabPipelinePanelingEnabled",
        "fabPipelineThreeDSlicingEnabled", "fabSlicesSTLExport", "fabPanelsSTLExport", "fabThreeDSlicesSTLExport",
        "fabSlicesOBJExport", "fabPanelsOBJExport", "fabThreeDSlicesOBJExport", "getModelSize", "fabSTLExport",
        "IsSessionValid", "fabRotateMesh", "isDowelPointPresent", "importDowelPoints", "showHollowPreview",
        "showThickenPreview", "clearModifyPreview", "fabModifyHollowMeshAsync", "fabModifyThickenMeshAsync",
        "fabModifyShrinkwrapMeshAsync", "duplicateSlice", "deleteSlice", "setUniformDepthsFromSelection",
        "setUniformDepths", "resetFramePty", "finishAddingSeam", "resetSeams", "assemblyNextStep", "assemblyPrevStep",
        "writeOutputFile", "exportPlans", "fabPipelineNumberofPages", "currentSelectedPage", "drawPreview",
        "internalStockUnitConversion", "unitConversion", "getMfgPresets", "addMfgPreset", "modifyMfgPreset",
        "deleteMfgPreset", "getJoineryPresets", "addJoineryPreset", "modifyJoineryPreset", "deleteJoineryPreset",
        "fabComputeAsync", "fabPlansComputed"})
    EXPECT_TRUE(dispatch::has_function(name)) << name;
}

TEST_F(EngineTest, FabToolIsCurrentWithItsPropertyObjects) {
  EXPECT_EQ(dispatch::call("getCurrentTool").string_value(), "Fab");
  auto props = moravi::current_properties();
  EXPECT_TRUE(props.count("stage") && props.count("sliceMode") && props.count("stockWidth"));
  EXPECT_EQ(property("stage").enum_value(), 0);
  EXPECT_FALSE(dispatch::call("haveCurrentDocument").bool_value());
}

TEST_F(EngineTest, DocumentEventsAndModifiedFlag) {
  event_counter_t status("onDocumentStatusChanged"), renamed("onDocumentRenamed"), fresh("onNewDocument");
  // The value has to differ from the kerf a new design starts with, or the check after the undo
  // could not tell that the old value came back.
  property("kerf").set_double(0.02);
  EXPECT_TRUE(dispatch::call("hasCurrentDocumentBeenModified").bool_value());
  // At least one, not exactly one: a single change may be told more than once. The renamed and new
  // document events below are held to exactly one.
  EXPECT_GE(status.count, 1);
  dispatch::call("undoCurrentDocument");
  EXPECT_NE(property("kerf").double_value(), 0.02);
  dispatch::call("clearCurrentDocumentFilename");
  EXPECT_EQ(renamed.count, 1);
  dispatch::call("newDocumentSkipConfirm");
  EXPECT_EQ(fresh.count, 1);
  EXPECT_FALSE(dispatch::call("hasCurrentDocumentBeenModified").bool_value());
  // A new document drops the history along with the modified flag, so there is no step left and
  // undo answers false.
  EXPECT_FALSE(dispatch::call("undoCurrentDocument").bool_value());
}

// Follows an import from the call that only hands out an id, through the operation run in the
// event loop, to the state it leaves: model, size, properties and scene.
TEST_F(EngineTest, AsyncImportFinishesOnTheMainThreadWithTheModel) {
  event_counter_t scene("onSceneChanged");
  std::string file = path("box.stl");
  engine_test::write_box_stl(file, 4, 2, 1);
  std::string id;
  {
    // The context is held only while the operation is created. It has ended by the time the
    // operation runs, so the import must not depend on it still being set.
    moravi::context_t scope(moravi::context_t::import_start);
    id = dispatch::call("fabImportFormByNameAsync", {file, false, 1}).string_value();
  }
  ASSERT_FALSE(id.empty());
  bool on_main = false;
  ASSERT_TRUE(engine_test::run_operation(id, &on_main));
  EXPECT_TRUE(on_main);
  EXPECT_TRUE(dispatch::call("fabPipelineModelExists").bool_value());
  value_t size = dispatch::call("getModelSize");
  // ASSERT, because the lines below index into the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(size.list().size(), 3u);
  EXPECT_NEAR(size.list()[0].double_value(), 4, 1e-6);
  EXPECT_NEAR(size.list()[1].double_value(), 2, 1e-6);
  EXPECT_NEAR(property("modelWidth").double_value(), 4, 1e-6);
  EXPECT_GE(scene.count, 1);
  EXPECT_EQ(moravi::current_scene().triangles.size(), engine().document.mesh()->n_faces());
}

// Each bad file still gets an operation id; the failure shows only when the operation has run.
// After each one the document must hold the very mesh it had before, compared by handle and not by
// content, so even an equal rebuilt mesh would fail.
TEST_F(EngineTest, BrokenFileIsRefusedAndTheDesignStays) {
  ASSERT_TRUE(import_box(3, 3, 3));
  vorn::trimesh_p before = engine().document.mesh();
  // The three files fail in different ways: text that starts like an ASCII STL but has no numbers,
  // no bytes at all, and a binary STL that ends after its header. In the last, the four count
  // bytes 01 01 01 01 announce 16843009 triangles and none follow.
  struct case_t {
    const char* name;
    std::string bytes;
  } cases[] = {{"garbage.stl", std::string("solid nonsense\nfacet normal x y z\n")},
               {"empty.obj", std::string()},
               {"truncated.stl", std::string(84, '\x01')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block closes the stream before the import starts, so that the bytes are on disk
      // when the engine reads them.
      std::ofstream out(path(c.name), std::ios::binary);
      out << c.bytes;
    }
    std::string id = dispatch::call("fabImportFormByNameAsync", {path(c.name), false, 1}).string_value();
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(engine_test::run_operation(id));
    EXPECT_FALSE(moravi::get_async_operation(id)->error_text().empty());
    EXPECT_EQ(engine().document.mesh(), before);
  }
  // The missing file as well, and the report of the last failure.
  std::string id = dispatch::call("fabImportFormByNameAsync", {path("missing.stl"), false, 1}).string_value();
  EXPECT_FALSE(engine_test::run_operation(id));
  EXPECT_NE(moravi::get_async_operation(id)->error_text().find("does not exist"), std::string::npos);
  // Cleared so that the count below covers the report alone. The report both returns the text of
  // the last failure and shows it to the user once.
  errors.clear();
  std::string report = dispatch::call("fabReportImportError").string_value();
  EXPECT_NE(report.find("missing.stl does not exist"), std::string::npos);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("does not exist"), std::string::npos);
}

// Checks the PDF from outside with pdfinfo, which has to be installed where the tests run, and
// compares its page size and page count with the stock sheet and the engine's own page number.
TEST_F(EngineTest, StackedSlicesWriteOnePdfWithSheetSizedPages) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  property("stockUnits").set_enum(0);
  property("stockWidth").set_double(12);
  property("stockHeight").set_double(10);
  property("stockDepth").set_double(0.5);
  int pages = static_cast<int>(dispatch::call("fabPipelineNumberofPages").int_value());
  // The page count makes the engine compute the plans. With none, the message carries the reason
  // for the failed compute.
  ASSERT_GE(pages, 1) << dispatch::call("fabComputeError").string_value();
  chosen_folder = path("plans");
  // A file the engine did not write stays as it was.
  boost::filesystem::create_directories(chosen_folder);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the plans are written beside it.
  std::ofstream(chosen_folder + "/keep.txt") << "mine";
  EXPECT_TRUE(dispatch::call("writeOutputFile", {"pdf", 0}).bool_value()) << (errors.empty() ? "" : errors[0]);
  // The design was never saved, so the plans take the name "untitled".
  std::string pdf = chosen_folder + "/untitled.pdf";
  ASSERT_TRUE(boost::filesystem::exists(pdf));
  QProcess info;
  info.start("pdfinfo", {QString::fromStdString(pdf)});
  // Also fails when pdfinfo could not be started, before the empty output would be matched against
  // the patterns.
  ASSERT_TRUE(info.waitForFinished());
  QString out = QString::fromUtf8(info.readAllStandardOutput());
  auto size = QRegularExpression(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)").match(out);
  ASSERT_TRUE(size.hasMatch()) << out.toStdString();
  // The sheet with the printer's quarter-inch gap all round it, in points.
  EXPECT_NEAR(size.captured(1).toDouble(), (12 + 0.5) * 72, 1);
  // Width is 12 + 2 * 0.25 = 12.5 inches, 900 points; height is 10 + 2 * 0.25 = 10.5 inches, 756
  // points. One point of tolerance leaves room for rounding in the printed size.
  EXPECT_NEAR(size.captured(2).toDouble(), (10 + 0.5) * 72, 1);
  auto count = QRegularExpression(R"(Pages:\s+([0-9]+))").match(out);
  ASSERT_TRUE(count.hasMatch());
  EXPECT_EQ(count.captured(1).toInt(), pages);
  std::ifstream keep(chosen_folder + "/keep.txt");
  std::string kept;
  keep >> kept;
  EXPECT_EQ(kept, "mine");
}

// Here the foreign file has the very name the plans would take. The write must answer false, tell
// the user once and leave the contents alone.
TEST_F(EngineTest, PlansAreNotWrittenOverAFileTheEngineDidNotWrite) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  chosen_folder = path("plans");
  boost::filesystem::create_directories(chosen_folder);
  std::ofstream(chosen_folder + "/untitled.pdf") << "someone else's";
  EXPECT_FALSE(dispatch::call("writeOutputFile", {"pdf", 0}).bool_value());
  EXPECT_EQ(errors.size(), 1u);
  std::ifstream in(chosen_folder + "/untitled.pdf");
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "someone else's");
}

// The bottom bar names the folder and shows failures itself: the engine
// asks nothing, stays silent and keeps the reason. A design name with a '%'
// is a file name, never a page template of the converter.
TEST_F(EngineTest, PlansGoToTheNamedFolderUnderTheDesignsOwnName) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  property("stockUnits").set_enum(0);
  property("stockWidth").set_double(13);
  property("stockHeight").set_double(5);
  // Two pages or more are needed for the check of the name: only then would a '%d' taken as a page
  // number spread the plans over several files.
  ASSERT_GE(dispatch::call("fabPipelineNumberofPages").int_value(), 2) << dispatch::call("fabComputeError").string_value();
  const std::string design = path("50%d.kvrd");
  ASSERT_TRUE(dispatch::call("saveDocumentAsWithThumbSize", {design, 64, 64}).bool_value());
  const std::string folder = path("named");
  boost::filesystem::create_directories(folder);
  chosen_folder.clear();  // nothing may be asked
  errors.clear();
  // The third argument names the folder, which replaces the question answered by chosen_folder in
  // the tests above. The format is given in capitals here and in small letters elsewhere, and both
  // must work.
  ASSERT_TRUE(dispatch::call("writeOutputFile", {"PDF", 0, folder}).bool_value())
      << dispatch::call("lastPlansError").string_value();
  EXPECT_TRUE(errors.empty());
  std::vector<std::string> written;
  for (auto& entry : boost::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".pdf") written.push_back(entry.path().filename().string());
  // Exactly one PDF, with the '%d' still in its name, holds all the pages.
  EXPECT_EQ(written, std::vector<std::string>{"50%d.pdf"});

  // Failure: a file of someone else's in the way.
  const std::string blocked = path("blocked");
  boost::filesystem::create_directories(blocked);
  std::ofstream(blocked + "/50%d.pdf") << "someone else's";
  // With a named folder the refusal is not shown as an error; the caller gets false and fetches
  // the reason through lastPlansError.
  EXPECT_FALSE(dispatch::call("writeOutputFile", {"pdf", 0, blocked}).bool_value());
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(dispatch::call("lastPlansError").string_value().empty());
}

// Draws the plans and checks that each point of the cut lines lies on the sheet, with a small
// tolerance for rounding.
TEST_F(EngineTest, DrawPreviewGivesTwoPathsPerSheetInsideTheSheet) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  value_t::list_t args(21, value_t(0.0));
  value_t result = dispatch::call("drawPreview", {0, value_t(args)});
  auto plans = result.plans();
  ASSERT_TRUE(plans);
  int pages = static_cast<int>(dispatch::call("fabPipelineNumberofPages").int_value());
  ASSERT_GE(pages, 1);
  EXPECT_EQ(plans->sheet_count(), pages);
  // The paths come in pairs, sheet after sheet, with the cut lines first. For three sheets there
  // are six paths, and the loop below reads 0, 2 and 4.
  EXPECT_EQ(plans->paths.size(), 2u * pages);
  size_t cut_lines = 0;
  for (int s = 0; s < pages; ++s)
    for (const auto& line : plans->paths[2 * s].polylines) {
      ++cut_lines;
      for (const auto& [x, y] : line) {
        EXPECT_GE(x, -1e-6);
        EXPECT_LE(x, plans->sheet_width + 1e-6);
        EXPECT_GE(y, -1e-6);
        EXPECT_LE(y, plans->sheet_height + 1e-6);
      }
    }
  // Without this count, a preview with no lines would pass the bounds checks above, as they would
  // never run.
  EXPECT_GT(cut_lines, 0u);
}

// What happened while an operation ran with the engine thread held busy
// until a zero-timer, set right after the start, fired on the main thread.
struct busy_run_t {
  std::vector<std::string> order;  // "timer" and "finalizer" as they came
  bool success = false;
  bool on_main_thread = false;
  std::string error;
};

// Blocks the engine thread with a gate, starts the operation behind it and records which comes
// first, the zero-timer or the finalizer. An operation that needs the engine thread cannot finish
// until the timer opens the gate, giving "timer", "finalizer". One that is finished without that
// thread gives "finalizer", "timer".
busy_run_t run_behind_busy_engine(moravi::engine_t& engine, const std::string& id) {
  busy_run_t run;
  moravi::async_operation_t* op = moravi::get_async_operation(id);
  EXPECT_NE(op, nullptr);
  // A plain return after EXPECT, because the ASSERT macros only work in functions that return
  // void.
  if (!op) return run;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  bool opened = false;
  // Both the timer and the finalizer call this, and a promise throws when its value is set twice,
  // so the flag lets only the first call through.
  auto open = [&] {
    if (!opened) release.set_value();
    opened = true;
  };
  // Posted before the operation starts, so that its work lines up behind the gate. The future is
  // captured by copy and can be waited on without the local variable.
  engine.thread.post([gate] { gate.wait(); });
  QEventLoop loop;
  const auto main_thread = std::this_thread::get_id();
  EXPECT_TRUE(op->start_with_finalizer([&] {
    run.order.push_back("finalizer");
    run.on_main_thread = std::this_thread::get_id() == main_thread;
    // The result is taken inside the finalizer, and the error text is read after finalize_op so
    // that it includes a failure found there.
    run.success = op->finalize_op();
    run.error = op->error_text();
    open();
    // The loop ends only when both have come. Leaving earlier would let the other run later with
    // references to locals that are gone.
    if (run.order.size() == 2) loop.quit();
  }));
  // Set after the start, so a finalizer that the start itself has queued is ahead of it. Set
  // earlier, the timer could win in both cases and the order would prove nothing.
  QTimer::singleShot(0, [&] {
    run.order.push_back("timer");
    open();
    if (run.order.size() == 2) loop.quit();
  });
  loop.exec();
  return run;
}

TEST_F(EngineTest, ComputeAsyncRunsOnTheEngineThreadAndTheCallersGetItsPlans) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  property("stockDepth").set_double(0.5);
  // A new revision no background compute was started for.
  dispatch::call("resetSeams");
  // Makes sure there is something to compute. If the plans were already current, the operation
  // would finish without the engine thread and the order checked below would be the other one.
  ASSERT_FALSE(dispatch::call("fabPlansComputed").bool_value());
  event_counter_t scene("onSceneChanged");
  const std::string id = dispatch::call("fabComputeAsync").string_value();
  ASSERT_FALSE(id.empty());
  EXPECT_FALSE(dispatch::call("fabPlansComputed").bool_value());  // nothing computed by the call itself
  busy_run_t run = run_behind_busy_engine(engine(), id);
  // The main thread went on with its events while the compute waited for
  // the engine thread; the finalizer came back on the main thread.
  EXPECT_EQ(run.order, (std::vector<std::string>{"timer", "finalizer"}));
  EXPECT_TRUE(run.on_main_thread);
  ASSERT_TRUE(run.success) << run.error;
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(dispatch::call("fabPlansComputed").bool_value());
  EXPECT_GE(scene.count, 1);
  // The synchronous functions answer from these plans without computing.
  auto computed = engine().plans;
  ASSERT_TRUE(computed);
  EXPECT_EQ(dispatch::call("fabPipelineNumberofPages").int_value(), static_cast<std::int64_t>(computed->sheets.size()));
  EXPECT_GE(computed->sheets.size(), 1u);
  value_t::list_t args(21, value_t(0.0));
  auto drawn = dispatch::call("drawPreview", {0, value_t(args)}).plans();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->sheet_count(), static_cast<int>(computed->sheets.size()));
  // The same plans object after both synchronous calls shows that neither of them computed again.
  EXPECT_EQ(engine().plans, computed);
}

TEST_F(EngineTest, ComputeAsyncOfUnchangedPlansFinishesWithoutTheEngineThread) {
  ASSERT_TRUE(import_box(6, 4, 3));
  property("sliceMode").set_enum(1);
  // This synchronous call computes the plans, so the asynchronous compute below finds them
  // current.
  ASSERT_GE(dispatch::call("fabPipelineNumberofPages").int_value(), 1);
  auto computed = engine().plans;
  event_counter_t scene("onSceneChanged");
  // The engine thread stays busy until the zero-timer: a finalizer that
  // waited for it would come after the timer.
  busy_run_t run = run_behind_busy_engine(engine(), dispatch::call("fabComputeAsync").string_value());
  // The reverse of the order for a real compute: the finalizer came while the engine thread was
  // still blocked, so it did not wait for it.
  EXPECT_EQ(run.order, (std::vector<std::string>{"finalizer", "timer"}));
  EXPECT_TRUE(run.on_main_thread);
  EXPECT_TRUE(run.success) << run.error;
  EXPECT_EQ(engine().plans, computed);
  // Nothing new was computed, so the scene is not announced as changed.
  EXPECT_EQ(scene.count, 0);
  // A change makes the next compute a real one again.
  property("stockDepth").set_double(0.75);
  // The change makes the plans out of date at once, and the operation below must replace the
  // object and not hand back the old one.
  EXPECT_FALSE(dispatch::call("fabPlansComputed").bool_value());
  EXPECT_TRUE(engine_test::run_operation(dispatch::call("fabComputeAsync").string_value()));
  EXPECT_NE(engine().plans, computed);
  EXPECT_TRUE(dispatch::call("fabPlansComputed").bool_value());
}

// Runs two designs that cannot be planned, one without a model and one whose slice mode is 0. Both
// go to the engine thread, fail there, and leave a reason that the synchronous functions repeat.
TEST_F(EngineTest, ComputeAsyncThatCannotMakePlansGivesTheReason) {
  struct failing_case_t {
    const char* name;
    bool model;
    int slice_mode;
    const char* reason_mentions;
  };
  for (const failing_case_t& c : {failing_case_t{"no model", false, 1, "model"},
                                  failing_case_t{"no technique", true, 0, "technique"}}) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh engine inside one test. These calls fit between the framework's own
    // SetUp before the body and TearDown after it, so the two stay paired.
    TearDown();
    SetUp();
    if (c.model) {
      ASSERT_TRUE(import_box(6, 4, 3));
    }
    property("sliceMode").set_enum(c.slice_mode);
    busy_run_t run = run_behind_busy_engine(engine(), dispatch::call("fabComputeAsync").string_value());
    EXPECT_EQ(run.order, (std::vector<std::string>{"timer", "finalizer"}));
    EXPECT_FALSE(run.success);
    EXPECT_NE(run.error.find(c.reason_mentions), std::string::npos) << run.error;
    // The failed compute is the current one: the synchronous functions
    // answer the same without computing again.
    EXPECT_TRUE(dispatch::call("fabPlansComputed").bool_value());
    EXPECT_EQ(dispatch::call("fabComputeError").string_value(), run.error);
    EXPECT_EQ(dispatch::call("fabPipelineNumberofPages").int_value(), 0);
    // The reason is handed to the caller through the operation and is not also shown to the user.
    EXPECT_TRUE(errors.empty());
  }
}

// Starts two operations on one engine thread and records the highest number running at the same
// time. With one after the other it stays at 1; side by side it could reach 2.
TEST(EngineThread, SecondOperationWaitsForTheFirst) {
  moravi::engine_thread_t thread;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // Atomic because the work changes them on the engine thread while the test reads them on the
  // main thread.
  std::atomic<int> running{0}, most{0}, finished{0};
  auto work = [&](std::atomic<bool>&) {
    int now = ++running;
    most = std::max(most.load(), now);
    gate.wait();
    --running;
    ++finished;
  };
  moravi::engine_operation_t first(thread, work, {}), second(thread, work, {});
  QEventLoop loop;
  int finalized = 0;
  auto done = [&] {
    // Both finalizers share this function, and the loop ends with the second, when neither
    // operation has work left.
    if (++finalized == 2) loop.quit();
  };
  ASSERT_TRUE(first.start_with_finalizer(done));
  ASSERT_TRUE(second.start_with_finalizer(done));
  EXPECT_FALSE(first.start_with_finalizer(done));  // an operation starts once
  // Both wait at the gate; run side by side they would both be running.
  release.set_value();
  loop.exec();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(finished.load(), 2);
  EXPECT_TRUE(first.finalize_op());
  EXPECT_TRUE(second.finalize_op());
}

// Two ways to end without success: an exception thrown on the engine thread, whose text must reach
// error_text unchanged, and a cancel before the start.
TEST(EngineThread, FailureKeepsItsTextAndCancelStopsAWaitingOperation) {
  moravi::engine_thread_t thread;
  moravi::engine_operation_t failing(thread, [](std::atomic<bool>&) { throw std::runtime_error("no model"); }, {});
  bool applied = false;
  moravi::engine_operation_t cancelled(thread, [](std::atomic<bool>&) {}, [&applied] { applied = true; });
  // Cancelled before it starts, the operation can still be started and its finalizer still comes,
  // so a caller waiting for the end does not hang. Only finalize_op tells that it failed.
  cancelled.cancel();
  QEventLoop loop;
  int finalized = 0;
  auto done = [&] {
    if (++finalized == 2) loop.quit();
  };
  ASSERT_TRUE(failing.start_with_finalizer(done));
  ASSERT_TRUE(cancelled.start_with_finalizer(done));
  loop.exec();
  EXPECT_FALSE(failing.finalize_op());
  EXPECT_EQ(failing.error_text(), "no model");
  EXPECT_FALSE(cancelled.finalize_op());
  EXPECT_EQ(cancelled.error_text(), "cancelled");
  // The last constructor argument is the step that applies a result, and a cancelled operation
  // must not reach it even though finalize_op was called.
  EXPECT_FALSE(applied);
}

}  // namespace
