/*
 * Unpacks a PDF from the application's resources to disk and hands the file to the desktop.
 * showWindow() reports the failures of both steps; writeLocalCopy() passes its message back by
 * reference and sets pdfDoc_ only once the file holds the current content.
 */
#include "app/shell/HelpViewer.h"

#include "app/shell/Dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace zuzara {

namespace {

// The manual, made at build time from resources/BravelcutHelp.md.
const QString kManual = QStringLiteral(":/docs/BravelcutHelp.pdf");
const QString kManualFile = QStringLiteral("BravelcutHelp.pdf");

}  // namespace

HelpViewer::HelpViewer(HelpHooks hooks, QString folder, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), folder_(std::move(folder)) {
  setObjectName("HelpViewer");
  // Filled in once here, so showWindow() can call the hook without testing it.
  if (!hooks_.openUrl) hooks_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/help";
}

bool HelpViewer::writeLocalCopy(QString& error) {
  QFile manual(kManual);
  if (!manual.open(QIODevice::ReadOnly)) {
    error = tr("The manual is missing from the application.");
    return false;
  }
  const QByteArray content = manual.readAll();
  const QString path = QDir(folder_).filePath(kManualFile);
  QFile existing(path);
  // Compares the bytes, so an outdated copy is replaced and an identical one is not rewritten.
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) {
    pdfDoc_ = path;
    return true;
  }
  // Closed before the replacement, since Windows can refuse to replace a file that is held open.
  existing.close();
  QSaveFile copy(path);
  // The order counts: the folder must exist before the file is opened in it. QSaveFile writes to a
  // temporary file and commit() puts it in place, so a failed write leaves an earlier copy intact.
  if (!QDir().mkpath(folder_) || !copy.open(QIODevice::WriteOnly) || copy.write(content) != content.size() ||
      !copy.commit()) {
    error = tr("The manual could not be written to %1.").arg(QDir::toNativeSeparators(path));
    return false;
  }
  pdfDoc_ = path;
  return true;
}

bool HelpViewer::showWindow() {
  QString error;
  if (!writeLocalCopy(error)) {
    alert(error);
    return false;
  }
  if (!hooks_.openUrl(QUrl::fromLocalFile(pdfDoc_))) {
    alert(tr("No PDF viewer opened the manual %1.").arg(QDir::toNativeSeparators(pdfDoc_)));
    return false;
  }
  return true;
}

void HelpViewer::alert(const QString& text) const {
  AlertRequest request;
  request.message = "Help";
  request.informativeText = text.toStdString();
  dialogs().runAlert(request);
}

}  // namespace zuzara
