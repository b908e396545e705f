/*
 * Runs the help viewer with a fake desktop and fake dialogs, so no real PDF reader starts. The
 * viewer writes the manual into a folder under a temporary directory and passes its URL to the
 * hook, which records it and answers as the test has set. The tests then check the recorded URLs,
 * the file on disk and the alerts. The page count comes from the external pdfinfo program.
 */
#include "app/shell/HelpViewer.h"
#include "support/fake-dialogs.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using zuzara::HelpHooks;
using zuzara::HelpViewer;

namespace {

// The pages of a PDF as pdfinfo reads them; 0 when it is not a valid PDF.
int pdfPages(const QString& file) {
  QProcess p;
  p.start("pdfinfo", {file});
  // The wait has no time limit. It returns false when pdfinfo cannot start, so a machine without
  // the program also gets 0 and fails the page checks.
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return 0;
  const auto m = QRegularExpression(R"(^Pages:\s+(\d+))", QRegularExpression::MultilineOption)
                     .match(QString::fromUtf8(p.readAllStandardOutput()));
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QByteArray compiledManual() {
  QFile file(":/docs/BravelcutHelp.pdf");
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Help : public ::testing::Test {
 protected:
  // The hook captures the fixture and reads desktopAnswers at each call, so a test may change the
  // answer after building a viewer.
  HelpHooks hooks() {
    HelpHooks h;
    h.openUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return desktopAnswers;
    };
    return h;
  }

  QTemporaryDir dir;
  zuzara::testing::FakeDialogs dialogs;
  std::vector<QUrl> opened;
  bool desktopAnswers = true;
};

TEST_F(Help, OpensTheManualAsALocalPdfFile) {
  ASSERT_TRUE(dir.isValid());
  HelpViewer help(hooks(), dir.filePath("help"));
  EXPECT_EQ(help.objectName(), "HelpViewer");
  EXPECT_TRUE(help.pdfDoc().isEmpty());
  ASSERT_TRUE(help.showWindow());
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(opened[0].isLocalFile());
  const QString path = opened[0].toLocalFile();
  EXPECT_EQ(path, help.pdfDoc());
  EXPECT_TRUE(path.endsWith("/BravelcutHelp.pdf"));
  EXPECT_GE(pdfPages(path), 1);
  QFile copy(path);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), compiledManual());
  EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(Help, AStaleCopyIsReplacedAndAGoodOneKept) {
  const QString folder = dir.filePath("help");
  HelpViewer first(hooks(), folder);
  ASSERT_TRUE(first.showWindow());
  const QString path = first.pdfDoc();
  {
    // WriteOnly truncates the good copy. The inner block closes the file, so the junk is on disk
    // before the second viewer looks.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not the manual");
  }
  HelpViewer second(hooks(), folder);
  ASSERT_TRUE(second.showWindow());
  EXPECT_GE(pdfPages(path), 1);
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(Help, FailuresAreShownToTheUser) {
  struct Case {
    const char* name;
    bool folderIsAFile;
    bool desktopOpens;
    std::size_t opens;
  } cases[] = {{"the folder cannot be made", true, true, 0}, {"no viewer takes the file", false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    dialogs.alerts.clear();
    desktopAnswers = c.desktopOpens;
    // The flag gives "case-1" or "case-0", so the cases never share a path. In the first, a plain
    // file takes the folder's name, so the viewer fails before it reaches the desktop: 0 opens. In
    // the second the copy succeeds and the desktop refuses it: 1 open.
    QString folder = dir.filePath(QString("case-%1").arg(c.folderIsAFile));
    if (c.folderIsAFile) {
      QFile file(folder);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    HelpViewer help(hooks(), folder);
    EXPECT_FALSE(help.showWindow());
    EXPECT_EQ(opened.size(), c.opens);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Help");
    EXPECT_FALSE(dialogs.alerts[0].informativeText.empty());
  }
}

}  // namespace
