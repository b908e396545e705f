// The save flow against the loopback cloud: where the design goes, what is
// uploaded, and the one outcome code the caller hears.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/cloud/SaveUtil.h"
#include "morvane/WebServicesManager.h"
#include "save_fakes.h"
#include "support/fake-dialogs.h"

namespace {

using zuzara::SaveDialogChoice;
using zuzara::SaveUtil;
using zuzara::testing::CloudTest;
using zuzara::testing::FakeDialogs;
using zuzara::testing::waitUntil;
using namespace zuzara_save_test;

// One save flow's world: the engine, the dialogs, the delegate's state,
// the sign-in window, the save dialog and the cloud tree.
struct Bench {
  explicit Bench(zuzara::testing::LoopbackServer& s)
      : server(s),
        engine({"fabPipelineExists", "fabPipelineSlicingEnabled", "fabPipelinePanelingEnabled",
                "fabPipelineThreeDSlicingEnabled", "hasCurrentDocumentBeenModified", "saveDocumentAsWithThumbSize",
                "saveDocumentWithThumbSize", "getCurrentDocumentFilename", "readThumbnail"}) {
    engine.answers["fabPipelineExists"] = true;
    engine.answers["fabPipelinePanelingEnabled"] = true;
    engine.answers["hasCurrentDocumentBeenModified"] = true;
    // The engine writes a design file where it is told and makes it current.
    engine.handlers["saveDocumentAsWithThumbSize"] = [this](const args_t& args) {
      if (!engineSaves) return value_t(false);
      const QString path = QString::fromStdString(args.at(0).string_value());
      written = "KVRD design " + QByteArray::number(++saves);
      current = args.at(0).string_value();
      return value_t(writeFile(path, written));
    };
    engine.handlers["getCurrentDocumentFilename"] = [this](const args_t&) { return value_t(current); };
    engine.handlers["readThumbnail"] = [](const args_t& args) {
      writeFile(QString::fromStdString(args.at(1).string_value()), "PNG");
      return value_t();
    };
    choice.status = 1;
    choice.title = "Chair";
    choice.projectID = "p1";
    choice.folderID = "f1";
  }

  zuzara::SaveFlowHooks hooks() {
    zuzara::SaveFlowHooks h;
    h.isConnectionActive = [this] { return online; };
    h.sessionType = [this] { return sessionType; };
    h.assetID = [this] { return assetID; };
    h.setAssetID = [this](const std::string& id) { assetID = id; };
    h.assetLocalPath = [this] { return assetLocalPath; };
    h.setAssetLocalPath = [this](const std::string& p) { assetLocalPath = p; };
    h.checkAndShowHubsError = [this] { return noHub; };
    h.signInWithCompletionBlock = [this](std::function<void()> done) {
      ++signIns;
      if (signInSucceeds) sessionType = "user";
      done();
    };
    h.notifyDocumentChange = [this] { hookLog.log.push_back("notify"); };
    h.showOverlay = hookLog.overlay();
    h.runSaveDialog = [this] {
      ++dialogRuns;
      return choice;
    };
    h.find = [this](const std::string& id) -> std::optional<zuzara::CloudFileInfo> {
      if (auto it = treeFiles.find(id); it != treeFiles.end()) return it->second;
      return std::nullopt;
    };
    h.tree = hookLog.tree();
    return h;
  }

  // Runs one entry point and waits for the answer; checks that it comes
  // exactly once.
  int run(bool askFirst, std::function<void(int)> alsoOnAnswer = {}) {
    std::vector<int> outcomes;
    auto flow = SaveUtil::create(hooks(), [&, alsoOnAnswer](int outcome) {
      outcomes.push_back(outcome);
      hookLog.log.push_back("outcome:" + std::to_string(outcome));
      if (alsoOnAnswer) alsoOnAnswer(outcome);
    });
    askFirst ? flow->checkSaveDocument() : flow->saveDocument();
    flow.reset();  // the flow keeps itself alive while it waits
    EXPECT_TRUE(waitUntil([&] { return !outcomes.empty(); }));
    drainEvents();
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? -1 : outcomes.front();
  }

  // The folder the design was last written into.
  QString designFolder() const { return QFileInfo(QString::fromStdString(current)).absolutePath(); }
  // A design file of the user's on this computer.
  std::string localPath() const { return localDir.filePath("mine.kvrd").toStdString(); }
  // The requests sent since `from`, as "METHOD path".
  std::vector<std::string> traceSince(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < server.requests().size(); ++i)
      out.push_back((server.requests()[i].method + " " + server.requests()[i].path.toUtf8()).toStdString());
    return out;
  }

  zuzara::testing::LoopbackServer& server;
  FakeDialogs dialogs;
  FakeEngine engine;
  HookLog hookLog;
  QTemporaryDir localDir;
  bool online = true, noHub = false, signInSucceeds = false, engineSaves = true;
  std::string sessionType = "user", assetID, assetLocalPath, current;
  int signIns = 0, dialogRuns = 0, saves = 0;
  QByteArray written;
  SaveDialogChoice choice;
  std::map<std::string, zuzara::CloudFileInfo> treeFiles;
};

class SaveFlow : public CloudTest {};

// A new design goes to a new file in the chosen folder; a design of a cloud
// file gets a new version of it. Either way the bytes uploaded are the file
// the engine wrote, the tree is reloaded after the answer, and the private
// folder is gone.
TEST_F(SaveFlow, SavesToTheCloudEndToEnd) {
  struct Case {
    const char* name;
    std::string assetID;
    bool folderHasNode;
    const char* itemPath;       // the call that makes the item or version
    const char* expectedAsset;  // the design's cloud file afterwards
  };
  const Case cases[] = {
      {"new design", "", true, "/data/v1/projects/p1/items", "item-9"},
      {"existing file in a top folder", "item-7", false, "/data/v1/projects/p1/versions", "item-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(server);
    FakeCloud cloud(server);
    const size_t before = server.requests().size();
    b.assetID = c.assetID;
    b.hookLog.folderHasNode = c.folderHasNode;
    // Titles with a quote, a backslash and a slash: sent as typed, written
    // under a safe name inside the private folder.
    b.choice.title = R"(Chair "A" \ ../x)";
    b.treeFiles["item-7"] = {R"(Stool "B" ../y.kvrd)", "p1", "f1"};
    const std::string cloudTitle = c.assetID.empty() ? b.choice.title + ".kvrd" : R"(Stool "B" ../y.kvrd)";

    EXPECT_EQ(b.run(false), SaveUtil::outcomeDone);
    EXPECT_EQ(b.dialogRuns, c.assetID.empty() ? 1 : 0);
    EXPECT_EQ(b.assetID, c.expectedAsset);

    const std::string object = "/oss/v2/buckets/bucket-1/objects/obj-1";
    EXPECT_EQ(b.traceSince(before), (std::vector<std::string>{"POST /data/v1/projects/p1/storage", "PUT " + object,
                                                              std::string("POST ") + c.itemPath}));
    const auto storage = cloud.requests("POST", "/data/v1/projects/p1/storage").back();
    EXPECT_EQ(member(jsonOf(storage.body), {"data", "attributes", "name"}).toStdString(), cloudTitle);
    EXPECT_EQ(member(jsonOf(storage.body), {"data", "relationships", "target", "data", "id"}), "f1");
    EXPECT_EQ(cloud.requests("PUT").back().body, b.written) << "the bytes of the design file written";
    EXPECT_FALSE(b.written.isEmpty());
    const QJsonObject item = jsonOf(cloud.requests("POST", c.itemPath).back().body);
    const QString objectId = objectIdFor("obj-1");
    if (c.assetID.empty()) {
      EXPECT_EQ(member(item, {"data", "attributes", "displayName"}).toStdString(), cloudTitle);
      EXPECT_EQ(item["included"][0]["relationships"]["storage"]["data"]["id"].toString(), objectId);
    } else {
      EXPECT_EQ(member(item, {"data", "relationships", "item", "data", "id"}), "item-7");
      EXPECT_EQ(member(item, {"data", "relationships", "storage", "data", "id"}), objectId);
    }

    // The design and its thumbnail went into a private folder of their own,
    // removed once the flow answered.
    const QString design = QString::fromStdString(b.current);
    EXPECT_TRUE(design.endsWith(".kvrd"));
    EXPECT_EQ(QFileInfo(b.designFolder()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(QString::fromStdString(b.engine.lastArgs("readThumbnail").at(1).string_value()))
                  .absolutePath(),
              b.designFolder());
    EXPECT_FALSE(QFileInfo::exists(b.designFolder()));

    // The answer first; then the label, the reload, the title and the fade.
    const auto& log = b.hookLog.log;
    const int answer = b.hookLog.indexOf("outcome:0");
    ASSERT_GE(answer, 0);
    EXPECT_EQ(log.at(0), "overlay:Saving to Corvana Team...");
    EXPECT_EQ(log.at(1), "label:Uploading file...");
    std::vector<std::string> after{"label:Saved to Corvana Team", "reloadFolder:f1"};
    if (!c.folderHasNode) after.push_back("reloadProject:p1");
    after.insert(after.end(), {"notify", "fadeOut"});
    EXPECT_EQ(std::vector<std::string>(log.begin() + answer + 1, log.end()), after);
  }
}

// After a new file is saved, the next save of the same design adds a
// version to it without a dialog; a command that replaces the design on
// the answer leaves the new design without a cloud file.
TEST_F(SaveFlow, TheSavedFileBecomesTheDesignsBeforeTheCallerHears) {
  Bench b(server);
  FakeCloud cloud(server);
  b.treeFiles["item-9"] = {"Chair.kvrd", "p1", "f1"};
  EXPECT_EQ(b.run(false), SaveUtil::outcomeDone);
  EXPECT_EQ(b.assetID, "item-9");
  EXPECT_EQ(b.run(false), SaveUtil::outcomeDone);
  EXPECT_EQ(b.dialogRuns, 1);
  const auto versions = cloud.requests("POST", "/data/v1/projects/p1/versions");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(member(jsonOf(versions.back().body), {"data", "relationships", "item", "data", "id"}), "item-9");

  b.assetID.clear();
  b.dialogs.alertAnswers.push_back({0});  // "Yes"
  EXPECT_EQ(b.run(true,
                  [&b](int outcome) {
                    if (outcome == SaveUtil::outcomeDone) b.assetID.clear();  // the new-document command
                  }),
            SaveUtil::outcomeDone);
  EXPECT_EQ(b.dialogRuns, 2);
  EXPECT_EQ(b.assetID, "") << "a new design must not inherit the saved file";
}

TEST_F(SaveFlow, AnswersOneOutcomePerCase) {
  struct Case {
    const char* name;
    bool askFirst;
    std::function<void(Bench&)> setUp;
    int outcome;
    int alerts;                      // alerts shown by the flow
    std::vector<std::string> trace;  // requests sent
    bool savedHere = false;          // saved to the user's file on this computer
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"empty design, even when modified", true,
       [](Bench& b) { b.engine.answers["fabPipelinePanelingEnabled"] = false; }, SaveUtil::outcomeDone, 0, none},
      {"empty design saved", false, [](Bench& b) { b.engine.answers["fabPipelineExists"] = false; },
       SaveUtil::outcomeDone, 0, none},
      {"not modified", true, [](Bench& b) { b.engine.answers["hasCurrentDocumentBeenModified"] = false; },
       SaveUtil::outcomeDone, 0, none},
      {"declined", true, [](Bench& b) { b.dialogs.alertAnswers.push_back({1}); }, SaveUtil::outcomeDeclined, 1,
       none},
      {"cancelled at the dialog", false, [](Bench& b) { b.choice.status = 0; }, SaveUtil::outcomeCancelled, 0, none},
      {"abandoned sign-in", false, [](Bench& b) { b.sessionType = "guest"; }, SaveUtil::outcomeCancelled, 0, none},
      {"signed in, then cancelled at the dialog", false,
       [](Bench& b) {
         b.sessionType = "guest";
         b.signInSucceeds = true;
         b.choice.status = 0;
       },
       SaveUtil::outcomeCancelled, 0, none},
      {"sign-in window closed without a token", false,
       [](Bench& b) {
         morvane::WebServicesManager::instance().logout();
         b.signInSucceeds = true;
       },
       SaveUtil::outcomeCancelled, 0, none},
      {"missing hub", false, [](Bench& b) { b.noHub = true; }, SaveUtil::outcomeCancelled, 0, none},
      {"offline", true, [](Bench& b) { b.online = false; }, SaveUtil::outcomeFailed, 1, none},
      {"failed local save of a new file", false, [](Bench& b) { b.engineSaves = false; }, SaveUtil::outcomeFailed,
       0, none},
      {"failed local save of a cloud file", false,
       [](Bench& b) {
         b.assetID = "item-7";
         b.treeFiles["item-7"] = {"Stool.kvrd", "p1", "f1"};
         b.engineSaves = false;
       },
       SaveUtil::outcomeFailed, 0, none},
      {"cloud file not in the tree", false, [](Bench& b) { b.assetID = "item-gone"; }, SaveUtil::outcomeFailed, 0,
       none},
      {"storage not created", false,
       [](Bench& b) { b.server.route("POST", "/data/v1/projects/p1/storage", LoopbackReply{500}); },
       SaveUtil::outcomeFailed, 0, {"POST /data/v1/projects/p1/storage"}},
      {"design kept on this computer", true, [](Bench& b) { b.assetLocalPath = b.localPath(); },
       SaveUtil::outcomeDone, 1, none, true},
      {"design kept on this computer, save failed", true,
       [](Bench& b) {
         b.assetLocalPath = b.localPath();
         b.engineSaves = false;
       },
       SaveUtil::outcomeFailed, 1, none},
      {"no cloud configured: saved here", true,
       [](Bench& b) {
         morvane::setServiceSettings({});
         b.dialogs.fileAnswers.push_back(b.localPath());
       },
       SaveUtil::outcomeDone, 1, none, true},
      {"no cloud configured: save here cancelled", true, [](Bench&) { morvane::setServiceSettings({}); },
       SaveUtil::outcomeCancelled, 1, none},
      {"no cloud configured: save to the cloud", false, [](Bench&) { morvane::setServiceSettings({}); },
       SaveUtil::outcomeCancelled, 1, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    {
      Bench b(server);
      c.setUp(b);
      const size_t before = server.requests().size();
      EXPECT_EQ(b.run(c.askFirst), c.outcome);
      EXPECT_EQ(static_cast<int>(b.dialogs.alerts.size()), c.alerts);
      EXPECT_EQ(b.traceSince(before), c.trace);
      if (!b.hookLog.starting("overlay").empty() && c.outcome == SaveUtil::outcomeFailed) {
        EXPECT_EQ(b.hookLog.log.back(), "close") << "the overlay closes after the answer";
      }
      if (c.savedHere) {
        EXPECT_EQ(b.engine.lastArgs("saveDocumentAsWithThumbSize").at(0).string_value(), b.localPath());
        EXPECT_EQ(b.assetLocalPath, b.localPath());
      } else if (!b.current.empty()) {
        EXPECT_FALSE(QFileInfo::exists(b.designFolder())) << "the private folder is removed";
      }
    }
    TearDown();
  }
}

// A storage object made for the design is deleted again when the upload or
// the item or version after it fails.
TEST_F(SaveFlow, RemovesTheStorageObjectWhenALaterStepFails) {
  struct Case {
    const char* name;
    std::string assetID;
    QByteArray method;
    QString path;
  };
  const Case cases[] = {
      {"upload", "", "PUT", "/oss/v2/buckets/bucket-1/objects/obj-1"},
      {"new item", "", "POST", "/data/v1/projects/p1/items"},
      {"new version", "item-7", "POST", "/data/v1/projects/p1/versions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(server);
    FakeCloud cloud(server, [&c](const RecordedRequest& r) { return r.method == c.method && r.path == c.path; });
    b.assetID = c.assetID;
    b.treeFiles["item-7"] = {"Stool.kvrd", "p1", "f1"};
    const size_t before = server.requests().size();
    EXPECT_EQ(b.run(false), SaveUtil::outcomeFailed);
    EXPECT_EQ(b.assetID, c.assetID) << "the design keeps its cloud file";
    auto deletes = [&] {
      std::vector<RecordedRequest> out;
      for (size_t i = before; i < server.requests().size(); ++i)
        if (server.requests()[i].method == "DELETE") out.push_back(server.requests()[i]);
      return out;
    };
    EXPECT_TRUE(waitUntil([&] { return !deletes().empty(); }));
    ASSERT_EQ(deletes().size(), 1u);
    EXPECT_EQ(deletes().front().path, "/oss/v2/buckets/bucket-1/objects/obj-1");
    EXPECT_EQ(deletes().front().header("Authorization"), "Bearer token-123");
    EXPECT_EQ(b.hookLog.log.back(), "close");
    EXPECT_EQ(b.hookLog.starting("reload"), std::vector<std::string>{});
    EXPECT_FALSE(QFileInfo::exists(b.designFolder()));
  }
}

}  // namespace
