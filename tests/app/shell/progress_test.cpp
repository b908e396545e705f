/*
 * Drives the status strip through its two faces, a coloured message box and a progress line with a
 * wheel, and checks which widgets are visible after each call. Each test keeps one strip for its
 * whole length, so what one call leaves behind is the starting point of the next and the order of
 * the steps matters. The strip is made of real widgets, so a QApplication must exist before the
 * tests run.
 */
#include "app/shell/ProgressViewController.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zuzara;

namespace {
// This is the colour set in the palette, which need not be what is painted; MessageTypes grabs a
// pixel to check that as well.
QColor boxFill(const ProgressViewController& strip) { return strip.msgBox()->palette().color(QPalette::Window); }
}  // namespace

// The three message types: image and box colour; an unknown type keeps both.
TEST(ProgressStrip, MessageTypes) {
  ProgressViewController strip;
  QWidget* view = strip.view();
  EXPECT_EQ(view->objectName(), "ProgressView");
  EXPECT_FALSE(view->isVisible());
  struct Case {
    unsigned type;
    const char* image;
    QColor fill;
  };
  const Case cases[] = {{messageInformation, "alertOn-active", QColor(0, 100, 40)},
                        {messageWarning, "alertOff-active", QColor(234, 187, 33)},
                        {messageError, "alertOff-active", QColor(255, 59, 48)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    strip.showMessage(QStringLiteral("text %1").arg(c.type), c.type);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(strip.messageView()->isVisible());
    EXPECT_FALSE(strip.progressView()->isVisible());
    EXPECT_EQ(strip.msgLabel()->text(), QStringLiteral("text %1").arg(c.type));
    EXPECT_EQ(strip.msgImage()->property("imageName").toString(), c.image);
    EXPECT_EQ(boxFill(strip), c.fill);
    // The fill is what the box paints.
    strip.msgBox()->resize(40, 20);
    // grab() renders the box into a pixmap, and the 40 x 20 size makes sure that pixel (2, 2)
    // exists.
    EXPECT_EQ(QColor(strip.msgBox()->grab().toImage().pixel(2, 2)), c.fill);
  }
  // The loop ended on messageError, so its fill 255, 59, 48 is what type 7 must leave in place,
  // while the text is still replaced.
  strip.showMessage("odd", 7);
  EXPECT_EQ(strip.msgLabel()->text(), "odd");
  EXPECT_EQ(boxFill(strip), QColor(255, 59, 48)) << "unknown type: fill unchanged";
  EXPECT_EQ(messageStyle(7), std::nullopt);
}

// Progress, then a message, then stop: stopProgress hides the whole strip;
// the close button hides a message.
TEST(ProgressStrip, ProgressStopAndClose) {
  ProgressViewController strip;
  strip.showProgress("Getting your information...");
  EXPECT_TRUE(strip.view()->isVisible());
  EXPECT_TRUE(strip.progressView()->isVisible());
  EXPECT_FALSE(strip.messageView()->isVisible());
  EXPECT_TRUE(strip.wheelRunning());
  EXPECT_EQ(strip.progressLabel()->text(), "Getting your information...");

  strip.showMessage("Saved.", messageWarning);
  EXPECT_FALSE(strip.progressView()->isVisible());
  // The strip is showing a message by now, not progress, and stopProgress must hide it all the
  // same.
  strip.stopProgress();
  EXPECT_FALSE(strip.view()->isVisible());
  EXPECT_FALSE(strip.wheelRunning());
  EXPECT_EQ(strip.progressLabel()->text(), "");

  strip.showMessage("Problem.", messageError);
  auto* close = strip.view()->findChild<QPushButton*>("closeButton");
  // The button is found by its object name; a renamed button ends the test here instead of
  // clicking through a null pointer.
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_FALSE(strip.view()->isVisible());
  EXPECT_FALSE(strip.messageView()->isVisible());
}
