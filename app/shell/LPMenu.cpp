/*
 * Runs a pop-up menu of buttons by filtering the whole application's events for as long as it is
 * open. showMenuAtPoint places the window, installs the filter and sets tracking_; eventFilter
 * then sends keys to handleKey and pointer, wheel and modifier events to trackAt, which calls
 * closeMenu once menuKeepsTracking says no. closeMenu removes the filter and resets the items, so
 * the same menu can be shown again. The constructor starts an application-wide input clock, which
 * lets showMenuAtPoint close a menu opened by an old event.
 */
#include "app/shell/LPMenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QInputEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

namespace zuzara {

namespace {

// The timestamp (ms) of the newest input event the application delivered:
// "now" for the stale-trigger rule, in the clock of the events themselves.
class InputClock : public QObject {
 public:
  static InputClock& instance() {
    static InputClock* clock = [] {
      auto* c = new InputClock;
      c->setParent(qApp);
      qApp->installEventFilter(c);
      return c;
    }();
    return *clock;
  }
  quint64 latest = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->isInputEvent()) {
      const quint64 t = static_cast<QInputEvent*>(event)->timestamp();
      // Only ever raised, so an event delivered with an older timestamp cannot move "now" back.
      if (t > latest) latest = t;
    }
    return false;
  }
};

bool isModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

bool isInside(const QObject* object, const QWidget* ancestor) {
  for (; object; object = object->parent())
    if (object == ancestor) return true;
  return false;
}

}  // namespace

LPMenu* LPMenu::createMenuWithView(QWidget* items, const QRect& contentRect) { return new LPMenu(contentRect, items); }

LPMenu::LPMenu(const QRect& contentRect, QWidget* items) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowOpacity(1.0);
  resize(contentRect.size());
  InputClock::instance();
  if (items) setView(items);
}

LPMenu::~LPMenu() {
  if (tracking_) qApp->removeEventFilter(this);
}

void LPMenu::setView(QWidget* items) {
  // The same view may be passed again without being deleted, though the sub-menu list is still
  // emptied.
  if (childView_ && childView_ != items) delete childView_.data();
  childView_ = items;
  subMenus_.clear();
  if (!items) return;
  items->setParent(this);
  items->move(0, 0);
  // setParent hides a widget, so it has to be shown again.
  items->show();
  update();
}

void LPMenu::setForceClose(bool close) {
  forceClose_ = close;
  // Closed at once, so that a command run right after (a dialog, a file
  // chooser) never shows under a menu that is still open.
  if (close && tracking_) closeMenu();
}

MenuRect LPMenu::senderArea() const {
  const QRect m = childView_ ? childView_->geometry() : rect();
  return menuSenderArea({double(m.x()), double(m.y()), double(m.width()), double(m.height())}, senderWidth_,
                        senderHeight_, location_);
}

void LPMenu::showMenuAtPoint(const QPoint& point, const QInputEvent* trigger, QWidget* parentWindow) {
  parentWindow_ = parentWindow ? parentWindow->window() : nullptr;
  // Without a parent window the point is taken as a screen position.
  move(parentWindow_ ? parentWindow_->mapToGlobal(point) : point);
  if (parentWindow_) {
    winId();  // the native window, to attach it to the parent's
    if (windowHandle() && parentWindow_->windowHandle())
      windowHandle()->setTransientParent(parentWindow_->windowHandle());
  }
  show();
  activateWindow();
  // A close forced earlier must not carry over, or the first trackAt would close the menu again.
  forceClose_ = false;
  if (!tracking_) qApp->installEventFilter(this);
  tracking_ = true;
  current_ = nullptr;
  // Comes last because closeMenu undoes the steps above. A trigger at 1000 ms with the newest
  // input at 1300 ms gives 0.3 s, over the 0.25 s limit, so the menu closes; at 1200 ms it stays.
  if (trigger && menuTriggerIsStale(trigger->timestamp() / 1000.0, InputClock::instance().latest / 1000.0)) closeMenu();
}

bool LPMenu::isSubMenuVisible() const {
  for (const QPointer<LPMenu>& menu : subMenus_)
    if (menu && menu->isVisible()) return true;
  return false;
}

// May be called when the menu is not tracking; menuClosed is emitted all the same. The signal
// comes last, so its receivers find the menu hidden and detached.
void LPMenu::closeMenu() {
  if (tracking_) qApp->removeEventFilter(this);
  tracking_ = false;
  for (QAbstractButton* button : items()) {
    // "flag" is the property LPStyle reads as hover for top bar cells. Changing it does not
    // repaint, hence the update().
    if (button->property("flag").toInt() == 1) {
      button->setProperty("flag", 0);
      button->update();
    }
  }
  current_ = nullptr;
  // The keyboard goes back to the window the menu was opened from.
  if (isActiveWindow() && parentWindow_) parentWindow_->activateWindow();
  if (windowHandle()) windowHandle()->setTransientParent(nullptr);
  parentWindow_ = nullptr;
  hide();
  emit menuClosed();
}

QList<QAbstractButton*> LPMenu::items() const {
  QList<QAbstractButton*> buttons;
  if (!childView_) return buttons;
  // Only direct children count; buttons nested in a deeper container are not items.
  for (QObject* child : childView_->children())
    if (auto* button = qobject_cast<QAbstractButton*>(child)) buttons.append(button);
  return buttons;
}

bool LPMenu::wakesTracking(const QEvent* event) const {
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      const auto* e = static_cast<const QMouseEvent*>(event);
      return e->button() == Qt::LeftButton || e->button() == Qt::RightButton;
    }
    // A move counts only as a drag, with a button held; plain hovering never closes the menu.
    case QEvent::MouseMove:
      return static_cast<const QMouseEvent*>(event)->buttons() & (Qt::LeftButton | Qt::RightButton);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return isModifierKey(static_cast<const QKeyEvent*>(event)->key());
    case QEvent::Wheel:
    case QEvent::ApplicationStateChange:
      return true;
    default:
      return false;
  }
}

void LPMenu::trackAt(const QPoint& globalPos) {
  if (forceClose_) {
    closeMenu();
    return;
  }
  const QRect m = childView_ ? childView_->geometry() : rect();
  const QPoint p = mapFromGlobal(globalPos);
  if (!menuKeepsTracking(p.x(), p.y(), {double(m.x()), double(m.y()), double(m.width()), double(m.height())},
                         senderArea(), isSubMenuVisible()))
    closeMenu();
}

// Leaves at most one button flagged; a null item clears them all.
void LPMenu::setCurrentItem(QAbstractButton* item) {
  for (QAbstractButton* button : items()) {
    const int flag = button == item ? 1 : 0;
    if (button->property("flag").toInt() != flag) {
      button->setProperty("flag", flag);
      button->update();
    }
  }
  current_ = item;
  if (item) item->setFocus(Qt::TabFocusReason);
}

bool LPMenu::handleKey(int key) {
  QList<QAbstractButton*> enabled;
  for (QAbstractButton* b : items())
    if (b->isEnabled() && b->isVisible()) enabled.append(b);
  // -1 when there is no current item or it has since been disabled or hidden.
  const qsizetype at = current_ ? enabled.indexOf(current_.data()) : -1;
  switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Tab:
      // Wraps round: of three items, index 2 gives (2 + 1) % 3 = 0, and with none current the
      // first is taken.
      if (!enabled.isEmpty()) setCurrentItem(enabled[at < 0 ? 0 : (at + 1) % enabled.size()]);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
      if (!enabled.isEmpty()) setCurrentItem(enabled[at <= 0 ? enabled.size() - 1 : at - 1]);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current_ && current_->isEnabled()) {
        QPointer<QAbstractButton> chosen = current_;
        chosen->click();
      }
      return true;
    case Qt::Key_Escape:
      closeMenu();
      return true;
    default:
      return false;
  }
}

bool LPMenu::eventFilter(QObject* watched, QEvent* event) {
  if (!tracking_) return false;
  // Keys are handled only when they go to the menu or a widget in it. A handled key is swallowed,
  // while other events still reach their receivers.
  if (event->type() == QEvent::KeyPress && isInside(watched, this) && handleKey(static_cast<QKeyEvent*>(event)->key()))
    return true;
  if (!wakesTracking(event)) return false;
  // Key and application-state events carry no position, so the cursor's is used for them.
  QPoint global = QCursor::pos();
  if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove)
    global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  else if (event->type() == QEvent::Wheel)
    global = static_cast<QWheelEvent*>(event)->globalPosition().toPoint();
  trackAt(global);
  return false;
}

}  // namespace zuzara
