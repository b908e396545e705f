// The top bar: geometry and outlets, the session display, its menus and the
// hooks its commands reach.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "app/shell/LPMenu.h"
#include "app/shell/TBLogoView.h"
#include "app/shell/TopBarViewController.h"
#include "moravi/moravi.h"

namespace zuzara {
namespace {

using M = TopBarMenu;

TEST(TopBarLogic, AccountTitleAvatarAndAddresses) {
  const std::string blanks(11, ' ');
  // Fifteen characters fit. The sixteenth is dropped and replaced by three dots, so the cut title
  // is longer than the longest whole one.
  EXPECT_EQ(accountButtonTitle("abcdefghijklmno", true), blanks + "abcdefghijklmno");
  EXPECT_EQ(accountButtonTitle("abcdefghijklmnop", true), blanks + "abcdefghijklmno...");
  // Characters, not bytes: 15 two-byte letters are shown whole.
  const std::string accented =
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  EXPECT_EQ(accountButtonTitle(accented, true), blanks + accented);
  EXPECT_EQ(accountButtonTitle(accented + "x", true), blanks + accented + "...");
  // Without a session the title is entirely empty, leading blanks included.
  EXPECT_EQ(accountButtonTitle("someone", false), "");

  const std::string page = avatarPage("http://img.example/a.png?x=1&y=\"2\"");
  // The address is moved to https, and its ampersand and quotes are escaped so that a quote in it
  // cannot end the src attribute early.
  EXPECT_NE(page.find("src=\"https://img.example/a.png?x=1&amp;y=&quot;2&quot;\""), std::string::npos);
  EXPECT_NE(page.find("width=\"25\" height=\"25\""), std::string::npos);
  EXPECT_EQ(avatarPage(""), "<html />");

  EXPECT_EQ(helpPageUrl("forums.example.com", kSupportForumPath), "https://forums.example.com/t5/corvana/ct-p/1234");
  EXPECT_EQ(helpPageUrl("localhost:8443", kOverviewPath), "https://localhost:8443/products/corvana/overview");
  // Each entry breaks the host form in its own way: empty, with a path, with a space, with an
  // empty port, with no name before the port, with a letter in the port, and with a user part. The
  // result is an empty string, which callers can take as "do not open".
  for (const char* bad : {"", "evil.example/path?", "a b", "host:", ":443", "host:44x", "user@host"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(helpPageUrl(bad, kOverviewPath), "");
  }
  EXPECT_EQ(httpsOnly("http://a.example/x"), "https://a.example/x");
  // The scheme is matched without regard to case, and only http is replaced; other schemes pass
  // through as they are.
  EXPECT_EQ(httpsOnly("HTTP://a.example/x"), "https://a.example/x");
  EXPECT_EQ(httpsOnly("https://a.example/x"), "https://a.example/x");
  EXPECT_EQ(httpsOnly("ftp://a.example/x"), "ftp://a.example/x");
}

TEST(TopBarLogic, MenuPlacesAndWhatClosesFirst) {
  TopBarGeometry g;
  g.barX = 0;
  g.barBottom = 56;
  g.barWidth = 1000;
  g.signOutViewX = 700;
  g.signOutButtonX = 5;
  g.helpMenuWidth = 200;
  EXPECT_EQ(menuTopLeft(M::file, g), (MenuPoint{0, 56}));
  // Each sub-menu sits at x 202 and one row of 41 lower than the one before: 56 + 41 = 97 for the
  // examples, 56 + 5 * 41 = 261 for the export menu.
  EXPECT_EQ(menuTopLeft(M::fileExamples, g), (MenuPoint{202, 97}));
  EXPECT_EQ(menuTopLeft(M::fileOpen, g), (MenuPoint{202, 138}));
  EXPECT_EQ(menuTopLeft(M::fileSave, g), (MenuPoint{202, 179}));
  EXPECT_EQ(menuTopLeft(M::fileSaveCopy, g), (MenuPoint{202, 220}));
  EXPECT_EQ(menuTopLeft(M::fileExport, g), (MenuPoint{202, 261}));
  // The button's x counts from its view, so the two are added: 700 + 5 = 705.
  EXPECT_EQ(menuTopLeft(M::signOut, g), (MenuPoint{705, 56}));
  // Right-aligned with the bar: 0 + 1000 - 200 = 800.
  EXPECT_EQ(menuTopLeft(M::help, g), (MenuPoint{800, 56}));
  // Each of the three top-level menus closes the other two, in this order. A sub-menu closes none,
  // because File has to stay open beside it.
  EXPECT_EQ(menusClosedBeforeOpening(M::file), (std::vector<M>{M::signOut, M::help}));
  EXPECT_EQ(menusClosedBeforeOpening(M::help), (std::vector<M>{M::signOut, M::file}));
  EXPECT_EQ(menusClosedBeforeOpening(M::signOut), (std::vector<M>{M::file, M::help}));
  EXPECT_TRUE(menusClosedBeforeOpening(M::fileOpen).empty());
}

// Puts a real bar into a shown window and replaces its hooks with recorders, so a test can press a
// button and then read which hook ran, in what order, and which menus were open at that moment.
class TopBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    // Sends the settings to a fresh directory before the bar exists, so host names stored by one
    // test don't reach the next one. setPath has no effect on QSettings objects that already
    // exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    bar = std::make_unique<TopBarViewController>(std::vector<std::string>{"Chair", "Lamp"});
    window.resize(1000, 600);
    // The window becomes the owner of the view, while the bar's controller stays with the fixture.
    bar->view()->setParent(&window);
    bar->view()->setGeometry(0, 0, 1000, kTopBarHeight);
    // isVisible() is true only when the ancestors are shown as well, so the visibility checks need
    // the window on screen.
    window.show();
    auto& h = bar->hooks();
    // Builds a hook that logs its name and the menus visible while it runs. The name is kept as a
    // pointer, so pass string literals only. A hook that runs with no menu open adds no entry to
    // openAtCall.
    auto record = [this](const char* name) {
      return [this, name] {
        calls.push_back(name);
        for (int m = 0; m < kTopBarMenuCount; ++m)
          if (bar->menu(static_cast<M>(m))->isVisible()) openAtCall[name].push_back(static_cast<M>(m));
      };
    };
    h.openNewDocument = record("openNewDocument");
    h.openExampleShape = [this, record](int i) {
      record("openExampleShape")();
      exampleIndex = i;
    };
    h.openFromMyProjects = record("openFromMyProjects");
    h.openFromMyComputer = record("openFromMyComputer");
    h.saveToMyProjects = record("saveToMyProjects");
    h.saveToMyComputer = record("saveToMyComputer");
    h.saveCopyToMyProjects = record("saveCopyToMyProjects");
    h.saveCopyToMyComputer = record("saveCopyToMyComputer");
    h.exportSlicedMeshOBJ = record("exportSlicedMeshOBJ");
    h.exportSlicedMeshSTL = record("exportSlicedMeshSTL");
    h.exit = record("exit");
    h.onSignInButtonPressed = record("onSignInButtonPressed");
    h.onSignOutButtonPressed = record("onSignOutButtonPressed");
    h.showAboutBox = record("showAboutBox");
    h.showTourGuide = record("showTourGuide");
    h.showHelp = record("showHelp");
    h.threeDPrint = record("threeDPrint");
    h.openUrl = [this](const std::string& url) { urls.push_back(url); };
  }
  // The engine functions are registered by name outside the fixture and capture a test's local
  // variables by reference. They have to go before another test could call them. This runs for
  // every test, including those that registered nothing.
  void TearDown() override {
    for (const char* fn : {"undoCurrentDocument", "redoCurrentDocument", "IsSessionValid"})
      moravi::dispatch::unregister_function(fn);
  }

  template <class W = QWidget>
  W* outlet(const char* name) {
    return bar->view()->findChild<W*>(QString::fromLatin1(name));
  }
  // An item's object name is the name of its action, so the tests find it by that. The result is
  // null if the menu has no such item.
  QPushButton* menuItem(M menu, const char* action) {
    return bar->menu(menu)->childView()->findChild<QPushButton*>(QString::fromLatin1(action));
  }

  QTemporaryDir settingsDir;
  QWidget window;
  // Declared after the window so that it is destroyed first, while the view it works with still
  // exists.
  std::unique_ptr<TopBarViewController> bar;
  std::vector<std::string> calls;
  std::map<std::string, std::vector<M>> openAtCall;
  std::vector<std::string> urls;
  int exampleIndex = -1;
};

TEST_F(TopBar, GeometryOutletsAndMenus) {
  EXPECT_EQ(bar->view()->objectName(), "TopBarView");
  EXPECT_EQ(bar->view()->height(), 56);
  for (const char* name : {"signInButton", "signInView", "signOutView", "signOutButton", "userThumbView"})
    EXPECT_NE(outlet(name), nullptr) << name;
  auto* logo = outlet<TBLogoView>("fileMenuButton");
  ASSERT_NE(logo, nullptr);
  // The logo passes its presses to the bar itself.
  EXPECT_EQ(logo->reciever(), bar.get());
  // A new bar shows the signed-out state before updateForSession() has been called.
  EXPECT_TRUE(outlet("signInView")->isVisible());
  EXPECT_FALSE(outlet("signOutView")->isVisible());
  for (int i = 0; i < kTopBarMenuCount; ++i) {
    // The menus are compared with the setup table they are described by, so a change there needs
    // no change in this loop. Only the sender width of 200 is fixed here.
    const TopBarMenuSetup& setup = topBarMenuSetup(static_cast<M>(i));
    LPMenu* menu = bar->menu(static_cast<M>(i));
    SCOPED_TRACE(setup.name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), setup.name);
    EXPECT_EQ(menu->childView()->objectName(), setup.itemsOutlet);
    EXPECT_EQ(menu->senderHeight(), setup.senderHeight);
    EXPECT_EQ(menu->senderWidth(), 200);
    EXPECT_EQ(menu->location(), setup.location);
    EXPECT_FALSE(menu->isVisible());
  }
  const auto& subs = bar->menu(M::file)->subMenuArray();
  ASSERT_EQ(subs.size(), 5);
  // File must hold the very same menu objects, in the order of kFileSubMenus.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(subs[i].data(), bar->menu(kFileSubMenus[static_cast<std::size_t>(i)]));
}

TEST_F(TopBar, LogoOpensFileMenuAndMenusCloseEachOther) {
  LPMenu* file = bar->menu(M::file);
  LPMenu* help = bar->menu(M::help);
  LPMenu* account = bar->menu(M::signOut);
  QTest::mouseClick(outlet("fileMenuButton"), Qt::LeftButton);
  ASSERT_TRUE(file->isVisible());
  // Menu positions are screen coordinates, so the expected point is mapped from the window: its
  // left edge, just below the 56 high bar.
  EXPECT_EQ(file->pos(), window.mapToGlobal(QPoint(0, 56)));
  // Help right-aligned with the bar; opening it closes File.
  QTest::mouseClick(outlet("helpMenuButton"), Qt::LeftButton);
  EXPECT_TRUE(help->isVisible());
  EXPECT_FALSE(file->isVisible());
  EXPECT_EQ(help->pos(), window.mapToGlobal(QPoint(1000 - help->width(), 56)));
  // The account menu closes Help; File closes the account menu.
  bar->signOutMenuButtonPressed();
  EXPECT_TRUE(account->isVisible());
  EXPECT_FALSE(help->isVisible());
  // No session was set, so this view is still hidden and its button can't be clicked; that is why
  // the account menu was opened by a direct call. The hidden view keeps its position, which the
  // menu is placed by.
  const QWidget* signOutView = outlet("signOutView");
  EXPECT_EQ(account->pos(), window.mapToGlobal(QPoint(signOutView->x() + outlet("signOutButton")->x(), 56)));
  bar->fileMenuPressed();
  EXPECT_TRUE(file->isVisible());
  EXPECT_FALSE(account->isVisible());
}

TEST_F(TopBar, SubMenusOpenOneRowLowerEach) {
  bar->fileMenuPressed();
  const struct {
    // The rows are named by their action, and y is the bar's 56 plus 41 for each row above the
    // target, so Save in row 3 gives 56 + 123 = 179.
    const char* row;
    M menu;
    int y;
  } rows[] = {{"fileOpenExamplePressed", M::fileExamples, 56 + 41},
              {"fileOpenPressed", M::fileOpen, 56 + 82},
              {"fileSavePressed", M::fileSave, 56 + 123},
              {"fileSaveCopyPressed", M::fileSaveCopy, 56 + 164},
              {"fileExportPressed", M::fileExport, 56 + 205}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    QPushButton* row = menuItem(M::file, r.row);
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_TRUE(bar->menu(r.menu)->isVisible());
    EXPECT_EQ(bar->menu(r.menu)->pos(), window.mapToGlobal(QPoint(202, r.y)));
    // Ties the fixed offsets to the real layout: a sub-menu's top must line up with the row that
    // opened it. Changing the row height in only one of the two places fails here.
    EXPECT_EQ(bar->menu(M::file)->pos().y() + menuItem(M::file, r.row)->y(), bar->menu(r.menu)->pos().y());
    // Closed before the next row is clicked, so each sub-menu seen open was opened by its own
    // click.
    bar->menu(r.menu)->closeMenu();
  }
}

// Items close their menus first because a hook may open a dialog or leave the program; the
// recorder's snapshot of open menus is what proves the order.
TEST_F(TopBar, ItemsCloseTheirMenusThenCallTheirHook) {
  struct Case {
    M opened;  // the sub-menu (or menu) the item is in
    const char* action;
    const char* hook;
    std::vector<M> stillOpen;  // menus open when the hook runs
  };
  const Case cases[] = {
      {M::file, "fileMenuNewPressed", "openNewDocument", {}},
      {M::fileOpen, "fileMenuOpenFromMyProjects", "openFromMyProjects", {}},
      {M::fileOpen, "fileMenuOpenFromMyComputer", "openFromMyComputer", {}},
      {M::fileSave, "fileMenuSaveToMyProjects", "saveToMyProjects", {}},
      {M::fileSave, "fileMenuSaveToMyComputer", "saveToMyComputer", {}},
      {M::fileSaveCopy, "fileMenuSaveCopyToMyProjects", "saveCopyToMyProjects", {}},
      {M::fileSaveCopy, "fileMenuSaveCopyToMyComputer", "saveCopyToMyComputer", {}},
      // The export items close only the File menu.
      {M::fileExport, "fileMenuExportSlicedMeshAsOBJ", "exportSlicedMeshOBJ", {M::fileExport}},
      {M::fileExport, "fileMenuExportSlicedMeshAsSTL", "exportSlicedMeshSTL", {M::fileExport}},
      {M::file, "fileMenuExit", "exit", {}},
      {M::help, "helpMenuShowQuickStart", "showTourGuide", {}},
      {M::help, "helpMenuShowHelp", "showHelp", {}},
      {M::help, "helpMenuShowAbout", "showAboutBox", {}},
      {M::signOut, "onSignOutButtonPressed", "onSignOutButtonPressed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    calls.clear();
    openAtCall.clear();
    // For an item in a sub-menu File is opened as well, since the item has to close both.
    if (c.opened != M::help && c.opened != M::signOut) bar->fileMenuPressed();
    if (c.opened == M::help) bar->helpMenuButtonPressed();
    if (c.opened == M::signOut) bar->signOutMenuButtonPressed();
    if (c.opened != M::file && c.opened != M::help && c.opened != M::signOut)
      bar->menu(c.opened)->showMenuAtPoint(QPoint(202, 100), nullptr, &window);
    QPushButton* item = menuItem(c.opened, c.action);
    ASSERT_NE(item, nullptr);
    // The click runs the whole chain at once: the menus close, then the hook is called, so the
    // results can be read on the next line.
    item->click();
    // Comparing the whole list also shows that no second hook ran.
    EXPECT_EQ(calls, std::vector<std::string>{c.hook});
    // A hook with no open menus has no entry, and the lookup then makes an empty list, which
    // equals the {} in the table.
    EXPECT_EQ(openAtCall[c.hook], c.stillOpen);
    // The export cases leave their sub-menu open, and it would otherwise show up in the next
    // case's snapshot.
    for (int m = 0; m < kTopBarMenuCount; ++m) bar->menu(static_cast<M>(m))->closeMenu();
  }
  EXPECT_TRUE(std::find(calls.begin(), calls.end(), "threeDPrint") == calls.end());
}

TEST_F(TopBar, ExampleItemsOpenTheirShape) {
  bar->fileMenuPressed();
  bar->fileOpenExamplePressed();
  const auto items = bar->menu(M::fileExamples)->childView()->findChildren<QPushButton*>();
  // One item for each name given to the bar's constructor.
  ASSERT_EQ(items.size(), 2);
  ASSERT_EQ(items[1]->text(), "Lamp");
  items[1]->click();
  // The hook gets the position in that list and not the text: "Lamp" is second, so 1.
  EXPECT_EQ(exampleIndex, 1);
  EXPECT_TRUE(openAtCall["openExampleShape"].empty());
}

TEST_F(TopBar, WebPagesOpenOverHttpsFromTheSettings) {
  {
    // The same organisation and application names as the bar uses; under others it would not find
    // these keys.
    QSettings settings(QStringLiteral("Zuzara"), QStringLiteral("ZuzaraApp"));
    // The setting holds the bare host. The https scheme and the path are added when the address is
    // built.
    settings.setValue(kSupportForumHostKey, "forum.test");
    settings.setValue(kOverviewHostKey, "www.product.test");
  }
  bar->helpMenuButtonPressed();
  menuItem(M::help, "helpMenuOpenSupportForum")->click();
  menuItem(M::help, "helpMenuOpenCorvanaWebsite")->click();
  EXPECT_EQ(urls, (std::vector<std::string>{"https://forum.test/t5/corvana/ct-p/1234",
                                            "https://www.product.test/products/corvana/overview"}));
  // The web pages leave Help to close by the pointer.
  EXPECT_TRUE(bar->menu(M::help)->isVisible());
  // A host setting that is not a host name opens nothing.
  QSettings(QStringLiteral("Zuzara"), QStringLiteral("ZuzaraApp")).setValue(kOverviewHostKey, "evil.test/x?");
  // The slash and the question mark fail the host test, so the address comes out empty and the
  // hook isn't called. It also shows that the host is read on each press and not kept from the
  // first one.
  bar->helpMenuOpenCorvanaWebsite();
  EXPECT_EQ(urls.size(), 2u);
}

TEST_F(TopBar, DefaultHostsAreUsedWhenUnset) {
  bar->helpMenuOpenSupportForum();
  ASSERT_EQ(urls.size(), 1u);
  // The settings directory is new for each test, so neither host key exists and the built-in host
  // is used.
  EXPECT_EQ(urls[0], std::string("https://") + kDefaultSupportForumHost + kSupportForumPath);
}

TEST_F(TopBar, SessionDisplay) {
  std::string type = "user", name = "abcdefghijklmnop";
  std::vector<std::string> loaded;
  auto& h = bar->hooks();
  // These hooks read the local variables at each call, so the test changes the session by
  // assigning to them and calling updateForSession() again.
  h.sessionType = [&] { return type; };
  h.accountName = [&] { return name; };
  h.accountThumb = [] { return std::string("http://img.test/me.png"); };
  // Delivers the picture before returning, so the label can be checked straight after
  // updateForSession(). The 50 by 50 image is twice the size shown, which makes the scaling to 25
  // by 25 visible.
  h.loadImage = [&](const std::string& url, std::function<void(const QImage&)> done) {
    loaded.push_back(url);
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::red);
    done(image);
  };
  bar->updateForSession();
  EXPECT_EQ(outlet<QPushButton>("signOutButton")->text().toStdString(), std::string(11, ' ') + "abcdefghijklmno...");
  EXPECT_FALSE(outlet("signInView")->isVisible());
  EXPECT_TRUE(outlet("signOutView")->isVisible());
  // The loader gets the https form of the address, although the account hook returned an http one.
  EXPECT_EQ(loaded, std::vector<std::string>{"https://img.test/me.png"});
  EXPECT_NE(bar->avatarPageShown().find("https://img.test/me.png"), std::string::npos);
  EXPECT_EQ(outlet<QLabel>("userThumbView")->pixmap().size(), QSize(25, 25));

  // Going back to guest has to undo all that the user session set: title, avatar page, picture,
  // and which of the two views is shown.
  type = "guest";
  bar->updateForSession();
  EXPECT_EQ(outlet<QPushButton>("signOutButton")->text(), "");
  EXPECT_EQ(bar->avatarPageShown(), "<html />");
  EXPECT_TRUE(outlet<QLabel>("userThumbView")->pixmap().isNull());
  EXPECT_TRUE(outlet("signInView")->isVisible());
  EXPECT_FALSE(outlet("signOutView")->isVisible());
  QTest::mouseClick(outlet("signInButton"), Qt::LeftButton);
  EXPECT_EQ(calls, std::vector<std::string>{"onSignInButtonPressed"});
}

TEST_F(TopBar, UndoRedoAndSessionCheckCallTheEngine) {
  int undos = 0, redos = 0;
  // Captured by reference below, so setting it to false later changes the engine's answer without
  // registering again.
  bool valid = true;
  moravi::dispatch::register_function("undoCurrentDocument", [&](const moravi::args_t&) {
    ++undos;
    return moravi::value_t();
  });
  moravi::dispatch::register_function("redoCurrentDocument", [&](const moravi::args_t&) {
    ++redos;
    return moravi::value_t();
  });
  moravi::dispatch::register_function("IsSessionValid", [&](const moravi::args_t&) { return moravi::value_t(valid); });
  // One undo against two redos, so swapped buttons would give wrong counts.
  QTest::mouseClick(outlet<QToolButton>("undoButton"), Qt::LeftButton);
  QTest::mouseClick(outlet<QToolButton>("redoButton"), Qt::LeftButton);
  QTest::mouseClick(outlet<QToolButton>("redoButton"), Qt::LeftButton);
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(redos, 2);

  // A valid session returns true and calls no hook.
  EXPECT_TRUE(bar->checkValidSessionAndSignOut());
  EXPECT_TRUE(calls.empty());
  valid = false;
  EXPECT_FALSE(bar->checkValidSessionAndSignOut());
  // An invalid session signs out first and then asks for a new sign-in; the order matters, as
  // signing out last would end the new session.
  EXPECT_EQ(calls, (std::vector<std::string>{"onSignOutButtonPressed", "onSignInButtonPressed"}));
}

TEST_F(TopBar, ClosingTheBarClosesItsMenus) {
  bar->fileMenuPressed();
  bar->fileOpenPressed();
  // A QPointer turns null when its widget is deleted, so it can be tested after the bar is gone.
  QPointer<QWidget> view = bar->view();
  bar.reset();
  EXPECT_FALSE(view.isNull());  // the window owns the placed view
  EXPECT_TRUE(QApplication::topLevelWidgets().size() >= 1);
  // The menus are top-level windows, which the window's own children don't include, so the bar has
  // to delete them itself. topLevelWidgets() lists hidden ones too: hiding them isn't enough, and
  // neither is deleteLater(), as no event loop runs in between.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<LPMenu*>(w), nullptr);
}

}  // namespace
}  // namespace zuzara
