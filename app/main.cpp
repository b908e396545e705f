// ZuzaraApp: the application object, the engine and the assembled main
// window. Files named on the command line are opened as designs or imported
// as meshes.
#include "app/shell/AppAssembly.h"
#include "app/shell/AppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Zuzara"));
  QApplication::setApplicationName(QStringLiteral("ZuzaraApp"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zuzara for Corvana"));
  QApplication::setQuitOnLastWindowClosed(zuzara::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

  int status = 0;
  {
    zuzara::AppAssembly assembly;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    assembly.startEngine(QDir(data).filePath(QStringLiteral("presets")));
    assembly.launch(QApplication::arguments());
    zuzara::AppDelegate& delegate = assembly.delegate();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    status = app.exec();
  }  // the engine stops with the assembly
  return status;
}
