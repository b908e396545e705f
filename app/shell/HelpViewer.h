// The help viewer ("HelpViewer"): opens the manual, a PDF compiled into the
// application, in the desktop's PDF viewer. The manual is copied once into a
// local folder of the application (the viewer needs a file), then opened
// through the desktop. Nothing leaves the computer.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace zuzara {

struct HelpHooks {
  // Opens a local file in the desktop's viewer; default
  // QDesktopServices::openUrl. Answers whether the desktop took it.
  std::function<bool(const QUrl& url)> openUrl;
};

class HelpViewer : public QObject {
  Q_OBJECT

 public:
  // folder: where the local copy of the manual is kept; empty: the
  // application's cache folder.
  explicit HelpViewer(HelpHooks hooks = {}, QString folder = {}, QObject* parent = nullptr);

  // The help command: writes the local copy when it is missing or differs
  // from the compiled-in manual, then opens it. On failure the user sees an
  // alert and the answer is false.
  bool showWindow();
  // The local copy of the manual; empty until it was written.
  const QString& pdfDoc() const { return pdfDoc_; }

 private:
  bool writeLocalCopy(QString& error);
  void alert(const QString& text) const;

  HelpHooks hooks_;
  QString folder_;
  QString pdfDoc_;
};

}  // namespace zuzara
