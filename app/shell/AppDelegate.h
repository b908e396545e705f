// The application's delegate: creates the main window controller, keeps the
// cloud sign-in state and the current design's identity that the rest of
// the application reads, drives the start-up order, opens files named at
// launch, follows the network reachability, restores a cached sign-in and
// records the start and end usage events when usage reporting is on.
#pragma once

#include "app/shell/ShellHooks.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>

class QSettings;

namespace zuzara {

class MainWindowController;
// The cloud records (the cloud part of the application); the application
// sets them when it starts.
class UserData;
class AppData;
class CDMController;

// The settings keys of the shell.
inline constexpr const char* kLaunchCountKey = "launchCount";
inline constexpr const char* kCollectUsageDataKey = "collectUsageData";
inline constexpr const char* kPrintProgramKey = "threeDPrint/program";
inline constexpr const char* kPrintProgramVersionKey = "threeDPrint/version";
inline constexpr const char* kCloudSiteKey = "cloud/siteAddress";
inline constexpr const char* kHubSiteKey = "cloud/hubSite";
inline constexpr const char* kProductSiteKey = "productSite";

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // The settings to use; null: QSettings("Zuzara", "ZuzaraApp").
    QSettings* settings = nullptr;
    // Follow the system's network reachability (off in tests).
    bool monitorNetwork = true;
  };

  // init: the identity and session empty, guest, the main window
  // controller created, the reachability applied.
  AppDelegate();
  explicit AppDelegate(const Options& options);
  ~AppDelegate() override;

  // The running delegate (the last one created and not yet destroyed).
  static AppDelegate* appDelegate();

  ShellHooks& hooks() { return hooks_; }
  QSettings& settings() { return *settings_; }
  MainWindowController* mainWindowController() const { return mainWindowController_.get(); }

  // ---- Shared state ----
  std::string vendrixSession;              // access token; empty when signed out
  std::string vendrixSessionType = "guest";  // "guest" or "user"
  std::string assetID;                     // cloud item of the design; empty: none
  std::string assetLocalPath;              // path of the design on this computer; empty: none
  UserData* userData = nullptr;            // not owned
  AppData* appData = nullptr;              // not owned
  CDMController* mCDMController = nullptr;  // not owned
  bool isConnectionActive = true;
  bool isAnalyticsOn = false;

  bool isUserLoggedIn() const { return vendrixSessionType != "guest"; }

  // ---- Start-up ----
  // Registers "onToolChanged" and shows the main window.
  void awakeFromNib();
  // Tour guide on the first launch, the consent question while unanswered,
  // the main window in front, the cached sign-in restored.
  void applicationDidFinishLaunching(const QStringList& arguments);
  static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
  // Opens a design or imports a mesh named at launch; false when refused.
  bool openFile(const std::string& path);
  void onToolChanged();

  // ---- Reachability ----
  enum class Reachability { notReachable, wifi, wideArea };
  void updateInterfaceWithReachability(Reachability state, bool internetMonitor = true);

  // ---- Sign-in ----
  // Restores a cached sign-in through the hook without blocking; an answer
  // that does not come within sessionTimeoutMs leaves the user a guest.
  void getAndManageCachedSession();
  int sessionTimeoutMs = 15000;
  void showTOSNotAcceptedAlert();
  // True when the user has no cloud hub (the alert was shown).
  bool checkAndShowHubsError();

  // ---- Usage events ----
  // Records an event while usage reporting is on; `always` records it
  // whatever the consent (the consent answers themselves).
  void recordEvent(const std::string& name, const EventFields& fields, bool always = false);
  // "app.close" when reporting is on, posted with a wait of at most
  // closeTimeoutMs.
  void applicationWillTerminate();
  int closeTimeoutMs = 3000;

  // Opens a web page (https) through the hook or the desktop.
  void openUrl(const std::string& url);
  // The cloud site's address, the hub site and the product site.
  std::string cloudSite() const;
  std::string hubSite() const;
  std::string productSite() const;

 private:
  void startReachabilityMonitor();

  ShellHooks hooks_;
  std::unique_ptr<QSettings> ownedSettings_;
  QSettings* settings_ = nullptr;
  std::unique_ptr<MainWindowController> mainWindowController_;
  int toolCallback_ = 0;
};

}  // namespace zuzara
