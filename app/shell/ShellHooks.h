// What the shell asks of the rest of the application: the panels, the top
// bar, the auxiliary windows, the cloud account and storage, usage events.
// The application wires these when it starts; an unset hook means the part
// is not present in this build, and the shell says so or does nothing.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace moravi {
class property_t;
}

namespace zuzara {

// The extra fields of a usage event.
struct EventFields {
  std::string command;  // empty for "app.open" and "app.close"
  std::string data;
  bool postNow = false;
};

// What a cached sign-in restore found (the sign-in library's answers).
struct CachedSession {
  bool restored = false;       // library initialised and login restored
  bool authenticated = false;  // isAuthenticated
  bool acceptedTerms = false;  // hasUserAcceptedTOS
  std::string accessToken;     // empty: none
};

// The cloud pick of the open dialog.
struct CloudPick {
  int status = 0;  // 1 confirmed
  std::string itemID, projectID, itemName;
};

// The signed-in user's details for the account display.
struct AccountDetails {
  std::string firstName, lastName, userInfo;
};

struct ShellHooks {
  // ---- Usage events ----
  // Records one usage event (type such as "app.command").
  std::function<void(const std::string& name, const EventFields& fields)> recordEvent;
  // Posts the queued events and calls done once when the post has ended;
  // the shell waits a bounded time at close.
  std::function<void(std::function<void()> done)> flushEvents;

  // ---- Sign-in and account ----
  // Restores a cached sign-in without blocking and answers once.
  std::function<void(std::function<void(const CachedSession&)> done)> restoreSession;
  // Runs the web sign-in window modally; returns when it has closed.
  std::function<void()> runSignIn;
  // Closes the sign-in window when it is open (login completed).
  std::function<void()> closeSignIn;
  std::function<void()> signOut;             // the sign-in library's sign-out and the user record's reset
  std::function<bool()> isAuthenticated;     // LoginAPI isAuthenticated
  std::function<std::string()> userStatus;   // the user record's status ("kNoHubFound": no hub)
  std::function<AccountDetails()> accountDetails;
  // The account display's name and, when found, avatar address.
  std::function<void(const std::string& name, const std::string* thumb)> setAccount;
  std::function<void()> startCloudTree;      // the cloud tree controller's start
  std::function<void()> updateForSession;    // the top bar's session display
  std::function<void(const std::string& fileIDArg)> setFileIDArg;  // the launch-argument record

  // ---- Cloud files ----
  // The save-first question: answers once with 0 saved or nothing to save,
  // 1 cancelled, 2 failed, 3 declined. Unset: the local question.
  std::function<void(std::function<void(int outcome)> done)> saveFirst;
  // Saves the design to the cloud without asking; answers once.
  std::function<void(std::function<void(int outcome)> done)> saveToCloud;
  // The cloud open dialog, modal.
  std::function<CloudPick()> pickCloudFile;
  // Finds an item's storage location; false when the request did not start.
  std::function<bool(const std::string& item, const std::string& project,
                     std::function<void(const std::string& location)> done)>
      getStorageLocation;
  // Downloads a location to a local file; false when it did not start.
  std::function<bool(const std::string& location, const std::string& localPath,
                     std::function<void(bool written)> done)>
      downloadFile;

  // ---- Panels ----
  std::function<void(const std::map<std::string, moravi::property_t*>& properties)> connectPanels;
  std::function<void(const std::string& path, int upAxis)> importModel;  // left panel import
  std::function<void()> resetLeftPanel;
  std::function<void()> showLeftControlsOnCurrentStage;
  std::function<void()> resizeLeftPanel;       // the left panel's resizeScrollContent
  std::function<void()> resizeAllBottomViews;  // the bottom bar's resizeAllBottomViews

  // ---- Auxiliary windows ----
  std::function<void()> showTourGuide;  // modal
  std::function<void(bool scrolledToEnd)> showAboutBox;  // modal
  std::function<void()> showHelp;

  // ---- Desktop ----
  // Opens a web page in the browser. Unset: QDesktopServices.
  std::function<void(const std::string& url)> openUrl;
};

}  // namespace zuzara
