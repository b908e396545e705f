// The application's own pop-up menu: a frameless window above the window of
// the button that opened it, showing one view of item buttons below or
// beside that button. It stays open while the pointer is over the menu,
// over the area of the button that opened it, or while one of its sub-menus
// is visible, and else closes by itself at the next mouse-up, drag, scroll
// or modifier-key change; its owner can also force it closed.
//
// Tracking runs on the main thread: while the menu is open it watches the
// application's events through an event filter, so no other thread ever
// touches the menu or the event queue.
//
// Keyboard: Down / Up (or Tab / Backtab) move among the enabled items,
// Return, Enter or Space choose the current one, Escape closes the menu.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "app/shell/LPMenuTracking.h"

class QAbstractButton;
class QInputEvent;

namespace zuzara {

class LPMenu : public QWidget {
  Q_OBJECT
 public:
  // A menu over the content rectangle (its size; the position is set when
  // the menu is shown) holding `items`. The caller owns the menu.
  static LPMenu* createMenuWithView(QWidget* items, const QRect& contentRect);
  explicit LPMenu(const QRect& contentRect, QWidget* items = nullptr);
  ~LPMenu() override;

  // Takes the items view (the previous one is deleted) and starts a new,
  // empty sub-menu list.
  void setView(QWidget* items);
  QWidget* childView() const { return childView_; }

  QList<QPointer<LPMenu>>& subMenuArray() { return subMenus_; }
  void setSubMenuArray(QList<QPointer<LPMenu>> menus) { subMenus_ = std::move(menus); }
  double senderWidth() const { return senderWidth_; }
  void setSenderWidth(double w) { senderWidth_ = w; }
  double senderHeight() const { return senderHeight_; }
  void setSenderHeight(double h) { senderHeight_ = h; }
  int location() const { return location_; }
  void setLocation(int location) { location_ = location; }
  bool forceClose() const { return forceClose_; }
  // Setting the flag on an open menu closes it at once.
  void setForceClose(bool close);

  // Shows the menu with its top-left corner at `point` (in the parent
  // window's coordinates) above the parent window and starts tracking.
  // `trigger` is the event that opened the menu (may be null): when the
  // application has since delivered an input event more than 0.25 s newer,
  // the menu closes at once.
  void showMenuAtPoint(const QPoint& point, const QInputEvent* trigger, QWidget* parentWindow);
  bool isSubMenuVisible() const;
  // Un-hovers the items, detaches from the parent window and hides.
  void closeMenu();
  bool isTracking() const { return tracking_; }

  // The sender area in the menu window's coordinates.
  MenuRect senderArea() const;

 signals:
  void menuClosed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool wakesTracking(const QEvent* event) const;
  void trackAt(const QPoint& globalPos);
  bool handleKey(int key);
  QList<QAbstractButton*> items() const;
  void setCurrentItem(QAbstractButton* item);

  QPointer<QWidget> childView_;
  QList<QPointer<LPMenu>> subMenus_;
  double senderWidth_ = 0;
  double senderHeight_ = 0;
  int location_ = 0;
  bool forceClose_ = false;
  bool tracking_ = false;
  QPointer<QWidget> parentWindow_;
  QPointer<QAbstractButton> current_;
};

}  // namespace zuzara
