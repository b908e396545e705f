#include "app/shell/OverlayWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using zuzara::OverlayWindowController;

// The overlay runs modally until a finalizer posted later ends the run;
// while it runs it is the application's modal window, centred on the main
// window.
TEST(Overlay, RunsModallyUntilALaterFinalizerEndsIt) {
  QWidget main;
  main.setGeometry(100, 100, 800, 600);
  main.show();
  OverlayWindowController overlay(&main);
  overlay.setMessage("Importing...");
  EXPECT_EQ(overlay.window()->objectName(), "OverlayWindow");
  EXPECT_EQ(overlay.label()->objectName(), "label");
  EXPECT_EQ(overlay.progressIndicator()->objectName(), "progressIndicator");

  bool wasModal = false, wasRunning = false;
  QPoint centre;
  QTimer::singleShot(0, [&] {
    wasRunning = overlay.isRunningModal();
    wasModal = QApplication::activeModalWidget() == overlay.window();
    centre = overlay.window()->frameGeometry().center();
    overlay.closeWindow();
    overlay.stopModal();
  });
  overlay.runModal();
  EXPECT_TRUE(wasRunning);
  EXPECT_TRUE(wasModal);
  EXPECT_LE((centre - main.frameGeometry().center()).manhattanLength(), 2);
  EXPECT_FALSE(overlay.isRunningModal());
  EXPECT_FALSE(overlay.window()->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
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
