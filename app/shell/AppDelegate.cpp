/*
 * Runs the application's life from construction to exit around one registered delegate object.
 * Construction settles the settings, registers the object, builds the window controller and then
 * starts the network tracking; awakeFromNib() shows the window, and
 * applicationDidFinishLaunching() walks the start-up steps and ends by asking for the cached
 * session. Outside services are reached through hooks_, where an unset hook turns its step into
 * nothing or a fallback, so the hooks must be filled before these calls. The session fields and
 * the two flags for connection and analytics are plain shared state, changed in place here.
 */
#include "app/shell/AppDelegate.h"

#include "app/shell/Dialogs.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellRules.h"
#include "moravi/moravi.h"

#include <QDebug>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QNetworkInformation>
#include <QPointer>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace zuzara {
namespace {

AppDelegate*& runningDelegate() {
  static AppDelegate* delegate = nullptr;
  return delegate;
}

// The sidecar's text, or nullopt when it is missing, unreadable or not
// UTF-8.
std::optional<std::string> readSidecar(const std::string& path) {
  QFile file(QString::fromStdString(sidecarPath(path)));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  constexpr qint64 kMaxSidecarBytes = 1 << 20;  // a few lines of launch arguments
  // Reads at most 1 << 20 = 1,048,576 bytes; a longer file is cut there. An empty file and a
  // failed read both give an empty array, so both count as no sidecar.
  const QByteArray bytes = file.read(kMaxSidecarBytes);
  if (bytes.isEmpty()) return std::nullopt;
  // Stateless makes a sequence left unfinished at the end an error, where a stateful decoder would
  // wait for more bytes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text.toStdString();
}

}  // namespace

AppDelegate::AppDelegate() : AppDelegate(Options{}) {}

AppDelegate::AppDelegate(const Options& options) {
  settings_ = options.settings;
  if (!settings_) {
    ownedSettings_ = std::make_unique<QSettings>(QStringLiteral("Zuzara"), QStringLiteral("ZuzaraApp"));
    settings_ = ownedSettings_.get();
  }
  // Registered before the window controller is built, so appDelegate() already answers during that
  // construction. A second delegate takes the place of the first.
  runningDelegate() = this;
  mainWindowController_ = std::make_unique<MainWindowController>(*this);
  // The stored consent answer carries over from earlier launches.
  isAnalyticsOn = settings_->value(kCollectUsageDataKey, false).toBool();
  if (options.monitorNetwork) startReachabilityMonitor();
}

AppDelegate::~AppDelegate() {
  // The callback goes first because its lambda captures this. The window controller is then
  // destroyed while appDelegate() can still answer.
  if (toolCallback_) moravi::dispatch::unregister_callback(toolCallback_);
  mainWindowController_.reset();
  // With A created and then B, destroying A must leave B registered.
  if (runningDelegate() == this) runningDelegate() = nullptr;
}

AppDelegate* AppDelegate::appDelegate() { return runningDelegate(); }

void AppDelegate::startReachabilityMonitor() {
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    qInfo() << "internet reach: no reachability service; assuming reachable";
    updateInterfaceWithReachability(Reachability::wideArea);
    return;
  }
  // Folds the system's states into two: only Disconnected counts as not reachable, so an unknown
  // or merely local network still counts as reachable.
  auto apply = [this](QNetworkInformation::Reachability r) {
    updateInterfaceWithReachability(r == QNetworkInformation::Reachability::Disconnected
                                        ? Reachability::notReachable
                                        : Reachability::wideArea);
  };
  // instance() is null until a backend is loaded, which the check above has ensured. Changes are
  // followed from here on, and the present state is applied once by hand because no signal
  // announces it.
  auto* info = QNetworkInformation::instance();
  connect(info, &QNetworkInformation::reachabilityChanged, this, apply);
  apply(info->reachability());
}

void AppDelegate::updateInterfaceWithReachability(Reachability state, bool internetMonitor) {
  // With internetMonitor the flag starts as active and only notReachable takes it back, which is
  // why wideArea has no branch below. Without it, wideArea leaves the flag as it was.
  if (internetMonitor) {
    qInfo() << "internet reach";
    isConnectionActive = true;
  }
  if (state == Reachability::wifi) {
    isConnectionActive = true;
    qInfo() << "Reachable WiFi";
  } else if (state == Reachability::notReachable) {
    qInfo() << "Access Not Available";
    isConnectionActive = false;
  }
}

void AppDelegate::awakeFromNib() {
  // The start event goes out once the recorder is wired.
  if (isAnalyticsOn) recordEvent("app.open", {});
  // A nonzero id means the callback is in place, so calling this again does not register it twice.
  if (!toolCallback_)
    toolCallback_ = moravi::dispatch::register_callback("onToolChanged", [this] { onToolChanged(); });
  mainWindowController_->showWindow();
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
  mainWindowController_->startupTourguideCheck();
  // contains() tells a stored "no" from no answer at all; reading the value with its false default
  // could not.
  if (askUsageConsentAtLaunch(settings_->contains(kCollectUsageDataKey))) mainWindowController_->showUsageDataAlert();
  mainWindowController_->makeMainWindow();
  mainWindowController_->tourGuideDidClose = true;
  // A window that is key already will not become key again: run its hint now.
  if (mainWindowController_->mainWindow()->isActiveWindow()) mainWindowController_->windowDidBecomeKey();
  qInfo().noquote() << "Zuzara Args:" << arguments.join(QLatin1Char(' '));
  getAndManageCachedSession();
}

bool AppDelegate::openFile(const std::string& path) {
  SidecarValues sidecar;
  if (const auto text = readSidecar(path)) sidecar = parseSidecar(*text);
  // Handed on before the path is sorted by kind, so the ID is set for designs and meshes alike,
  // and even when the file is then refused.
  if (sidecar.fileID && hooks_.setFileIDArg) hooks_.setFileIDArg(*sidecar.fileID);
  switch (launchActionFor(path)) {
    case LaunchAction::openDesign:
      // The design keeps its name and path: the title shows it and Save
      // writes it back there.
      mainWindowController_->openDesignFile(path);
      return true;
    case LaunchAction::importMesh:
      if (hooks_.importModel) hooks_.importModel(path, sidecar.upAxis);
      return true;
    case LaunchAction::refuse: break;
  }
  // Never in silence: the user learns why nothing opened.
  AlertRequest alert;
  alert.message = "The file cannot be opened.";
  alert.informativeText = "Zuzara opens designs (.kvrd) and imports models (.stl, .obj); " + path + " is neither.";
  // The path is part of the text; as plain text, a "<" in a file name is not read as markup.
  alert.plainText = true;
  alert.sheetParent = mainWindowController_->mainWindow();
  dialogs().runAlert(alert);
  return false;
}

void AppDelegate::onToolChanged() {
  if (moravi::dispatch::call("getCurrentTool").string_value() != "Fab") return;
  const auto properties = moravi::current_properties();
  if (hooks_.connectPanels) hooks_.connectPanels(properties);
}

void AppDelegate::getAndManageCachedSession() {
  if (!hooks_.restoreSession) return;  // no sign-in service: stays a guest
  // The hook's answer and the timer race, and whichever comes first sets this flag. With the
  // default 15000 ms, an answer after 16 seconds is dropped and the session fields stay untouched.
  // It is shared because both lambdas can outlive this call.
  auto answered = std::make_shared<bool>(false);
  // The answer may come after the delegate is gone; the pointer is null by then.
  QPointer<AppDelegate> self(this);
  QTimer::singleShot(sessionTimeoutMs, this, [answered] {
    if (!*answered) qInfo() << "cached sign-in: no answer in time; signed out";
    *answered = true;
  });
  hooks_.restoreSession([self, answered](const CachedSession& s) {
    if (*answered || !self) return;
    *answered = true;
    // Nothing was restored, so the session fields keep their values.
    if (!s.restored) return;
    // The session is reset to guest before the alert, because the alert can run an event loop and
    // code reached from there must not see a signed-in user.
    if (s.authenticated && !s.acceptedTerms) {
      self->vendrixSession.clear();
      self->vendrixSessionType = "guest";
      self->showTOSNotAcceptedAlert();
      return;
    }
    if (s.authenticated && !s.accessToken.empty()) {
      // Token and type are set before completeLogin(), so it finds the session in place.
      self->vendrixSession = s.accessToken;
      self->vendrixSessionType = "user";
      self->mainWindowController()->completeLogin();
      return;
    }
    // Reached when the user is not authenticated, or is authenticated with an empty token.
    self->vendrixSession.clear();
    self->vendrixSessionType = "guest";
  });
}

std::string AppDelegate::cloudSite() const {
  return settings_->value(kCloudSiteKey, QStringLiteral("www.nimbra.example")).toString().toStdString();
}
std::string AppDelegate::hubSite() const {
  return secureLink(settings_->value(kHubSiteKey, QStringLiteral("https://hubs.nimbra.example")).toString().toStdString());
}
std::string AppDelegate::productSite() const {
  return secureLink(
      settings_->value(kProductSiteKey, QStringLiteral("https://www.morvane.example")).toString().toStdString());
}

void AppDelegate::showTOSNotAcceptedAlert() {
  const std::string site = cloudSite();
  AlertRequest alert;
  alert.message = "Agree to Nimbra Terms of Service";
  alert.informativeText = "You need to review and agree to the Nimbra Terms of Service. Please go to " +
                          hyperlinkFromString(site, "http://" + site) + " to complete the process.";
  dialogs().runAlert(alert);
}

bool AppDelegate::checkAndShowHubsError() {
  // Without a status hook there is no error to show, and the caller goes on as if a hub existed.
  if (!hooks_.userStatus || hooks_.userStatus() != "kNoHubFound") return false;
  AlertRequest alert;
  alert.message = "Register to Hubs on Nimbra";
  alert.informativeText =
      "To open/save/export to cloud, you need to register to hubs on Nimbra. You need to signin using the same "
      "credentials on the site, to start registering for hubs.";
  alert.buttons = {"Go to Nimbra", "Cancel"};
  alert.style = AlertStyle::warning;
  // Only the first button opens the page. Cancel, which Escape also answers, gives 1, and the
  // result is true either way.
  if (dialogs().runAlert(alert).button == 0) openUrl(hubSite());
  return true;
}

void AppDelegate::openUrl(const std::string& url) {
  const std::string secure = secureLink(url);
  if (hooks_.openUrl)
    hooks_.openUrl(secure);
  else
    QDesktopServices::openUrl(QUrl(QString::fromStdString(secure)));
}

void AppDelegate::recordEvent(const std::string& name, const EventFields& fields, bool always) {
  // `always` gets past the consent but not past an unset hook.
  if (!(isAnalyticsOn || always) || !hooks_.recordEvent) return;
  hooks_.recordEvent(name, fields);
}

void AppDelegate::applicationWillTerminate() {
  if (!isAnalyticsOn) return;
  recordEvent("app.close", {});
  if (!hooks_.flushEvents) return;
  // The post runs on; the program waits for it at most closeTimeoutMs.
  struct Wait {
    bool done = false;
    QEventLoop* loop = nullptr;
  };
  // Shared with the callback, which may run inside flushEvents(), during the loop, or after the
  // timeout when this function has returned.
  auto wait = std::make_shared<Wait>();
  hooks_.flushEvents([wait] {
    wait->done = true;
    if (wait->loop) wait->loop->quit();
  });
  // Answered before any loop existed: quit() would have had nothing to stop, and the loop would
  // wait out the full timeout.
  if (wait->done) return;
  QEventLoop loop;
  wait->loop = &loop;
  // The loop is the timer's context, so an early answer that ends the loop also drops the pending
  // timer.
  QTimer::singleShot(closeTimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  // A late callback must not reach the loop, which is destroyed on return.
  wait->loop = nullptr;
}

}  // namespace zuzara
