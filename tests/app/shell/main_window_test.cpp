/*
 * Tests the main window on two levels. The first tests call plain rules for the title, dropped
 * files, the avatar and the bottom bar's width, with no window at all. The others build a
 * ShellFixture, whose engine, dialogs and settings are fakes, then set the fake answers, raise an
 * event or call a command, and read back the widgets or the recorded calls. Work put off to a
 * later turn of the event loop shows only after processEvents, so that call comes before the
 * checks that depend on it.
 */
#include "app/panels/panel_fakes.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/MenuController.h"
#include "app/shell/ProgressViewController.h"
#include "app/shell/ShellRules.h"
#include "app/shell/shell_fakes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QSplitter>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zuzara;
using zuzara_shell_test::ShellFixture;

namespace {

// Shows the window and lets the layout settle.
void showAndSettle(MainWindowController& w) {
  w.showWindow();
  // Several rounds, because handling one batch of events can post further layout requests.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The widget's rectangle in the window's coordinates.
QRect inWindow(const QWidget* widget, const QWidget* window) {
  // mapTo walks up the parents, so the window must be an ancestor of the widget.
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

}  // namespace

// The input holds, in order: whether a document exists, whether it is modified, its file name and
// the import name. The title shows the last part of the path, taken from the file name, else the
// import name, else "untitled", with a star when modified. Only a modified .kvrd design hands back
// its full path as the new import name, while the refresh comes with any modified document here,
// the mesh included.
TEST(MainWindowRules, Title) {
  struct Case {
    const char* name;
    TitleInput in;
    const char* title;
    std::optional<std::string> newImportName;
    bool refresh;
  };
  const Case cases[] = {
      {"no document", {false, true, "/d/a.kvrd", std::string("x")}, "Zuzara for Corvana", std::nullopt, false},
      {"modified without name", {true, true, "", std::string("untitled")}, "Zuzara for Corvana: untitled*",
       std::nullopt, true},
      {"modified design", {true, true, "/d/part.kvrd", std::nullopt}, "Zuzara for Corvana: part.kvrd*",
       std::string("/d/part.kvrd"), true},
      {"modified mesh", {true, true, "/m/bunny.stl", std::nullopt}, "Zuzara for Corvana: bunny.stl*", std::nullopt,
       true},
      {"saved import name", {true, false, "", std::string("/m/cube.obj")}, "Zuzara for Corvana: cube.obj",
       std::nullopt, false},
      {"untitled import name", {true, false, "", std::string("untitled")}, "Zuzara for Corvana: untitled",
       std::nullopt, false},
      {"nil import name", {true, false, "", std::nullopt}, "Zuzara for Corvana: untitled", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TitleDecision d = windowTitle(c.in);
    EXPECT_EQ(d.title, c.title);
    EXPECT_EQ(d.newImportName, c.newImportName);
    EXPECT_EQ(d.refreshLeftControls, c.refresh);
  }
  EXPECT_EQ(documentFilename("/e.kvrd", std::string("i")), "/e.kvrd");
  EXPECT_EQ(documentFilename("", std::string("i")), "i");
  // An import name that is present but empty is returned as it is; only an absent one becomes
  // "untitled".
  EXPECT_EQ(documentFilename("", std::string()), "");
  EXPECT_EQ(documentFilename("", std::nullopt), "untitled");
}

TEST(MainWindowRules, DropsAvatarsAndNarrowing) {
  EXPECT_TRUE(acceptsDroppedFiles({"/d/a.kvrd", "/d/b.stl"}));
  // The first file alone decides, so the same two files are refused in the other order. A bare
  // ".kvrd" has no name before the extension and is refused as well.
  EXPECT_FALSE(acceptsDroppedFiles({"/d/b.stl", "/d/a.kvrd"}));
  EXPECT_TRUE(acceptsDroppedFiles({"/d/a.KVRD"}));  // extensions in any case, as at launch
  EXPECT_FALSE(acceptsDroppedFiles({"/d/.kvrd"}));
  EXPECT_FALSE(acceptsDroppedFiles({}));

  EXPECT_EQ(avatarFromUserInfo("<a><SizeX120>https://img/1.png</SizeX120></a>"), "https://img/1.png");
  // No result and an empty result differ. A missing closing tag, or one standing before the
  // opening tag, gives nothing, whereas an empty element gives an empty address.
  EXPECT_EQ(avatarFromUserInfo("<SizeX120>https://img/1.png"), std::nullopt);
  EXPECT_EQ(avatarFromUserInfo("</SizeX120><SizeX120>"), std::nullopt);
  EXPECT_EQ(avatarFromUserInfo("<SizeX120></SizeX120>"), "");

  // The object remembers whether the bar is already narrowed. The first 40 is taken off, a second
  // 40 gives 0, and -5 gives 0 without clearing the state. Only a width of 0 resets it, after
  // which 30 counts in full.
  BottomBarNarrowing n;
  EXPECT_EQ(n.adjust(40), 40);
  EXPECT_EQ(n.adjust(40), 0) << "a second positive width narrows nothing";
  EXPECT_EQ(n.adjust(-5), 0);
  EXPECT_TRUE(n.narrowed());
  EXPECT_EQ(n.adjust(0), 0);
  EXPECT_FALSE(n.narrowed());
  EXPECT_EQ(n.adjust(30), 30);
}

// The title follows the engine's document on its events; a modified design
// refreshes the left panel.
TEST(MainWindow, TitleFollowsTheDocumentEvents) {
  ShellFixture f;
  f.window().showWindow();
  EXPECT_EQ(f.window().mainWindow()->windowTitle(), "Zuzara for Corvana");
  // The answers are set before the event is raised, because the window asks the engine for the
  // document's state while handling it.
  f.engine.answers["haveCurrentDocument"] = true;
  f.engine.answers["hasCurrentDocumentBeenModified"] = true;
  f.engine.answers["getCurrentDocumentFilename"] = "/d/chair.kvrd";
  moravi::dispatch::raise("onDocumentRenamed");
  EXPECT_EQ(f.window().mainWindow()->windowTitle(), "Zuzara for Corvana: chair.kvrd*");
  EXPECT_EQ(f.window().s_importName, "/d/chair.kvrd");
  // One refresh in total: the title shown at start, with no document, asked for none.
  EXPECT_EQ(f.showLeftControls, 1);
  f.engine.answers["hasCurrentDocumentBeenModified"] = false;
  moravi::dispatch::raise("onDocumentStatusChanged");
  EXPECT_EQ(f.window().mainWindow()->windowTitle(), "Zuzara for Corvana: chair.kvrd");
}

// Fixed geometry: top bar 56 high across the window, left column 200 wide,
// the 3D view beside it with the bottom bar 50 high floating at its foot,
// as wide as the view less the right-hand panel; fixed colours where no part
// paints yet. One screenshot is kept for a person to look at.
TEST(MainWindow, GeometryColoursAndScreenshot) {
  // Stands for a right-hand panel 40 wide, registered before the window exists so that the first
  // layout already allows for it.
  zuzara_test::FakeProperty rightPanel("rightPanelWidth", 40);
  moravi::set_current_properties({{"rightPanelWidth", &rightPanel}});
  ShellFixture f;
  MainWindowController& w = f.window();
  showAndSettle(w);
  QWidget* win = w.mainWindow();
  EXPECT_EQ(win->objectName(), "mainWindow");
  // The checks below need room: the window is later made 100 narrower and must still hold the 200
  // wide left column and the view.
  ASSERT_GT(win->width(), 400);
  ASSERT_GT(win->height(), 300);

  const QRect top = inWindow(w.galleryTopBar(), win);
  EXPECT_EQ(top, QRect(0, 0, win->width(), kTopBarHeight));
  const QRect left = inWindow(w.leftPanelView(), win);
  EXPECT_EQ(left, QRect(0, kTopBarHeight, kLeftPanelWidth, win->height() - kTopBarHeight));
  const QRect view = inWindow(w.openGLView(), win);
  EXPECT_EQ(w.openGLView()->objectName(), "openGLView");
  // The view may start further right than the column's edge, which allows for a gap between them.
  EXPECT_GE(view.left(), left.right() + 1);
  EXPECT_EQ(view.right(), win->width() - 1);
  EXPECT_EQ(view.bottom(), win->height() - 1);
  EXPECT_EQ(w.bottomPanelView()->parentWidget(), w.openGLView()) << "floats inside the view";
  const QRect bottom = inWindow(w.bottomPanelView(), win);
  // QRect's bottom is the last row inside, hence the + 1. With the view's bottom at 699, a bar 50
  // high starts at 650 and covers rows 650 to 699.
  EXPECT_EQ(bottom, QRect(view.left(), view.bottom() - kBottomBarHeight + 1, view.width() - 40, kBottomBarHeight));

  // A new window width keeps the fixed parts.
  win->resize(win->width() - 100, win->height());
  QApplication::processEvents();
  EXPECT_EQ(w.leftPanelView()->width(), kLeftPanelWidth);
  EXPECT_EQ(w.bottomPanelView()->width(), w.openGLView()->width() - 40);
  EXPECT_EQ(w.galleryTopBar()->width(), win->width());

  const QImage shot = win->grab().toImage();
  // The sample points are in widget coordinates and are used directly as pixel positions, which
  // holds only at a ratio of 1.
  EXPECT_EQ(win->grab().devicePixelRatio(), 1.0);
  auto at = [&](const QRect& r) { return QColor(shot.pixel(r.center())); };
  EXPECT_EQ(at(inWindow(w.galleryTopBar(), win)), QColor(14, 53, 104));
  EXPECT_EQ(at(inWindow(w.leftPanelView(), win)), QColor(247, 247, 247));
  // Cutting 100 rows off the foot moves the centre up by 50, which keeps the sample clear of the
  // bar floating over the view.
  EXPECT_EQ(at(inWindow(w.openGLView(), win).adjusted(0, 0, 0, -2 * kBottomBarHeight)), QColor(204, 204, 204));
  EXPECT_EQ(at(inWindow(w.bottomPanelView(), win)), QColor(224, 224, 224));

  // The bottom bar can be hidden and shown; the right-hand panel narrows it
  // once.
  w.makeBottomBarHidden(true);
  EXPECT_FALSE(w.bottomPanelView()->isVisible());
  w.makeBottomBarHidden(false);
  EXPECT_TRUE(w.bottomPanelView()->isVisible());

  // Shown after the colours are sampled, so the message cannot cover a sampled point, yet it
  // appears in the saved picture.
  w.showMessage("Design saved.", messageInformation);
  QApplication::processEvents();
  const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + "/main-window.png";
  ASSERT_TRUE(win->grab().save(file));
  EXPECT_EQ(QImage(file).size(), win->size());
  // The property table holds a pointer to the local rightPanel, so it is emptied before that
  // object goes out of scope and a later test can read it.
  moravi::set_current_properties({});
}

// The other parts plug into the containers; the view replaces the
// placeholder and takes the floating bars with it.
TEST(MainWindow, PlugsTheOtherPartsWidgets) {
  ShellFixture f;
  MainWindowController& w = f.window();
  // The widgets start without a parent. The first three end up inside their containers and take on
  // the containers' size, but the view becomes openGLView itself.
  auto* top = new QWidget;
  auto* left = new QWidget;
  auto* bar = new QWidget;
  auto* view = new QWidget;
  view->setObjectName("openGLView");
  w.setTopBar(top);
  w.setLeftPanel(left);
  w.setBottomBar(bar);
  // Set after the bar on purpose: the bar's container then sits in the old placeholder and has to
  // move to the new view along with the progress view.
  w.setView(view);
  showAndSettle(w);
  EXPECT_EQ(top->parentWidget(), w.galleryTopBar());
  EXPECT_EQ(top->size(), w.galleryTopBar()->size());
  EXPECT_EQ(left->size(), w.leftPanelView()->size());
  EXPECT_EQ(bar->size(), w.bottomPanelView()->size());
  EXPECT_EQ(w.openGLView(), view);
  EXPECT_EQ(w.bottomPanelView()->parentWidget(), view);
  EXPECT_EQ(w.progressView()->parentWidget(), view);
  EXPECT_EQ(w.bottomPanelView()->geometry().bottom(), view->height() - 1);
  // The full width of the view, since no right-hand panel width is registered in this test.
  EXPECT_EQ(w.bottomPanelView()->width(), view->width());
}

// Only a first ".kvrd" is accepted; the drop opens the first file.
TEST(MainWindow, DropsOpenTheFirstDesign) {
  ShellFixture f;
  showAndSettle(f.window());
  QWidget* win = f.window().mainWindow();
  auto dragEnter = [&](const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(file);
    mime.setUrls(urls);
    // Both copy and move are offered, so the check on dropAction shows that the window itself
    // settles on copy. The event only points at the mime data, which is why that lives until
    // sendEvent has returned.
    QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win, &e);
    return e.isAccepted() && e.dropAction() == Qt::CopyAction;
  };
  EXPECT_TRUE(dragEnter({"/d/a.kvrd", "/d/b.kvrd"}));
  EXPECT_FALSE(dragEnter({"/d/a.stl"}));
  EXPECT_FALSE(dragEnter({"/d/a.stl", "/d/b.kvrd"}));

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/d/a.kvrd"), QUrl::fromLocalFile("/d/b.kvrd")});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(win, &drop);
  // A count of 1 shows that the second design is left alone and that the accepted drags before it
  // opened nothing.
  ASSERT_EQ(f.engine.count("openDocumentWithFilename"), 1);
  EXPECT_EQ(f.engine.lastArgs("openDocumentWithFilename").at(0).string_value(), "/d/a.kvrd");
}

// The start hint: on the first launch, without network, when the window
// becomes key after the tour guide.
TEST(MainWindow, StartHintOnlyOnFirstLaunchOffline) {
  struct Case {
    int launchCount;
    bool online;
    bool hint;
  };
  for (const Case c : {Case{1, false, true}, Case{1, true, false}, Case{2, false, false}}) {
    // Gives each case its own number in a failure message: 10, 11 and 20.
    SCOPED_TRACE(c.launchCount * 10 + c.online);
    // A new fixture for each case, so alerts and settings from one do not reach the next.
    ShellFixture f;
    f.settings.setValue(kLaunchCountKey, c.launchCount);
    f.delegate->isConnectionActive = c.online;
    f.window().tourGuideDidClose = true;
    f.window().windowDidBecomeKey();
    QApplication::processEvents();
    // The flag is used up whether or not a hint appears, so becoming key again does not bring the
    // hint back.
    EXPECT_FALSE(f.window().tourGuideDidClose);
    EXPECT_EQ(f.dialogs.alerts.size(), c.hint ? 1u : 0u);
    if (c.hint) {
      EXPECT_EQ(f.dialogs.alerts[0].message, "To get started:");
      EXPECT_EQ(f.dialogs.alerts[0].sheetParent, f.window().mainWindow());
    }
  }
}

// Sign-in without a cloud service says so; a completed login shows the
// account with the avatar when the user information has one.
TEST(MainWindow, SignInAndCompleteLogin) {
  ShellFixture f;
  bool after = false;
  f.window().signInWithCompletionBlock([&] { after = true; });
  EXPECT_TRUE(after) << "the block runs signed in or not";
  ASSERT_EQ(f.dialogs.alerts.size(), 1u);
  EXPECT_EQ(f.dialogs.alerts[0].message, "Cloud sign-in is not available.");

  int runs = 0, trees = 0, sessions = 0;
  std::string name, thumb = "unchanged";
  // A reference to the delegate's own hooks: what is assigned below takes effect in the running
  // window, and the first sign-in above ran without them.
  auto& hooks = f.delegate->hooks();
  hooks.runSignIn = [&] { ++runs; };
  hooks.startCloudTree = [&] { ++trees; };
  hooks.updateForSession = [&] { ++sessions; };
  std::string info = "<x><SizeX120>https://img/a.png</SizeX120></x>";
  // The info text is captured by reference, so changing it further down changes what the next
  // login reads.
  hooks.accountDetails = [&] { return AccountDetails{"Ada", "Byron", info}; };
  hooks.setAccount = [&](const std::string& n, const std::string* t) {
    name = n;
    // A null pointer means that there is no new avatar, and the old value stays.
    if (t) thumb = *t;
  };
  f.window().signIn();
  EXPECT_EQ(runs, 0) << "the sign-in window opens on the next turn";
  QApplication::processEvents();
  EXPECT_EQ(runs, 1);

  f.delegate->vendrixSessionType = "user";
  f.window().completeLogin();
  EXPECT_EQ(trees, 1);
  EXPECT_EQ(name, "Ada Byron");
  EXPECT_EQ(thumb, "https://img/a.png");
  EXPECT_EQ(sessions, 1);
  // isVisibleTo asks whether the view would show if the window did, so the answer does not depend
  // on the window being on screen.
  EXPECT_FALSE(f.window().progressViewController()->view()->isVisibleTo(f.window().mainWindow()));
  info = "<SizeX120>https://img/b.png";
  f.window().completeLogin();
  EXPECT_EQ(thumb, "https://img/a.png") << "no closing tag: avatar unchanged";

  int signOuts = 0;
  hooks.signOut = [&] { ++signOuts; };
  f.delegate->vendrixSession = "tok";
  f.window().onSignOutButtonPressed();
  EXPECT_EQ(signOuts, 1);
  EXPECT_EQ(f.delegate->vendrixSessionType, "guest");
  EXPECT_EQ(f.delegate->vendrixSession, "");
  // Two logins and one sign-out, each of which updates the session once.
  EXPECT_EQ(sessions, 3);
}

// The main menu's items reach the window's commands.
TEST(MainWindow, MenuItemsSendTheCommands) {
  ShellFixture f;
  int abouts = 0;
  // Adds 100 for a call that asks for the end and 1 for one that does not, so a total of 1 proves
  // both a single call and its argument.
  f.delegate->hooks().showAboutBox = [&](bool end) { abouts += end ? 100 : 1; };
  MenuController menus(f.window());
  f.engine.answers["fabGetFormFilenameByIndex"] = "/examples/shape.stl";
  ASSERT_NE(menus.action("openExampleShape2"), nullptr);
  menus.action("openExampleShape2")->trigger();
  EXPECT_EQ(f.window().exampleIndex, 2);
  EXPECT_EQ(f.engine.lastArgs("fabGetFormFilenameByIndex").at(0).int_value(), 2);
  menus.action("openNewDocument")->trigger();
  // Opening the example has already made one new document, and the menu's New command makes the
  // second.
  EXPECT_EQ(f.engine.count("newDocumentSkipConfirm"), 2);
  menus.action("showAboutBox")->trigger();
  EXPECT_EQ(abouts, 1) << "from the menu the About window starts at the top";
  // These are looked up but not triggered; a missing or renamed action is reported by name.
  for (const char* name : {"openFromMyProjects", "openFromMyComputer", "saveToMyProjects", "saveToMyComputer",
                           "saveCopyToMyProjects", "saveCopyToMyComputer", "exportSlicedMeshSTL",
                           "exportSlicedMeshOBJ", "threeDPrint", "exit", "showTourGuide", "showHelp"})
    EXPECT_NE(menus.action(name), nullptr) << name;
}
