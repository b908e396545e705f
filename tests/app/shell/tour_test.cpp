/*
 * Checks the paging of a five-picture tour twice: first in the presenter alone, through its return
 * values and enabled flags, then in the real window, by clicking its buttons and reading the page
 * label. Both walk the same list of picture names and expect paging to stop at either end without
 * wrapping round. The last test runs the window modally and closes it from inside its own event
 * loop.
 */
#include "app/shell/TourGuidePresenter.h"
#include "app/shell/TourGuideWindowController.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>

using zuzara::TourGuidePresenter;
using zuzara::TourGuideWindowController;

namespace {

// In page order; the tests use the index as the page number.
const std::string kPages[] = {"KivraTourguide_01", "KivraTourguide_02", "KivraTourguide_03",
                              "KivraTourguide_04", "KivraTourguide_05"};

TEST(TourGuide, PagesForwardAndBackWithinTheFivePictures) {
  TourGuidePresenter tour;
  tour.windowDidLoad();
  EXPECT_EQ(tour.shownImage(), kPages[0]);
  EXPECT_TRUE(tour.nextEnabled());
  EXPECT_FALSE(tour.previousEnabled());
  // A press that can't move returns false and keeps the page.
  EXPECT_FALSE(tour.previousButtonPressed());
  EXPECT_EQ(tour.shownImage(), kPages[0]);

  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(tour.nextButtonPressed());
    EXPECT_EQ(tour.shownImage(), kPages[i]);
    EXPECT_TRUE(tour.previousEnabled());
    // On the last page, i = 4, next goes off.
    EXPECT_EQ(tour.nextEnabled(), i < 4);
  }
  // A fifth press changes nothing.
  EXPECT_FALSE(tour.nextButtonPressed());
  EXPECT_EQ(tour.shownImage(), kPages[4]);
  EXPECT_FALSE(tour.nextEnabled());

  // Starts at 3 because the refused fifth press left the tour on page 4.
  for (int i = 3; i >= 0; --i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(tour.previousButtonPressed());
    EXPECT_EQ(tour.shownImage(), kPages[i]);
    EXPECT_TRUE(tour.nextEnabled());
    EXPECT_EQ(tour.previousEnabled(), i > 0);
  }
}

TEST(TourGuide, TheWindowShowsTheCompiledInPicturesAndFollowsTheButtons) {
  TourGuideWindowController window;
  EXPECT_EQ(window.objectName(), "TourGuide");
  auto* page = window.findChild<QLabel*>("pageView");
  auto* next = window.findChild<QPushButton*>("nextButton");
  auto* prev = window.findChild<QPushButton*>("prevButton");
  // Stops here if a widget is missing, since all three are dereferenced below.
  ASSERT_TRUE(page && next && prev);
  EXPECT_TRUE(next->isEnabled());
  EXPECT_FALSE(prev->isEnabled());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page->property("imageName").toString().toStdString(), kPages[i]);
    // The picture was made at build time and compiled in.
    EXPECT_FALSE(page->pixmap().isNull());
    // No click on the last page, so the loop ends there.
    if (i < 4) next->click();
  }
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(prev->isEnabled());
  prev->click();
  EXPECT_EQ(page->property("imageName").toString().toStdString(), kPages[3]);
  EXPECT_TRUE(next->isEnabled());
}

TEST(TourGuide, ClosingTheWindowEndsItsModalRun) {
  TourGuideWindowController window;
  // Queued before exec(), which blocks; the timer fires once the modal loop runs.
  QTimer::singleShot(0, &window, [&window] { window.close(); });
  window.exec();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
