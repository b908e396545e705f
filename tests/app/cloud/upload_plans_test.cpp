// The cut-plan upload against the loopback cloud: the files the engine
// writes, the new folder, three reports per file, and exactly one end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <set>

#include "app/cloud/PlansUploader.h"
#include "morvane/WebServicesManager.h"
#include "save_fakes.h"
#include "support/fake-dialogs.h"

namespace {

using zuzara::AlertStyle;
using zuzara::PlansUploader;
using zuzara::testing::CloudTest;
using zuzara::testing::FakeDialogs;
using zuzara::testing::waitUntil;
using namespace zuzara_save_test;

// The bench returns this address from the hubSite hook, and the success message is expected to
// quote it.
const char* const kHub = "https://hub.example";

// One bottom bar's uploader with an engine that writes the plan files.
struct UploadBench {
  // The engine handlers and the hooks capture this, so a bench must stay where it was constructed
  // and not be copied or moved.
  explicit UploadBench(zuzara::testing::LoopbackServer& s)
      : server(s), cloud(s), engine({"exportPlans", "fabPipelineNumberofPages"}) {
    engine.handlers["exportPlans"] = [this](const args_t& args) {
      const QFileInfo target(QString::fromStdString(args.at(0).string_value()));
      // The folder is noted before the handler can report failure, so a test can check that it is
      // removed even when no plan was written.
      folder = target.absolutePath();
      if (!exportWrites) return value_t(false);
      // A pdf holds all pages in one file and a single page needs no number; both use the target
      // name as it is. Otherwise each page gets its own file: Chair.dxf with two pages becomes
      // Chair-0.dxf and Chair-1.dxf.
      const bool single = target.suffix() == "pdf" || pages == 1;
      for (int i = 0; i < (single ? 1 : pages); ++i) {
        // A skipped page leaves a gap and does not renumber the rest: three pages without page 1
        // give Chair-0 and Chair-2.
        if (missing.count(i)) continue;
        const QString name =
            single ? target.fileName()
                   : QStringLiteral("%1-%2.%3").arg(target.completeBaseName()).arg(i).arg(target.suffix());
        // The content includes the file name, so bytes uploaded to the wrong object would be
        // noticed.
        contents[name] = "plan " + name.toUtf8();
        writeFile(folder + "/" + name, contents[name]);
      }
      return value_t(true);
    };
    engine.handlers["fabPipelineNumberofPages"] = [this](const args_t&) { return value_t(pages); };
    uploader.hooks().showOverlay = hookLog.overlay();
    uploader.hooks().tree = hookLog.tree();
    uploader.hooks().hubSite = [] { return std::string(kHub); };
    // The end is recorded twice: as a value to count, and in the hook log to show its place among
    // the overlay and reload calls.
    uploader.hooks().finished = [this](bool ok) {
      finishes.push_back(ok);
      hookLog.log.push_back(ok ? "finished:yes" : "finished:no");
    };
  }

  // What the bottom bar does for one export; waits for its end and checks
  // that it comes exactly once.
  void run(const std::string& type, const std::string& title = "Chair") {
    uploader.resetData();
    // If the plans cannot be generated the upload is not started, yet the finished hook must still
    // fire, or the wait below would time out.
    if (uploader.generatePlansOfType(type, title, 0)) uploader.uploadPlansToFolder("f0", "p1", "Plans");
    EXPECT_TRUE(waitUntil([&] { return !finishes.empty(); }));
    // Draining the events lets a late second end arrive before the count is checked.
    drainEvents();
    EXPECT_EQ(finishes.size(), 1u);
    EXPECT_EQ(uploader.uploadsInFlight(), 0);
  }

  // The storage titles requested, sorted.
  std::vector<QString> storageTitles() const {
    std::vector<QString> out;
    for (const auto& r : cloud.requests("POST", "/data/v1/projects/p1/storage"))
      out.push_back(member(jsonOf(r.body), {"data", "attributes", "name"}));
    // Sorting keeps the comparison independent of the order in which the files' requests arrive.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Other overlay texts are filtered out, while the progress labels keep the order in which they
  // were shown.
  std::vector<std::string> labels() const { return hookLog.starting("label:Uploading plans"); }

  zuzara::testing::LoopbackServer& server;
  FakeCloud cloud;
  FakeDialogs dialogs;
  FakeEngine engine;
  HookLog hookLog;
  // Members are destroyed in reverse order, so the uploader goes before the hook log, engine,
  // dialogs and cloud it works with.
  PlansUploader uploader;
  int pages = 1;
  // These are zero-based page numbers that the engine still counts but writes no file for.
  std::set<int> missing;
  bool exportWrites = true;
  QString folder;
  std::map<QString, QByteArray> contents;
  std::vector<bool> finishes;
};

class UploadPlans : public CloudTest {};

std::vector<std::string> percentLabels(std::initializer_list<int> percents) {
  // Every upload first shows 0%, before any report, so callers list only the percentages that
  // follow.
  std::vector<std::string> out{"label:Uploading plans...0%"};
  for (int p : percents) out.push_back("label:Uploading plans..." + std::to_string(p) + "%");
  return out;
}

// Progress counts three reports per file that exists, not per page. A four-page pdf is one file
// and moves in thirds: 33, 66, 100. Two sheets give six reports, starting at 16 and 33. Three svg
// pages with one missing also give six, not nine.
TEST_F(UploadPlans, UploadsEveryPlanFileIntoANewFolder) {
  struct Case {
    const char* name;
    const char* type;
    int pages;
    std::set<int> missing;
    std::vector<QString> files;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"pdf", "pdf", 4, {}, {"Chair.pdf"}, percentLabels({33, 66, 100})},
      {"two sheets", "dxf", 2, {}, {"Chair-0.dxf", "Chair-1.dxf"}, percentLabels({16, 33, 50, 66, 83, 100})},
      {"one sheet", "dxf", 1, {}, {"Chair.dxf"}, percentLabels({33, 66, 100})},
      {"a sheet file missing: not counted", "svg", 3, {1}, {"Chair-0.svg", "Chair-2.svg"},
       percentLabels({16, 33, 50, 66, 83, 100})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    {
      // The inner block destroys the bench before TearDown runs, because the bench holds a
      // reference to the fixture's server.
      UploadBench b(server);
      b.pages = c.pages;
      b.missing = c.missing;
      b.run(c.type);
      EXPECT_EQ(b.finishes, std::vector<bool>{true});

      // The engine wrote into a private folder, gone at the end.
      const auto exportArgs = b.engine.lastArgs("exportPlans");
      EXPECT_EQ(exportArgs.at(0).string_value(), (b.folder + "/Chair." + c.type).toStdString());
      EXPECT_EQ(exportArgs.at(1).int_value(), 0);
      EXPECT_EQ(QFileInfo(b.folder).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
      // The private folder may be removed only after the last file has been sent, and it must be
      // gone once the export has ended.
      EXPECT_FALSE(QFileInfo::exists(b.folder));

      const auto folders = b.cloud.requests("POST", "/data/v1/projects/p1/folders");
      ASSERT_EQ(folders.size(), 1u);
      EXPECT_EQ(member(jsonOf(folders[0].body), {"data", "attributes", "name"}), "Plans");
      EXPECT_EQ(member(jsonOf(folders[0].body), {"data", "relationships", "parent", "data", "id"}), "f0");
      EXPECT_EQ(b.storageTitles(), c.files);
      // The target is the id returned for the new folder, not the chosen parent f0. Creating the
      // folder therefore has to finish before the first storage request can be built.
      for (const auto& r : b.cloud.requests("POST", "/data/v1/projects/p1/storage"))
        EXPECT_EQ(member(jsonOf(r.body), {"data", "relationships", "target", "data", "id"}), "folder-new");
      // Each file's bytes went to its own object, then became a file in the
      // new folder.
      for (const QString& file : c.files) {
        SCOPED_TRACE(file.toStdString());
        const QString object = b.cloud.objectPathOf(file);
        int puts = 0;
        for (const auto& put : b.cloud.requests("PUT"))
          if (put.path == object) {
            EXPECT_EQ(put.body, b.contents.at(file));
            ++puts;
          }
        // The count catches both a file that was never sent and one that was sent twice.
        EXPECT_EQ(puts, 1);
      }
      std::vector<QString> items;
      for (const auto& r : b.cloud.requests("POST", "/data/v1/projects/p1/items")) {
        items.push_back(member(jsonOf(r.body), {"data", "attributes", "displayName"}));
        EXPECT_EQ(member(jsonOf(r.body), {"data", "relationships", "parent", "data", "id"}), "folder-new");
      }
      std::sort(items.begin(), items.end());
      EXPECT_EQ(items, c.files);

      EXPECT_EQ(b.labels(), c.labels);
      ASSERT_EQ(b.dialogs.alerts.size(), 1u);
      EXPECT_EQ(b.dialogs.alerts[0].message, "Plans exported to Corvana Team successfully.");
      EXPECT_EQ(b.dialogs.alerts[0].informativeText, std::string("You can view the plans on ") + kHub + ".");
      EXPECT_EQ(b.dialogs.alerts[0].style, AlertStyle::informational);
      const auto& log = b.hookLog.log;
      // The overlay for generating closes before the one for the folder opens, so the two are
      // never stacked.
      EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
                (std::vector<std::string>{"overlay:Generating plans...", "fadeOut", "close",
                                          "overlay:Creating folder..."}));
      // The end has a fixed order: the overlay closes, then the parent f0 is reloaded so that the
      // new folder can show up, and the finished hook comes last.
      EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
                (std::vector<std::string>{"fadeOut", "close", "reloadFolder:f0", "finished:yes"}));
    }
    TearDown();
  }
}

// One file fails at a step: the other still goes up, a storage object left
// without its file is deleted, and the export ends once, as a failure,
// after the last report.
TEST_F(UploadPlans, AFailureAtTheSecondFileEndsTheExportOnce) {
  struct Case {
    const char* name;
    QByteArray method;
    QString path;       // the call that fails for "Chair-1.dxf"
    bool leavesObject;  // the failed file had a storage object
    // The failing step still reports, but the steps after it do not. The good file gives three of
    // six reports. A failure at storage adds one, 4/6 or 66%; at upload two, 5/6 or 83%; at the
    // new file three, 6/6 or 100%. A last label of 100% therefore does not mean success.
    const char* lastLabel;
  };
  const Case cases[] = {
      {"storage", "POST", "/data/v1/projects/p1/storage", false, "label:Uploading plans...66%"},
      {"upload", "PUT", "/oss/v2/", true, "label:Uploading plans...83%"},
      {"new file", "POST", "/data/v1/projects/p1/items", true, "label:Uploading plans...100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    {
      UploadBench b(server);
      b.pages = 2;
      FakeCloud& cloud = b.cloud;
      cloud.fail = [&cloud, &c](const RecordedRequest& r) {
        if (r.method != c.method || !r.path.startsWith(c.path)) return false;
        // The upload's body is the plan itself and names no file, so the request is recognised by
        // the object path assigned to Chair-1.dxf.
        if (r.method == "PUT") return r.path == cloud.objectPathOf("Chair-1.dxf");
        const QJsonObject attributes = jsonOf(r.body)["data"].toObject()["attributes"].toObject();
        // The storage request carries the file name as "name" and the item request as
        // "displayName", so one test covers both calls.
        return attributes.value("name") == "Chair-1.dxf" || attributes.value("displayName") == "Chair-1.dxf";
      };
      b.run("dxf");
      EXPECT_EQ(b.finishes, std::vector<bool>{false});
      ASSERT_EQ(b.dialogs.alerts.size(), 1u);
      EXPECT_EQ(b.dialogs.alerts[0].message, "Failed to export plans to Corvana Team.");
      EXPECT_EQ(b.dialogs.alerts[0].informativeText, "Please check your internet connection and try again.");
      EXPECT_EQ(b.dialogs.alerts[0].style, AlertStyle::critical);
      EXPECT_EQ(b.labels().back(), c.lastLabel);

      // The first file is in the new folder.
      std::vector<QString> items;
      for (const auto& r : cloud.requests("POST", "/data/v1/projects/p1/items"))
        items.push_back(member(jsonOf(r.body), {"data", "attributes", "displayName"}));
      EXPECT_EQ(std::count(items.begin(), items.end(), "Chair-0.dxf"), 1);

      std::vector<QString> deleted;
      if (c.leavesObject) {
        // The deletion may reach the server after the export has ended, so it is waited for. Where
        // no object was created, the list must simply stay empty.
        EXPECT_TRUE(waitUntil([&] { return !cloud.requests("DELETE").empty(); }));
      }
      for (const auto& r : cloud.requests("DELETE")) deleted.push_back(r.path);
      // Only the second file's object goes. The first file's object now belongs to an item in the
      // new folder and has to stay.
      EXPECT_EQ(deleted, c.leavesObject ? std::vector<QString>{cloud.objectPathOf("Chair-1.dxf")}
                                        : std::vector<QString>{});
      // The parent is reloaded even after a failure, because the new folder exists and holds the
      // first file.
      EXPECT_EQ(b.hookLog.starting("reload"), std::vector<std::string>{"reloadFolder:f0"});
      EXPECT_FALSE(QFileInfo::exists(b.folder));
    }
    TearDown();
  }
}

// Exports that end before any file goes up: each tells the user once and
// leaves no private folder behind.
TEST_F(UploadPlans, EndsOnceWhenNothingCanBeUploaded) {
  struct Case {
    const char* name;
    // This runs once the bench exists, so a case can change the bench, replace a route, sign out
    // or clear the service settings just before the export.
    std::function<void(UploadBench&)> setUp;
    const char* message;
    const char* info;
    std::vector<std::string> trace;  // requests sent
  };
  const std::vector<std::string> folderOnly{"POST /data/v1/projects/p1/folders"};
  const Case cases[] = {
      {"plans not written", [](UploadBench& b) { b.exportWrites = false; },
       "Failed to export plans to Corvana Team.", "The cut plans could not be written.", {}},
      {"no sheet", [](UploadBench& b) { b.pages = 0; }, "Failed to export plans to Corvana Team.",
       "There are no cut plans to upload.", {}},
      {"no plan file on disk", [](UploadBench& b) { b.pages = 2, b.missing = {0, 1}; },
       "Failed to export plans to Corvana Team.", "There are no cut plans to upload.", {}},
      {"folder not created",
       [](UploadBench& b) { b.server.route("POST", "/data/v1/projects/p1/folders", LoopbackReply{500}); },
       "Failed to create folder.", "Please check your internet connection and try again.", folderOnly},
      {"signed out", [](UploadBench&) { morvane::WebServicesManager::instance().logout(); },
       "Failed to create folder.", "Please check your internet connection and try again.", {}},
      {"no cloud configured", [](UploadBench&) { morvane::setServiceSettings({}); },
       "No cloud service is configured. The application works offline.", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    {
      UploadBench b(server);
      c.setUp(b);
      // Counting starts after the case's own preparation, so the trace holds only what the export
      // sends. Being signed out shows the same message as a refused folder but must leave the
      // trace empty.
      const size_t before = server.requests().size();
      b.run("dxf");
      EXPECT_EQ(b.finishes, std::vector<bool>{false});
      ASSERT_EQ(b.dialogs.alerts.size(), 1u);
      EXPECT_EQ(b.dialogs.alerts[0].message, c.message);
      EXPECT_EQ(b.dialogs.alerts[0].informativeText, c.info);
      std::vector<std::string> trace;
      for (size_t i = before; i < server.requests().size(); ++i)
        trace.push_back((server.requests()[i].method + " " + server.requests()[i].path.toUtf8()).toStdString());
      EXPECT_EQ(trace, c.trace);
      // No folder was created in any of these cases, so there is nothing to reload.
      EXPECT_EQ(b.hookLog.starting("reload"), std::vector<std::string>{});
      EXPECT_EQ(b.hookLog.starting("overlay").size(), b.hookLog.starting("close").size()) << "no overlay left open";
      // The path is set only when the engine is asked to export, so it stays empty if the run ends
      // before that.
      if (!b.folder.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(b.folder));
      }
    }
    TearDown();
  }
}

// Requests whose first call cannot start fail at once; the export still
// counts them all and ends once, after the last of them.
TEST_F(UploadPlans, RequestsThatCannotStartEndTheExportOnce) {
  UploadBench b(server);
  b.pages = 2;
  // The folder is created successfully, but the session is gone by the time its answer arrives.
  // Both files then fail at their first step, without a storage request reaching the server.
  server.route("POST", "/data/v1/projects/p1/folders", [](const RecordedRequest&) {
    morvane::WebServicesManager::instance().logout();  // the session ends while the folder is made
    return LoopbackReply{201, {}, R"({"data":{"type":"folders","id":"folder-new"}})"};
  });
  b.run("dxf");
  EXPECT_EQ(b.finishes, std::vector<bool>{false});
  // Each of the two files reports once, for its failed first step. That is 1/6 and 2/6, or 16% and
  // 33%, and the export ends there without reaching 100%.
  EXPECT_EQ(b.labels(), percentLabels({16, 33}));
  ASSERT_EQ(b.dialogs.alerts.size(), 1u);
  EXPECT_EQ(b.dialogs.alerts[0].message, "Failed to export plans to Corvana Team.");
  EXPECT_EQ(b.cloud.requests("POST", "/data/v1/projects/p1/storage").size(), 0u);
  EXPECT_EQ(b.hookLog.starting("reload"), std::vector<std::string>{"reloadFolder:f0"});
}

// A second export started while the first still uploads: each ends once,
// with its own reports only.
TEST_F(UploadPlans, OverlappingExportsKeepTheirReportsApart) {
  UploadBench b(server);
  b.pages = 2;
  int folders = 0;
  server.route("POST", "/data/v1/projects/p1/folders", [&folders](const RecordedRequest&) {
    // The first folder is answered after the second export has begun.
    return LoopbackReply{201, {}, R"({"data":{"type":"folders","id":"folder-new"}})", ++folders == 1 ? 200 : 0};
  });
  b.uploader.resetData();
  ASSERT_TRUE(b.uploader.generatePlansOfType("dxf", "Chair", 0));
  b.uploader.uploadPlansToFolder("f0", "p1", "Plans");
  // Resetting for the second export must leave the files and report count of the first alone, as
  // that one has yet to upload anything.
  b.uploader.resetData();
  ASSERT_TRUE(b.uploader.generatePlansOfType("dxf", "Table", 0));
  b.uploader.uploadPlansToFolder("f0", "p1", "More plans");
  ASSERT_TRUE(waitUntil([&] { return b.finishes.size() == 2; }));
  drainEvents();
  EXPECT_EQ(b.finishes, (std::vector<bool>{true, true}));
  EXPECT_EQ(b.dialogs.alerts.size(), 2u);
  EXPECT_EQ(b.uploader.uploadsInFlight(), 0);
  const auto labels = b.labels();
  // Each export reaches 100% on its own count of six. A shared count would mix the two and spoil
  // these shares.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "label:Uploading plans...100%"), 2);
  EXPECT_EQ(labels.size(), 14u) << "two exports of six reports and a start label each";
  EXPECT_EQ(b.storageTitles(),
            (std::vector<QString>{"Chair-0.dxf", "Chair-1.dxf", "Table-0.dxf", "Table-1.dxf"}));
}

// The share is cut off, not rounded: 1/6 is 16.7% and shows as 16, and 4/6 shows as 66. A total of
// zero gives 0% instead of a division by zero.
TEST(PlanUploadLabel, TruncatesTheShareOfReports) {
  EXPECT_EQ(zuzara::planUploadLabel(1, 6), "Uploading plans...16%");
  EXPECT_EQ(zuzara::planUploadLabel(4, 6), "Uploading plans...66%");
  EXPECT_EQ(zuzara::planUploadLabel(3, 3), "Uploading plans...100%");
  EXPECT_EQ(zuzara::planUploadLabel(0, 0), "Uploading plans...0%");
}

// Characters with a meaning in paths and line breaks are each replaced by one underscore, while
// dots, spaces and letters such as ü stay. A name that is empty or just ".." has nothing usable
// left and becomes "untitled".
TEST(SafeBaseName, KeepsNamesInsideTheirFolder) {
  EXPECT_EQ(zuzara::safeBaseName(R"(a\b/c:d*e?f"g<h>i|j)"), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(zuzara::safeBaseName(".."), "untitled");
  EXPECT_EQ(zuzara::safeBaseName(""), "untitled");
  EXPECT_EQ(zuzara::safeBaseName("../../etc/passwd"), ".._.._etc_passwd");
  EXPECT_EQ(zuzara::safeBaseName(QString("line\nbreak")), "line_break");
  EXPECT_EQ(zuzara::safeBaseName("Stuhl für Anna"), "Stuhl für Anna");
  // The limit counts UTF-8 bytes, not characters. This letter takes two bytes, so 300 of them make
  // 600 bytes and at most 100 can remain.
  const QString longName = zuzara::safeBaseName(QString(300, QChar(0x00E9)));
  EXPECT_LE(longName.toUtf8().size(), 200);
  EXPECT_GT(longName.size(), 0);
}

}  // namespace
