// The progress strip of the main window: either a running task (a wheel and
// a text) or a message (an image, a text on a coloured box, a close button).
// Hidden when idle.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zuzara {

// The message types of the strip.
enum MessageType : unsigned { messageInformation = 0, messageWarning = 1, messageError = 2 };

// A message type's image and box fill (0-255 RGB); nullopt for an unknown
// type, which leaves both as they were.
struct MessageStyle {
  const char* imageName;
  int red, green, blue;
};
std::optional<MessageStyle> messageStyle(unsigned type);

class ProgressViewController : public QObject {
  Q_OBJECT
 public:
  explicit ProgressViewController(QObject* parent = nullptr);
  ~ProgressViewController() override;

  // The strip's view (object name "ProgressView"); the owner places it.
  QWidget* view() const { return view_; }

  void resetView();  // hides both rows
  // A running task; with `cancel` the row shows a Cancel button that calls
  // it once.
  void showProgress(const QString& text, std::function<void()> cancel = {});
  void stopProgress();
  void showMessage(const QString& text, unsigned type);
  void closeMessage();

  QWidget* progressView() const { return progressRow_; }
  QWidget* messageView() const { return messageRow_; }
  QLabel* progressLabel() const { return progressLabel_; }
  QLabel* msgLabel() const { return msgLabel_; }
  QProgressBar* progressWheel() const { return progressWheel_; }
  QPushButton* progressCancelButton() const { return progressCancel_; }
  QFrame* msgBox() const { return msgBox_; }
  QLabel* msgImage() const { return msgImage_; }
  bool wheelRunning() const;

 private:
  QPointer<QWidget> view_;  // owned until a window takes it
  QWidget* progressRow_ = nullptr;
  QWidget* messageRow_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* msgLabel_ = nullptr;
  QProgressBar* progressWheel_ = nullptr;
  QFrame* msgBox_ = nullptr;
  QLabel* msgImage_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPushButton* progressCancel_ = nullptr;
  std::function<void()> cancel_;
};

}  // namespace zuzara
