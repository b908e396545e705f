// The cloud project tree: hubs, paginated listings, children on demand,
// the bounded request queue, failures and the change notifications.
#include <gtest/gtest.h>

#include <QThread>

#include "tree_fixture.h"

namespace {

using namespace zuzara;
using namespace zuzara::testing;
using Status = CDMController::TreeStatus;

// Each case serves one hub listing and checks which project listings follow. Only personal hubs
// are asked for their projects. Anything but a 200 with a "data" array counts as a failed listing,
// so even a 201 with a good body loads nothing. A good listing without a personal hub still ends
// as ready, whereas an empty one ends as noHub and sets a user status.
TEST_F(TreeTest, HubListingsDecideWhichProjectsLoad) {
  struct Case {
    const char* name;
    LoopbackReply hubs;
    QStringList projectRequests;
    QString userStatus;
    Status status;
  };
  // The second element has a type but no id. It must be passed over like the team hub, without
  // turning the listing into a failure.
  const QJsonArray withoutPersonal{hub("t1", "hubs:morvane.nimbra:TeamHub"), QJsonObject{{"type", "hubs"}}};
  // The team hub sits between the two personal ones, so a loader that stopped at the first match,
  // or at the first hub of another kind, would miss h2.
  const QJsonArray mixed{personalHub("h1"), hub("t1", "hubs:morvane.nimbra:TeamHub"), personalHub("h2")};
  const Case cases[] = {
      {"no hub at all", {200, {}, listing({})}, {}, "kNoHubFound", Status::noHub},
      {"hubs without a personal hub", {200, {}, listing(withoutPersonal)}, {}, "", Status::ready},
      {"every personal hub",
       {200, {}, listing(mixed)},
       {"/project/v1/hubs/h1/projects", "/project/v1/hubs/h2/projects"},
       "",
       Status::ready},
      {"status 201", {201, {}, listing(mixed)}, {}, "", Status::failed},
      {"status 401", {401, {}, listing(mixed)}, {}, "", Status::failed},
      {"status 500", {500, {}, listing(mixed)}, {}, "", Status::failed},
      {"empty object", {200, {}, "{}"}, {}, "", Status::failed},
      {"data not an array", {200, {}, R"({"data":{"type":"hubs"}})"}, {}, "", Status::failed},
      {"not JSON", {200, {}, "<html>"}, {}, "", Status::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already set up the fixture for the first case, so each round tears the
    // previous one down before building a fresh one. The last round's fixture is left for the
    // framework to tear down.
    TearDown();
    SetUp();
    user.resetData();
    server.route("GET", "/project/v1/hubs", c.hubs);
    // Both hubs can answer in every case, so a project listing requested by mistake would also add
    // a project and break the size check.
    for (const char* h : {"h1", "h2"})
      server.route("GET", QString("/project/v1/hubs/%1/projects").arg(h),
                   LoopbackReply{200, {}, listing({project(QString("p-%1").arg(h), h)})});
    const std::size_t before = server.requests().size();
    startAndSettle();
    QStringList projectRequests;
    for (std::size_t i = before; i < server.requests().size(); ++i)
      if (server.requests()[i].path.endsWith("/projects")) projectRequests << server.requests()[i].path;
    // The paths are sorted because this test does not fix the order in which the hubs are asked.
    projectRequests.sort();
    EXPECT_EQ(projectRequests, c.projectRequests);
    // Each hub serves exactly one project, so the number of expected requests is also the number
    // of expected projects: two for the mixed listing, none elsewhere.
    EXPECT_EQ(user.projects->size(), c.projectRequests.size());
    EXPECT_EQ(user.userStatus, c.userStatus);
    EXPECT_EQ(controller->status(), c.status);
    // This fails only if both are empty: a tree without projects must explain itself with a status
    // text, while a tree with projects may go without one.
    EXPECT_FALSE(controller->statusText().isEmpty() && user.projects->isEmpty());
  }
}

// The loader follows each page's link to the next until a page has none. The third page is empty
// but still links on, so an empty page must not end the walk. Six elements arrive; the project
// without a name and the folder are dropped, which leaves four nodes in page order.
TEST_F(TreeTest, ProjectsArePagedInOrderAndTheirChildrenWaitForExpansion) {
  server.route("GET", "/project/v1/hubs", LoopbackReply{200, {}, listing({personalHub("h1")})});
  routePages(server, "/project/v1/hubs/h1/projects",
             {{project("p1", "One"), QJsonObject{{"type", "projects"}, {"id", "x"}}, project("p2", "Two")},
              {project("p3", "Three")},
              {},
              {project("p4", "Four"), QJsonObject{{"type", "folders"}, {"id", "f"}}}});
  startAndSettle();
  EXPECT_EQ(requestsTo("/project/v1/hubs/h1"),
            QStringList({"/project/v1/hubs/h1/projects", "/project/v1/hubs/h1/projects?page=1",
                         "/project/v1/hubs/h1/projects?page=2", "/project/v1/hubs/h1/projects?page=3"}));
  EXPECT_EQ(titles(*user.projects), QStringList({"One", "Two", "Three", "Four"}));
  for (const Node::Ptr& p : *user.projects) {
    EXPECT_EQ(p->type(), 0);
    // The hub id has to stay on the node, because the later top folder path, such as
    // /project/v1/hubs/h1/projects/p1/topFolders, contains both the hub and the project.
    EXPECT_EQ(static_cast<ProjectNode&>(*p).hubID, "h1");
    EXPECT_TRUE(p->children().isEmpty());
  }
  EXPECT_TRUE(requestsTo("/data/v1").isEmpty());
  // The trailing slash matters: the paged listing's own paths do not contain it, so only a request
  // below a single project could match here.
  EXPECT_TRUE(requestsTo("/project/v1/hubs/h1/projects/").isEmpty()) << "no top folders before expansion";
  EXPECT_EQ(controller->status(), Status::ready);
}

// One expansion makes two rounds of requests but adds one level of nodes. The top folders are
// listed first, then the contents of each, and those contents become direct children of the
// project. The children keep the order of the top folders and their pages, and the top folder with
// an empty id is skipped.
TEST_F(TreeTest, ExpandingAProjectLoadsItsTopFoldersPageByPageAndOnlyThatLevel) {
  serveProjects({project("p1", "One")});
  startAndSettle();
  routePages(server, "/project/v1/hubs/h1/projects/p1/topFolders",
             {{topFolder("t1"), QJsonObject{{"type", "folders"}, {"id", ""}}}, {topFolder("t2")}});
  routePages(server, "/data/v1/projects/p1/folders/t1/contents",
             {{folder("f1", "Chairs"), item("i1", "a.kvrd", "v1")}, {item("i2", "b.stl", "v9")}});
  // The "included" list also holds v1, which a.kvrd refers to from a page of the other folder. A
  // lookup across pages would give that item version 7, and the null check below would catch it.
  server.route("GET", "/data/v1/projects/p1/folders/t2/contents",
               LoopbackReply{200, {}, listing({item("i3", "c.obj", "v3")}, {version("v3", 3), version("v1", 7)})});
  const Node::Ptr p1 = user.projects->at(0);
  // Notifications posted during start-up are dropped here, so that the five counted below belong
  // to this expansion alone.
  notified.clear();
  // A refused second call must not queue anything either: a doubled load would show as repeated
  // paths in the request lists below.
  ASSERT_TRUE(controller->loadChildren(p1));
  EXPECT_FALSE(controller->loadChildren(p1)) << "a load already runs";
  ASSERT_TRUE(settle());
  EXPECT_EQ(
      requestsTo("/project/v1/hubs/h1/projects/p1"),
      QStringList({"/project/v1/hubs/h1/projects/p1/topFolders", "/project/v1/hubs/h1/projects/p1/topFolders?page=1"}));
  EXPECT_EQ(requestsTo("/data/v1"),
            QStringList({"/data/v1/projects/p1/folders/t1/contents", "/data/v1/projects/p1/folders/t1/contents?page=1",
                         "/data/v1/projects/p1/folders/t2/contents"}));
  EXPECT_EQ(titles(p1->children()), QStringList({"Chairs", "a.kvrd", "b.stl", "c.obj"}));
  // With several top folders the project keeps the id of the last one, not the first.
  EXPECT_EQ(static_cast<ProjectNode&>(*p1).topFolderID, "t2");
  // Each node names its place; the versions come from the page's own "included".
  const auto& chairs = static_cast<FolderNode&>(*p1->children()[0]);
  EXPECT_EQ(chairs.projectID, "p1");
  EXPECT_EQ(chairs.owner, "u1");
  EXPECT_EQ(chairs.lastModifiedDate, "2016-03-04T05:06:07.000Z");
  EXPECT_EQ(chairs.parent(), p1);
  const auto& a = static_cast<ItemNode&>(*p1->children()[1]);
  const auto& c = static_cast<ItemNode&>(*p1->children()[3]);
  EXPECT_EQ(a.folderID, "t1");
  EXPECT_TRUE(a.version.isNull()) << "an empty \"included\" list gives no version";
  EXPECT_EQ(c.folderID, "t2");
  EXPECT_EQ(c.version, "3");
  // One notification for the project, then one per node in order.
  ASSERT_EQ(notified.size(), 5u);
  EXPECT_EQ(notified[0], p1);
  // The index is shifted by one because slot 0 holds the project: one project and four children
  // make the five notifications.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(notified[static_cast<std::size_t>(i + 1)], p1->children()[i]);
  // The folder below is loaded only when it is expanded in turn.
  EXPECT_EQ(requestsTo("/data/v1/projects/p1/folders/f1").size(), 0);
  EXPECT_EQ(controller->find("i3"), p1->children()[3]);
  EXPECT_EQ(controller->find("t1"), nullptr) << "a top folder has no node";
  EXPECT_FALSE(controller->reloadFolder("t1"));
}

// An incomplete element is dropped by itself and does not fail the page around it.
TEST_F(TreeTest, FolderContentsSkipIncompleteElements) {
  serveProjects({project("p1", "One")});
  startAndSettle();
  server.route("GET", "/project/v1/hubs/h1/projects/p1/topFolders", LoopbackReply{200, {}, listing({topFolder("t1")})});
  // Only the fifth of these six elements survives. The others have an empty id, no display name, a
  // number as the name, a type that is neither folder nor item, or are no object at all. The
  // survivor refers to a version the page does not include, which leaves its version null but
  // keeps the item.
  const QJsonArray data{folder("", "no id"),
                        QJsonObject{{"type", "items"}, {"id", "e"}, {"attributes", QJsonObject{}}},
                        QJsonObject{{"type", "items"}, {"id", "n"}, {"attributes", QJsonObject{{"displayName", 5}}}},
                        QJsonObject{{"type", "links"}, {"id", "l"}, {"attributes", QJsonObject{{"displayName", "L"}}}},
                        item("ok", "kept.kvrd", "missing"),
                        17};
  server.route("GET", "/data/v1/projects/p1/folders/t1/contents", LoopbackReply{200, {}, listing(data)});
  ASSERT_TRUE(controller->loadChildren(user.projects->at(0)));
  ASSERT_TRUE(settle());
  ASSERT_EQ(titles(user.projects->at(0)->children()), QStringList({"kept.kvrd"}));
  EXPECT_TRUE(static_cast<ItemNode&>(*user.projects->at(0)->children()[0]).version.isNull());
}

// Nine folders with two pages each make eighteen requests that compete for kLimit places.
TEST_F(TreeTest, TheQueueBoundsTheRequestsInFlightAndEveryFolderIsAskedOnce) {
  serveProjects({project("p1", "One")});
  startAndSettle();
  QJsonArray folders;
  for (int i = 0; i < 9; ++i) folders.append(folder(QString("f%1").arg(i), QString("F%1").arg(i)));
  server.route("GET", "/project/v1/hubs/h1/projects/p1/topFolders", LoopbackReply{200, {}, listing({topFolder("t1")})});
  server.route("GET", "/data/v1/projects/p1/folders/t1/contents", LoopbackReply{200, {}, listing(folders)});
  for (int i = 0; i < 9; ++i)
    routePages(server, QString("/data/v1/projects/p1/folders/f%1/contents").arg(i),
               {{item(QString("a%1").arg(i), "a.stl")}, {item(QString("b%1").arg(i), "b.stl")}});
  ASSERT_TRUE(controller->loadChildren(user.projects->at(0)));
  ASSERT_TRUE(settle());
  // All nine loads start before settle() lets the answers in, so the split read next is exact:
  // kLimit requests are in flight and the other 9 - kLimit wait.
  for (const Node::Ptr& f : user.projects->at(0)->children()) EXPECT_TRUE(controller->loadChildren(f));
  EXPECT_EQ(controller->requestQueue().inFlight(), kLimit);
  EXPECT_EQ(controller->requestQueue().pending(), 9 - kLimit);
  ASSERT_TRUE(settle());
  // The peak covers the whole run, so it also shows that requests for second pages do not slip
  // past the limit.
  EXPECT_EQ(controller->requestQueue().peakInFlight(), kLimit);
  for (int i = 0; i < 9; ++i) {
    const QString path = QString("/data/v1/projects/p1/folders/f%1/contents").arg(i);
    EXPECT_EQ(requestsTo(path), QStringList({path, path + "?page=1"}));
    EXPECT_EQ(titles(controller->find(QString("f%1").arg(i))->children()), QStringList({"a.stl", "b.stl"}));
  }
}

// The cases share one folder and run one after another. Each therefore also shows that the failure
// before it left the folder free to load again, since reloadFolder must return true every time.
TEST_F(TreeTest, AFailedListingLeavesTheTreeAsItWasAndPostsNothing) {
  serveProjects({project("p1", "One")});
  startAndSettle();
  server.route("GET", "/project/v1/hubs/h1/projects/p1/topFolders", LoopbackReply{200, {}, listing({topFolder("t1")})});
  server.route("GET", "/data/v1/projects/p1/folders/t1/contents",
               LoopbackReply{200, {}, listing({folder("f1", "Chairs")})});
  ASSERT_TRUE(controller->loadChildren(user.projects->at(0)));
  ASSERT_TRUE(settle());
  const Node::Ptr f1 = controller->find("f1");
  server.route("GET", "/data/v1/projects/p1/folders/f1/contents",
               LoopbackReply{200, {}, listing({item("i1", "old.kvrd")})});
  // A reload also works as a first load: f1 came in with the project's expansion and has no
  // children of its own yet.
  ASSERT_TRUE(controller->reloadFolder("f1"));
  ASSERT_TRUE(settle());
  // value() gives a null pointer for an empty list, so a missing child fails the next assertion
  // instead of reading out of range.
  const Node::Ptr old = f1->children().value(0);
  ASSERT_TRUE(old);

  struct Case {
    const char* name;
    std::function<void()> route;
  };
  const QString path = "/data/v1/projects/p1/folders/f1/contents";
  const Case cases[] = {
      {"status 500",
       [&] {
         server.route("GET", path, LoopbackReply{500, {}, R"({"data":[]})"});
       }},
      {"no data",
       [&] {
         server.route("GET", path, LoopbackReply{200, {}, R"({"links":{}})"});
       }},
      {"connection dropped",
       [&] {
         server.route("GET", path, LoopbackReply{200, {}, {}, 0, false, true});
       }},
      {"second page fails",
       [&] {
         routePages(server, path, {{item("n1", "new.kvrd")}});
         // Only the first request has no query, so it gets a good page and the following ?page=1
         // gets a 401. The new item from the good page must not reach the tree, because children
         // are replaced only once the whole listing has arrived.
         server.route("GET", path, [&](const RecordedRequest& r) {
           return r.query.isEmpty()
                      ? LoopbackReply{200, {}, listing({item("n1", "new.kvrd")}, {}, server.url(path + "?page=1"))}
                      : LoopbackReply{401, {}, "{}"};
         });
       }},
      {"next page off the service",
       [&] {
         // The page itself is good, but its next link names another host. The whole listing fails
         // instead of ending early with the first page's item.
         server.route(
             "GET", path,
             LoopbackReply{200, {}, listing({item("n1", "new.kvrd")}, {}, "https://elsewhere.example/data/v1/x")});
       }},
      {"next page repeats itself",
       [&] {
         // The next link points back at the page just read. Following it would never end, so it
         // counts as a failure.
         server.route("GET", path, LoopbackReply{200, {}, listing({item("n1", "new.kvrd")}, {}, server.url(path))});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.route();
    notified.clear();
    ASSERT_TRUE(controller->reloadFolder("f1"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(notified.empty());
    ASSERT_EQ(f1->children().size(), 1);
    // This compares pointers, so a child rebuilt with the same id and title would not pass.
    EXPECT_EQ(f1->children()[0], old);
    EXPECT_EQ(f1->contents, Node::Contents::loaded);
  }
  EXPECT_TRUE(requestsTo("https://elsewhere").isEmpty());
}

// The two listings overlap in i2, so the result must be a replacement and not a merge: i1 goes, i2
// stays and i3 is added. The removal gets no notification of its own, which leaves three: the
// folder, i2 and i3.
TEST_F(TreeTest, AReloadReplacesTheChildrenWithOneNotificationForTheFolderThenOnePerNode) {
  serveProjects({project("p1", "One")});
  startAndSettle();
  server.route("GET", "/project/v1/hubs/h1/projects/p1/topFolders", LoopbackReply{200, {}, listing({topFolder("t1")})});
  server.route("GET", "/data/v1/projects/p1/folders/t1/contents",
               LoopbackReply{200, {}, listing({folder("f1", "Chairs")})});
  ASSERT_TRUE(controller->loadChildren(user.projects->at(0)));
  ASSERT_TRUE(settle());
  const Node::Ptr f1 = controller->find("f1");
  server.route("GET", "/data/v1/projects/p1/folders/f1/contents",
               LoopbackReply{200, {}, listing({item("i1", "a.kvrd"), item("i2", "b.kvrd")})});
  ASSERT_TRUE(controller->loadChildren(f1));
  ASSERT_TRUE(settle());
  server.route("GET", "/data/v1/projects/p1/folders/f1/contents",
               LoopbackReply{200, {}, listing({item("i2", "b.kvrd"), item("i3", "c.kvrd")})});
  notified.clear();
  ASSERT_TRUE(controller->reloadFolder("f1"));
  EXPECT_EQ(f1->children().size(), 2) << "kept while the new listing loads";
  ASSERT_TRUE(settle());
  EXPECT_EQ(titles(f1->children()), QStringList({"b.kvrd", "c.kvrd"}));
  ASSERT_EQ(notified.size(), 3u);
  EXPECT_EQ(notified[0], f1);
  EXPECT_EQ(notified[1]->identifier(), "i2");
  EXPECT_EQ(notified[2]->identifier(), "i3");
  EXPECT_FALSE(controller->reloadFolder("nowhere"));
  EXPECT_FALSE(controller->reloadProject("f1")) << "a folder is not a project";
  // Reloading the project lists its top folders and their contents again. Chairs must then appear
  // once, not beside the earlier node.
  EXPECT_TRUE(controller->reloadProject("p1"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(titles(user.projects->at(0)->children()), QStringList({"Chairs"}));
}

// The tree is built by hand and needs no requests. The id "dup" lies two levels down in the first
// project but directly under the second, so a search by levels would return the wrong item.
TEST_F(TreeTest, FindSearchesEachProjectDepthFirstBeforeTheNext) {
  auto p1 = std::make_shared<ProjectNode>("One", "p1");
  auto p2 = std::make_shared<ProjectNode>("Two", "p2");
  auto deep = std::make_shared<FolderNode>("Deep", "f");
  auto inner = std::make_shared<ItemNode>("first", "dup");
  deep->addChild(inner);
  p1->addChild(deep);
  p2->addChild(std::make_shared<ItemNode>("second", "dup"));
  user.projects->append(p1);
  user.projects->append(p2);
  EXPECT_EQ(controller->find("dup"), inner);
  EXPECT_EQ(controller->find("p2"), p2);
  EXPECT_EQ(controller->find("none"), nullptr);
}

TEST_F(TreeTest, ARestartDropsTheOldTreeAndItsLateAnswers) {
  server.route("GET", "/project/v1/hubs", LoopbackReply{200, {}, listing({personalHub("h1")})});
  // The 50 holds this answer back long enough for the next start to overtake it.
  server.route("GET", "/project/v1/hubs/h1/projects", LoopbackReply{200, {}, listing({project("p1", "One")}), 50});
  controller->start();
  // The second request is the project listing, so once it is recorded the first start has an
  // answer outstanding that the restart must discard.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 2; }));
  controller->start();
  startAndSettle();
  ASSERT_TRUE(waitUntil([&] { return controller->status() == Status::ready; }));
  EXPECT_EQ(titles(*user.projects), QStringList({"One"})) << "the first start's answer is not added twice";
}

TEST_F(TreeTest, WithoutACloudTheTreeStaysEmptyAndSaysSo) {
  morvane::setServiceSettings({});
  notified.clear();
  controller->start();
  // A few turns of the event loop give a stray request or a second notification the chance to
  // appear before the checks.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(user.projects->isEmpty());
  EXPECT_EQ(controller->status(), Status::notConfigured);
  EXPECT_EQ(controller->statusText(), morvane::notConfiguredMessage());
  ASSERT_EQ(notified.size(), 1u);
  // The notification carries a null node because the change concerns the tree as a whole and no
  // node exists to name.
  EXPECT_EQ(notified[0], nullptr);
}

// Both requests must be answered through the callback, whether or not they are sent. The address
// on another host gets an answer with status 0 and never reaches the server, which therefore
// records one request for two calls.
TEST_F(TreeTest, EveryListingAnswersOnTheMainThreadOnce) {
  int calls = 0;
  bool mainThread = true;
  QObject receiver;
  RequestQueue queue(1);
  queue.get(server.url("/project/v1/hubs"), &receiver, [&](const ResponseData&) {
    ++calls;
    mainThread = mainThread && QThread::currentThread() == qApp->thread();
  });
  queue.get("https://elsewhere.example/project/v1/hubs", &receiver, [&](const ResponseData& r) {
    ++calls;
    EXPECT_EQ(r.statusCode, 0u) << "an address off the service is never sent";
  });
  ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
  // The loop turns a few more times after the second answer, so a callback that ran twice would
  // push the count above two.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(mainThread);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer token-123");
}

}  // namespace
