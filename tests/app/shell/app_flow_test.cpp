// The whole application with the real engine, offscreen: an example shape
// opened through the file command, a model imported under the overlay, the
// walk to the output stage and the cut plan written as a PDF; a design saved
// and opened again; a damaged design refused.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <future>
#include <memory>

#include "app/panels/BottomPanelViewController.h"
#include "app/panels/LeftPanelViewController.h"
#include "app/shell/AppAssembly.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/OverlayWindowController.h"
#include "app/shell/ProgressViewController.h"
#include "app/shell/TopBarViewController.h"
#include "moravi/engine_internal.h"
#include "moravi/moravi.h"
#include "moravi/scene.h"
#include "moravi/view.h"
#include "support/fake-dialogs.h"

namespace {

using moravi::dispatch;

struct AppFlow : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<QSettings> settings;
  zuzara::testing::FakeDialogs dialogs;
  std::unique_ptr<zuzara::AppAssembly> app;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    settings = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    // Not the first launch, usage question answered: no tour, no consent alert.
    settings->setValue(zuzara::kLaunchCountKey, 5);
    settings->setValue(zuzara::kCollectUsageDataKey, false);
    zuzara::AppAssembly::Options options;
    options.settings = settings.get();
    options.monitorNetwork = false;
    app = std::make_unique<zuzara::AppAssembly>(options);
    app->startEngine(dir.filePath("presets"));
    app->launch({"ZuzaraApp"});
    QCoreApplication::processEvents();  // the tool change connects the panels
    dialogs.alerts.clear();
  }
  void TearDown() override { app.reset(); }

  QWidget* window() { return app->window().mainWindow(); }
  template <class T>
  T* find(const char* name) {
    return window()->findChild<T*>(QString::fromLatin1(name));
  }
  moravi::property_t& property(const char* name) {
    auto props = moravi::current_properties();
    auto it = props.find(name);
    EXPECT_NE(it, props.end()) << name;
    return *it->second;
  }
  std::string alertsText() const {
    std::string text;
    for (const auto& a : dialogs.alerts) text += a.message + " / " + a.informativeText + "\n";
    return text;
  }
};

// A closed cube of side `a` as ASCII STL, faces wound outwards.
void writeCube(const QString& path, double a) {
  const double v[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, a, 0}, {0, a, 0}, {0, 0, a}, {a, 0, a}, {a, a, a}, {0, a, a}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QByteArray text = "solid cube\n";
  for (const auto& t : f) {
    text += "facet normal 0 0 0\nouter loop\n";
    for (int k : t) text += QByteArray("vertex ") + QByteArray::number(v[k][0]) + " " + QByteArray::number(v[k][1]) +
                             " " + QByteArray::number(v[k][2]) + "\n";
    text += "endloop\nendfacet\n";
  }
  text += "endsolid cube\n";
  file.write(text);
}

QString pdfInfo(const QString& path) {
  QProcess info;
  info.start("pdfinfo", {path});
  info.waitForFinished();
  return QString::fromUtf8(info.readAllStandardOutput());
}

TEST_F(AppFlow, ExampleAndImportToAPdfCutPlanOfTheStockSize) {
  // An example shape through the file command.
  app->window().openExampleShape(0);
  QCoreApplication::processEvents();
  ASSERT_TRUE(dispatch::call("fabPipelineModelExists").bool_value()) << alertsText();
  const auto exampleScene = moravi::current_scene();
  EXPECT_FALSE(exampleScene.vertices.empty());

  // A model of the user's through the import button: imported on the
  // engine thread while the overlay runs modally, ended by the import's
  // finalizer.
  const QString model = dir.filePath("cube.stl");
  writeCube(model, 4);
  bool overlaySeen = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (app->overlay().isRunningModal()) overlaySeen = true;
  });
  probe.start(1);
  dialogs.fileAnswers.push_back(model.toStdString());
  auto* import = find<QAbstractButton>("importButton");
  ASSERT_NE(import, nullptr);
  import->click();
  probe.stop();
  ASSERT_TRUE(dispatch::call("fabPipelineModelExists").bool_value()) << alertsText();
  EXPECT_TRUE(overlaySeen);
  EXPECT_FALSE(app->overlay().isRunningModal());
  EXPECT_EQ(moravi::current_scene().vertices.size(), 8u);

  // Stacked slices on a 12 x 10 in sheet, then the walk to the output stage.
  property("stockUnits").set_enum(0);
  property("stockWidth").set_double(12);
  property("stockHeight").set_double(10);
  property("sliceMode").set_enum(1);
  QCoreApplication::processEvents();
  auto* output = find<QAbstractButton>("outputButton");
  ASSERT_NE(output, nullptr);
  output->click();
  QCoreApplication::processEvents();
  auto* exportButton = find<QAbstractButton>("outputExportButton");
  ASSERT_NE(exportButton, nullptr);
  EXPECT_TRUE(exportButton->isVisibleTo(window()));

  // A change no background compute follows: the export computes the plans
  // under the overlay first, which the compute's finalizer ends.
  dispatch::call("resetSeams");
  ASSERT_FALSE(dispatch::call("fabPlansComputed").bool_value());
  const QString plans = dir.filePath("plans");
  QDir().mkpath(plans);
  dialogs.fileAnswers.push_back(plans.toStdString());
  exportButton->click();
  EXPECT_FALSE(app->overlay().isRunningModal());
  EXPECT_TRUE(dispatch::call("fabPlansComputed").bool_value());
  QCoreApplication::processEvents();
  QStringList pdfs = QDir(plans).entryList({"*.pdf"});
  ASSERT_EQ(pdfs.size(), 1) << alertsText();
  const QString info = pdfInfo(QDir(plans).filePath(pdfs[0]));
  auto size = QRegularExpression(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)").match(info);
  ASSERT_TRUE(size.hasMatch()) << info.toStdString();
  // The sheet with the printer's quarter-inch gap all round, in points.
  EXPECT_NEAR(size.captured(1).toDouble(), (12 + 0.5) * 72, 1);
  EXPECT_NEAR(size.captured(2).toDouble(), (10 + 0.5) * 72, 1);
  // The window says what was written, and where (it used to say nothing).
  zuzara::ProgressViewController* strip = app->window().progressViewController();
  EXPECT_TRUE(strip->messageView()->isVisibleTo(strip->view()));
  EXPECT_NE(strip->msgLabel()->text().indexOf(pdfs[0]), -1) << strip->msgLabel()->text().toStdString();
  EXPECT_NE(strip->msgLabel()->text().indexOf(plans), -1);

  // For a person to look at: the window with the model and its slices.
  const QString shots = QCoreApplication::applicationDirPath() + "/screenshots";
  QDir().mkpath(shots);
  window()->resize(1280, 800);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window()->grab().save(shots + "/main-window-with-plan.png"));
}

TEST_F(AppFlow, ADesignComesBackAsItWasSavedAndADamagedOneIsRefused) {
  app->window().openExampleShape(1);
  QCoreApplication::processEvents();
  ASSERT_TRUE(dispatch::call("fabPipelineModelExists").bool_value()) << alertsText();
  property("sliceMode").set_enum(2);
  property("stockUnits").set_enum(3);  // mm
  property("stockDepth").set_double(6);
  const size_t vertices = moravi::current_scene().vertices.size();
  const std::string design = dir.filePath("chair.kvrd").toStdString();
  dialogs.fileAnswers.push_back(design);
  app->window().saveToMyComputer();
  ASSERT_TRUE(QFile::exists(QString::fromStdString(design))) << alertsText();
  EXPECT_TRUE(dispatch::call("isValidPacketFile", {design}).bool_value());

  app->window().openNewDocument();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dispatch::call("fabPipelineModelExists").bool_value());

  dialogs.fileAnswers.push_back(design);
  app->window().openFromMyComputer();
  QCoreApplication::processEvents();
  ASSERT_TRUE(dispatch::call("fabPipelineModelExists").bool_value()) << alertsText();
  EXPECT_EQ(property("sliceMode").enum_value(), 2);
  EXPECT_EQ(property("stockUnits").enum_value(), 3);
  EXPECT_NEAR(property("stockDepth").double_value(), 6, 1e-9);
  EXPECT_EQ(moravi::current_scene().vertices.size(), vertices);
  EXPECT_NE(window()->windowTitle().indexOf("chair"), -1) << window()->windowTitle().toStdString();

  // A damaged design: refused with an alert, the open design stays.
  const QString damaged = dir.filePath("damaged.kvrd");
  {
    QFile in(QString::fromStdString(design));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    bytes.truncate(bytes.size() / 2);
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  dialogs.alerts.clear();
  dialogs.fileAnswers.push_back(damaged.toStdString());
  app->window().openFromMyComputer();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialogs.alerts.empty());
  EXPECT_TRUE(dispatch::call("fabPipelineModelExists").bool_value());
  EXPECT_EQ(property("sliceMode").enum_value(), 2);
  EXPECT_EQ(moravi::current_scene().vertices.size(), vertices);
}

// Offline: a modified design is offered for saving before it is replaced,
// and the cloud commands say there is no cloud instead of sending anything.
TEST_F(AppFlow, WithoutACloudTheDesignIsOfferedForSavingOnThisComputer) {
  app->window().openExampleShape(2);
  QCoreApplication::processEvents();
  ASSERT_TRUE(dispatch::call("fabPipelineModelExists").bool_value()) << alertsText();
  property("sliceMode").set_enum(1);  // a design without a technique counts as empty
  property("stockDepth").set_double(0.3);
  ASSERT_TRUE(dispatch::call("hasCurrentDocumentBeenModified").bool_value());

  // "Yes", then the path on this computer.
  const std::string design = dir.filePath("kept.kvrd").toStdString();
  dialogs.alertAnswers.push_back({0, false});
  dialogs.fileAnswers.push_back(design);
  app->window().openNewDocument();
  QCoreApplication::processEvents();
  ASSERT_FALSE(dialogs.alerts.empty());
  EXPECT_NE(dialogs.alerts.front().message.find("modified"), std::string::npos) << alertsText();
  EXPECT_TRUE(dispatch::call("isValidPacketFile", {design}).bool_value()) << alertsText();
  EXPECT_FALSE(dispatch::call("fabPipelineModelExists").bool_value());

  dialogs.alerts.clear();
  app->window().openExampleShape(2);
  QCoreApplication::processEvents();
  property("sliceMode").set_enum(1);
  app->window().saveToMyProjects();
  QCoreApplication::processEvents();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_NE(dialogs.alerts[0].message.find("No cloud service is configured"), std::string::npos) << alertsText();
}

// Holds the engine thread until released: what is queued behind waits.
struct EngineHold {
  EngineHold() {
    auto gate = released.get_future().share();
    moravi::current_engine()->thread.post([gate] { gate.wait(); });
  }
  ~EngineHold() { release(); }
  void release() {
    if (!done) released.set_value();
    done = true;
  }
  std::promise<void> released;
  bool done = false;
};

void settleEngine() {
  moravi::current_engine()->thread.run_sync([] {});
  QCoreApplication::processEvents();
}

// Editing a field of the left panel gave the keyboard back to nobody: Return
// hands it to the 3D view.
TEST_F(AppFlow, ReturnInALeftPanelFieldGivesTheKeyboardToTheView) {
  app->window().openExampleShape(0);
  QCoreApplication::processEvents();
  window()->show();
  QApplication::setActiveWindow(window());
  auto* width = find<QLineEdit>("objectSizeWidthLabel");
  ASSERT_NE(width, nullptr);
  width->setFocus();
  width->selectAll();
  QTest::keyClicks(width, "7");
  QTest::keyClick(width, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(&app->view()));
  EXPECT_NEAR(property("modelWidth").double_value(), 7, 1e-9);
}

// The undo and redo buttons were always enabled: they follow the history.
TEST_F(AppFlow, UndoAndRedoAreEnabledOnlyWithAStepToTake) {
  auto* undo = find<QWidget>("undoButton");
  auto* redo = find<QWidget>("redoButton");
  ASSERT_TRUE(undo && redo);
  auto* menuUndo = window()->findChild<QAction*>("undoCurrentDocument");
  ASSERT_NE(menuUndo, nullptr);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  EXPECT_FALSE(menuUndo->isEnabled());
  property("kerf").set_double(0.03);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  EXPECT_TRUE(menuUndo->isEnabled());
  menuUndo->trigger();
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  EXPECT_NEAR(property("kerf").double_value(), 0.002, 1e-12);
}

// A recompute shows that it runs, with a Cancel that stops it through the
// technique's run context (the old slices used to stay on screen, silent).
TEST_F(AppFlow, ARecomputeIsShownAndCanBeCancelled) {
  app->window().openExampleShape(0);
  QCoreApplication::processEvents();
  settleEngine();
  zuzara::ProgressViewController* strip = app->window().progressViewController();
  {
    EngineHold hold;
    property("sliceMode").set_enum(1);
    EXPECT_TRUE(strip->progressView()->isVisibleTo(strip->view()));
    EXPECT_NE(strip->progressLabel()->text().indexOf("Computing"), -1);
    QPushButton* cancel = strip->progressCancelButton();
    ASSERT_TRUE(cancel->isVisibleTo(strip->view()));
    cancel->click();
    EXPECT_FALSE(dispatch::call("fabComputeBusy").bool_value());
    EXPECT_FALSE(strip->view()->isVisibleTo(window()));
  }
  settleEngine();
  EXPECT_FALSE(dispatch::call("fabPlansComputed").bool_value());
  EXPECT_TRUE(moravi::current_scene().outlines.empty());
}

// Closing the window during an import was ignored; it cancels the import now
// and closes the window when the import has ended.
TEST_F(AppFlow, ClosingTheWindowDuringAnImportCancelsItAndCloses) {
  QApplication::setQuitOnLastWindowClosed(false);
  window()->show();
  const QString model = dir.filePath("cube.stl");
  writeCube(model, 4);
  auto hold = std::make_shared<EngineHold>();
  bool closedEarly = true, cancelShown = false;
  QTimer::singleShot(0, [&] {
    // The import waits behind the hold; the overlay runs.
    cancelShown = app->overlay().cancelButton()->isVisible();
    window()->close();
    closedEarly = !window()->isVisible();
    hold->release();
  });
  app->leftPanel().importModel(model.toStdString(), 1);
  EXPECT_TRUE(cancelShown);
  EXPECT_FALSE(closedEarly) << "the window closed before the import ended";
  QCoreApplication::processEvents();
  EXPECT_FALSE(window()->isVisible());
  EXPECT_FALSE(dispatch::call("fabPipelineModelExists").bool_value()) << "the import was not cancelled";
  EXPECT_TRUE(dialogs.alerts.empty()) << alertsText();
}

}  // namespace
