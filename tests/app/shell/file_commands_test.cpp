/*
 * Tests the commands that open, save, export, hand over and close a design, the naming and version
 * rules behind them, and the real alert box. The command tests script what the fake engine, the
 * dialogs and the cloud hooks will answer, run a command on the window controller and compare the
 * recorded engine calls, alerts and file requests. They also follow the design's identity, held in
 * assetID, assetLocalPath and s_importName, which may change only when a command succeeds in
 * replacing or saving the design. Commands that replace a modified design pass a save-first
 * question, whose outcome decides whether they go on.
 */
#include "app/shell/AppDelegate.h"
#include "app/shell/Dialogs.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellRules.h"
#include "app/shell/shell_fakes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zuzara;
using zuzara_shell_test::FakeImport;
using zuzara_shell_test::ShellFixture;
using moravi::value_t;

namespace {

// The default bytes are a text STL with no facets, enough for tests that look only at names and
// calls. The file is closed, and so written out, when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes = "solid x\nendsolid x\n") {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A fixture signed in to a fake cloud whose open dialog picks one item and
// whose download writes the given bytes.
struct CloudFixture : ShellFixture {
  // Stays empty until the download hook runs, so an empty value also proves that no download was
  // started.
  std::string downloadedTo;
  QByteArray contents = "solid x\nendsolid x\n";
  // Tells whether the command had created the target file itself before asking for the download.
  bool fileExistedBeforeDownload = false;

  // Wires up the whole path from sign-in to download. Some hooks capture this, so the fixture must
  // not be copied or moved. The item name is captured by value, because the parameter it refers to
  // may end with the constructor call.
  CloudFixture(const std::string& itemName) {
    auto& h = delegate->hooks();
    delegate->vendrixSessionType = "user";
    h.isAuthenticated = [] { return true; };
    h.pickCloudFile = [itemName] { return CloudPick{1, "item-9", "proj-2", itemName}; };
    // Calls back before it returns, as the download does too, so the cloud steps follow one
    // another inside a single call of the command.
    h.getStorageLocation = [](const std::string&, const std::string&, std::function<void(const std::string&)> done) {
      done("urn:storage/obj-1");
      return true;
    };
    h.downloadFile = [this](const std::string&, const std::string& path, std::function<void(bool)> done) {
      downloadedTo = path;
      fileExistedBeforeDownload = QFile::exists(QString::fromStdString(path));
      QFile out(QString::fromStdString(path));
      // A short write counts as a failed download, and a file that cannot be opened is not written
      // to at all.
      const bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(contents) == contents.size();
      // Closed before the callback, which starts the import at once; otherwise the reader could
      // find bytes still held in the buffer.
      out.close();
      done(ok);
      return true;
    };
  }
};

}  // namespace

// Outcomes 0 and 3 go on and 2 reports an error. An unknown one, here 9, is treated like a cancel:
// it stops without a message.
TEST(FileCommandRules, SaveFirstOutcomes) {
  struct Case {
    int outcome;
    bool proceed, error;
  };
  for (const Case c : {Case{0, true, false}, Case{1, false, false}, Case{2, false, true}, Case{3, true, false},
                       Case{9, false, false}}) {
    SCOPED_TRACE(c.outcome);
    EXPECT_EQ(afterSaveFirst(c.outcome).proceed, c.proceed);
    EXPECT_EQ(afterSaveFirst(c.outcome).showSaveError, c.error);
  }
}

TEST(FileCommandRules, ExportSuffixVersionAndNames) {
  // The flags stand in the order slicing, paneling, 3D slicing, and the first one set decides.
  // With all three set the slices are exported; with none the function name is empty.
  struct Export {
    TechniqueFlags flags;
    const char* stl;
    const char* obj;
  };
  const Export exports[] = {{{false, false, false}, "", ""},
                            {{true, true, true}, "fabSlicesSTLExport", "fabSlicesOBJExport"},
                            {{false, true, true}, "fabPanelsSTLExport", "fabPanelsOBJExport"},
                            {{false, false, true}, "fabThreeDSlicesSTLExport", "fabThreeDSlicesOBJExport"}};
  for (const auto& e : exports) {
    EXPECT_EQ(sliceExportFunction(e.flags, true), e.stl);
    EXPECT_EQ(sliceExportFunction(e.flags, false), e.obj);
  }
  // The last digit picks the ending except for 11 to 13, also above a hundred: 103 gives "rd" but
  // 111 gives "th".
  const std::pair<int, const char*> suffixes[] = {{1, "st"},   {11, "th"}, {12, "th"}, {13, "th"}, {22, "nd"},
                                                  {103, "rd"}, {111, "th"}, {0, "th"},  {2, "nd"}};
  for (const auto& [n, s] : suffixes) EXPECT_EQ(numberSuffix(n), s) << n;

  // The leading number is compared as a number with 10. As text "9.9" would sort after "10.0.1"
  // and pass. An empty version or one that starts with a letter does not qualify.
  EXPECT_FALSE(printProgramVersionQualifies("9.9"));
  EXPECT_TRUE(printProgramVersionQualifies("10.0.1"));
  EXPECT_TRUE(printProgramVersionQualifies("12"));
  EXPECT_FALSE(printProgramVersionQualifies(""));
  EXPECT_FALSE(printProgramVersionQualifies("x10"));

  // Only the part after the last slash or backslash is kept, then leading dots and dashes and the
  // line break are removed. If nothing is left, as for ".." or "/", the name becomes "download".
  const std::pair<const char*, const char*> names[] = {
      {"chair.kvrd", "chair.kvrd"},
      {"../../etc/passwd", "passwd"},
      {"a\\b\\c.stl", "c.stl"},
      {"..", "download"},
      {"", "download"},
      {"/", "download"},
      {"..hidden.stl", "hidden.stl"},
      {"-rf.stl", "rf.stl"},
      {"line\nbreak.obj", "linebreak.obj"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(safeFileName(in), out) << in;
  // The name of 304 characters is shortened in its stem, so the extension, which decides how the
  // file is opened, is still there.
  const std::string longName = safeFileName(std::string(300, 'a') + ".stl");
  EXPECT_LE(longName.size(), 200u);
  EXPECT_EQ(longName.substr(longName.size() - 4), ".stl");
}

// Each command that replaces the design, against every save-first outcome:
// it goes on after 0 and 3, reports 2, and stops on 1.
TEST(FileCommands, ReplacingCommandsFollowTheSaveFirstOutcome) {
  // A command under test together with the trace that shows it went past the save question; each
  // command leaves a different one.
  struct Command {
    const char* name;
    std::function<void(MainWindowController&)> run;
    std::function<bool(ShellFixture&)> wentOn;
  };
  const Command commands[] = {
      {"new", [](MainWindowController& w) { w.openNewDocument(); },
       [](ShellFixture& f) { return f.engine.count("newDocumentSkipConfirm") == 1; }},
      {"example", [](MainWindowController& w) { w.openExampleShape(2); },
       [](ShellFixture& f) { return f.engine.count("fabImportFormByName") == 1; }},
      {"open here", [](MainWindowController& w) { w.openFromMyComputer(); },
       [](ShellFixture& f) { return f.dialogs.fileRequests.size() == 1; }},
      {"exit", [](MainWindowController& w) { w.exit(); },
       [](ShellFixture& f) { return !f.window().mainWindow()->isVisible(); }},
  };
  // Four commands by four outcomes, each with a fixture of its own, so that no alert or engine
  // call carries over to the next.
  for (const auto& c : commands)
    for (int outcome : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(outcome));
      ShellFixture f;
      // The example command needs a file name for its shape, or it would stop for that reason and
      // not because of the outcome.
      f.engine.answers["fabGetFormFilenameByIndex"] = "/examples/vase.stl";
      f.engine.loadDesign(true);
      // The exit command is judged by the window being hidden, so the window has to be visible
      // first.
      f.window().showWindow();
      int asked = 0;
      f.delegate->hooks().saveFirst = [&](std::function<void(int)> done) {
        ++asked;
        done(outcome);
      };
      c.run(f.window());
      // Exactly one question: exit also closes the window, and that must not ask a second time.
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(c.wentOn(f), outcome == 0 || outcome == 3);
      const bool saveError = !f.dialogs.alerts.empty() && f.dialogs.alerts[0].message == "Couldn't save project.";
      EXPECT_EQ(saveError, outcome == 2);
    }
}

// Without a cloud flow a modified design asks Save / Don't Save / Cancel
// and saves on this computer.
TEST(FileCommands, LocalSaveFirstQuestion) {
  // An empty chosenPath stands for a cancelled file chooser. That stops the command without an
  // error, unlike a save that the engine refuses.
  struct Case {
    const char* name;
    bool modified;
    int answer;
    const char* chosenPath;
    bool engineSaves;
    bool asked, saved, newDesign, saveError;
  };
  const Case cases[] = {
      {"unmodified", false, 0, "", true, false, false, true, false},
      {"save", true, 0, "/d/mine", true, true, true, true, false},
      {"save, chooser cancelled", true, 0, "", true, true, false, false, false},
      {"save fails", true, 0, "/d/mine", false, true, true, false, true},
      {"don't save", true, 1, "", true, true, false, true, false},
      {"cancel", true, 2, "", true, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFixture f;
    f.engine.loadDesign(c.modified);
    f.engine.answers["saveDocumentAsWithThumbSize"] = c.engineSaves;
    // Both answers are queued for every row. The unmodified row must not use them, which the asked
    // and saved columns show.
    f.dialogs.alertAnswers.push_back({c.answer, false});
    f.dialogs.fileAnswers.push_back(c.chosenPath);
    f.window().openNewDocument();
    const bool asked =
        !f.dialogs.alerts.empty() &&
        f.dialogs.alerts[0].message == "You have a modified document open. Do you want to save it?";
    EXPECT_EQ(asked, c.asked);
    if (asked) {
      EXPECT_EQ(f.dialogs.alerts[0].buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
    }
    EXPECT_EQ(f.engine.count("saveDocumentAsWithThumbSize"), c.saved ? 1 : 0);
    if (c.saved) {
      const auto args = f.engine.lastArgs("saveDocumentAsWithThumbSize");
      // The chooser returned "/d/mine" without an extension, so the command has to add ".kvrd"
      // before it saves.
      EXPECT_EQ(args.at(0).string_value(), "/d/mine.kvrd");
      EXPECT_EQ(args.at(1).int_value(), 512);
      EXPECT_EQ(args.at(2).int_value(), 512);
    }
    EXPECT_EQ(f.engine.count("newDocumentSkipConfirm"), c.newDesign ? 1 : 0);
    EXPECT_EQ(!f.dialogs.alerts.empty() && f.alertMessages().back() == "Couldn't save project.", c.saveError);
  }

  ShellFixture empty;  // no pipeline: nothing to save, no question
  // The engine claims a modification although no design is loaded. The missing pipeline has to
  // outweigh that claim.
  empty.engine.answers["hasCurrentDocumentBeenModified"] = true;
  empty.window().openNewDocument();
  EXPECT_TRUE(empty.dialogs.alerts.empty());
  EXPECT_EQ(empty.engine.count("newDocumentSkipConfirm"), 1);
}

TEST(FileCommands, OpensAnExampleShape) {
  ShellFixture f;
  // The identity of an earlier design, set so that the test can see it being cleared.
  f.delegate->assetID = "cloud-1";
  f.delegate->assetLocalPath = "/d/old.kvrd";
  // Knows only index 3. For others it returns an empty name, which is how the command learns that
  // the example does not exist.
  f.engine.on("fabGetFormFilenameByIndex", [](const moravi::args_t& a) {
    return a.at(0).int_value() == 3 ? value_t("/examples/horse.stl") : value_t("");
  });
  f.window().openExampleShape(3);
  EXPECT_EQ(f.window().exampleIndex, 3);
  // sequence() picks the named calls out of the log in the order they ran: the old design goes
  // first, then the shape is imported, then the camera is set.
  EXPECT_EQ(f.engine.sequence({"newDocumentSkipConfirm", "fabImportFormByName", "autoCamInitHomeCamera"}),
            (std::vector<std::string>{"newDocumentSkipConfirm", "fabImportFormByName", "autoCamInitHomeCamera"}));
  const auto args = f.engine.lastArgs("fabImportFormByName");
  EXPECT_EQ(args.at(0).string_value(), "/examples/horse.stl");
  EXPECT_TRUE(args.at(1).bool_value());
  EXPECT_EQ(f.window().s_importName, "/examples/horse.stl");
  EXPECT_EQ(f.delegate->assetID, "");
  EXPECT_EQ(f.delegate->assetLocalPath, "");

  // An example the engine does not know leaves the design as it is.
  f.delegate->assetLocalPath = "/d/kept.kvrd";
  f.window().openExampleShape(40);
  // Still 1 from the first example: the name is looked up before the old design is dropped.
  EXPECT_EQ(f.engine.count("newDocumentSkipConfirm"), 1);
  EXPECT_EQ(f.delegate->assetLocalPath, "/d/kept.kvrd");
  EXPECT_EQ(f.alertMessages(), std::vector<std::string>{"Couldn't open project."});
}

// A downloaded mesh: the item's name becomes a safe name in a private
// folder; the import runs under the modal overlay until the operation's
// finalizer (posted later) ends it; the new design is not a cloud item.
TEST(FileCommands, ImportsADownloadedMeshUnderTheOverlay) {
  // The item name tries to climb out of the folder and holds a line break; the local file has to
  // come out as "horse.stl".
  CloudFixture f("../../evil/hor\nse.stl");
  f.window().showWindow();
  f.delegate->assetID = "old-item";
  QString modalDuringFinish;
  std::string operation;
  f.engine.on("fabImportFormByNameAsync", [&](const moravi::args_t& a) {
    EXPECT_EQ(moravi::context_t::current_mode(), 4) << "started inside the import context";
    EXPECT_EQ(a.at(2).int_value(), 1);
    // The operation list takes ownership of the fake and returns its name, which the engine call
    // passes on to the command. The callback looks for the overlay while the import is finishing.
    operation = moravi::add_async_operation(std::make_unique<FakeImport>(true, [&] {
      // The overlay runs (it keeps the user's input from the main window).
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "OverlayWindow" && w->isVisible()) modalDuringFinish = w->objectName();
    }));
    return value_t(operation);
  });
  // Returns only when the import has ended, so the checks below need no further waiting for it.
  f.window().openFromMyProjects();

  // Only the path of the local file is used here, to reach its name and the folder it was put in.
  const QFileInfo local(QString::fromStdString(f.downloadedTo));
  EXPECT_EQ(local.fileName(), "horse.stl");
  EXPECT_TRUE(f.fileExistedBeforeDownload) << "the name was taken by this program first";
  EXPECT_EQ(QFile(local.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0)
      << "private folder";
  EXPECT_EQ(f.engine.lastArgs("fabImportFormByNameAsync").at(0).string_value(), f.downloadedTo);
  EXPECT_EQ(modalDuringFinish, "OverlayWindow") << "the overlay ran modally until the finalizer";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The new design loses the temporary file name and the undo history, so Save cannot write into
  // the private folder and Undo cannot go back past the import.
  EXPECT_EQ(f.engine.sequence({"clearCurrentDocumentFilename", "eraseCurrentDocumentUndo", "autoCamInitHomeCamera"}),
            (std::vector<std::string>{"clearCurrentDocumentFilename", "eraseCurrentDocumentUndo",
                                      "autoCamInitHomeCamera"}));
  EXPECT_EQ(f.engine.count("fabSetParentAssetID"), 0);
  EXPECT_EQ(f.delegate->assetID, "");
  EXPECT_TRUE(f.dialogs.alerts.empty());
  // The operation is dropped on a later turn, not from inside its own finalizer, so the loop has
  // to run once before the lookup.
  QApplication::processEvents();
  EXPECT_EQ(moravi::get_async_operation(operation), nullptr) << "the finished operation is let go";
}

// A failed import shows the alert and leaves the design and its identity
// as they were.
TEST(FileCommands, FailedImportLeavesTheDesign) {
  CloudFixture f("broken.obj");
  f.window().showWindow();
  // These three values describe the design that is open now; each is checked again after the
  // failure.
  f.delegate->assetID = "item-1";
  f.delegate->assetLocalPath = "/d/old.kvrd";
  f.window().s_importName = "/d/old.kvrd";
  f.engine.on("fabImportFormByNameAsync", [](const moravi::args_t&) {
    return value_t(moravi::add_async_operation(std::make_unique<FakeImport>(false)));
  });
  f.window().openFromMyProjects();
  EXPECT_EQ(f.engine.count("fabReportImportError"), 1);
  EXPECT_EQ(f.alertMessages(), std::vector<std::string>{"Couldn't open project."});
  EXPECT_EQ(f.engine.count("clearCurrentDocumentFilename"), 0);
  EXPECT_EQ(f.engine.count("eraseCurrentDocumentUndo"), 0);
  EXPECT_EQ(f.delegate->assetID, "item-1");
  EXPECT_EQ(f.delegate->assetLocalPath, "/d/old.kvrd");
  EXPECT_EQ(f.window().s_importName, "/d/old.kvrd");

  // An import that does not start: the same alert, nothing modal left.
  CloudFixture g("mesh.stl");
  // An empty operation name means that the import never started. No finalizer will come, so the
  // overlay must not be left waiting for one.
  g.engine.answers["fabImportFormByNameAsync"] = "";
  g.window().openFromMyProjects();
  EXPECT_EQ(g.alertMessages(), std::vector<std::string>{"Couldn't open project."});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(FileCommands, CloudOpenOfADesignAndItsRefusals) {
  CloudFixture f("table.kvrd");
  // A design file is checked before it is opened. The fixture below answers false and the open
  // call must then not be made.
  f.engine.answers["isValidPacketFile"] = true;
  f.window().openFromMyProjects();
  EXPECT_EQ(f.engine.lastArgs("openDocumentWithFilenameNoConfirm").at(0).string_value(), f.downloadedTo);
  // Unlike a mesh, a design from the cloud keeps its item id. The local path stays empty, so the
  // temporary download is not taken for the place to save to.
  EXPECT_EQ(f.delegate->assetID, "item-9");
  EXPECT_EQ(f.delegate->assetLocalPath, "");

  CloudFixture invalid("table.kvrd");
  invalid.engine.answers["isValidPacketFile"] = false;
  invalid.window().openFromMyProjects();
  EXPECT_EQ(invalid.engine.count("openDocumentWithFilenameNoConfirm"), 0);
  EXPECT_EQ(invalid.alertMessages(), std::vector<std::string>{"Couldn't open project."});

  CloudFixture offline("x.stl");
  // The connection is checked before anything else, so the user is not asked to save for an open
  // that cannot happen.
  offline.delegate->isConnectionActive = false;
  int asked = 0;
  offline.delegate->hooks().saveFirst = [&](std::function<void(int)> done) { ++asked, done(0); };
  offline.window().openFromMyProjects();
  EXPECT_EQ(asked, 0) << "no connection: no save question";
  EXPECT_EQ(offline.alertMessages(), std::vector<std::string>{"Failed to connect to server."});

  CloudFixture guest("x.stl");
  guest.delegate->vendrixSessionType = "guest";
  int signIns = 0;
  guest.delegate->hooks().runSignIn = [&] { ++signIns; };
  guest.window().openFromMyProjects();
  // The sign-in is started from the event loop, so it is counted only after a turn.
  QApplication::processEvents();
  EXPECT_EQ(signIns, 1);
  EXPECT_TRUE(guest.downloadedTo.empty());
}

// Saving here: asks for a path when the design has none, reports a failed
// save, records the event when reporting is on; without a model nothing
// happens.
TEST(FileCommands, SavesOnThisComputer) {
  ShellFixture f;
  f.delegate->isAnalyticsOn = true;
  f.window().saveToMyComputer();
  EXPECT_TRUE(f.dialogs.alerts.empty());
  EXPECT_TRUE(f.dialogs.fileRequests.empty());
  EXPECT_TRUE(f.events.empty());

  f.engine.loadDesign();
  f.engine.answers["saveDocumentAsWithThumbSize"] = true;
  // After a save the path is read back from the engine, so the fake has to report the one with the
  // extension.
  f.engine.answers["getCurrentDocumentFilename"] = "/d/stool.kvrd";
  f.dialogs.fileAnswers.push_back("/d/stool");
  f.window().saveToMyComputer();
  EXPECT_EQ(f.engine.lastArgs("saveDocumentAsWithThumbSize").at(0).string_value(), "/d/stool.kvrd");
  EXPECT_EQ(f.delegate->assetLocalPath, "/d/stool.kvrd");
  EXPECT_EQ(f.window().s_importName, "/d/stool.kvrd");
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].fields.command, "saveToMyComputer");
  EXPECT_EQ(f.events[0].fields.data, "Model Saved to MyComputer.");

  // assetLocalPath is now known, so the count of file requests stays at 1 while the engine saves a
  // second time.
  f.window().saveToMyComputer();  // in place, no chooser
  EXPECT_EQ(f.dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(f.engine.count("saveDocumentAsWithThumbSize"), 2);

  f.engine.answers["saveDocumentAsWithThumbSize"] = false;
  // A copy asks for a path although the design already has one.
  f.dialogs.fileAnswers.push_back("/d/copy.kvrd");
  f.delegate->assetID = "item-3";
  f.window().saveCopyToMyComputer();
  EXPECT_EQ(f.delegate->assetID, "");
  EXPECT_EQ(f.alertMessages(), std::vector<std::string>{"Couldn't save project."});
  EXPECT_EQ(f.delegate->assetLocalPath, "/d/stool.kvrd") << "a failed copy keeps the design's path";

  f.engine.answers["fabPipelineSlicingEnabled"] = false;
  f.window().saveToMyComputer();
  EXPECT_EQ(f.alertMessages().back(), "No construction technique selected.");
  EXPECT_EQ(f.dialogs.alerts.back().informativeText, "Please select construction technique before saving project.");

  f.window().saveToMyProjects();  // no cloud flow configured
  // The first cloud save ran without a technique, this one with it. Only the last alert is read,
  // so the missing cloud flow is tested by the second call.
  f.engine.answers["fabPipelineSlicingEnabled"] = true;
  f.window().saveToMyProjects();
  EXPECT_EQ(f.alertMessages().back(), "Cloud sign-in is not available.");
}

TEST(FileCommands, ExportsTheActiveTechniquesMesh) {
  ShellFixture f;
  f.engine.loadDesign();
  // Paneling and 3D slicing are both on, and paneling has to win, so the 3D exports must be absent
  // from the log.
  f.engine.answers["fabPipelineSlicingEnabled"] = false;
  f.engine.answers["fabPipelinePanelingEnabled"] = true;
  f.engine.answers["fabPipelineThreeDSlicingEnabled"] = true;
  f.window().exportSlicedMeshSTL();
  f.window().exportSlicedMeshOBJ();
  // All names that could have been called are listed, so a wrong export would show up as an extra
  // entry.
  EXPECT_EQ(f.engine.sequence({"fabSlicesSTLExport", "fabPanelsSTLExport", "fabThreeDSlicesSTLExport",
                               "fabPanelsOBJExport", "fabThreeDSlicesOBJExport"}),
            (std::vector<std::string>{"fabPanelsSTLExport", "fabPanelsOBJExport"}));
  f.engine.answers["fabPipelinePanelingEnabled"] = false;
  f.engine.answers["fabPipelineThreeDSlicingEnabled"] = false;
  f.window().exportSlicedMeshSTL();
  EXPECT_EQ(f.dialogs.alerts.back().informativeText,
            "Please select construction technique before exporting output mesh.");
}

// The hand-off: the configured program of a qualifying version gets the
// model as one argument, in a private folder of this user.
TEST(FileCommands, HandsTheModelToThe3DPrintProgram) {
  // Goes through the hand-off's conditions one by one: no model, no program, a program that is too
  // old, and at last one that qualifies.
  ShellFixture f;
  f.window().threeDPrint();
  EXPECT_EQ(f.alertMessages(), std::vector<std::string>{"No model loaded."});

  f.engine.loadDesign();
  f.dialogs.alertAnswers.push_back({0, false});  // Download
  f.window().threeDPrint();
  EXPECT_EQ(f.alertMessages().back(), "Install Morvane Gelvo.");
  EXPECT_EQ(f.openedUrls, std::vector<std::string>{"https://www.morvane.example/3dprint-install"});

  const QString program = f.folder.filePath("gelvo");
  writeFile(program, "#!/bin/sh\n");
  // The program has to be an executable file; a plain one would not count as installed.
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  f.settings.setValue(kPrintProgramKey, program);
  f.settings.setValue(kPrintProgramVersionKey, "9.9");
  // Button 1 declines the download. The version decides here, since the program itself is in
  // place.
  f.dialogs.alertAnswers.push_back({1, false});
  f.window().threeDPrint();
  EXPECT_EQ(f.alertMessages().back(), "Install Morvane Gelvo.") << "too old";
  EXPECT_EQ(f.engine.count("fabSTLExport"), 0);

  f.settings.setValue(kPrintProgramVersionKey, "10.0.1");
  // Moves the hand-off into the test's own folder, which is removed with the fixture.
  f.window().handOffFolder = f.folder.filePath("handoff");
  f.engine.answers["getModelSize"] = value_t(value_t::list_t{2.0, 3.0, 4.0});
  // The fake adds ".stl" to the name it is given and writes an empty file there, because the
  // command goes on to work with that file.
  f.engine.on("fabSTLExport", [&](const moravi::args_t& a) {
    QFile out(QString::fromStdString(a.at(0).string_value()) + ".stl");
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    return value_t();
  });
  QString started;
  QStringList arguments;
  // Stands in for starting a process and keeps what would have been run.
  f.window().startProgram = [&](const QString& p, const QStringList& a) {
    started = p;
    arguments = a;
    return true;
  };
  const auto alerts = f.dialogs.alerts.size();
  f.window().threeDPrint();
  EXPECT_EQ(f.dialogs.alerts.size(), alerts);
  const auto exportArgs = f.engine.lastArgs("fabSTLExport");
  ASSERT_EQ(exportArgs.size(), 4u);
  EXPECT_EQ(exportArgs[3].double_value(), 4.0);
  EXPECT_EQ(started, program);
  // One argument only, so a path with blanks reaches the program in one piece.
  ASSERT_EQ(arguments.size(), 1);
  // For an export name of N the engine writes N.stl and the program is given N.stl.glvprt, which
  // must exist by the time it starts.
  EXPECT_EQ(arguments[0], QString::fromStdString(exportArgs[0].string_value()) + ".stl.glvprt");
  EXPECT_TRUE(QFile::exists(arguments[0]));
  EXPECT_TRUE(arguments[0].startsWith(f.folder.filePath("handoff") + "/"));
  EXPECT_EQ(QFile(f.folder.filePath("handoff")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// Closing a modified design asks first; declining closes the window.
TEST(FileCommands, ClosingAModifiedDesignAsksFirst) {
  ShellFixture f;
  f.engine.loadDesign(true);
  f.window().showWindow();
  // Hiding the last window would otherwise ask the application object to quit, and the tests that
  // follow share it.
  QApplication::setQuitOnLastWindowClosed(false);
  f.dialogs.alertAnswers.push_back({2, false});  // Cancel
  f.window().mainWindow()->close();
  EXPECT_TRUE(f.window().mainWindow()->isVisible());
  f.dialogs.alertAnswers.push_back({1, false});  // Don't Save
  // The question is asked again on the second close, so the earlier Cancel is not remembered; that
  // makes two alerts.
  f.window().mainWindow()->close();
  EXPECT_FALSE(f.window().mainWindow()->isVisible());
  EXPECT_EQ(f.dialogs.alerts.size(), 2u);
}

namespace {

// The quit prompt had Yes and No, and its Escape and close box did nothing:
// they answer Cancel now, and Cancel keeps the window.
TEST(FileCommands, TheQuitPromptsCancelKeepsTheWindow) {
  // 2 is the index of Cancel and -1 is what an alert returns when it is dismissed without a
  // button. Both have to keep the window and save nothing.
  for (int answer : {2, -1}) {
    SCOPED_TRACE(answer);
    ShellFixture f;
    f.engine.loadDesign(true);
    f.window().showWindow();
    QApplication::setQuitOnLastWindowClosed(false);
    f.dialogs.alertAnswers.push_back({answer, false});
    f.window().exit();
    EXPECT_TRUE(f.window().mainWindow()->isVisible());
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
    EXPECT_EQ(f.engine.count("saveDocumentAsWithThumbSize"), 0);
  }
}

// The real alert: Escape and the close box answer its "Cancel".
TEST(Dialogs, EscapeAndTheCloseBoxAnswerCancel) {
  // Without a service set, dialogs() has to show the real alert, which needs the user input that
  // the timers below supply.
  setDialogService(nullptr);
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "escape");
    // runAlert blocks in a loop of its own, so the key or the close must be queued beforehand. The
    // zero timer fires inside that loop, when the alert is the active modal widget.
    QTimer::singleShot(0, [closeBox] {
      QWidget* alert = QApplication::activeModalWidget();
      ASSERT_NE(alert, nullptr);
      if (closeBox)
        alert->close();
      else
        QTest::keyClick(alert, Qt::Key_Escape);
    });
    AlertRequest request;
    request.message = "You have a modified document open. Do you want to save it?";
    request.buttons = {"Save", "Don't Save", "Cancel"};
    // 2 is the position of "Cancel" in the list above.
    EXPECT_EQ(dialogs().runAlert(request).button, 2);
  }
  // Without a "Cancel", a dismissed alert answers no button at all.
  QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
  // Neither label is a Cancel, so dismissing may not be taken for either answer; -1 lets the
  // caller tell it apart from button 0.
  AlertRequest two;
  two.buttons = {"OK", "No Thanks"};
  EXPECT_EQ(dialogs().runAlert(two).button, -1);
}

// A design opened from the command line was titled "untitled", and Save
// asked for "untitled.kvrd" in the current folder: it keeps its name and
// path now, and Save writes it back there.
TEST(FileCommands, ADesignOpenedFromTheCommandLineKeepsItsNameAndPath) {
  ShellFixture f;
  // Unmodified, so opening and saving run without the save-first question.
  f.engine.loadDesign(false);
  f.engine.answers["openDocumentWithFilename"] = true;
  f.engine.answers["getCurrentDocumentFilename"] = "/d/Chair.kvrd";
  f.engine.answers["saveDocumentAsWithThumbSize"] = true;
  f.window().showWindow();
  ASSERT_TRUE(f.delegate->openFile("/d/Chair.kvrd"));
  // The title shows the file name alone, while assetLocalPath keeps the full path that Save writes
  // to.
  EXPECT_EQ(f.window().mainWindow()->windowTitle(), "Zuzara for Corvana: Chair.kvrd");
  EXPECT_EQ(f.delegate->assetLocalPath, "/d/Chair.kvrd");
  f.window().saveToMyComputer();
  EXPECT_TRUE(f.dialogs.fileRequests.empty());
  EXPECT_EQ(f.engine.lastArgs("saveDocumentAsWithThumbSize").at(0).string_value(), "/d/Chair.kvrd");
}

// A design of an imported model proposes the model's name beside it, not
// "untitled.kvrd" in whatever folder the process started in.
TEST(FileCommands, SaveProposesTheModelsName) {
  ShellFixture f;
  f.engine.loadDesign(true);
  // The design has an import name but no path of its own, so Save has to open the chooser. The
  // proposal keeps the folder and stem and changes the extension: "/models/vase.stl" becomes
  // "/models/vase.kvrd".
  f.window().s_importName = std::string("/models/vase.stl");
  f.window().saveToMyComputer();
  ASSERT_EQ(f.dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(f.dialogs.fileRequests[0].fileName, "/models/vase.kvrd");
}

// Closing the window during an import was ignored: the import stops, and
// the window closes when it has ended.
TEST(FileCommands, ClosingTheWindowDuringAnImportCancelsItAndCloses) {
  ShellFixture f;
  f.engine.loadDesign(false);
  f.window().showWindow();
  QApplication::setQuitOnLastWindowClosed(false);
  int cancels = 0;
  // Registers a running operation together with the function that cancels it, which is what the
  // close has to call.
  f.window().operationStarted([&cancels] { ++cancels; });
  f.window().mainWindow()->close();
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(f.window().mainWindow()->isVisible());  // until the import has ended
  // The close that was put off is carried out on a later turn, so the window is gone only after
  // the event loop has run.
  f.window().operationEnded();
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.window().mainWindow()->isVisible());
}

}  // namespace
