// The cloud file dialogs: what can be chosen, what the getters give after
// a confirmed modal run, the duplicate alerts, the temporary save, cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/cloud/CloudDialogs.h"
#include "moravi/moravi.h"
#include "support/fake-dialogs.h"
#include "tree_fixture.h"

namespace {

using namespace zuzara;
using namespace zuzara::testing;

// The engine functions the save dialog calls, recorded.
struct FakeEngine {
  FakeEngine() {
    moravi::dispatch::register_function("saveDocumentAsWithThumbSize", [this](const moravi::args_t& a) {
      savedTo = QString::fromStdString(a.at(0).string_value());
      thumbSize = {a.at(1).int_value(), a.at(2).int_value()};
      return moravi::value_t(saves);
    });
    moravi::dispatch::register_function(
        "getCurrentDocumentFilename", [this](const moravi::args_t&) { return moravi::value_t(savedTo.toStdString()); });
    moravi::dispatch::register_function("readThumbnail", [this](const moravi::args_t& a) {
      thumbnail = {QString::fromStdString(a.at(0).string_value()), QString::fromStdString(a.at(1).string_value())};
      return moravi::value_t();
    });
  }
  // Without this the dispatcher would keep lambdas that point to a destroyed object.
  ~FakeEngine() {
    for (const char* n : {"saveDocumentAsWithThumbSize", "getCurrentDocumentFilename", "readThumbnail"})
      moravi::dispatch::unregister_function(n);
  }
  bool saves = true;
  QString savedTo;
  std::pair<std::int64_t, std::int64_t> thumbSize{0, 0};
  std::pair<QString, QString> thumbnail;
};

// Gives each test the sample tree, recorded alerts, a fake engine and hooks that lead back into
// the fixture. Tests select nodes, press buttons and then compare the dialog's getters with what
// the alerts, the engine and the hooks recorded.
class DialogsTest : public TreeTest {
 protected:
  // The base SetUp comes first because the sample tree is built from its user and controller.
  void SetUp() override {
    TreeTest::SetUp();
    buildSampleTree(user, *controller);
    hooks.setAssetID = [this](const QString& id) { assetID = id; };
    hooks.temporaryDirectory = [this] { return temp.path(); };
    hooks.fileIDArg = [this] { return fileIDArg; };
  }
  // Runs the dialog modally; `during` acts inside the modal run.
  template <class Dialog>
  int runModal(Dialog& dialog, std::function<void()> during) {
    // A timer of 0 ms fires once exec runs its event loop, so the action finds the dialog already
    // modal. Tying it to the dialog cancels it if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, std::move(during));
    return dialog.exec();
  }
  // Clicks with the mouse as a user would, so disabled rows refuse the click; selectItem changes
  // the selection directly instead.
  void clickRow(QTreeView* view, const Node::Ptr& node) {
    const QModelIndex index = static_cast<ProjectsOutlineViewController*>(view->model())->indexOf(node);
    ASSERT_TRUE(index.isValid());
    // The row must be inside the viewport for the centre of its rectangle to be a point that can
    // be clicked.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
  }
  Node::Ptr node(const char* id) { return controller->find(id); }

  FakeDialogs alerts;
  FakeEngine engine;
  QTemporaryDir temp;
  CloudDialogHooks hooks;
  // A marker that is not an asset ID: if it is still there, setAssetID was not called.
  QString assetID = "unchanged";
  // Read by the hook when a dialog asks, so a test sets it before building the dialog.
  QString fileIDArg;
};

TEST_F(DialogsTest, TheOpenDialogGreysFilesOfOtherExtensionsAndOpensTheChosenOne) {
  OpenDocumentDialog dialog(*controller, hooks);
  dialog.show();
  // The window must be on screen before its rows can be clicked at their drawn positions.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.findChild<QPushButton*>("openButton"), dialog.openButton());
  EXPECT_FALSE(dialog.openButton()->isEnabled()) << "a project is selected by default";
  auto* outline = dialog.projectsController();
  outline->selectItem(node("i1"));
  EXPECT_TRUE(dialog.openButton()->isEnabled());
  EXPECT_EQ(dialog.getSelectedItemID(), "i1");

  const QModelIndex pdf = outline->indexOf(node("i2"));
  EXPECT_FALSE(outline->flags(pdf).testFlag(Qt::ItemIsEnabled)) << "greyed";
  clickRow(dialog.projectsView(), node("i2"));
  EXPECT_EQ(outline->getSelectedItem(), node("i1")) << "a pdf cannot be chosen";
  EXPECT_EQ(dialog.getSelectedItemID(), "i1");

  clickRow(dialog.projectsView(), node("f1"));
  EXPECT_FALSE(dialog.openButton()->isEnabled());
  // A folder is selected now, so there is no item to name and nothing to open.
  EXPECT_EQ(dialog.getSelectedItemID(), "");
  clickRow(dialog.projectsView(), node("i3"));  // OBJ in capitals
  // The extension is compared without regard to case, so MESH.OBJ can be chosen.
  EXPECT_TRUE(dialog.openButton()->isEnabled());

  EXPECT_EQ(runModal(dialog, [&] { dialog.openButton()->click(); }), QDialog::Accepted);
  EXPECT_EQ(dialog.status(), 1);
  // The getters still answer after the modal run has ended, which is when callers read them.
  EXPECT_EQ(dialog.getSelectedItemID(), "i3");
  EXPECT_EQ(dialog.getSelectedProjectID(), "p1");
  EXPECT_EQ(dialog.getSelectedItemName(), "MESH.OBJ");
}

TEST_F(DialogsTest, CancelGivesStatusZeroInEveryDialogAndChangesNothing) {
  OpenDocumentDialog open(*controller, hooks);
  ExportPlansDialog exportPlans(*controller, hooks);
  SaveDocumentDialog save(*controller, hooks);
  open.projectsController()->selectItem(node("i1"));
  exportPlans.folderTitle()->setText("Plans");
  save.projectsController()->selectItem(node("i1"));
  // Each dialog has something chosen or typed beforehand, so an empty result comes from cancelling
  // and not from an empty form.
  for (CloudDialog* d : std::initializer_list<CloudDialog*>{&open, &exportPlans, &save}) {
    SCOPED_TRACE(d->objectName().toStdString());
    EXPECT_EQ(runModal(*d, [d] { d->cancelButton()->click(); }), QDialog::Rejected);
    EXPECT_EQ(d->status(), 0);
  }
  EXPECT_EQ(assetID, "unchanged");
  // Cancelling neither asks about duplicates nor saves a temporary copy.
  EXPECT_TRUE(alerts.alerts.empty());
  EXPECT_TRUE(engine.savedTo.isEmpty());

  SaveDocumentDialog escaped(*controller, hooks);
  escaped.projectsController()->selectItem(node("i1"));
  // Escape has to end like the Cancel button: rejected, status 0 and nothing saved.
  EXPECT_EQ(runModal(escaped, [&] { QTest::keyClick(&escaped, Qt::Key_Escape); }), QDialog::Rejected);
  EXPECT_EQ(escaped.status(), 0);
  EXPECT_TRUE(engine.savedTo.isEmpty());
}

TEST_F(DialogsTest, TheSaveDialogGivesTheTypedNameAndTheChosenFolder) {
  SaveDocumentDialog dialog(*controller, hooks);
  dialog.show();
  dialog.projectsController()->selectItem(node("f1"));
  EXPECT_FALSE(dialog.saveButton()->isEnabled()) << "no title yet";
  dialog.titleTextField()->setFocus();
  QTest::keyClicks(dialog.titleTextField(), "Stool/2:b");
  EXPECT_TRUE(dialog.saveButton()->isEnabled());
  EXPECT_EQ(runModal(dialog, [&] { dialog.saveButton()->click(); }), QDialog::Accepted);
  EXPECT_EQ(dialog.status(), 1);
  EXPECT_EQ(dialog.getTitle(), "Stool/2:b") << "the cloud title keeps the characters as typed";
  EXPECT_EQ(dialog.getSelectedFolderID(), "f1");
  EXPECT_EQ(dialog.getSelectedProjectID(), "p1");
  // The name is new in this folder, so there is no existing design to report.
  EXPECT_EQ(dialog.getSelectedItemID(), "");
  EXPECT_TRUE(alerts.alerts.empty());
  // The title's slash and colon become underscores in the local file name only: "Stool/2:b" is
  // saved as Stool_2_b.kvrd.
  EXPECT_EQ(engine.savedTo, temp.filePath("Stool_2_b.kvrd"));
  EXPECT_EQ(engine.thumbSize, std::make_pair(std::int64_t{512}, std::int64_t{512}));
  EXPECT_EQ(engine.thumbnail.first, temp.filePath("Stool_2_b.kvrd"));
  // The thumbnail is read from the document just saved and goes beside it, under the same base
  // name with .png.
  EXPECT_EQ(engine.thumbnail.second, temp.filePath("Stool_2_b.png"));
  EXPECT_EQ(assetID, "unchanged");
}

TEST_F(DialogsTest, SavingOverAnExistingDesignAsksFirst) {
  struct Case {
    const char* name;
    const char* select;
    QString typed;  // empty: keep what the selection put in the field
    // 0 is OK and 1 is Cancel, following the order of the buttons checked below.
    int answer;     // the alert's button
    bool asked;
    // 0 here means that the dialog has not been confirmed and is still open.
    int status;
    QString asset;
  };
  // Names are compared exactly within the chosen folder: "Chair" meets Chair.kvrd in f1, "chair"
  // does not. Typing another name after choosing the file gives up the update and saves a new
  // design.
  const Case cases[] = {
      {"file chosen, OK updates it", "i1", "", 0, true, 1, "i1"},
      {"file chosen, Cancel keeps the dialog open", "i1", "", 1, true, 0, "unchanged"},
      {"same name typed in its folder", "f1", "Chair", 0, true, 1, "i1"},
      {"the name differs in case", "f1", "chair", 0, false, 1, "unchanged"},
      {"another name after choosing the file", "i1", "Chair 2", 0, false, 1, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    assetID = "unchanged";
    alerts.alerts.clear();
    // An answer is prepared even where no question is expected; the number of alerts below shows
    // whether it was asked.
    alerts.alertAnswers = {AlertAnswer{c.answer, false}};
    SaveDocumentDialog dialog(*controller, hooks);
    dialog.projectsController()->selectItem(node(c.select));
    if (QString(c.select) == "i1") {
      // Choosing a file fills in its title without the extension, so saving at once means updating
      // that file.
      EXPECT_EQ(dialog.titleTextField()->text(), "Chair");
    }
    if (!c.typed.isEmpty()) {
      dialog.titleTextField()->clear();
      QTest::keyClicks(dialog.titleTextField(), c.typed);
    }
    // Called directly, without a modal run, so a cancelled question returns here with the dialog
    // still open.
    dialog.saveButtonPressed();
    EXPECT_EQ(dialog.status(), c.status);
    // An ASSERT, because the first alert is read next.
    ASSERT_EQ(alerts.alerts.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      const AlertRequest& a = alerts.alerts[0];
      EXPECT_EQ(a.message, "File \"Chair.kvrd\" already exists. Do you want to update its version?");
      EXPECT_EQ(a.informativeText, "Updating version will just revise the version of this file.");
      EXPECT_EQ(a.buttons, (std::vector<std::string>{"OK", "Cancel"}));
      EXPECT_EQ(a.style, AlertStyle::warning);
      EXPECT_TRUE(a.plainText);
    }
    EXPECT_EQ(assetID, c.asset);
    // Only a file that was selected and kept its name counts as the selected item. For a name
    // typed in its folder the getter stays empty, although setAssetID received i1.
    EXPECT_EQ(dialog.getSelectedItemID(), c.select == QString("i1") && c.typed.isEmpty() ? "i1" : "");
    if (c.status == 0) dialog.cancelButtonPressed();
  }
}

TEST_F(DialogsTest, TheExportDialogRefusesAFolderNameTakenInTheChosenPlace) {
  struct Case {
    const char* name;
    const char* select;
    QString title;
    int status;
  };
  // Only the chosen place is searched, and the comparison is exact: "Chairs" is taken under p1,
  // while "chairs" there or "Chairs" under f1 is free. Markup is an ordinary name.
  const Case cases[] = {
      {"taken under the project", "p1", "Chairs", 0},
      {"differs in case", "p1", "chairs", 1},
      {"free under another folder", "f1", "Chairs", 1},
      {"a name with markup", "p1", "<b>Chairs</b>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.alerts.clear();
    ExportPlansDialog dialog(*controller, hooks);
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    dialog.projectsController()->selectItem(node(c.select));
    QTest::keyClicks(dialog.folderTitle(), c.title);
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
    dialog.saveButtonPressed();
    EXPECT_EQ(dialog.status(), c.status);
    EXPECT_EQ(alerts.alerts.size(), c.status == 0 ? 1u : 0u);
    if (c.status == 0) {
      EXPECT_EQ(alerts.alerts[0].message, "Folder \"Chairs\" already exists. Please enter a different name.");
      EXPECT_EQ(alerts.alerts[0].informativeText, "Files will be stored in this newly created folder.");
      EXPECT_TRUE(alerts.alerts[0].plainText);
      dialog.cancelButtonPressed();
    } else {
      EXPECT_EQ(dialog.getTitle(), c.title);
      // Choosing a project means its top folder, so p1 gives t1; a chosen folder gives its own ID.
      EXPECT_EQ(dialog.getSelectedFolderID(), QString(c.select) == "p1" ? "t1" : "f1");
    }
  }
}

TEST_F(DialogsTest, TheSidecarFileSelectsItsFolderAndAnEmptyTreeSaysWhy) {
  fileIDArg = "i3";
  SaveDocumentDialog save(*controller, hooks);
  // The file i3 lies in f1, and the save dialog starts on that folder and not on the file, so the
  // title is not filled from it.
  EXPECT_EQ(save.projectsController()->getSelectedItem(), node("f1"));
  // Closed before the tree changes, which the row count at the end of the test depends on.
  save.cancelButtonPressed();

  // Default settings name no services, so starting the controller again leaves an empty tree and a
  // message for the label.
  morvane::setServiceSettings({});
  controller->start();
  OpenDocumentDialog open(*controller, hooks);
  auto* label = open.findChild<QLabel*>("statusLabel");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), morvane::notConfiguredMessage());
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(open.projectsController()->rowCount(), 0);
  EXPECT_EQ(save.projectsController()->rowCount(), 2) << "a closed dialog no longer follows the tree";
}

TEST(CloudDialogPresenter, LocalNamesAndShownTitles) {
  // Nine characters that file names may not contain on Windows each become one underscore, and the
  // extension is added.
  EXPECT_EQ(CloudDialogPresenter::localFileName(R"(a\b/c:d*e?f"g<h>i|j)"), "a_b_c_d_e_f_g_h_i_j.kvrd");
  // The dots are kept, but with the extension added the result is an ordinary file name and no
  // longer the parent directory.
  EXPECT_EQ(CloudDialogPresenter::localFileName(".."), "...kvrd");
  EXPECT_EQ(CloudDialogPresenter::shownTitle("Chair.KVRD"), "Chair");
  EXPECT_EQ(CloudDialogPresenter::shownTitle("mesh.obj"), "mesh.obj");
  // Only one extension is taken off, in any case of letters; other extensions such as .obj stay
  // visible.
  EXPECT_EQ(CloudDialogPresenter::shownTitle("a.kvrd.kvrd"), "a.kvrd");
}

}  // namespace

namespace {

using namespace zuzara;
using namespace zuzara::testing;

// Presses the button of the modal dialog that is open when the timer fires.
void pressInModalDialog(const char* button) {
  // Must be called before the entry point, which blocks in its modal run; the timer then fires
  // inside that run.
  QTimer::singleShot(0, [button] {
    // The entry points create their dialogs themselves, so the test has to find the open one
    // through the application.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    // The typing is skipped in dialogs without this field.
    if (auto* title = dialog->findChild<QLineEdit*>("folderTitle")) QTest::keyClicks(title, "Plans");
    dialog->findChild<QPushButton*>(button)->click();
  });
}

TEST_F(DialogsTest, TheEntryPointsGiveTheChoiceOnlyWhenConfirmed) {
  fileIDArg = "i4";  // b.STL, directly in the project's top folder
  pressInModalDialog("saveButton");
  const auto exported = runExportPlansDialog(*controller, hooks);
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->title, "Plans");
  EXPECT_EQ(exported->folderID, "t1");
  EXPECT_EQ(exported->projectID, "p1");
  pressInModalDialog("cancelButton");
  EXPECT_FALSE(runOpenDocumentDialog(*controller, hooks));
  pressInModalDialog("cancelButton");
  EXPECT_FALSE(runSaveDocumentDialog(*controller, hooks));

  // A save flow that writes the design itself: the dialog only picks, and
  // the design it agreed to update comes back as the item.
  QStringList written;
  // Cleared so that the save dialog does not start from the file used above.
  fileIDArg.clear();
  // With this hook set the title goes to the caller, and the engine is not asked to save a
  // temporary copy.
  hooks.saveDocument = [&](const QString& title) { written << title; };
  QTimer::singleShot(0, [this] {
    auto* dialog = qobject_cast<SaveDocumentDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    dialog->projectsController()->selectItem(node("f1"));
    QTest::keyClicks(dialog->titleTextField(), "Chair");
    dialog->saveButton()->click();
  });
  const auto saved = runSaveDocumentDialog(*controller, hooks);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->title, "Chair");
  EXPECT_EQ(saved->folderID, "f1");
  EXPECT_EQ(saved->projectID, "p1");
  // Unlike the dialog's own getter, the result names the design to update even though only its
  // folder was selected.
  EXPECT_EQ(saved->itemID, "i1") << "Chair.kvrd is in that folder and the question was answered OK";
  EXPECT_EQ(written, QStringList({"Chair"}));
  EXPECT_TRUE(engine.savedTo.isEmpty());
}

}  // namespace
