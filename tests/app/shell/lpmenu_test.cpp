// The pop-up menu: where the pointer may rest, opening, tracking on the main
// thread, choosing by keyboard and mouse, and closing.
#include "app/shell/LPMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "app/shell/LPStyle.h"

namespace zuzara {
namespace {

// Coordinates are the menu's own, with the items' top left at 0,0. Location 0 puts the sender
// directly above the items, location 1 directly to their left. Rectangles include their first row
// and column but not the one past the end: with width 200, x 199 is inside and 200 is outside.
TEST(MenuTracking, SenderAreasAndTheKeepOpenRule) {
  const MenuRect items{0, 0, 200, 82};
  EXPECT_EQ(menuSenderArea(items, 200, 60, 0), (MenuRect{0, -60, 200, 60}));
  EXPECT_EQ(menuSenderArea(items, 200, 40, 1), (MenuRect{-200, 0, 200, 40}));
  struct Case {
    const char* name;
    double x, y;
    int location;
    bool subMenu, keeps;
  };
  const Case cases[] = {
      {"over the items", 199, 81, 0, false, true},
      {"just right of the items", 200, 10, 0, false, false},
      {"over the button above", 10, -1, 0, false, true},
      {"above the button", 10, -61, 0, false, false},
      {"on the parent row left of a sub-menu", -150, 39, 1, false, true},
      {"below that row", -150, 40, 1, false, false},
      {"anywhere while a sub-menu shows", 900, 900, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The height follows the location: 60 for the button above, giving rows -60 to -1, and 40 for
    // the parent row, giving rows 0 to 39.
    const MenuRect sender = menuSenderArea(items, 200, c.location == 0 ? 60 : 40, c.location);
    EXPECT_EQ(menuKeepsTracking(c.x, c.y, items, sender, c.subMenu), c.keeps);
  }
  // The limit itself still counts as fresh: a gap of 0.25 passes and 0.26 does not.
  EXPECT_FALSE(menuTriggerIsStale(10.0, 10.25));
  EXPECT_TRUE(menuTriggerIsStale(10.0, 10.26));
}

// Gives each test a shown window and a closed two-item menu. The menu measures 200 by 82 with a 60
// high sender above it, the same numbers as in the rule test, so its cases can be used to predict
// what the events here do.
class MenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setGeometry(100, 100, 600, 400);
    window.show();
    menu.reset(makeMenu("fileMenu", {"New", "Open"}, 60, 0));
  }

  // Builds a menu as its owner would: items stacked 41 high, then the sender's size and side,
  // which decide where the pointer may rest. The menu comes back as a plain pointer, and the
  // callers put it in a unique_ptr.
  LPMenu* makeMenu(const char* name, std::initializer_list<const char*> titles, double senderHeight, int location) {
    auto* items = new QWidget;
    int y = 0;
    for (const char* title : titles) {
      auto* b = new QPushButton(QString::fromLatin1(title), items);
      b->setObjectName(QString::fromLatin1(title));
      b->setProperty("cellClassName", "TBMenuHoverButtonCell");
      b->setGeometry(0, y, 200, 41);
      y += 41;
    }
    items->resize(200, y);
    applySkins(items);
    LPMenu* m = LPMenu::createMenuWithView(items, items->geometry());
    m->setObjectName(QString::fromLatin1(name));
    m->setSenderWidth(200);
    m->setSenderHeight(senderHeight);
    m->setLocation(location);
    return m;
  }

  // Finds a button by its object name, which makeMenu sets to the title; a name that matches
  // nothing gives null.
  QPushButton* item(LPMenu* m, const char* name) { return m->childView()->findChild<QPushButton*>(name); }

  // A mouse event of the given kind at a point of the menu's own
  // coordinates, delivered to `receiver` (the main window unless given).
  void mouse(QEvent::Type type, LPMenu* m, QPoint inMenu, Qt::MouseButtons buttons = Qt::NoButton,
             QWidget* receiver = nullptr) {
    receiver = receiver ? receiver : &window;
    // The global point is fixed by the menu, and the local one is worked out for whichever widget
    // receives the event. The two therefore agree even when the receiver is another window.
    const QPoint global = m->mapToGlobal(inMenu);
    // Qt reports no changed button on a move; a drag shows only in the held buttons.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, receiver->mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &e);
  }

  // The point is in the window's coordinates, and 56 leaves the menu just under a bar of that
  // height. No trigger event is passed, so no age can be taken from one.
  void open(LPMenu* m, QPoint at = QPoint(0, 56)) { m->showMenuAtPoint(at, nullptr, &window); }

  // Declared before the menu, so the menu is destroyed first, while the window it was opened over
  // still exists.
  QWidget window;
  std::unique_ptr<LPMenu> menu;
};

TEST_F(MenuFixture, OpensAtThePointAboveItsWindow) {
  open(menu.get(), QPoint(10, 56));
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(menu->isTracking());
  EXPECT_FALSE(menu->forceClose());
  EXPECT_EQ(menu->pos(), window.mapToGlobal(QPoint(10, 56)));
  EXPECT_EQ(menu->size(), QSize(200, 82));
  EXPECT_TRUE(menu->windowFlags() & Qt::FramelessWindowHint);
  // Everything runs on the main thread.
  EXPECT_EQ(menu->thread(), QThread::currentThread());
}

TEST_F(MenuFixture, ClosesAtTheNextMouseUpOutsideOnly) {
  open(menu.get());
  // Moving out without a click leaves the menu open.
  mouse(QEvent::MouseMove, menu.get(), QPoint(400, 200));
  EXPECT_TRUE(menu->isVisible());
  // A mouse-up over the items or over the button that opened it keeps it.
  mouse(QEvent::MouseButtonRelease, menu.get(), QPoint(50, 60));
  EXPECT_TRUE(menu->isVisible());
  // Row -30 lies in the sender's rows -60 to -1.
  mouse(QEvent::MouseButtonRelease, menu.get(), QPoint(50, -30));
  EXPECT_TRUE(menu->isVisible());
  // A drag or a mouse-up outside closes it.
  mouse(QEvent::MouseMove, menu.get(), QPoint(400, 200), Qt::LeftButton);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_FALSE(menu->isTracking());
}

// The receiving window does not matter, only the global point. At 20,20 the pointer is over the
// items; at -20,20 it is left of both the items and the sender above them, so the menu closes.
TEST_F(MenuFixture, AMouseUpInAnotherWindowCountsByItsPosition) {
  QWidget other;
  other.setGeometry(500, 500, 100, 100);
  other.show();
  open(menu.get());
  mouse(QEvent::MouseButtonRelease, menu.get(), QPoint(20, 20), Qt::NoButton, &other);
  EXPECT_TRUE(menu->isVisible());
  mouse(QEvent::MouseButtonRelease, menu.get(), QPoint(-20, 20), Qt::NoButton, &other);
  EXPECT_FALSE(menu->isVisible());
}

// A key event carries no pointer position, so the real cursor is moved first. Shift pressed with
// the cursor at 20,20 keeps the menu; Shift released with it at 300,20, past the 200 wide items,
// closes it.
TEST_F(MenuFixture, ModifierKeyWakesTheTracking) {
  open(menu.get());
  QCursor::setPos(menu->mapToGlobal(QPoint(20, 20)));
  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_TRUE(menu->isVisible());
  QTest::keyPress(&window, Qt::Key_Shift);
  EXPECT_TRUE(menu->isVisible());
  QCursor::setPos(menu->mapToGlobal(QPoint(300, 20)));
  QTest::keyClick(&window, Qt::Key_A);  // not a modifier: nothing happens
  EXPECT_TRUE(menu->isVisible());
  QTest::keyRelease(&window, Qt::Key_Shift);
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuFixture, VisibleSubMenuKeepsItsParentOpen) {
  std::unique_ptr<LPMenu> sub(makeMenu("fileOpenMenu", {"From My Projects", "From My Computer"}, 40, 1));
  menu->setSubMenuArray({sub.get()});
  open(menu.get());
  // The parent opens at 0,56 in the window and the sub-menu at 202,138, so a sub-menu point is 202
  // further right and 82 further down in the parent's coordinates. The sub-menu's 30,30 is the
  // parent's 232,112, outside its items, and only the visible sub-menu keeps the parent open.
  open(sub.get(), QPoint(202, 56 + 82));
  EXPECT_TRUE(menu->isSubMenuVisible());
  // Over the sub-menu: outside the parent and its button, both stay.
  mouse(QEvent::MouseButtonRelease, sub.get(), QPoint(30, 30));
  EXPECT_TRUE(sub->isVisible());
  EXPECT_TRUE(menu->isVisible());
  // On the parent row that opened the sub-menu, left of its top.
  mouse(QEvent::MouseButtonRelease, sub.get(), QPoint(-100, 20));
  EXPECT_TRUE(sub->isVisible());
  // Far away: the sub-menu closes, and with it gone the parent too.
  mouse(QEvent::MouseButtonRelease, sub.get(), QPoint(600, 20));
  EXPECT_FALSE(sub->isVisible());
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuFixture, ForceCloseClosesAndUnhovers) {
  open(menu.get());
  QPushButton* newItem = item(menu.get(), "New");
  // The flag property marks the highlighted item. It is set by hand here, to show that closing
  // resets it without any pointer movement.
  newItem->setProperty("flag", 1);
  menu->setForceClose(true);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(newItem->property("flag").toInt(), 0);
  // Opening again clears the flag.
  open(menu.get());
  EXPECT_FALSE(menu->forceClose());
  EXPECT_TRUE(menu->isVisible());
}

TEST_F(MenuFixture, ChoosesByMouse) {
  QStringList chosen;
  for (const char* name : {"New", "Open"})
    QObject::connect(item(menu.get(), name), &QPushButton::clicked, [&, name] {
      chosen << name;
      // A click alone does not close the menu; the keyboard test, whose handler leaves this call
      // out, finds it still visible after Return.
      menu->setForceClose(true);  // the owner's action closes the menu
    });
  open(menu.get());
  QTest::mouseClick(item(menu.get(), "Open"), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(chosen, QStringList{"Open"});
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuFixture, ChoosesByKeyboard) {
  QStringList chosen;
  for (const char* name : {"New", "Open"})
    QObject::connect(item(menu.get(), name), &QPushButton::clicked, [&, name] { chosen << name; });
  item(menu.get(), "New")->setEnabled(false);
  open(menu.get());
  QTest::keyClick(menu.get(), Qt::Key_Down);  // the disabled item is passed over
  EXPECT_EQ(item(menu.get(), "Open")->property("flag").toInt(), 1);
  QTest::keyClick(menu.get(), Qt::Key_Down);  // wraps round to itself
  QTest::keyClick(menu.get(), Qt::Key_Return);
  EXPECT_EQ(chosen, QStringList{"Open"});
  EXPECT_TRUE(menu->isVisible());
  QTest::keyClick(menu.get(), Qt::Key_Escape);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(item(menu.get(), "Open")->property("flag").toInt(), 0);
}

// The age is the difference between two event timestamps in milliseconds, so the test need not
// sleep. The move sent to the window sets the latest time. A trigger 200 ms older is within the
// 250 ms limit and opens the menu, while one 300 ms older leaves it closed and not tracking.
TEST_F(MenuFixture, StaleTriggerClosesAtOnce) {
  const quint64 now = 4'000'000'000'000ull;
  QMouseEvent latest(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  latest.setTimestamp(now);
  QApplication::sendEvent(&window, &latest);

  QMouseEvent trigger(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  trigger.setTimestamp(now - 200);
  menu->showMenuAtPoint(QPoint(0, 56), &trigger, &window);
  EXPECT_TRUE(menu->isVisible());
  // Without closing here, the menu would still be open from the first call and the second check
  // would say nothing about the stale trigger.
  menu->closeMenu();
  trigger.setTimestamp(now - 300);
  menu->showMenuAtPoint(QPoint(0, 56), &trigger, &window);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_FALSE(menu->isTracking());
}

TEST_F(MenuFixture, SetViewReplacesTheItems) {
  auto* items = new QWidget;
  items->resize(200, 41);
  // The QPointer turns null when the old view is destroyed. The check follows directly with no
  // event loop turn, so setView must delete the view at once rather than later.
  QPointer<QWidget> old = menu->childView();
  menu->setSubMenuArray({menu.get()});
  menu->setView(items);
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(menu->childView(), items);
  EXPECT_TRUE(menu->subMenuArray().isEmpty());
}

}  // namespace
}  // namespace zuzara
