/*
 * Checks the About window through its public widgets and the hooks passed to it. The fixture
 * supplies hooks that read and write its own flag and collect reported events, so a click on the
 * check box can be followed to the flag, the stored setting and the event list. Other cases
 * compare the displayed credits with their Markdown source, check the initial scroll position, and
 * end a modal run from a queued timer. The last one judges the scroll bar by its rendered pixels
 * rather than by its value.
 */
#include "app/shell/AboutPresenter.h"
#include "app/shell/AboutWindowController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

using zuzara::AboutHooks;
using zuzara::AboutWindowController;

namespace {

struct Event {
  std::string name;
  std::map<std::string, std::string> fields;
};

// The delegate's analytics flag and the usage recorder, with the user
// defaults in a private folder.
class AboutWindow : public ::testing::Test {
 protected:
  // QSettings::setPath affects only QSettings objects created afterwards, so this has to run
  // before a test builds a window or reads a setting.
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  }

  // The lambdas capture the fixture, so they share its flag and event list; a window made with
  // them must not outlive the test.
  AboutHooks hooks() {
    AboutHooks h;
    h.isAnalyticsOn = [this] { return analyticsOn; };
    h.setAnalyticsOn = [this](bool on) { analyticsOn = on; };
    h.recordEvent = [this](const std::string& name, const std::map<std::string, std::string>& fields) {
      events.push_back({name, fields});
    };
    return h;
  }

  // Builds a fresh QSettings on each call; a key that was never stored comes back as an invalid
  // QVariant, which differs from a stored false.
  static QVariant collectUsageData() {
    return QSettings("Zuzara", "ZuzaraApp").value("collectUsageData");
  }

  QTemporaryDir settingsDir;
  bool analyticsOn = false;
  std::vector<Event> events;
};

// Gives an empty string when the file can't be opened, which the caller's assertion turns into a
// stop.
QString creditsSource() {
  QFile file(PLYVEX_TEST_DATA "/../../app/resources/Credits.md");
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST_F(AboutWindow, ShowsTheCreditsConvertedFromTheirSource) {
  const QString source = creditsSource();
  ASSERT_FALSE(source.isEmpty());
  AboutWindowController window(hooks());
  EXPECT_EQ(window.objectName(), "AboutWindow");
  QTextBrowser* text = window.findChild<QTextBrowser*>("aboutTextView");
  ASSERT_EQ(text, window.aboutTextView());
  EXPECT_TRUE(text->isReadOnly());
  const QString shown = text->toPlainText();
  // Every heading and every name of the source shows, without its markup.
  int headings = 0;
  for (const QString& line : source.split('\n')) {
    if (!line.startsWith('#')) continue;
    ++headings;
    // Works on a copy with the hashes and outer spaces removed: "## Name" is looked up as "Name".
    EXPECT_TRUE(shown.contains(QString(line).remove('#').trimmed())) << line.toStdString();
  }
  EXPECT_GE(headings, 3);
  EXPECT_TRUE(shown.contains("OpenMesh"));
  EXPECT_FALSE(shown.contains("**"));
  EXPECT_FALSE(shown.contains("## "));
  // The names are set in bold: the Markdown was turned into rich text.
  EXPECT_TRUE(text->toHtml().contains("font-weight:700") || text->toHtml().contains("font-weight:600"));
}

TEST_F(AboutWindow, OpensAtTheTopFromTheMenuAndAtTheEndFromTheConsentAlert) {
  for (bool toEnd : {false, true}) {
    SCOPED_TRACE(toEnd ? "from the consent alert" : "from the menu");
    AboutWindowController window(hooks(), toEnd);
    window.resize(360, 200);
    window.show();
    const QScrollBar* bar = window.aboutTextView()->verticalScrollBar();
    // With nothing to scroll the maximum would be 0, and the two opening positions could not be
    // told apart.
    ASSERT_GT(bar->maximum(), 0) << "the credits must overflow the window for this test";
    EXPECT_EQ(bar->value(), toEnd ? bar->maximum() : 0);
  }
}

TEST_F(AboutWindow, TheCheckBoxStartsAtTheDelegatesFlagAndIsHidden) {
  for (bool on : {false, true}) {
    analyticsOn = on;
    AboutWindowController window(hooks());
    QCheckBox* box = window.findChild<QCheckBox*>("usageDataCheckbox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->isChecked(), on);
    window.show();
    // Checked after show(), because before it every child reports itself as not visible.
    EXPECT_FALSE(box->isVisible());
  }
}

TEST_F(AboutWindow, TheCheckBoxStoresTheChoiceAndAlwaysReportsIt) {
  AboutWindowController window(hooks());
  QCheckBox* box = window.usageDataCheckbox();
  // The flag starts false, so the first click opts in and the second opts out.
  box->click();
  EXPECT_TRUE(analyticsOn);
  EXPECT_EQ(collectUsageData(), QVariant(true));
  box->click();
  EXPECT_FALSE(analyticsOn);
  EXPECT_EQ(collectUsageData(), QVariant(false));
  // Both choices are reported, the opt-out too (while reporting is off).
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "app.command");
  EXPECT_EQ(events[0].fields, (std::map<std::string, std::string>{{"command", "AnalyticsOptIn"}, {"data", "ON"}}));
  EXPECT_EQ(events[1].name, "app.command");
  EXPECT_EQ(events[1].fields, (std::map<std::string, std::string>{{"command", "AnalyticsOptIn"}, {"data", "OFF"}}));
}

TEST_F(AboutWindow, UnsetHooksDoNoHarm) {
  zuzara::AboutPresenter presenter({}, false);
  EXPECT_FALSE(presenter.usageDataState());
  // With no hooks to call, the choice must still reach the settings.
  presenter.usageDataChecked(true);
  EXPECT_EQ(collectUsageData(), QVariant(true));
}

TEST_F(AboutWindow, ClosingTheWindowEndsItsModalRun) {
  AboutWindowController window(hooks());
  // exec() blocks, so the close is queued beforehand and fires once the dialog's event loop runs.
  QTimer::singleShot(0, &window, [&window] { window.close(); });
  window.exec();
  EXPECT_FALSE(window.isVisible());
  AboutWindowController again(hooks());
  QTimer::singleShot(0, &again, [&again] { again.OKPressed(); });
  EXPECT_EQ(again.exec(), QDialog::Accepted);
}

}  // namespace

// The scroll bar looked upside down: its grey groove read as the handle, at
// the far end. The handle is the dark part, where the text stands.
TEST_F(AboutWindow, TheScrollBarsHandleIsWhereTheTextStands) {
  AboutWindowController about(hooks(), false);
  about.show();
  QCoreApplication::processEvents();
  QScrollBar* bar = about.findChild<QTextBrowser*>("aboutTextView")->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the credits fit: nothing to scroll";
  // The mean row of the darkest pixels, as a share of the bar's height.
  auto handleAt = [bar] {
    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) <= darkest + 10) sum += y, ++count;
    return count ? sum / count / image.height() : -1.0;
  };
  // The handle's centre must lie in the upper half at the minimum and in the lower half at the
  // maximum; an inverted look would fail both checks.
  bar->setValue(0);
  EXPECT_LT(handleAt(), 0.5);
  bar->setValue(bar->maximum());
  EXPECT_GT(handleAt(), 0.5);
}
