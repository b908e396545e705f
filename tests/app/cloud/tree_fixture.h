// A signed-in session with a cloud tree controller over the loopback
// server, and small builders for the services' JSON:API listings.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/cloud/CDMController.h"
#include "app/cloud/HttpRequestAPI.h"
#include "cloud_fixture.h"

namespace zuzara::testing {

// Builds JSON:API resource objects as plain values, wraps them in listings for the loopback server
// to serve, and runs a CDMController against those replies. Resources go through listing into a
// route, either whole or split by routePages, and the controller turns them into nodes under the
// user's projects. Routes such as those of serveProjects must be in place before startAndSettle,
// since starting the controller sends the requests. buildSampleTree takes the other path and fills
// the user data directly, with no request at all.
inline QJsonObject hub(const QString& id, const QString& extensionType) {
  return QJsonObject{{"type", "hubs"},
                     {"id", id},
                     {"attributes", QJsonObject{{"name", id}, {"extension", QJsonObject{{"type", extensionType}}}}}};
}
inline QJsonObject personalHub(const QString& id) { return hub(id, "hubs:morvane.nimbra:PersonalHub"); }

inline QJsonObject project(const QString& id, const QString& name) {
  return QJsonObject{{"type", "projects"}, {"id", id}, {"attributes", QJsonObject{{"name", name}}}};
}
// The title sits under "name" here, while folder puts it under "displayName" and adds a
// modification time and a creator.
inline QJsonObject topFolder(const QString& id) {
  return QJsonObject{{"type", "folders"}, {"id", id}, {"attributes", QJsonObject{{"name", id}}}};
}
inline QJsonObject folder(const QString& id, const QString& name) {
  return QJsonObject{
      {"type", "folders"},
      {"id", id},
      {"attributes",
       QJsonObject{{"displayName", name}, {"lastModifiedTime", "2016-03-04T05:06:07.000Z"}, {"createUserId", "u1"}}}};
}
inline QJsonObject item(const QString& id, const QString& name, const QString& tip = {}) {
  QJsonObject o{
      {"type", "items"},
      {"id", id},
      {"attributes",
       QJsonObject{{"displayName", name}, {"lastModifiedTime", "2016-03-04T05:06:07.000Z"}, {"createUserId", "u2"}}}};
  // Without a tip the item has no "relationships" member at all, rather than a tip with an empty
  // id.
  if (!tip.isEmpty())
    o["relationships"] = QJsonObject{{"tip", QJsonObject{{"data", QJsonObject{{"type", "versions"}, {"id", tip}}}}}};
  return o;
}
inline QJsonObject version(const QString& id, int number) {
  return QJsonObject{{"type", "versions"}, {"id", id}, {"attributes", QJsonObject{{"versionNumber", number}}}};
}

// Empty arguments leave their member out, so a last page carries no "links" instead of a next link
// with an empty address.
inline QByteArray listing(const QJsonArray& data, const QJsonArray& included = {}, const QString& next = {}) {
  QJsonObject o{{"data", data}};
  if (!included.isEmpty()) o["included"] = included;
  if (!next.isEmpty()) o["links"] = QJsonObject{{"next", QJsonObject{{"href", next}}}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Serves `pages` of one listing at `path`: page k (from 0) answers the query
// "page=k" (none for the first) and links the next one.
inline void routePages(LoopbackServer& server, const QString& path, std::vector<QJsonArray> pages) {
  // The handler runs after routePages has returned, so it keeps its own copies of path and pages;
  // server is held by reference and must outlive the route.
  server.route("GET", path, [&server, path, pages](const RecordedRequest& r) {
    // "page=2" loses its five-character prefix and gives 2. Text that is not a number gives 0, the
    // first page.
    const int k = r.query.isEmpty() ? 0 : r.query.mid(QStringLiteral("page=").size()).toInt();
    // With no pages at all, even the first request gets 404.
    if (k < 0 || k >= static_cast<int>(pages.size())) return LoopbackReply{404};
    // With three pages, k = 0 links "?page=1" and k = 2 yields an empty string, which ends the
    // chain.
    const QString next =
        k + 1 < static_cast<int>(pages.size()) ? server.url(path + "?page=" + QString::number(k + 1)) : QString();
    return LoopbackReply{200, {}, listing(pages[static_cast<std::size_t>(k)], {}, next)};
  });
}

// A tree made in place, every listing present:
// p1 (top folder t1) → {f1 "Chairs" → {Chair.kvrd i1, plan.pdf i2, MESH.OBJ i3}, b.STL i4}, p2 "Two".
inline void buildSampleTree(UserData& user, CDMController& controller) {
  auto p1 = std::make_shared<ProjectNode>("One", "p1");
  p1->topFolderID = "t1";
  auto f1 = std::make_shared<FolderNode>("Chairs", "f1");
  f1->projectID = "p1";
  f1->lastModifiedDate = "2016-03-04T05:06:07.000Z";
  const char* files[][2] = {{"Chair.kvrd", "i1"}, {"plan.pdf", "i2"}, {"MESH.OBJ", "i3"}};
  for (const auto& [title, id] : files) {
    auto i = std::make_shared<ItemNode>(title, id);
    i->projectID = "p1";
    i->folderID = "f1";
    i->version = "3";
    i->lastModifiedDate = "2016-03-04T05:06:07.000Z";
    i->setParent(f1);
    f1->addChild(i);
  }
  auto stl = std::make_shared<ItemNode>("b.STL", "i4");
  stl->projectID = "p1";
  // The top folder has no node of its own: its id is the folderID here, but the parent is the
  // project node.
  stl->folderID = "t1";
  stl->setParent(p1);
  f1->setParent(p1);
  p1->addChild(f1);
  p1->addChild(stl);
  auto p2 = std::make_shared<ProjectNode>("Two", "p2");
  // p2 has no children, so marking it loaded is what tells an empty project from one not yet
  // listed.
  for (const Node::Ptr& n : std::initializer_list<Node::Ptr>{p1, f1, p2}) n->contents = Node::Contents::loaded;
  user.projects->append(p1);
  user.projects->append(p2);
  controller.sendChangeNotification(nullptr);
}

class TreeTest : public CloudTest {
 protected:
  static constexpr int kLimit = 2;
  void SetUp() override {
    CloudTest::SetUp();
    controller = std::make_unique<CDMController>(user, kLimit);
    controller->addObserver(&observer, [this](const CDMNotification& n) {
      EXPECT_EQ(n.name, QStringLiteral("kCDMChangedNotification"));
      notified.push_back(n.object);
    });
  }
  void TearDown() override {
    // The controller goes while user, observer and the base fixture's state still exist, as it was
    // built on them.
    controller.reset();
    CloudTest::TearDown();
  }

  // Requests of the server whose path is `path`, as "path?query".
  QStringList requestsTo(const QString& prefix) const {
    // Matching is by prefix, so "/project/v1/hubs" also collects requests to
    // "/project/v1/hubs/h1/projects".
    QStringList out;
    for (const RecordedRequest& r : server.requests())
      if (r.path.startsWith(prefix)) out << (r.query.isEmpty() ? r.path : r.path + "?" + r.query);
    return out;
  }
  // Both counts must be zero at once, because queued requests may still wait when none is in
  // flight. Returns false if that state is not reached in time.
  bool settle() {
    return waitUntil(
        [&] { return controller->requestQueue().inFlight() == 0 && controller->requestQueue().pending() == 0; });
  }
  QStringList titles(const QList<Node::Ptr>& nodes) const {
    QStringList out;
    for (const Node::Ptr& n : nodes) out << n->title();
    return out;
  }
  // One personal hub "h1" with the given projects.
  void serveProjects(const QJsonArray& projects) {
    server.route("GET", "/project/v1/hubs", LoopbackReply{200, {}, listing({personalHub("h1")})});
    server.route("GET", "/project/v1/hubs/h1/projects", LoopbackReply{200, {}, listing(projects)});
  }
  // Leaving the loading status does not mean the queue is empty, hence the second wait. A failed
  // ASSERT only returns from this helper, so the calling test goes on unless it checks for the
  // failure.
  void startAndSettle() {
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return controller->status() != CDMController::TreeStatus::loading; }));
    ASSERT_TRUE(settle());
  }

  UserData user;
  QObject observer;
  std::unique_ptr<CDMController> controller;
  // In order of arrival and never cleared here; the shared pointers keep nodes alive even after
  // the tree drops them.
  std::vector<Node::Ptr> notified;
};

}  // namespace zuzara::testing
