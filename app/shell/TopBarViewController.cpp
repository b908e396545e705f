/*
 * Builds the top bar and its pop-up menus and turns each click into a menu to show or a command to
 * run. Clicks that open a menu go through openMenu, the others through runCommand; both first
 * close the menus that must not stay open. A command then ends in a hook from hooks_, in the
 * engine's undo or redo, or in a web page. updateUndoRedo and updateForSession bring the buttons
 * and the account area in line with the engine and the session. They find their widgets by object
 * name, so the names given in buildView must match the lookups.
 */
#include "app/shell/TopBarViewController.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QUrl>

#include "app/shell/LPMenu.h"
#include "app/shell/LPStyle.h"
#include "app/shell/TBLogoView.h"
#include "moravi/moravi.h"

namespace zuzara {

namespace {

constexpr int kMenuWidth = 200;
constexpr int kMenuRow = static_cast<int>(kMenuRowHeight);
// Side of the square avatar, used both for the label's place in the bar and for the picture scaled
// into it.
constexpr int kAvatarSize = 25;

// The name is the key for later findChild calls, and the cell name is the property that tells
// which skin the button gets.
QPushButton* barButton(QWidget* parent, const char* name, const QString& title, const char* cell) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setProperty("cellClassName", cell);
  // Without focus a click on the bar does not take the keyboard from the widget being edited.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QToolButton* imageButton(QWidget* parent, const char* name, const char* cell, const QString& tip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setProperty("cellClassName", cell);
  button->setFixedSize(32, 32);
  button->setToolTip(tip);
  // The button shows no text, so the tip also serves as the name that assistive tools read out.
  button->setAccessibleName(tip);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// The order is fixed: buildView creates logo_, which is given its receiver only when the menus
// that a press opens exist.
TopBarViewController::TopBarViewController(std::vector<std::string> exampleTitles, QObject* parent) : QObject(parent) {
  buildView();
  buildMenus(exampleTitles);
  logo_->setReciever(this);
}

TopBarViewController::~TopBarViewController() {
  // A menu still tracking is closed while its object and the bar are alive; the null test covers a
  // menu that was not built.
  for (TopBarMenu m : {TopBarMenu::file, TopBarMenu::fileOpen, TopBarMenu::fileSave, TopBarMenu::fileSaveCopy})
    if (menu(m) && menu(m)->isTracking()) menu(m)->closeMenu();
  for (auto& m : menus_) m.reset();
  // A bar that was placed in a window belongs to its Qt parent, which deletes it. Only a bar
  // without a parent is deleted here, after the menus.
  if (view_ && !view_->parent()) delete view_.data();
}

// The bar is created without a parent, so whoever places it takes over ownership. Children are
// added from left to right, and the row layout gives them their places.
void TopBarViewController::buildView() {
  auto* bar = new QWidget;
  view_ = bar;
  bar->setObjectName(QStringLiteral("TopBarView"));
  bar->setProperty("cellClassName", "TBBackground");
  bar->setFixedHeight(kTopBarHeight);
  bar->setMinimumWidth(560);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 8, 0);
  row->setSpacing(4);

  logo_ = new TBLogoView(bar);
  logo_->setObjectName(QStringLiteral("fileMenuButton"));
  logo_->setFixedSize(170, kTopBarHeight);
  row->addWidget(logo_);
  QToolButton* undo = imageButton(bar, "undoButton", "TBUndoCell", tr("Undo"));
  connect(undo, &QToolButton::clicked, this, &TopBarViewController::undoDocument);
  row->addWidget(undo);
  QToolButton* redo = imageButton(bar, "redoButton", "TBRedoCell", tr("Redo"));
  connect(redo, &QToolButton::clicked, this, &TopBarViewController::redoDocument);
  row->addWidget(redo);
  // The stretch takes all spare width, which keeps undo and redo beside the logo and pushes help
  // and the account area to the right end.
  row->addStretch(1);

  QPushButton* help = barButton(bar, "helpMenuButton", tr("Help"), "TBHoverButtonCell");
  help->setFixedSize(80, kTopBarHeight);
  connect(help, &QPushButton::clicked, this, &TopBarViewController::helpMenuButtonPressed);
  row->addWidget(help);

  auto* signInView = new QWidget(bar);
  signInView->setObjectName(QStringLiteral("signInView"));
  signInView->setFixedSize(120, kTopBarHeight);
  QPushButton* signIn = barButton(signInView, "signInButton", tr("Sign In"), "TBExploreButtonCell");
  // The position is relative to signInView, which has no layout of its own.
  signIn->setGeometry(10, 10, 100, 36);
  connect(signIn, &QPushButton::clicked, this, &TopBarViewController::signInButtonPressed);
  row->addWidget(signInView);

  // Shares the right end of the bar with signInView. It starts hidden, so the bar shows the
  // signed-out look until updateForSession runs.
  auto* signOutView = new QWidget(bar);
  signOutView->setObjectName(QStringLiteral("signOutView"));
  signOutView->setFixedSize(210, kTopBarHeight);
  QPushButton* account = barButton(signOutView, "signOutButton", QString(), "TBHoverButtonCell");
  account->setGeometry(5, 0, 200, kTopBarHeight);
  connect(account, &QPushButton::clicked, this, &TopBarViewController::signOutMenuButtonPressed);
  auto* thumb = new QLabel(signOutView);
  thumb->setObjectName(QStringLiteral("userThumbView"));
  thumb->setGeometry(15, (kTopBarHeight - kAvatarSize) / 2, kAvatarSize, kAvatarSize);
  // The picture lies on top of the account button, so it lets mouse events through; otherwise a
  // click on the avatar would not reach the button.
  thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(signOutView);
  signOutView->hide();

  // Comes last, when all the buttons exist and carry their cellClassName.
  applySkins(bar);
}

// The item is created without a parent and is adopted by itemView. The action name becomes its
// object name, which connectItem reads back; the example items all share one name and differ by
// their tag.
QAbstractButton* TopBarViewController::menuItem(const char* action, const std::string& title, int tag) {
  auto* item = new QPushButton(QString::fromStdString(title));
  item->setObjectName(QString::fromLatin1(action));
  item->setProperty("cellClassName", "TBMenuHoverButtonCell");
  item->setProperty("tag", tag);
  item->setFixedSize(kMenuWidth, kMenuRow);
  return item;
}

QWidget* TopBarViewController::itemView(TopBarMenu which,
                                        const std::vector<std::pair<std::string, QAbstractButton*>>& items) {
  auto* view = new QWidget;
  view->setObjectName(QString::fromLatin1(topBarMenuSetup(which).itemsOutlet));
  view->setProperty("cellClassName", "TBMenuBackground");
  // An empty list still gets the height of one row, so a menu without example titles does not
  // collapse to nothing. The seven items of the file menu give seven rows.
  view->setFixedSize(kMenuWidth, kMenuRow * std::max<int>(1, static_cast<int>(items.size())));
  int y = 0;
  for (const auto& [name, item] : items) {
    (void)name;
    item->setParent(view);
    // Must follow setParent, which moves a widget to (0, 0) in its new parent.
    item->move(0, y);
    y += kMenuRow;
  }
  applySkins(view);
  return view;
}

void TopBarViewController::buildMenus(const std::vector<std::string>& exampleTitles) {
  using M = TopBarMenu;
  // Connects an item to a slot without arguments and pairs it with its object name, the form in
  // which itemView takes its items.
  auto connectItem = [this](QAbstractButton* item, void (TopBarViewController::*slot)()) {
    connect(item, &QAbstractButton::clicked, this, slot);
    return std::pair<std::string, QAbstractButton*>{item->objectName().toStdString(), item};
  };
  // Builds one menu: first the view with its items, then the LPMenu around it with the sender size
  // and location from the setup table. The view's geometry already has its final size here,
  // because itemView fixes it.
  auto make = [this](M which, const std::vector<std::pair<std::string, QAbstractButton*>>& items) {
    QWidget* view = itemView(which, items);
    const TopBarMenuSetup& setup = topBarMenuSetup(which);
    auto menu = std::unique_ptr<LPMenu>(LPMenu::createMenuWithView(view, view->geometry()));
    menu->setObjectName(QString::fromLatin1(setup.name));
    menu->setSenderHeight(setup.senderHeight);
    menu->setSenderWidth(setup.senderWidth);
    menu->setLocation(setup.location);
    // The enum's value is the index, so each TopBarMenu has one slot and making the same menu
    // again would replace the first.
    menus_[static_cast<std::size_t>(which)] = std::move(menu);
  };

  make(M::file,
       {connectItem(menuItem("fileMenuNewPressed", "New"), &TopBarViewController::fileMenuNewPressed),
        connectItem(menuItem("fileOpenExamplePressed", "Open Example  \u25B8"),
                    &TopBarViewController::fileOpenExamplePressed),
        connectItem(menuItem("fileOpenPressed", "Open  \u25B8"), &TopBarViewController::fileOpenPressed),
        connectItem(menuItem("fileSavePressed", "Save  \u25B8"), &TopBarViewController::fileSavePressed),
        connectItem(menuItem("fileSaveCopyPressed", "Save a Copy  \u25B8"), &TopBarViewController::fileSaveCopyPressed),
        connectItem(menuItem("fileExportPressed", "Export  \u25B8"), &TopBarViewController::fileExportPressed),
        connectItem(menuItem("fileMenuExit", "Exit"), &TopBarViewController::fileMenuExit)});

  std::vector<std::pair<std::string, QAbstractButton*>> examples;
  for (std::size_t i = 0; i < exampleTitles.size(); ++i) {
    QAbstractButton* item = menuItem("fileMenuOpenFromExamples", exampleTitles[i], static_cast<int>(i));
    const int tag = static_cast<int>(i);
    // A lambda carries the index, copied for each item. Connected directly, the slot would receive
    // the bool of clicked() as its tag, and every example would open as number 0.
    connect(item, &QAbstractButton::clicked, this, [this, tag] { fileMenuOpenFromExamples(tag); });
    examples.emplace_back(exampleTitles[i], item);
  }
  make(M::fileExamples, examples);
  make(M::fileOpen, {connectItem(menuItem("fileMenuOpenFromMyProjects", "From My Projects"),
                                 &TopBarViewController::fileMenuOpenFromMyProjects),
                     connectItem(menuItem("fileMenuOpenFromMyComputer", "From My Computer"),
                                 &TopBarViewController::fileMenuOpenFromMyComputer)});
  make(M::fileSave, {connectItem(menuItem("fileMenuSaveToMyProjects", "To My Projects"),
                                 &TopBarViewController::fileMenuSaveToMyProjects),
                     connectItem(menuItem("fileMenuSaveToMyComputer", "To My Computer"),
                                 &TopBarViewController::fileMenuSaveToMyComputer)});
  make(M::fileSaveCopy, {connectItem(menuItem("fileMenuSaveCopyToMyProjects", "To My Projects"),
                                     &TopBarViewController::fileMenuSaveCopyToMyProjects),
                         connectItem(menuItem("fileMenuSaveCopyToMyComputer", "To My Computer"),
                                     &TopBarViewController::fileMenuSaveCopyToMyComputer)});
  make(M::fileExport, {connectItem(menuItem("fileMenuExportSlicedMeshAsOBJ", "Sliced Mesh as OBJ"),
                                   &TopBarViewController::fileMenuExportSlicedMeshAsOBJ),
                       connectItem(menuItem("fileMenuExportSlicedMeshAsSTL", "Sliced Mesh as STL"),
                                   &TopBarViewController::fileMenuExportSlicedMeshAsSTL)});
  // Runs after the five menus opened from the file menu have been made, since menu(m) has to find
  // them. A menu added to kFileSubMenus must be made above this point.
  QList<QPointer<LPMenu>> subMenus;
  for (M m : kFileSubMenus) subMenus.append(menu(m));
  menu(M::file)->setSubMenuArray(subMenus);

  make(M::signOut,
       {connectItem(menuItem("onSignOutButtonPressed", "Sign Out", 1), &TopBarViewController::onSignOutButtonPressed)});
  make(M::help,
       {connectItem(menuItem("helpMenuShowQuickStart", "Quick Start"), &TopBarViewController::helpMenuShowQuickStart),
        connectItem(menuItem("helpMenuShowHelp", "Help"), &TopBarViewController::helpMenuShowHelp),
        connectItem(menuItem("helpMenuOpenSupportForum", "Support Forum"),
                    &TopBarViewController::helpMenuOpenSupportForum),
        connectItem(menuItem("helpMenuOpenCorvanaWebsite", "Product Website"),
                    &TopBarViewController::helpMenuOpenCorvanaWebsite),
        connectItem(menuItem("helpMenuShowAbout", "About"), &TopBarViewController::helpMenuShowAbout)});
}

// The menus are used without a null test, so a list may name only menus that buildMenus has made.
void TopBarViewController::closeMenus(const std::vector<TopBarMenu>& which) {
  for (TopBarMenu m : which) menu(m)->setForceClose(true);
}

// Closes the competing menus, measures the bar and leaves the position to menuTopLeft. All menus
// open this way, so a new one needs its setup and its position rule but no code here.
void TopBarViewController::openMenu(TopBarMenu which) {
  closeMenus(menusClosedBeforeOpening(which));
  QWidget* window = view_->window();
  // The menu is shown inside the window, so the bar's corner is converted to window coordinates;
  // this holds wherever the bar sits in it.
  const QPoint bar = view_->mapTo(window, QPoint(0, 0));
  const auto* signOutView = view_->findChild<QWidget*>(QStringLiteral("signOutView"));
  const auto* signOutButton = view_->findChild<QWidget*>(QStringLiteral("signOutButton"));
  TopBarGeometry g;
  g.barX = bar.x();
  g.barBottom = bar.y() + view_->height();
  g.barWidth = view_->width();
  // Both offsets are relative to the widget's own parent: the view's x within the bar and the
  // button's x within the view. A widget that is not found counts as 0.
  g.signOutViewX = signOutView ? signOutView->x() : 0;
  g.signOutButtonX = signOutButton ? signOutButton->x() : 0;
  g.helpMenuWidth = menu(TopBarMenu::help)->width();
  const MenuPoint at = menuTopLeft(which, g);
  // The casts cut off fractions, so 12.7 becomes 12.
  menu(which)->showMenuAtPoint(QPoint(static_cast<int>(at.x), static_cast<int>(at.y)), nullptr, window);
}

// The menus are told to close before the hook runs, so a hook that opens a dialog and waits does
// not leave them up meanwhile. With an empty hook the command still closes its menus and does
// nothing more.
void TopBarViewController::runCommand(TopBarCommand command, const std::function<void()>& hook) {
  closeMenus(menusClosedByCommand(command));
  if (hook) hook();
}

void TopBarViewController::fileMenuPressed() { openMenu(TopBarMenu::file); }
// TBLogoView calls this by its name as a string, so renaming it breaks the logo at run time
// without a compile error.
void TopBarViewController::logoClicked() { fileMenuPressed(); }
void TopBarViewController::fileOpenExamplePressed() { openMenu(TopBarMenu::fileExamples); }
void TopBarViewController::fileOpenPressed() { openMenu(TopBarMenu::fileOpen); }
void TopBarViewController::fileSavePressed() { openMenu(TopBarMenu::fileSave); }
void TopBarViewController::fileSaveCopyPressed() { openMenu(TopBarMenu::fileSaveCopy); }
void TopBarViewController::fileExportPressed() { openMenu(TopBarMenu::fileExport); }
void TopBarViewController::signOutMenuButtonPressed() { openMenu(TopBarMenu::signOut); }
void TopBarViewController::helpMenuButtonPressed() { openMenu(TopBarMenu::help); }

// The hook is read at the moment of the click, here and in the slots below, so hooks set or
// changed after construction take effect.
void TopBarViewController::fileMenuNewPressed() { runCommand(TopBarCommand::newDocument, hooks_.openNewDocument); }
void TopBarViewController::fileMenuOpenFromExamples(int tag) {
  runCommand(TopBarCommand::openExample, [this, tag] {
    // The lambda itself is never empty, so the test in runCommand cannot notice a missing hook and
    // it is repeated here.
    if (hooks_.openExampleShape) hooks_.openExampleShape(tag);
  });
}
void TopBarViewController::fileMenuOpenFromMyProjects() {
  runCommand(TopBarCommand::openFromMyProjects, hooks_.openFromMyProjects);
}
void TopBarViewController::fileMenuOpenFromMyComputer() {
  runCommand(TopBarCommand::openFromMyComputer, hooks_.openFromMyComputer);
}
void TopBarViewController::fileMenuSaveToMyProjects() {
  runCommand(TopBarCommand::saveToMyProjects, hooks_.saveToMyProjects);
}
void TopBarViewController::fileMenuSaveToMyComputer() {
  runCommand(TopBarCommand::saveToMyComputer, hooks_.saveToMyComputer);
}
void TopBarViewController::fileMenuSaveCopyToMyProjects() {
  runCommand(TopBarCommand::saveCopyToMyProjects, hooks_.saveCopyToMyProjects);
}
void TopBarViewController::fileMenuSaveCopyToMyComputer() {
  runCommand(TopBarCommand::saveCopyToMyComputer, hooks_.saveCopyToMyComputer);
}
void TopBarViewController::fileMenuExportSlicedMeshAsOBJ() {
  runCommand(TopBarCommand::exportSlicedMeshOBJ, hooks_.exportSlicedMeshOBJ);
}
void TopBarViewController::fileMenuExportSlicedMeshAsSTL() {
  runCommand(TopBarCommand::exportSlicedMeshSTL, hooks_.exportSlicedMeshSTL);
}
void TopBarViewController::fileMenuExit() { runCommand(TopBarCommand::exit, hooks_.exit); }
void TopBarViewController::helpMenuShowQuickStart() { runCommand(TopBarCommand::showQuickStart, hooks_.showTourGuide); }
void TopBarViewController::helpMenuShowHelp() { runCommand(TopBarCommand::showHelp, hooks_.showHelp); }
void TopBarViewController::helpMenuShowAbout() { runCommand(TopBarCommand::showAbout, hooks_.showAboutBox); }
// The page is opened inside the command, so the menus close first, as for any other item.
void TopBarViewController::helpMenuOpenSupportForum() {
  runCommand(TopBarCommand::openSupportForum,
             [this] { openPage(kSupportForumHostKey, kDefaultSupportForumHost, kSupportForumPath); });
}
void TopBarViewController::helpMenuOpenCorvanaWebsite() {
  runCommand(TopBarCommand::openWebsite, [this] { openPage(kOverviewHostKey, kDefaultOverviewHost, kOverviewPath); });
}
void TopBarViewController::onSignOutButtonPressed() {
  runCommand(TopBarCommand::signOut, hooks_.onSignOutButtonPressed);
}
void TopBarViewController::signInButtonPressed() { runCommand(TopBarCommand::signIn, hooks_.onSignInButtonPressed); }
void TopBarViewController::updateUndoRedo() {
  if (!view_) return;
  // Before the engine has started there is nothing to undo.
  const bool engine = moravi::dispatch::has_function("canUndoCurrentDocument");
  // The short circuit keeps the engine from being called before its functions exist. The one test
  // for canUndoCurrentDocument stands for both functions, so the engine has to register them
  // together.
  const bool canUndo = engine && moravi::dispatch::call("canUndoCurrentDocument").bool_value();
  const bool canRedo = engine && moravi::dispatch::call("canRedoCurrentDocument").bool_value();
  if (auto* undo = view_->findChild<QToolButton*>(QStringLiteral("undoButton"))) undo->setEnabled(canUndo);
  if (auto* redo = view_->findChild<QToolButton*>(QStringLiteral("redoButton"))) redo->setEnabled(canRedo);
}

// Only carries out the step; the enabled state of the two buttons changes when updateUndoRedo is
// called.
void TopBarViewController::undoDocument() {
  runCommand(TopBarCommand::undo, [] { moravi::dispatch::call("undoCurrentDocument"); });
}
void TopBarViewController::redoDocument() {
  runCommand(TopBarCommand::redo, [] { moravi::dispatch::call("redoCurrentDocument"); });
}

// The host comes from the application's settings when the key is set there, otherwise from the
// default, and helpPageUrl joins it to the path.
void TopBarViewController::openPage(const char* hostKey, const char* defaultHost, const char* path) {
  const QSettings settings(QStringLiteral("Zuzara"), QStringLiteral("ZuzaraApp"));
  const std::string host =
      settings.value(QString::fromLatin1(hostKey), QString::fromLatin1(defaultHost)).toString().toStdString();
  const std::string url = helpPageUrl(host, path);
  // An empty address means the host was refused. The page is then not opened at all and the
  // default host is not tried, so a wrong setting shows up in the log.
  if (url.empty()) {
    qWarning("the help page host \"%s\" (setting %s) is not a host name", host.c_str(), hostKey);
    return;
  }
  // A hook set by the owner takes the place of the desktop's browser.
  if (hooks_.openUrl) {
    hooks_.openUrl(url);
  } else {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  }
}

// Switches the account area between guest and user. The text and picture are reset on every call,
// so nothing of an earlier account stays visible after a change.
void TopBarViewController::updateForSession() {
  // Only the exact type "user" counts as signed in; without a sessionType hook the session is
  // treated as a guest's.
  const bool user = hooks_.sessionType && hooks_.sessionType() == "user";
  auto* account = view_->findChild<QPushButton*>(QStringLiteral("signOutButton"));
  auto* thumb = view_->findChild<QLabel*>(QStringLiteral("userThumbView"));
  const std::string name = user && hooks_.accountName ? hooks_.accountName() : std::string();
  account->setText(QString::fromStdString(accountButtonTitle(name, user)));
  // Cleared before loading, so the label stays empty while the new picture is on its way and also
  // when none arrives.
  thumb->clear();
  if (user) {
    // Passing the address through httpsOnly may leave it empty; then no picture is loaded, but
    // avatarPage_ is still worked out from the empty address.
    const std::string url = hooks_.accountThumb ? httpsOnly(hooks_.accountThumb()) : std::string();
    avatarPage_ = avatarPage(url);
    if (!url.empty() && hooks_.loadImage) {
      // The loader may answer after the bar is gone; the guarded pointer is null by then and the
      // callback returns. A null image, as from a failed load, also leaves the label empty.
      QPointer<QLabel> label = thumb;
      hooks_.loadImage(url, [label](const QImage& image) {
        if (!label || image.isNull()) return;
        // The picture is drawn over a transparent square, so its own transparency is kept. It is
        // stretched to the full square without regard to its proportions: 100 x 50 becomes 25 x
        // 25.
        QImage avatar(kAvatarSize, kAvatarSize, QImage::Format_ARGB32_Premultiplied);
        avatar.fill(Qt::transparent);
        QPainter p(&avatar);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(avatar.rect(), image);
        // Painting has to end before the image is turned into a pixmap.
        p.end();
        label->setPixmap(QPixmap::fromImage(avatar));
      });
    }
    updateSignOutMenu();
  } else {
    avatarPage_ = kGuestAvatarPage;
  }
  // The two views get opposite values, so exactly one of them takes up the right end of the bar.
  view_->findChild<QWidget*>(QStringLiteral("signInView"))->setVisible(!user);
  view_->findChild<QWidget*>(QStringLiteral("signOutView"))->setVisible(user);
}

// True means the caller may go on. Otherwise the old session is signed out first, then sign-in is
// started, and false tells the caller to give up its action. The hooks are called directly rather
// than through runCommand, so no menus are closed here.
bool TopBarViewController::checkValidSessionAndSignOut() {
  if (moravi::dispatch::call("IsSessionValid").bool_value()) return true;
  if (hooks_.onSignOutButtonPressed) hooks_.onSignOutButtonPressed();
  if (hooks_.onSignInButtonPressed) hooks_.onSignInButtonPressed();
  return false;
}

}  // namespace zuzara
