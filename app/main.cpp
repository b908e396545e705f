// ZuzaraApp: the application object, the delegate and its main window. Files
// named on the command line are opened as designs or imported as meshes.
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/MenuController.h"

#include <QApplication>
#include <QLayout>
#include <QMenuBar>
#include <QStringList>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Zuzara"));
  QApplication::setApplicationName(QStringLiteral("ZuzaraApp"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zuzara for Corvana"));
  QApplication::setQuitOnLastWindowClosed(zuzara::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

  zuzara::AppDelegate delegate;
  zuzara::MainWindowController& window = *delegate.mainWindowController();
  zuzara::MenuController menus(window);
  window.mainWindow()->layout()->setMenuBar(menus.menuBar());

  // ===== ENGINE START: the engine starts here, before the window shows, =====
  // ===== and the hooks of delegate.hooks() are wired here.             =====

  delegate.awakeFromNib();
  const QStringList arguments = QApplication::arguments();
  delegate.applicationDidFinishLaunching(arguments);
  for (int i = 1; i < arguments.size(); ++i) delegate.openFile(arguments.at(i).toStdString());

  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
  const int status = app.exec();

  // ===== ENGINE STOP: the engine stops here. =====
  return status;
}
