// The logo at the left end of the top bar. A mouse press on it sends
// `logoClicked` to its receiver (which opens the File menu); nothing else.
#pragma once

#include <QLabel>
#include <QPointer>

namespace zuzara {

class TBLogoView : public QLabel {
  Q_OBJECT
 public:
  explicit TBLogoView(QWidget* parent = nullptr);
  // The object whose slot `logoClicked()` a press calls; not owned.
  void setReciever(QObject* receiver) { reciever_ = receiver; }
  QObject* reciever() const { return reciever_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QObject> reciever_;
};

}  // namespace zuzara
