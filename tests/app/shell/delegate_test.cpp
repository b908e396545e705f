/*
 * Tests the application delegate and the plain rules it draws on: sidecar lines, launch paths,
 * links, consent, cached sign-in, usage events, closing and network state. The rule tests pass
 * tables straight to functions. The delegate tests build a ShellFixture, put recording lambdas
 * into the delegate's hooks, call one entry point and then read the recorded alerts, events,
 * settings and engine calls. Alert answers must be queued before the call that shows the alert.
 * For asynchronous hooks the test keeps the callback, or posts it to a later turn, and so decides
 * when the answer arrives.
 */
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellRules.h"
#include "app/shell/shell_fakes.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zuzara;
using zuzara_shell_test::ShellFixture;

namespace {

// The file is closed when f goes out of scope, so the bytes are on disk once this returns. A
// failed ASSERT leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

// The sidecar's lines: a later line wins; an up axis outside 0, 1, 2 (or
// not a number) is refused and keeps the value before it.
TEST(DelegateRules, SidecarLines) {
  // The axis is 1 when no line sets a valid one. The file id is expected as the whole line with
  // its "-FileID=" part, not just the value.
  struct Case {
    const char* name;
    const char* text;
    int axis;
    std::optional<std::string> fileID;
  };
  // The huge value is 2^32 + 2, which would pass as 2 if it were cut to 32 bits. The last row
  // shows that the id is matched by the start of the line: "-FileIDs=7" is taken, while a leading
  // blank or a missing dash is not accepted.
  const Case cases[] = {
      {"empty", "", 1, std::nullopt},
      {"both lines", "-FileID=abc\n-MeshUpAxis=2", 2, "-FileID=abc"},
      {"second equals ends the value", "-MeshUpAxis=2=9", 2, std::nullopt},
      {"later line wins", "-MeshUpAxis=0\n-MeshUpAxis=2\n-FileID=a\n-FileID=b", 2, "-FileID=b"},
      {"axis 3 refused", "-MeshUpAxis=0\n-MeshUpAxis=3", 0, std::nullopt},
      {"negative refused", "-MeshUpAxis=-1", 1, std::nullopt},
      {"huge refused", "-MeshUpAxis=4294967298", 1, std::nullopt},
      {"no number refused", "-MeshUpAxis=z", 1, std::nullopt},
      {"no value ignored", "-MeshUpAxis", 1, std::nullopt},
      {"other lines ignored", "MeshUpAxis=2\n -FileID=x\n-FileIDs=7", 1, "-FileIDs=7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SidecarValues v = parseSidecar(c.text);
    EXPECT_EQ(v.upAxis, c.axis);
    EXPECT_EQ(v.fileID, c.fileID);
  }
  EXPECT_EQ(sidecarPath("/a/b/model.stl"), "/a/b/model.info");
  // The dot belongs to the folder, so ".info" is appended instead of replacing everything after
  // "/a".
  EXPECT_EQ(sidecarPath("/a.d/model"), "/a.d/model.info");
}

TEST(DelegateRules, LaunchPathsAndLinks) {
  EXPECT_EQ(launchActionFor("/x/d.kvrd"), LaunchAction::openDesign);
  EXPECT_EQ(launchActionFor("/x/m.stl"), LaunchAction::importMesh);
  EXPECT_EQ(launchActionFor("/x/m.obj"), LaunchAction::importMesh);
  // Extensions in any case: "M.STL" used to be refused without a word.
  EXPECT_EQ(launchActionFor("/x/m.STL"), LaunchAction::importMesh);
  EXPECT_EQ(launchActionFor("/x/D.Kvrd"), LaunchAction::openDesign);
  // Only the last extension counts, so a mesh name followed by ".txt" is refused.
  EXPECT_EQ(launchActionFor("/x/m.stl.txt"), LaunchAction::refuse);

  const std::pair<const char*, const char*> links[] = {
      {"http://www.nimbra.example", "https://www.nimbra.example"},
      {"HTTP://a.example/p?q=http://b", "https://a.example/p?q=http://b"},
      {"https://a.example", "https://a.example"},
      {"httpx://a", "httpx://a"},
      {"http:", "http:"},
  };
  for (const auto& [in, out] : links) EXPECT_EQ(secureLink(in), out) << in;

  // The text and the link are both escaped for HTML, and the link is made https on the way, so
  // callers pass raw strings.
  EXPECT_EQ(hyperlinkFromString("a<b", "http://x.example/?q=\"1\""),
            "<a href=\"https://x.example/?q=&quot;1&quot;\" style=\"color:#0000ff; text-decoration:underline\">"
            "a&lt;b</a>");
  EXPECT_NE(anchorlinkFromString("Learn More").find(">Learn More</p>"), std::string::npos);
}

TEST(DelegateRules, LaunchCountAndConsent) {
  // The argument is the number of launches before this one, so only 0 brings up the tour guide.
  EXPECT_TRUE(showTourGuideAtLaunch(0));
  EXPECT_FALSE(showTourGuideAtLaunch(1));
  EXPECT_TRUE(showStartHint(1, false));
  EXPECT_FALSE(showStartHint(1, true));
  EXPECT_FALSE(showStartHint(2, false));
  EXPECT_TRUE(askUsageConsentAtLaunch(false));
  EXPECT_FALSE(askUsageConsentAtLaunch(true));

  // An empty store means that the button is no answer: nothing is written and the question comes
  // back at the next launch. That holds for Learn More and for an unknown button such as 7.
  struct Case {
    int button;
    std::optional<bool> store;
    bool about;
    const char* command;
  };
  // The command for button 2 ends in a blank. The comparison is exact, so the blank is part of the
  // recorded name.
  const Case cases[] = {{0, true, false, "AnalyticsAlertOKButton"},
                        {1, false, false, "AnalyticsAlertNoThanksButton"},
                        {2, std::nullopt, true, "AnalyticsAlertLearnMoreLink "},
                        {7, std::nullopt, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const ConsentDecision d = consentAnswer(c.button);
    EXPECT_EQ(d.storeAndSwitch, c.store);
    EXPECT_EQ(d.showAboutScrolled, c.about);
    EXPECT_EQ(d.eventCommand, c.command);
  }
}

// A launch path with its sidecar: the sidecar is read for every path, the
// mesh is imported with its axis, a refused path still stores the file id.
TEST(AppDelegate, OpensLaunchPathsWithTheirSidecars) {
  ShellFixture f;
  std::vector<std::pair<std::string, int>> imports;
  std::vector<std::string> fileIDs;
  // Meshes arrive in this hook, while designs go to the engine, so the two lists are checked
  // separately below.
  f.delegate->hooks().importModel = [&](const std::string& p, int axis) { imports.push_back({p, axis}); };
  f.delegate->hooks().setFileIDArg = [&](const std::string& id) { fileIDs.push_back(id); };
  writeFile(f.folder.filePath("model.info"), "-FileID=abc\n-MeshUpAxis=2\n");
  writeFile(f.folder.filePath("design.info"), "-FileID=doc7\n");
  // Belongs to "odd.STL": the sidecar is found although the mesh extension is in capitals. Its id
  // is good and its axis is not, and the id must survive.
  writeFile(f.folder.filePath("odd.info"), "-FileID=odd\n-MeshUpAxis=5\n");
  // The axis line in itself is valid, but the bytes before it are not UTF-8. The whole sidecar is
  // dropped, so the axis ends as 1 and not 0, and no id is stored.
  writeFile(f.folder.filePath("bad.info"), QByteArray("-FileID=\xff\xfe\n-MeshUpAxis=0\n"));

  EXPECT_TRUE(f.delegate->openFile(f.folder.filePath("model.stl").toStdString()));
  EXPECT_TRUE(f.delegate->openFile(f.folder.filePath("design.kvrd").toStdString()));
  EXPECT_TRUE(f.delegate->openFile(f.folder.filePath("odd.STL").toStdString()));
  EXPECT_TRUE(f.delegate->openFile(f.folder.filePath("bad.obj").toStdString()));
  // There is no sidecar for this one, which is not an error: the mesh is imported with axis 1 and
  // no alert appears.
  EXPECT_TRUE(f.delegate->openFile(f.folder.filePath("none.obj").toStdString()));
  EXPECT_TRUE(f.dialogs.alerts.empty());
  // A file that is neither is refused, and the user is told.
  EXPECT_FALSE(f.delegate->openFile(f.folder.filePath("notes.txt").toStdString()));
  ASSERT_EQ(f.dialogs.alerts.size(), 1u);
  EXPECT_EQ(f.dialogs.alerts[0].message, "The file cannot be opened.");

  // Only the meshes are counted, in the order opened: model.stl, odd.STL, bad.obj, none.obj. The
  // design in between is checked through the engine.
  ASSERT_EQ(imports.size(), 4u);
  EXPECT_EQ(imports[0].second, 2);
  EXPECT_EQ(imports[1].second, 1) << "an up axis outside 0 to 2 is ignored";
  EXPECT_EQ(imports[2].second, 1) << "a sidecar that is not UTF-8 is ignored";
  EXPECT_EQ(imports[3].second, 1);
  EXPECT_EQ(fileIDs, (std::vector<std::string>{"-FileID=abc", "-FileID=doc7", "-FileID=odd"}));
  ASSERT_EQ(f.engine.count("openDocumentWithFilename"), 1);
  EXPECT_EQ(f.engine.lastArgs("openDocumentWithFilename").at(0).string_value(),
            f.folder.filePath("design.kvrd").toStdString());
}

TEST(AppDelegate, BindsThePanelsOnlyForTheFabTool) {
  ShellFixture f;
  int binds = 0;
  f.delegate->hooks().connectPanels = [&](const std::map<std::string, moravi::property_t*>&) { ++binds; };
  // Has to come before the event is raised, as the delegate would otherwise not be listening.
  f.delegate->awakeFromNib();
  f.engine.answers["getCurrentTool"] = "Select";
  moravi::dispatch::raise("onToolChanged");
  EXPECT_EQ(binds, 0);
  // The tool is asked for when the event arrives, so the fake answer has to change before the
  // raise.
  f.engine.answers["getCurrentTool"] = "Fab";
  moravi::dispatch::raise("onToolChanged");
  EXPECT_EQ(binds, 1);
}

// The cached sign-in answers asynchronously; terms not accepted leave a
// guest with the alert; a token makes a user and completes the login; no
// answer in time leaves a guest and a late answer changes nothing.
TEST(AppDelegate, RestoresACachedSessionWithoutBlocking) {
  // The expected values after the answer. Only a user session counts as a completed login, so
  // completions is 1 in the token row alone.
  struct Case {
    const char* name;
    CachedSession session;
    const char* type;
    bool termsAlert;
    int completions;
  };
  const Case cases[] = {
      {"not restored", {false, false, false, ""}, "guest", false, 0},
      {"terms not accepted", {true, true, false, "tok"}, "guest", true, 0},
      {"token", {true, true, true, "tok"}, "user", false, 1},
      {"authenticated without token", {true, true, true, ""}, "guest", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFixture f;
    int sessionUpdates = 0;
    std::function<void(const CachedSession&)> pending;
    // Keeps the callback instead of calling it, which lets the test look at the state between the
    // start and the answer.
    f.delegate->hooks().restoreSession = [&](std::function<void(const CachedSession&)> done) { pending = done; };
    f.delegate->hooks().updateForSession = [&] { ++sessionUpdates; };
    f.delegate->getAndManageCachedSession();
    ASSERT_TRUE(pending) << "the restore was started";
    EXPECT_EQ(f.delegate->vendrixSessionType, "guest") << "nothing changes before the answer";
    pending(c.session);
    EXPECT_EQ(f.delegate->vendrixSessionType, c.type);
    // The token is kept only for a user. In the row without accepted terms the session carries
    // "tok", and it must not be stored.
    EXPECT_EQ(f.delegate->vendrixSession, std::string(c.type) == "user" ? "tok" : "");
    EXPECT_EQ(sessionUpdates, c.completions);
    ASSERT_EQ(f.dialogs.alerts.size(), c.termsAlert ? 1u : 0u);
    if (c.termsAlert) {
      EXPECT_EQ(f.dialogs.alerts[0].message, "Agree to Nimbra Terms of Service");
      EXPECT_NE(f.dialogs.alerts[0].informativeText.find("href=\"https://www.nimbra.example\""), std::string::npos);
    }
  }

  ShellFixture f;
  std::function<void(const CachedSession&)> pending;
  f.delegate->hooks().restoreSession = [&](std::function<void(const CachedSession&)> done) { pending = done; };
  // A zero timeout is due at the next turn of the event loop, so one processEvents call is enough
  // and the test does not sleep.
  f.delegate->sessionTimeoutMs = 0;
  f.delegate->getAndManageCachedSession();
  QCoreApplication::processEvents();  // the timeout fires
  // This answer would make a user if it had come in time. The guest must remain, since the caller
  // has already gone on without it.
  pending({true, true, true, "late"});
  EXPECT_EQ(f.delegate->vendrixSessionType, "guest");
}

TEST(AppDelegate, HubAlertOpensTheSecureHubSite) {
  ShellFixture f;
  // Stored as plain http on purpose; the address opened at the end must be https.
  f.settings.setValue(kHubSiteKey, "http://hubs.example/register");
  EXPECT_FALSE(f.delegate->checkAndShowHubsError()) << "no user record: no alert";
  std::string status = "kNoHubFound";
  // The lambda refers to the local string, so assigning to status later changes what the delegate
  // sees without setting the hook again.
  f.delegate->hooks().userStatus = [&] { return status; };
  EXPECT_TRUE(f.delegate->checkAndShowHubsError());
  // Button 1 opens the site. The first alert had no queued answer and opened nothing, which is why
  // two alerts leave a single address.
  f.dialogs.alertAnswers.push_back({1, false});
  EXPECT_TRUE(f.delegate->checkAndShowHubsError());
  status = "ok";
  EXPECT_FALSE(f.delegate->checkAndShowHubsError());
  EXPECT_EQ(f.alertMessages(), (std::vector<std::string>(2, "Register to Hubs on Nimbra")));
  EXPECT_EQ(f.openedUrls, (std::vector<std::string>{"https://hubs.example/register"}));
}

// Usage events honour the consent; the consent answers are recorded always.
// The first launch shows the tour guide and asks for consent once.
TEST(AppDelegate, FirstLaunchTourGuideAndConsent) {
  ShellFixture f;
  int tours = 0;
  std::vector<bool> abouts;
  f.delegate->hooks().showTourGuide = [&] { ++tours; };
  f.delegate->hooks().showAboutBox = [&](bool end) { abouts.push_back(end); };
  // Queued ahead, because the alert is answered inside applicationDidFinishLaunching.
  f.dialogs.alertAnswers.push_back({2, false});  // Learn More
  f.delegate->applicationDidFinishLaunching({});
  EXPECT_EQ(tours, 1);
  EXPECT_EQ(f.settings.value(kLaunchCountKey).toInt(), 1);
  EXPECT_EQ(abouts, std::vector<bool>{true});
  EXPECT_FALSE(f.settings.contains(kCollectUsageDataKey)) << "Learn More stores no answer";
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].name, "app.command");
  EXPECT_EQ(f.events[0].fields.command, "AnalyticsAlertLearnMoreLink ");
  EXPECT_TRUE(f.events[0].fields.postNow);

  f.dialogs.alertAnswers.push_back({1, false});  // No Thanks
  // The same delegate is launched again. The question returns because Learn More stored nothing
  // the first time.
  f.delegate->applicationDidFinishLaunching({});
  EXPECT_EQ(tours, 1) << "second launch: no tour guide";
  EXPECT_EQ(f.settings.value(kLaunchCountKey).toInt(), 2);
  EXPECT_EQ(f.settings.value(kCollectUsageDataKey).toBool(), false);
  EXPECT_FALSE(f.delegate->isAnalyticsOn);
  ASSERT_EQ(f.events.size(), 2u) << "recorded although reporting is off";
  EXPECT_EQ(f.events[1].fields.command, "AnalyticsAlertNoThanksButton");

  // Other alerts may appear at launch, so only those added by this third launch are searched for
  // the consent question.
  const auto alertsBefore = f.dialogs.alerts.size();
  f.delegate->applicationDidFinishLaunching({});
  for (auto i = alertsBefore; i < f.dialogs.alerts.size(); ++i)
    EXPECT_NE(f.dialogs.alerts[i].message, "Analytics") << "an answered question is not asked again";

  // An ordinary event, unlike the consent answers above, is dropped while reporting is off, so the
  // count stays at 2 until the switch is turned on.
  f.delegate->recordEvent("app.command", {"threeDPrint", "3D Print.", false});
  EXPECT_EQ(f.events.size(), 2u) << "reporting off: not recorded";
  f.delegate->isAnalyticsOn = true;
  f.delegate->recordEvent("app.command", {"threeDPrint", "3D Print.", false});
  EXPECT_EQ(f.events.size(), 3u);
}

TEST(AppDelegate, StoredConsentCarriesOverAndOkSwitchesReportingOn) {
  ShellFixture f;
  f.window().showUsageDataAlert();  // first button: OK
  EXPECT_TRUE(f.delegate->isAnalyticsOn);
  EXPECT_TRUE(f.settings.value(kCollectUsageDataKey).toBool());
  ASSERT_EQ(f.dialogs.alerts.size(), 1u);
  EXPECT_EQ(f.dialogs.alerts[0].buttons, (std::vector<std::string>{"OK", "No Thanks", "Learn More"}));

  // The second delegate shares the settings of the first, so it can learn the consent only from
  // what the first one stored.
  AppDelegate::Options options;
  options.settings = &f.settings;
  options.monitorNetwork = false;
  // The first delegate is destroyed before the next is made, so the two never exist side by side.
  f.delegate.reset();
  AppDelegate next(options);
  EXPECT_TRUE(next.isAnalyticsOn);
  std::vector<std::string> names;
  // The new delegate starts with hooks of its own, so it needs its own recorder before
  // awakeFromNib sends "app.open".
  next.hooks().recordEvent = [&](const std::string& name, const EventFields&) { names.push_back(name); };
  next.awakeFromNib();
  EXPECT_EQ(names, std::vector<std::string>{"app.open"});
}

// The close event is posted with a bounded wait: a post that ends on a
// later turn ends the wait; one that never ends does not hang the close.
TEST(AppDelegate, CloseEventWaitIsBounded) {
  ShellFixture f;
  f.delegate->isAnalyticsOn = true;
  int flushes = 0;
  f.delegate->hooks().flushEvents = [&](std::function<void()> done) {
    ++flushes;
    // The post ends on a later turn, so the wait has to keep the event loop running; a plain
    // blocking wait would sit out the whole hour set below.
    QTimer::singleShot(0, [done] { done(); });
  };
  f.delegate->closeTimeoutMs = 60 * 60 * 1000;  // only the post can end this wait
  f.delegate->applicationWillTerminate();
  EXPECT_EQ(flushes, 1);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].name, "app.close");

  // Declared outside the hook so that the callback can still be called after
  // applicationWillTerminate has returned.
  std::function<void()> never;
  f.delegate->hooks().flushEvents = [&](std::function<void()> done) { never = done; };
  f.delegate->closeTimeoutMs = 0;
  f.delegate->applicationWillTerminate();
  ASSERT_TRUE(never);
  never();  // a late answer after the wait has ended is harmless

  // With reporting off no close event is recorded. The two events counted below come from the two
  // closes before.
  f.delegate->isAnalyticsOn = false;
  f.delegate->applicationWillTerminate();
  EXPECT_EQ(f.events.size(), 2u);
}

TEST(AppDelegate, ReachabilityStates) {
  ShellFixture f;
  f.delegate->updateInterfaceWithReachability(AppDelegate::Reachability::notReachable);
  EXPECT_FALSE(f.delegate->isConnectionActive);
  f.delegate->updateInterfaceWithReachability(AppDelegate::Reachability::wideArea);
  EXPECT_TRUE(f.delegate->isConnectionActive);
  f.delegate->updateInterfaceWithReachability(AppDelegate::Reachability::notReachable);
  // The argument false marks a state reported by another monitor. Its wide-area state is ignored,
  // so the connection stays down, while its wifi state below does count.
  f.delegate->updateInterfaceWithReachability(AppDelegate::Reachability::wideArea, false);
  EXPECT_FALSE(f.delegate->isConnectionActive) << "another monitor's wide-area state changes nothing";
  f.delegate->updateInterfaceWithReachability(AppDelegate::Reachability::wifi, false);
  EXPECT_TRUE(f.delegate->isConnectionActive);
}
