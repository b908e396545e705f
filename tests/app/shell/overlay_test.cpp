#include "app/shell/OverlayWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using zuzara::OverlayWindowController;

// The overlay runs modally until a finalizer posted later ends the run;
// while it runs the main window takes no input (clicks, keys, shortcuts),
// and the overlay is centred on it.
TEST(Overlay, RunsModallyUntilALaterFinalizerEndsIt) {
  QWidget main;
  main.setGeometry(100, 100, 800, 600);
  auto* button = new QPushButton("Go", &main);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  main.show();
  OverlayWindowController overlay(&main);
  overlay.setMessage("Importing...");
  EXPECT_EQ(overlay.window()->objectName(), "OverlayWindow");
  EXPECT_EQ(overlay.label()->objectName(), "label");
  EXPECT_EQ(overlay.progressIndicator()->objectName(), "progressIndicator");

  bool wasRunning = false, wasShown = false;
  QPoint centre;
  QTimer::singleShot(0, [&] {
    wasRunning = overlay.isRunningModal();
    wasShown = overlay.window()->isVisible();
    centre = overlay.window()->frameGeometry().center();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    overlay.closeWindow();
    overlay.stopModal();
  });
  overlay.runModal();
  EXPECT_TRUE(wasRunning);
  EXPECT_TRUE(wasShown);
  EXPECT_EQ(clicks, 0) << "the main window took input during the run";
  EXPECT_LE((centre - main.frameGeometry().center()).manhattanLength(), 2);
  EXPECT_FALSE(overlay.isRunningModal());
  EXPECT_FALSE(overlay.window()->isVisible());
  // After the run the window takes input again.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

// The overlay's Cancel asks the work to stop once; the work's finalizer
// still ends the run. A close of the main window reaches it meanwhile.
TEST(Overlay, CancelStopsTheWorkAndTheMainWindowStillCloses) {
  QWidget main;
  main.setGeometry(100, 100, 800, 600);
  main.show();
  OverlayWindowController overlay(&main);
  EXPECT_FALSE(overlay.cancelButton()->isVisibleTo(overlay.window()));
  int cancels = 0;
  overlay.setCancel([&cancels] { ++cancels; });
  EXPECT_TRUE(overlay.canCancel());
  bool closedDuringRun = false;
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(overlay.cancelButton()->isVisible());
    overlay.cancelButton()->click();
    overlay.cancelButton()->click();  // once only
    main.close();
    closedDuringRun = !main.isVisible();
    overlay.stopModal();
  });
  overlay.runModal();
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(closedDuringRun);
}

// An operation that ended before the run began (its finalizer ran at once)
// must not leave the run waiting for ever.
TEST(Overlay, StopBeforeTheRunReturnsAtOnce) {
  OverlayWindowController overlay(nullptr);
  overlay.stopModal();
  overlay.runModal();
  EXPECT_FALSE(overlay.isRunningModal());
}

// The fade: from opaque to clear over 1.5 seconds, then the window closes.
TEST(Overlay, FadesOutAndCloses) {
  OverlayWindowController overlay(nullptr);
  overlay.showWindow();
  overlay.window()->setWindowOpacity(0.3);
  overlay.fadeOutWindow();
  QPropertyAnimation* fade = overlay.fadeAnimation();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->targetObject(), overlay.window());
  EXPECT_EQ(fade->propertyName(), "windowOpacity");
  EXPECT_EQ(fade->duration(), 1500);
  EXPECT_EQ(fade->startValue().toDouble(), 1.0);
  EXPECT_EQ(fade->endValue().toDouble(), 0.0);
  EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
  EXPECT_TRUE(overlay.window()->isVisible());
  fade->setCurrentTime(750);
  EXPECT_NEAR(fade->currentValue().toDouble(), 0.5, 0.01);
  fade->setCurrentTime(1500);  // the end: the window closes
  EXPECT_FALSE(overlay.window()->isVisible());
}
