/*
 * Builds the application's objects and joins them through structs of callbacks, so that the
 * panels, bars, menus, engine and cloud code reach one another by way of hooks. The constructor
 * makes the data objects, the delegate, the bars and the view, then wire() fills the hooks and
 * calls wireCloud(), which calls wireCloudFiles(). startEngine() and launch() are separate steps
 * for the owner to call. Many callbacks hold references or plain pointers to these objects, so
 * they may run only while the objects exist.
 */
#include "app/shell/AppAssembly.h"

#include <algorithm>

#include <QLayout>
#include <QMenuBar>
#include <QWidget>

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include "app/cloud/Analytics.h"
#include "app/cloud/CDMController.h"
#include "app/cloud/CloudDialogs.h"
#include "app/cloud/HttpRequestAPI.h"
#include "app/cloud/Node.h"
#include "app/cloud/PlansUploader.h"
#include "app/cloud/SaveUtil.h"
#include "app/cloud/VendrixAPI.h"
#include "app/cloud/LoginAPI.h"
#include "app/panels/BottomPanelViewController.h"
#include "app/panels/LeftPanelViewController.h"
#include "app/panels/PrintGeometry.h"
#include "app/panels/PrintView.h"
#include "app/shell/AboutWindowController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Dialogs.h"
#include "app/shell/HelpViewer.h"
#include "app/shell/LPStyle.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/MenuController.h"
#include "app/shell/OverlayWindowController.h"
#include "app/shell/ProgressViewController.h"
#include "app/shell/TopBarViewController.h"
#include "app/shell/TourGuideWindowController.h"
#include "moravi/engine.h"
#include "moravi/examples.h"
#include "moravi/moravi.h"
#include "moravi/view.h"

namespace zuzara {
namespace {

// Title number i belongs to shape number i, because the order of example_shapes() is kept. The
// openExampleShape hooks take an index, so sorting or filtering the titles here would break that
// match.
std::vector<std::string> exampleTitles() {
  std::vector<std::string> titles;
  for (const auto& shape : moravi::example_shapes()) titles.push_back(shape.title);
  return titles;
}

}  // namespace

AppAssembly::AppAssembly() : AppAssembly(Options{}) {}

// The order matters: the cloud tree takes a reference to the user data, window() needs the
// delegate, and wire() dereferences the panels, view, menus, top bar and help viewer, so it comes
// last.
AppAssembly::AppAssembly(const Options& options) {
  AppDelegate::Options delegateOptions;
  delegateOptions.settings = options.settings;
  delegateOptions.monitorNetwork = options.monitorNetwork;
  userData_ = std::make_unique<UserData>();
  appData_ = std::make_unique<AppData>();
  cloudTree_ = std::make_unique<CDMController>(*userData_);
  delegate_ = std::make_unique<AppDelegate>(delegateOptions);
  delegate_->userData = userData_.get();
  delegate_->appData = appData_.get();
  delegate_->mCDMController = cloudTree_.get();
  MainWindowController& main = window();
  menus_ = std::make_unique<MenuController>(main);
  main.mainWindow()->layout()->setMenuBar(menus_->menuBar());

  topBar_ = std::make_unique<TopBarViewController>(exampleTitles());
  leftPanel_ = new LeftPanelViewController;
  bottomPanel_ = new BottomPanelViewController;
  view_ = new moravi::view_t;
  main.setTopBar(topBar_->view());
  main.setLeftPanel(leftPanel_);
  main.setView(view_);
  main.setBottomBar(bottomPanel_);
  applySkins(main.mainWindow());
  help_ = std::make_unique<HelpViewer>();
  wire();
}

// The registered callbacks hold plain pointers to the menus and the top bar. This body runs before
// the members are destroyed, so unregistering here keeps an engine event from reaching a deleted
// object. The engine is stopped only if startEngine() got as far as starting it.
AppAssembly::~AppAssembly() {
  for (int id : callbacks_) moravi::dispatch::unregister_callback(id);
  if (engineStarted_) moravi::stop_engine();
}

// Gives the engine its way to the user interface: each request for a file, a folder, an alert or a
// confirmation becomes a request to dialogs() tied to the main window. The options must be
// complete before start_engine() receives them.
void AppAssembly::startEngine(const QString& presetsFolder) {
  MainWindowController& main = window();
  moravi::engine_options_t options;
  options.presets_folder = presetsFolder.toStdString();
  options.choose_file_to_open = [&main](const std::string& title, const std::vector<std::string>& extensions) {
    FileRequest request;
    request.title = title;
    request.suffixes = extensions;
    request.parent = main.mainWindow();
    return dialogs().chooseFileToOpen(request);
  };
  options.choose_file_to_save = [&main](const std::string& title, const std::string& name,
                                        const std::string& extension) {
    FileRequest request;
    request.title = title;
    request.fileName = name;
    request.suffixes = {extension};
    request.parent = main.mainWindow();
    return dialogs().chooseFileToSave(request);
  };
  options.choose_folder = [&main](const std::string& title) {
    FileRequest request;
    request.title = title;
    request.parent = main.mainWindow();
    return dialogs().chooseFolder(request);
  };
  options.show_error = [&main](const std::string& message, const std::string& informative) {
    AlertRequest alert;
    alert.message = message;
    alert.informativeText = informative;
    alert.style = AlertStyle::warning;
    alert.sheetParent = main.mainWindow();
    dialogs().runAlert(alert);
  };
  options.confirm = [&main](const std::string& message, const std::string& informative) {
    AlertRequest alert;
    alert.message = message;
    alert.informativeText = informative;
    alert.buttons = {"OK", "Cancel"};
    alert.style = AlertStyle::warning;
    alert.sheetParent = main.mainWindow();
    // The answer is the index into the buttons listed above: OK is 0 and gives true, Cancel is 1
    // and gives false. Changing their order would turn the meaning round.
    return dialogs().runAlert(alert).button == 0;
  };
  // Without a configured cloud there is no session to lose, so the answer is true; with one, it is
  // true only while the user is authenticated.
  options.session_valid = [] { return !LoginAPI::isConfigured() || LoginAPI::isAuthenticated(); };
  options.render_thumbnail = [](const moravi::scene_t& scene, int width, int height) {
    const QImage image = moravi::render_scene(scene, width, height);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the PNG is made in memory without a temporary
    // file. The std::string serves as a byte container here: it keeps the zero bytes a PNG
    // contains.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  };
  moravi::view_t* view = view_;
  options.home_camera = [view] { view->home(); };
  moravi::start_engine(options);
  engineStarted_ = true;
}

// Needs delegate_ to be set, so the constructor calls it only after making the delegate.
MainWindowController& AppAssembly::window() { return *delegate_->mainWindowController(); }

void AppAssembly::launch(const QStringList& arguments) {
  delegate_->awakeFromNib();
  delegate_->applicationDidFinishLaunching(arguments);
  // Argument 0 is the program's name, so files start at 1: with "app a b", a is opened and then b,
  // after the delegate has finished launching.
  for (int i = 1; i < arguments.size(); ++i) delegate_->openFile(arguments.at(i).toStdString());
}

// The lambdas outlive this function. Capturing a local reference such as main or left by reference
// binds to the object it refers to, which stays valid. Plain pointers such as overlay, help and
// menus are locals themselves and must be captured by value.
void AppAssembly::wire() {
  AppDelegate& app = *delegate_;
  MainWindowController& main = window();
  LeftPanelViewController& left = *leftPanel_;
  BottomPanelViewController& bottom = *bottomPanel_;
  moravi::view_t& view = *view_;

  // The overlay the panels' long operations (import, hollow, thicken,
  // shrinkwrap) run under: shown modally until the operation's finalizer
  // stops it.
  overlay_ = new OverlayWindowController(main.mainWindow(), main.mainWindow());
  OverlayWindowController* overlay = overlay_;
  // A run with a Cancel is an operation the window's close can stop.
  auto runOverlay = [overlay, &main](const std::string& label) {
    overlay->setMessage(QString::fromStdString(label));
    // Asked once and kept, so that operationStarted() and operationEnded() stay paired even if the
    // cancel action changes during the run. An operation must therefore call offerCancel before
    // runOverlay for the window's close to be able to stop it.
    const bool cancellable = overlay->canCancel();
    if (cancellable) main.operationStarted([overlay] { overlay->cancel(); });
    overlay->runModal();
    // The cancel action belongs to this run alone; left in place, it would be offered again by a
    // later operation that has none.
    overlay->setCancel({});
    if (cancellable) main.operationEnded();
  };
  auto offerCancel = [overlay](std::function<void()> cancel) { overlay->setCancel(std::move(cancel)); };
  // Called while runOverlay is still waiting in runModal(); stopping the modal run lets that call
  // return and do its clearing up.
  auto stopOverlay = [overlay] {
    overlay->stopModal();
    overlay->closeWindow();
  };

  // ---- The delegate's hooks ----
  ShellHooks& shell = app.hooks();
  shell.connectPanels = [&left, &bottom](const std::map<std::string, moravi::property_t*>& properties) {
    left.connectToProperties(properties);
    bottom.connectToProperties(properties);
  };
  shell.importModel = [&left](const std::string& path, int upAxis) { left.importModel(path, upAxis); };
  shell.resetLeftPanel = [&left] { left.resetLeftPanel(); };
  shell.showLeftControlsOnCurrentStage = [&left] { left.showLeftControlsOnCurrentStage(); };
  shell.resizeLeftPanel = [&left] { left.resizeScrollContent(); };
  shell.resizeAllBottomViews = [&bottom] { bottom.resizeAllBottomViews(); };
  shell.showTourGuide = [&main] {
    TourGuideWindowController tour(main.mainWindow());
    tour.exec();
  };
  // The hooks read and write the delegate's own flag, so the check box and the rest of the
  // application share one state. The dialog lives on the stack and is gone once exec() returns.
  shell.showAboutBox = [&app, &main](bool scrolledToEnd) {
    AboutHooks hooks;
    hooks.isAnalyticsOn = [&app] { return app.isAnalyticsOn; };
    hooks.setAnalyticsOn = [&app](bool on) { app.isAnalyticsOn = on; };
    hooks.recordEvent = [&app](const std::string& name, const std::map<std::string, std::string>& fields) {
      // Tested when the event happens and not when the window is wired, because wireCloud() sets
      // this hook later. A field missing from the map keeps its default in the event.
      if (!app.hooks().recordEvent) return;
      EventFields event;
      if (auto c = fields.find("command"); c != fields.end()) event.command = c->second;
      if (auto d = fields.find("data"); d != fields.end()) event.data = d->second;
      event.postNow = true;
      app.hooks().recordEvent(name, event);
    };
    AboutWindowController about(hooks, scrolledToEnd, main.mainWindow());
    about.exec();
  };
  HelpViewer* help = help_.get();
  shell.showHelp = [help] { help->showWindow(); };

  // ---- Left panel ----
  LeftPanelHooks& lh = left.hooks();
  lh.makeBottomBarHidden = [&main](bool hidden) { main.makeBottomBarHidden(hidden); };
  lh.adjustToWidth = [&main](int width) { main.adjustToWidth(width); };
  lh.setImportName = [&main](const std::string& name) { main.s_importName = name; };
  lh.importName = [&main] { return main.s_importName.value_or(std::string()); };
  lh.mainWindow = [&main] { return main.mainWindow(); };
  lh.showBottomView = [&bottom](const std::string& name) { bottom.showOperation(name); };
  // Looks the shell's hook up at the time of the call, and without one answers 0 at once so that
  // the caller's completion still runs. wireCloudFiles() later puts shell.saveFirst itself in this
  // place.
  lh.saveFirst = [&app](std::function<void(int)> done) {
    if (app.hooks().saveFirst)
      app.hooks().saveFirst(std::move(done));
    else
      done(0);
  };
  lh.runOverlay = runOverlay;
  lh.stopOverlay = stopOverlay;
  lh.offerCancel = offerCancel;
  lh.exampleShapes = exampleTitles;
  lh.openExampleShape = [&main](int index) { main.openExampleShape(index); };
  lh.setAssetID = [&app](const std::string& id) { app.assetID = id; };
  lh.setAssetLocalPath = [&app](const std::string& path) { app.assetLocalPath = path; };
  lh.isAnalyticsOn = [&app] { return app.isAnalyticsOn; };

  // ---- Bottom bar ----
  BottomBarHooks& bh = bottom.hooks();
  bh.makeBottomBarHidden = [&main](bool hidden) { main.makeBottomBarHidden(hidden); };
  bh.focusOpenGLView = [&view] { view.setFocus(); };
  bh.activateMainWindow = [&main] { main.mainWindow()->activateWindow(); };
  bh.getFilename = [&main] { return main.getFilename(); };
  bh.updatePresetBoxData = [&left] { left.updatePresetBoxData(); };
  bh.switchToStage = [&left](int stage) { left.switchToStage(stage); };
  bh.runOverlay = runOverlay;
  bh.stopOverlay = stopOverlay;
  bh.offerCancel = offerCancel;
  bh.showStatus = [&main](const std::string& text) {
    main.showMessage(QString::fromStdString(text), messageInformation);
  };
  bh.printPlans = [&main](const PlanPrintRequest& request) {
    PrintJob job;
    job.paths = request.paths;
    // Clamped before the cast, because -1 as unsigned would become a huge sheet number. A
    // selection of 3 gives 3 with selectionOnly true; 0 and -1 both give 0 with selectionOnly
    // false, which prints every sheet.
    job.selection = static_cast<unsigned>(std::max(request.selection, 0));
    job.info.selectionOnly = request.selection > 0;  // 0: every sheet
    job.info.paper = {request.paperWidth, request.paperHeight};
    job.info.horizontalMargin = static_cast<float>(request.horizontalMargin);
    job.info.verticalMargin = static_cast<float>(request.verticalMargin);
    job.title = request.jobTitle;
    PrintView::openPrintPanel(job, main.mainWindow());
  };
  bh.isConnectionActive = [&app] { return app.isConnectionActive; };
  // Both the delegate and the cloud login must agree. Without a configured cloud, isAuthenticated
  // stays unset and the answer is false.
  bh.isSignedInUser = [&app] {
    return app.isUserLoggedIn() && app.hooks().isAuthenticated && app.hooks().isAuthenticated();
  };
  bh.signIn = [&main] { main.signIn(); };
  bh.checkAndShowHubsError = [&app] { return app.checkAndShowHubsError(); };

  // ---- Top bar ----
  TopBarHooks& th = topBar_->hooks();
  th.openNewDocument = [&main] { main.openNewDocument(); };
  th.openExampleShape = [&main](int index) { main.openExampleShape(index); };
  th.openFromMyProjects = [&main] { main.openFromMyProjects(); };
  th.openFromMyComputer = [&main] { main.openFromMyComputer(); };
  th.saveToMyProjects = [&main] { main.saveToMyProjects(); };
  th.saveToMyComputer = [&main] { main.saveToMyComputer(); };
  th.saveCopyToMyProjects = [&main] { main.saveCopyToMyProjects(); };
  th.saveCopyToMyComputer = [&main] { main.saveCopyToMyComputer(); };
  th.exportSlicedMeshSTL = [&main] { main.exportSlicedMeshSTL(); };
  th.exportSlicedMeshOBJ = [&main] { main.exportSlicedMeshOBJ(); };
  th.exit = [&main] { main.exit(); };
  th.onSignInButtonPressed = [&main] { main.onSignInButtonPressed(); };
  th.onSignOutButtonPressed = [&main] { main.onSignOutButtonPressed(); };
  th.showAboutBox = [&main] { main.showAboutBox(); };
  th.showTourGuide = [&main] { main.showTourGuide(); };
  th.showHelp = [&main] { main.showHelp(); };
  th.sessionType = [&app] { return app.vendrixSessionType; };
  shell.updateForSession = [this] { topBar_->updateForSession(); };

  // ---- Undo and redo follow the design's history ----
  MenuController* menus = menus_.get();
  TopBarViewController* topBar = topBar_.get();
  // One function serves the menus and the top bar, so their undo and redo items change together.
  // It is registered for three engine events, and the ids are kept for the destructor to
  // unregister.
  auto updateUndoRedo = [menus, topBar] {
    menus->updateUndoRedo();
    topBar->updateUndoRedo();
  };
  for (const char* event : {"onUndoChanged", "onNewDocument", "onToolChanged"})
    callbacks_.push_back(moravi::dispatch::register_callback(event, updateUndoRedo));
  // Run once by hand, so that the items are right before the first event arrives.
  updateUndoRedo();

  // ---- Skinned controls ----
  SkinHooks& sh = skinHooks();
  sh.switchToStage = [&left](int stage) { left.switchToStage(stage); };
  sh.mainWindow = [&main] { return main.mainWindow(); };
  sh.openGLView = [&view]() -> QWidget* { return &view; };

  wireCloud();
}

// Event recording and the file hooks are set in any case; what follows initializeAPI() is set only
// when that succeeds. Code that uses the sign-in hooks must therefore test them first, as
// isSignedInUser does.
void AppAssembly::wireCloud() {
  AppDelegate& app = *delegate_;
  MainWindowController& main = window();
  ShellHooks& shell = app.hooks();

  // Usage events: sent only while the user agrees (the recorder asks).
  Analytics::setConsentQuery([&app] { return app.isAnalyticsOn; });
  shell.recordEvent = [](const std::string& name, const EventFields& fields) { recordEvent(name, fields); };
  shell.flushEvents = [](std::function<void()> done) { NSAnalytics::whenIdle(std::move(done)); };

  wireCloudFiles();

  // Without a configured cloud the sign-in hooks stay unset: the shell says
  // that no cloud account service is configured and sends nothing.
  if (!LoginAPI::initializeAPI()) return;
  shell.restoreSession = [](std::function<void(const CachedSession&)> done) {
    // Two answers arrive one after the other: first whether a login was restored, then whether its
    // terms were accepted. The terms are asked about only after a successful restore, and done is
    // called once on either path, with a default session when nothing was restored.
    LoginAPI::restoreSavedLogin([done](bool restored) {
      if (!restored) {
        done(CachedSession{});
        return;
      }
      LoginAPI::hasUserAcceptedTOS([done](bool accepted) {
        CachedSession session;
        session.restored = true;
        session.authenticated = LoginAPI::isAuthenticated();
        session.acceptedTerms = accepted;
        session.accessToken = LoginAPI::getAccessToken().toStdString();
        done(session);
      });
    });
  };
  // Sign-in runs in the browser; this window waits for it and can cancel.
  shell.runSignIn = [&app, &main] {
    // A range of 0 to 0 makes Qt show a busy indicator, as the length of a browser sign-in is
    // unknown. The minimum duration of 0 below removes the dialog's usual delay.
    QProgressDialog waiting(QStringLiteral("Finish signing in in your web browser."), QStringLiteral("Cancel"), 0, 0,
                            main.mainWindow());
    waiting.setObjectName(QStringLiteral("SubWebView"));
    waiting.setWindowModality(Qt::WindowModal);
    waiting.setMinimumDuration(0);
    QEventLoop loop;
    SignInResult result;
    bool finished = false;
    QString whyNot;
    // The callback writes to locals of this function by reference, so they must stay alive while
    // sign-in can still answer. The loop below holds the function here until there is an answer or
    // the user cancels.
    const bool started = LoginAPI::signIn(
        [&](const SignInResult& r) {
          result = r;
          finished = true;
          loop.quit();
        },
        &whyNot);
    if (!started) {
      AlertRequest alert;
      alert.message = "Sign-in could not start.";
      alert.informativeText = whyNot.toStdString();
      alert.sheetParent = main.mainWindow();
      dialogs().runAlert(alert);
      return;
    }
    QObject::connect(&waiting, &QProgressDialog::canceled, &loop, [&loop] {
      LoginAPI::cancelSignIn();
      loop.quit();
    });
    waiting.show();
    // The callback may already have run inside signIn(). A quit() sent before exec() has no effect
    // on it, so entering the loop then would leave it waiting for an answer that has already come.
    if (!finished) loop.exec();
    waiting.close();
    // The session and its type are stored before completeLogin() runs. A result that is neither
    // signed in nor has an error text ends quietly, without an alert.
    if (result.signedIn) {
      app.vendrixSession = LoginAPI::getAccessToken().toStdString();
      app.vendrixSessionType = "user";
      main.completeLogin();
    } else if (!result.error.isEmpty()) {
      AlertRequest alert;
      alert.message = "Sign-in failed.";
      alert.informativeText = result.error.toStdString();
      alert.sheetParent = main.mainWindow();
      dialogs().runAlert(alert);
    }
  };
  shell.closeSignIn = [] {};  // the browser page closes itself
  shell.signOut = [] { LoginAPI::signOut(); };
  shell.isAuthenticated = [] { return LoginAPI::isAuthenticated(); };
  shell.accountDetails = [] {
    AccountDetails details;
    details.firstName = LoginAPI::getUserFirstName().toStdString();
    details.lastName = LoginAPI::getUserLastName().toStdString();
    details.userInfo = LoginAPI::getUserInfo().toStdString();
    return details;
  };
  // Shared by the three lambdas below, which outlive this function: setAccount writes the pair,
  // and the top bar's hooks read the name from first and the picture from second. A null thumb
  // empties second, so an earlier user's picture does not remain.
  auto account = std::make_shared<std::pair<std::string, std::string>>();
  shell.setAccount = [account](const std::string& name, const std::string* thumb) {
    account->first = name;
    account->second = thumb ? *thumb : std::string();
  };
  TopBarHooks& th = topBar_->hooks();
  th.accountName = [account] { return account->first; };
  th.accountThumb = [account] { return account->second; };
}

void AppAssembly::wireCloudFiles() {
  AppDelegate& app = *delegate_;
  MainWindowController& main = window();
  ShellHooks& shell = app.hooks();
  CDMController& tree = *cloudTree_;
  UserData& user = *userData_;
  AppData& appData = *appData_;

  shell.startCloudTree = [&tree] { tree.start(); };
  shell.userStatus = [&user] { return user.userStatus.toStdString(); };
  shell.setFileIDArg = [&appData](const std::string& id) { appData.setFileIDArg(QString::fromStdString(id)); };

  CloudDialogHooks dialogHooks;
  dialogHooks.fileIDArg = [&appData] { return appData.fileIDArg(); };

  // Opening a cloud file: the open dialog, then its storage location and
  // the download into a private folder (the shell's steps).
  shell.pickCloudFile = [&tree, &main, dialogHooks] {
    CloudPick pick;
    // When the dialog returns no choice, the pick goes back with its default values; status 1
    // marks a chosen file.
    if (auto choice = runOpenDocumentDialog(tree, dialogHooks, main.mainWindow())) {
      pick.status = 1;
      pick.itemID = choice->itemID.toStdString();
      pick.projectID = choice->projectID.toStdString();
      pick.itemName = choice->itemName.toStdString();
    }
    return pick;
  };
  // The completion takes a plain string, so a missing location is passed on as an empty one and
  // the receiver must treat empty as failure.
  shell.getStorageLocation = [](const std::string& item, const std::string& project,
                                std::function<void(const std::string&)> done) {
    return VendrixAPI::getStorageLocationOfItem(
        QString::fromStdString(item), QString::fromStdString(project),
        [done](const std::optional<QString>& location) { done(location ? location->toStdString() : std::string()); });
  };
  shell.downloadFile = [](const std::string& location, const std::string& localPath, std::function<void(bool)> done) {
    return VendrixAPI::downloadFile(QString::fromStdString(location), QString::fromStdString(localPath),
                                    [done](const std::optional<QString>& written) { done(written.has_value()); });
  };

  // The overlay of the save flow and the plan upload.
  QWidget* window = main.mainWindow();
  // Unlike the shared modal overlay of wire(), this makes a new one for each call and returns at
  // once with a handle to it. The overlay is given the main window as parent and may be destroyed
  // before the handle is used; the QPointer then turns null and the handle's calls do nothing.
  ShowOverlay showOverlay = [window](const std::string& label) {
    auto* overlay = new OverlayWindowController(window, window);
    overlay->setMessage(QString::fromStdString(label));
    overlay->showWindow();
    QPointer<OverlayWindowController> handle(overlay);
    OverlayHandle h;
    h.setLabel = [handle](const std::string& text) {
      if (handle) handle->setMessage(QString::fromStdString(text));
    };
    h.fadeOut = [handle] {
      if (handle) handle->fadeOutWindow();
    };
    h.close = [handle] {
      if (!handle) return;
      handle->closeWindow();
      // Deletion waits for the event loop, so a close that comes from within the overlay's own
      // event handling does not destroy it under its feet.
      handle->deleteLater();
    };
    return h;
  };
  CloudTreeReload reload;
  reload.reloadFolder = [&tree](const std::string& folder) { return tree.reloadFolder(QString::fromStdString(folder)); };
  reload.reloadProject = [&tree](const std::string& project) { tree.reloadProject(QString::fromStdString(project)); };

  // The save flow, asked before a command replaces the design and by the
  // save commands.
  SaveFlowHooks save;
  // The save flow runs long after this wiring, so it gets functions that look up the connection,
  // session and asset when asked; values copied here would be out of date.
  save.isConnectionActive = [&app] { return app.isConnectionActive; };
  save.sessionType = [&app] { return app.vendrixSessionType; };
  save.assetID = [&app] { return app.assetID; };
  save.setAssetID = [&app](const std::string& id) { app.assetID = id; };
  save.assetLocalPath = [&app] { return app.assetLocalPath; };
  save.setAssetLocalPath = [&app](const std::string& path) { app.assetLocalPath = path; };
  save.checkAndShowHubsError = [&app] { return app.checkAndShowHubsError(); };
  save.signInWithCompletionBlock = [&main](std::function<void()> done) { main.signInWithCompletionBlock(done); };
  save.notifyDocumentChange = [&main] { main.notifyDocumentChange(); };
  save.showOverlay = showOverlay;
  // A copy, so that the empty saveDocument hook applies to the save dialog and leaves the open and
  // export dialogs' hooks as they were.
  CloudDialogHooks saveDialogHooks = dialogHooks;
  saveDialogHooks.saveDocument = [](const QString&) {};  // the flow writes the design itself
  save.runSaveDialog = [&tree, &main, saveDialogHooks] {
    SaveDialogChoice out;
    if (auto choice = runSaveDocumentDialog(tree, saveDialogHooks, main.mainWindow())) {
      out.status = 1;
      out.title = choice->title.toStdString();
      out.projectID = choice->projectID.toStdString();
      out.folderID = choice->folderID.toStdString();
      out.itemID = choice->itemID.toStdString();
    }
    return out;
  };
  save.find = [&tree](const std::string& id) -> std::optional<CloudFileInfo> {
    const Node::Ptr node = tree.find(QString::fromStdString(id));
    // The cast gives null both for an unknown id and for a node that is not a file, so the one
    // test below covers both cases.
    auto item = std::dynamic_pointer_cast<ItemNode>(node);
    if (!item) return std::nullopt;
    return CloudFileInfo{item->title().toStdString(), item->projectID.toStdString(), item->folderID.toStdString()};
  };
  // The last hook to be filled: the lambdas below capture save by value, and a hook set after them
  // would not reach their copies.
  save.tree = reload;
  // The save-first question is the window's (Save, Don't Save, Cancel); a
  // design that is not a file here is saved to the cloud when there is one.
  MainWindowController::SaveRun toCloud;
  // Left empty without a configured cloud, which tells askSaveFirst() that there is no cloud to
  // save to. shell.saveToCloud below is set regardless, since it stands for the command itself.
  if (LoginAPI::isConfigured())
    toCloud = [save](std::function<void(int)> done) { SaveUtil::create(save, std::move(done))->saveDocument(); };
  shell.saveFirst = [&main, toCloud](std::function<void(int)> done) { main.askSaveFirst(done, toCloud); };
  shell.saveToCloud = [save](std::function<void(int)> done) { SaveUtil::create(save, std::move(done))->saveDocument(); };
  // Replaces the fallback from wire(), so the left panel asks the same question as the shell. This
  // is a copy: assigning shell.saveFirst again later would not change the panel's hook.
  leftPanel_->hooks().saveFirst = shell.saveFirst;

  // The plan upload of the output view.
  PlansUploadHooks upload;
  upload.showOverlay = showOverlay;
  upload.tree = reload;
  upload.hubSite = [&app] { return app.hubSite(); };
  uploader_ = std::make_unique<PlansUploader>(upload);
  PlansUploader* uploader = uploader_.get();
  BottomBarHooks& bh = bottomPanel_->hooks();
  bh.runExportPlansDialog = [&tree, &main, dialogHooks]() -> std::optional<ExportPlansChoice> {
    auto choice = runExportPlansDialog(tree, dialogHooks, main.mainWindow());
    if (!choice) return std::nullopt;
    // The three fields are strings, so the compiler would not notice a wrong order: title, folder,
    // project here, but folder, project, folder title in uploadPlans below.
    return ExportPlansChoice{choice->title.toStdString(), choice->folderID.toStdString(),
                             choice->projectID.toStdString()};
  };
  // This hook and the two below share one uploader. uploadPlans is given a destination but no
  // plans, so what it sends has to come from state the uploader keeps between the calls.
  bh.resetUploader = [uploader] { uploader->resetData(); };
  bh.generatePlans = [uploader](const std::string& type, const std::string& title, int unit) {
    return uploader->generatePlansOfType(type, title, unit);
  };
  bh.uploadPlans = [uploader](const std::string& folderID, const std::string& projectID,
                              const std::string& folderTitle) {
    uploader->uploadPlansToFolder(folderID, projectID, folderTitle);
  };
}

}  // namespace zuzara
