/*
 * Builds the document window once, then keeps its widgets in step with events from two sides. Qt
 * events arrive through the small window class, and changes in the engine's document or computing
 * arrive through moravi::dispatch callbacks that showWindow() registers. Most handlers re-read the
 * current state and pass the outcome on to widgets or to the optional hooks held by the
 * AppDelegate. Closing is a handshake: windowShouldClose() can refuse a close and leave a flag,
 * and operationEnded() then closes the window later. The bottom bar and the progress strip sit
 * outside any layout, so they are placed by hand whenever the view changes size.
 */
#include "app/shell/MainWindowController.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/Dialogs.h"
#include "app/shell/OverlayWindowController.h"
#include "app/shell/ProgressViewController.h"
#include "moravi/moravi.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace zuzara {

// Fixed colours of the window's parts until the parts paint themselves.
namespace colours {
const QColor barBlue(14, 53, 104);        // the top bar's blue (0.0549, 0.2078, 0.4078)
const QColor leftPanel(247, 247, 247);    // the panel background's top grey 0.97
const QColor bottomBar(224, 224, 224);    // the bottom panel's top grey 0.88
const QColor canvas(204, 204, 204);       // the canvas background, grey 0.8
}  // namespace colours

namespace {

// A plain child widget lets its parent show through, so the palette colour becomes visible only
// once auto-fill is switched on.
void fill(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The empty layout is what plug() later fills, so a widget without one cannot be passed there.
// Zero margins and spacing let the plugged widget cover the whole container.
QWidget* container(const char* name, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return w;
}

// Puts a widget into a container made by container(), replacing what was
// there.
void plug(QWidget* into, QWidget* widget) {
  auto* layout = into->layout();
  // takeAt() hands over the layout item and returns null once the layout is empty, which ends the
  // loop. Deleting the item does not delete its widget: the old widget is hidden and remains a
  // child of the container.
  while (auto* item = layout->takeAt(0)) {
    if (auto* old = item->widget()) old->hide();
    delete item;
  }
  // A null widget just empties the container.
  if (!widget) return;
  widget->setParent(into);
  layout->addWidget(widget);
  // setParent() hides a widget when it moves to a new parent, and the loop above hides one that
  // was already here, so it must be shown explicitly.
  widget->show();
}

// A missing or null property counts as width 0, which lets the bottom bar span the whole view.
double rightPanelWidth() {
  const auto properties = moravi::current_properties();
  const auto it = properties.find("rightPanelWidth");
  return it == properties.end() || !it->second ? 0.0 : it->second->double_value();
}

}  // namespace

// The window: forwards its events to the controller.
class MainWindow : public QWidget {
 public:
  explicit MainWindow(MainWindowController& controller) : controller_(controller) {
    setObjectName("mainWindow");
    setAcceptDrops(true);
    setMouseTracking(true);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    controller_.windowDidResize();
  }
  // The activation is reported first and still goes on to QWidget, so Qt's own handling is kept.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) controller_.windowDidBecomeKey();
    return QWidget::event(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (controller_.windowShouldClose())
      event->accept();
    else
      event->ignore();
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // The drag must carry URLs and allow copying, since the drop is answered as a copy and leaves
    // the source file in place.
    if (!event->mimeData()->hasUrls() || !(event->possibleActions() & Qt::CopyAction)) return event->ignore();
    std::vector<std::string> paths;
    // toLocalFile() gives an empty string for a URL that is not a local file, so such entries
    // reach the check as empty paths.
    for (const QUrl& url : event->mimeData()->urls()) paths.push_back(url.toLocalFile().toStdString());
    if (!acceptsDroppedFiles(paths)) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
  void dropEvent(QDropEvent* event) override {
    const auto urls = event->mimeData()->urls();
    // With several files dropped, the first one is opened and the rest are ignored.
    if (!urls.isEmpty()) controller_.openDesignFile(urls.first().toLocalFile().toStdString());
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }

 private:
  // The controller owns the window and destroys it in its own destructor, so this reference
  // outlives its use.
  MainWindowController& controller_;
};

MainWindowController::MainWindowController(AppDelegate& delegate) : delegate_(delegate) {
  window_ = std::make_unique<MainWindow>(*this);
  // Must exist before layoutWindow(), which plugs this controller's view into the strip.
  progressViewController_ = std::make_unique<ProgressViewController>();
  startProgram = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  layoutWindow();
}

MainWindowController::~MainWindowController() {
  // The callbacks capture this controller, so they are withdrawn before anything they touch is
  // torn down.
  for (int id : documentCallbacks_) moravi::dispatch::unregister_callback(id);
  // The QPointer turns null when the overlay has been destroyed elsewhere, which prevents a second
  // delete.
  if (overlayWindowController_) delete overlayWindowController_.data();
  // The strip's view belongs to the window.
  window_.reset();
}

QWidget* MainWindowController::mainWindow() const { return window_.get(); }
OverlayWindowController* MainWindowController::overlayWindowController() const { return overlayWindowController_; }

void MainWindowController::layoutWindow() {
  auto* rows = new QVBoxLayout(window_.get());
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  galleryTopBar_ = container("galleryTopBar", window_.get());
  galleryTopBar_->setFixedHeight(kTopBarHeight);
  fill(galleryTopBar_, colours::barBlue);

  splitView_ = new QSplitter(Qt::Horizontal, window_.get());
  splitView_->setObjectName("splitView");
  splitView_->setHandleWidth(1);
  splitView_->setChildrenCollapsible(false);
  leftPanelView_ = container("leftPanelView", splitView_);
  leftPanelView_->setFixedWidth(kLeftPanelWidth);  // the divider is pinned
  fill(leftPanelView_, colours::leftPanel);
  openGLView_ = new QWidget(splitView_);
  openGLView_->setObjectName("openGLView");
  fill(openGLView_, colours::canvas);
  // The order of these two calls fixes the left panel at index 0 and the view at index 1; the
  // stretch factors and setView() rely on those indexes.
  splitView_->addWidget(leftPanelView_);
  splitView_->addWidget(openGLView_);
  // Extra width goes to the view alone, because the left panel has stretch 0 and a fixed width.
  splitView_->setStretchFactor(0, 0);
  splitView_->setStretchFactor(1, 1);

  rows->addWidget(galleryTopBar_);
  rows->addWidget(splitView_, 1);

  // The bottom bar and the progress strip float inside the 3D view.
  bottomPanelView_ = container("bottomPanelView", openGLView_);
  fill(bottomPanelView_, colours::bottomBar);
  progressView_ = container("progressView", openGLView_);
  plug(progressView_, progressViewController_->view());
  // plug() has just shown the view, so it is hidden again to start out of sight.
  progressViewController_->view()->hide();
  // The view's size can settle apart from the window's resize event, so its own resizes are
  // watched as well.
  openGLView_->installEventFilter(this);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == openGLView_ && event->type() == QEvent::Resize) {
    placeFloatingViews();
    resizeBottomPanel();
  }
  // The base class returns false, so the view still receives its resize event after the floating
  // parts are placed.
  return QObject::eventFilter(watched, event);
}

void MainWindowController::setTopBar(QWidget* topBar) { plug(galleryTopBar_, topBar); }
void MainWindowController::setLeftPanel(QWidget* leftPanel) { plug(leftPanelView_, leftPanel); }
void MainWindowController::setBottomBar(QWidget* bottomBar) { plug(bottomPanelView_, bottomBar); }

void MainWindowController::setView(QWidget* view) {
  // Plugging in the current view again must stop here, as the code below would end by deleting it.
  if (!view || view == openGLView_) return;
  QWidget* old = openGLView_;
  old->removeEventFilter(this);
  if (view->objectName().isEmpty()) view->setObjectName("openGLView");
  splitView_->replaceWidget(1, view);
  openGLView_ = view;
  // Both floating parts move to the new view before the old one is deleted; as its children they
  // would be destroyed with it.
  bottomPanelView_->setParent(view);
  progressView_->setParent(view);
  // Changing the parent hid them both.
  bottomPanelView_->show();
  progressView_->show();
  view->installEventFilter(this);
  view->show();
  old->hide();
  // Deletion waits for the event loop, so code still running in the old view can finish.
  old->deleteLater();
  placeFloatingViews();
  resizeBottomPanel();
}

void MainWindowController::placeFloatingViews() {
  progressView_->setGeometry(0, 0, openGLView_->width(), kProgressStripHeight);
  progressView_->raise();
}

void MainWindowController::showWindow() {
  // The geometry and the callbacks are set up once. A later call just brings the window forward;
  // registering again would run each handler twice per event.
  if (!laidOut_) {
    laidOut_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) window_->setGeometry(screen->availableGeometry());
    // Sets the first title directly, without waiting for an engine event.
    onDocumentStatusChanged();
    // One handler serves all three events because it reads the document's state afresh and needs
    // no event details.
    for (const char* event : {"onNewDocument", "onDocumentRenamed", "onDocumentStatusChanged"})
      documentCallbacks_.push_back(moravi::dispatch::register_callback(event, [this] { onDocumentStatusChanged(); }));
    documentCallbacks_.push_back(moravi::dispatch::register_callback("onComputeChanged", [this] { computeChanged(); }));
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void MainWindowController::makeMainWindow() {
  window_->raise();
  window_->activateWindow();
}

void MainWindowController::windowDidResize() {
  resizeBottomPanel();
  resizetopbarView();
  resizeLeftPanel();
}

// For a view of 1000 by 700 with a right panel width of 250.6, the cast drops the fraction and the
// bar gets x 0, y 650, width 750 and height 50. A right panel wider than the view gives width 0,
// not a negative one.
void MainWindowController::resizeBottomPanel() {
  const int width = std::max(0, openGLView_->width() - static_cast<int>(rightPanelWidth()));
  bottomPanelView_->setGeometry(0, openGLView_->height() - kBottomBarHeight, width, kBottomBarHeight);
  bottomPanelView_->raise();
  // Runs after setGeometry(), so the hook finds the bar at its new size.
  if (delegate_.hooks().resizeAllBottomViews) delegate_.hooks().resizeAllBottomViews();
  bottomPanelView_->update();
}

void MainWindowController::resizetopbarView() {
  galleryTopBar_->resize(window_->width(), kTopBarHeight);
  galleryTopBar_->update();
}

void MainWindowController::resizeLeftPanel() {
  if (delegate_.hooks().resizeLeftPanel) delegate_.hooks().resizeLeftPanel();
}

void MainWindowController::adjustToWidth(int width) {
  if (const int by = narrowing_.adjust(width)) {
    bottomPanelView_->resize(std::max(0, bottomPanelView_->width() - by), bottomPanelView_->height());
  }
  if (delegate_.hooks().resizeAllBottomViews) delegate_.hooks().resizeAllBottomViews();
  resizeBottomPanel();
}

void MainWindowController::makeBottomBarHidden(bool hidden) {
  bottomPanelView_->setVisible(!hidden);
  bottomPanelView_->update();
}

void MainWindowController::updateLeftControlsWithCurentStage() {
  if (delegate_.hooks().showLeftControlsOnCurrentStage) delegate_.hooks().showLeftControlsOnCurrentStage();
}

void MainWindowController::windowDidBecomeKey() {
  if (!tourGuideDidClose) return;
  // Cleared before the hint is queued, so the next activation of the window, such as after the
  // hint closes, does not queue it again.
  tourGuideDidClose = false;
  // After the activation has been handled: the hint is a sheet on the window.
  QTimer::singleShot(0, this, [this] { actOnInitialTourGuideClose(); });
}

// ---- Document ---------------------------------------------------------------

std::string MainWindowController::getFilename() const {
  return documentFilename(moravi::dispatch::call("getCurrentDocumentFilename").string_value(), s_importName);
}

void MainWindowController::onDocumentStatusChanged() {
  TitleInput in;
  in.haveDocument = moravi::dispatch::call("haveCurrentDocument").bool_value();
  if (in.haveDocument) {
    in.modified = moravi::dispatch::call("hasCurrentDocumentBeenModified").bool_value();
    // The filename is looked up for a modified document only; otherwise it stays at its default.
    if (in.modified) in.filename = getFilename();
    in.importName = s_importName;
  }
  const TitleDecision d = windowTitle(in);
  // Kept for the next call, which passes it back in as importName. Without a new name the stored
  // one stays.
  if (d.newImportName) s_importName = d.newImportName;
  window_->setWindowTitle(QString::fromStdString(d.title));
  if (d.refreshLeftControls) updateLeftControlsWithCurentStage();
}

void MainWindowController::notifyDocumentChange() {
  // The name is stored first because the title decision below reads it.
  s_importName = getFilename();
  onDocumentStatusChanged();
}

// ---- First launch and consent ------------------------------------------------

void MainWindowController::startupTourguideCheck() {
  QSettings& settings = delegate_.settings();
  if (!settings.contains(kLaunchCountKey)) settings.setValue(kLaunchCountKey, 0);
  const int count = settings.value(kLaunchCountKey, 0).toInt();
  if (showTourGuideAtLaunch(count)) showTourGuide();
  // The decision uses the count before this launch. The first launch tests 0 and stores 1, the
  // second tests 1 and stores 2.
  settings.setValue(kLaunchCountKey, count + 1);
  settings.sync();
}

void MainWindowController::actOnInitialTourGuideClose() {
  // Once startupTourguideCheck() has finished, this count includes the current launch, so it reads
  // 1 during the first one.
  const int count = delegate_.settings().value(kLaunchCountKey, 0).toInt();
  if (!showStartHint(count, delegate_.isConnectionActive)) return;
  AlertRequest alert;
  alert.message = "To get started:";
  alert.informativeText =
      "\u00b7 Select File > Open Example Shapes to grab a start shape to use.\n\u00b7 Select File > Open or press "
      "Import to locate and open a model you\u2019ve created";
  alert.sheetParent = window_.get();
  dialogs().runAlert(alert);
}

void MainWindowController::showUsageDataAlert() {
  AlertRequest alert;
  alert.message = "Analytics";
  alert.informativeText =
      "In order to improve our products for everyone, we would like to collect non-personal product usage data and "
      "send it to our servers. This data will never be used to identify you or contact you. By clicking OK below, "
      "you consent to the collection of usage data. (You can change this setting at any time in the application's "
      "help menu.)\n\n\t\tApprove collection of usage data: ";
  alert.buttons = {"OK", "No Thanks", "Learn More"};
  const ConsentDecision d = consentAnswer(dialogs().runAlert(alert).button);
  // An answer without a value leaves both the stored setting and the running switch untouched.
  // With a value, both change together and sync() writes the setting out at once.
  if (d.storeAndSwitch) {
    delegate_.settings().setValue(kCollectUsageDataKey, *d.storeAndSwitch);
    delegate_.settings().sync();
    delegate_.isAnalyticsOn = *d.storeAndSwitch;
  }
  if (d.showAboutScrolled) showAboutBoxWithDataCollectionSection();
  // Recorded last, so isAnalyticsOn already holds the new answer.
  if (!d.eventCommand.empty()) delegate_.recordEvent("app.command", {d.eventCommand, "Clicked=1", true}, true);
}

// Calling an empty std::function throws, so each hook is tested first and an unset one makes the
// command do nothing.
void MainWindowController::showTourGuide() {
  if (delegate_.hooks().showTourGuide) delegate_.hooks().showTourGuide();
}
void MainWindowController::showHelp() {
  if (delegate_.hooks().showHelp) delegate_.hooks().showHelp();
}
void MainWindowController::showAboutBox() {
  if (delegate_.hooks().showAboutBox) delegate_.hooks().showAboutBox(false);
}
void MainWindowController::showAboutBoxWithDataCollectionSection() {
  if (delegate_.hooks().showAboutBox) delegate_.hooks().showAboutBox(true);
}

// ---- Sign-in ------------------------------------------------------------------

void MainWindowController::showUnavailableCloud() {
  AlertRequest alert;
  alert.message = "Cloud sign-in is not available.";
  alert.informativeText = "This copy of Zuzara has no cloud account service configured.";
  alert.sheetParent = window_.get();
  dialogs().runAlert(alert);
}

// The follow-up runs once the hook or the notice returns, whatever the outcome. It is given no
// result, so it must check the session itself.
void MainWindowController::runSignInNow(const std::function<void()>& after) {
  if (delegate_.hooks().runSignIn)
    delegate_.hooks().runSignIn();
  else
    showUnavailableCloud();
  if (after) after();
}

void MainWindowController::signIn() {
  // The delay lets the button's handler return before sign-in opens. Passing this as context drops
  // the call if the controller is destroyed first.
  QTimer::singleShot(0, this, [this] { runSignInNow({}); });
}

void MainWindowController::signInWithCompletionBlock(const std::function<void()>& block) { runSignInNow(block); }

void MainWindowController::signInForStackedWindow(QWidget* window) {
  // The window may be destroyed before the timer fires or while sign-in runs, so it is tested
  // before each use.
  QPointer<QWidget> stacked(window);
  QTimer::singleShot(0, this, [this, stacked] {
    // Full transparency gets the window out of the way without closing or hiding it.
    if (stacked) stacked->setWindowOpacity(0.0);
    runSignInNow({});
    if (stacked) stacked->setWindowOpacity(1.0);
  });
}

// The order matters: the sign-out hook still finds the old session, and updateForSession runs
// after the switch to guest.
void MainWindowController::signOut() {
  auto& hooks = delegate_.hooks();
  if (hooks.signOut) hooks.signOut();
  delegate_.vendrixSessionType = "guest";
  delegate_.vendrixSession.clear();
  if (hooks.updateForSession) hooks.updateForSession();
}

void MainWindowController::completeLogin() {
  auto& hooks = delegate_.hooks();
  if (hooks.closeSignIn) hooks.closeSignIn();
  showProgress(QStringLiteral("Getting your information..."));
  if (delegate_.vendrixSessionType == "user") {
    if (hooks.startCloudTree) hooks.startCloudTree();
    // Both hooks are needed, as the details from one feed the other.
    if (hooks.accountDetails && hooks.setAccount) {
      const AccountDetails details = hooks.accountDetails();
      const auto thumb = avatarFromUserInfo(details.userInfo);
      // The picture is a local value, so the pointer is valid only during this call; it is null
      // when there is no picture.
      hooks.setAccount(details.firstName + " " + details.lastName, thumb ? &*thumb : nullptr);
    }
  }
  stopProgress();
  if (hooks.updateForSession) hooks.updateForSession();
}

// ---- Progress strip ---------------------------------------------------------

void MainWindowController::showProgress(const QString& text) {
  progressViewController_->showProgress(text);
  // resizeBottomPanel() raises the bottom bar, so the strip is brought back to the top when it has
  // something to show.
  progressView_->raise();
}
void MainWindowController::stopProgress() { progressViewController_->stopProgress(); }
void MainWindowController::showMessage(const QString& text, unsigned type) {
  progressViewController_->showMessage(text, type);
  progressView_->raise();
}

// A non-empty function is also the sign that an operation is running; an empty one would let the
// window close in the middle of it.
void MainWindowController::operationStarted(std::function<void()> cancel) { operationCancel_ = std::move(cancel); }

void MainWindowController::operationEnded() {
  // Cleared before the close is queued, otherwise windowShouldClose() would still see a running
  // operation and refuse again.
  operationCancel_ = nullptr;
  if (!closeWhenIdle_) return;
  // Reset so that a later operation does not close the window when it ends.
  closeWhenIdle_ = false;
  // The close the user asked for during the operation, now that it ended
  // (a modified design still asks to be saved).
  QTimer::singleShot(0, this, [this] { mainWindow()->close(); });
}

void MainWindowController::computeChanged() {
  const bool busy = moravi::dispatch::call("fabComputeBusy").bool_value();
  if (busy) {
    showingCompute_ = true;
    progressViewController_->showProgress(QStringLiteral("Computing the parts of the design..."),
                                          [] { moravi::dispatch::call("cancelCompute"); });
    progressView_->raise();
  } else if (showingCompute_) {
    // The strip is shared with other messages, so it is stopped only when this method had put its
    // line there.
    showingCompute_ = false;
    progressViewController_->stopProgress();
  }
}

bool MainWindowController::windowShouldClose() {
  if (operationCancel_) {
    // An import or a model change is under way: it stops first, and the
    // window closes when it has ended.
    closeWhenIdle_ = true;
    // A copy is called because cancel() may end the operation at once, and operationEnded() then
    // clears the member while it would still be executing. The flag is set beforehand so that such
    // an immediate end sees it.
    const auto cancel = operationCancel_;
    cancel();
    // This close is refused even if the operation has already ended; the queued close follows.
    return false;
  }
  // A confirmed close passes without asking about saving again.
  if (confirmedClose_) return true;
  if (!moravi::dispatch::call("hasCurrentDocumentBeenModified").bool_value()) return true;
  // Asks to save first. An answer that comes at once decides this close; a
  // later one closes the window itself.
  exit();
  // Still false when the question was cancelled or has not been answered yet, which keeps the
  // window open.
  return confirmedClose_;
}

}  // namespace zuzara
