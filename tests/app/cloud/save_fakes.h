// What the save flow and the plan upload tests share: a fake engine that
// writes real files where the flows ask, a cloud that answers every write
// call on the loopback server, and a recorder of the overlay and tree hooks.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/cloud/SaveFlowHooks.h"
#include "cloud_fixture.h"
#include "moravi/moravi.h"

namespace zuzara_save_test {

using moravi::args_t;
using moravi::value_t;
using zuzara::testing::LoopbackReply;
using zuzara::testing::RecordedRequest;

// Engine functions by name, every call recorded; a function answers from
// its handler, else from `answers`, else null.
class FakeEngine {
 public:
  explicit FakeEngine(std::vector<std::string> names) : names_(std::move(names)) {
    for (const auto& n : names_)
      moravi::dispatch::register_function(n, [this, n](const args_t& args) {
        calls.push_back({n, args});
        if (auto h = handlers.find(n); h != handlers.end()) return h->second(args);
        auto a = answers.find(n);
        return a == answers.end() ? value_t() : a->second;
      });
  }
  ~FakeEngine() {
    for (const auto& n : names_) moravi::dispatch::unregister_function(n);
  }
  int count(const std::string& name) const {
    int c = 0;
    for (const auto& call : calls) c += call.first == name;
    return c;
  }
  args_t lastArgs(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->first == name) return it->second;
    return {};
  }

  std::map<std::string, value_t> answers;
  std::map<std::string, std::function<value_t(const args_t&)>> handlers;
  std::vector<std::pair<std::string, args_t>> calls;

 private:
  std::vector<std::string> names_;
};

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QJsonObject jsonOf(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

inline QString member(const QJsonObject& object, const std::vector<const char*>& path) {
  QJsonValue v = object;
  for (const char* key : path) v = v.toObject().value(QLatin1String(key));
  return v.toString();
}

// The object storage bucket of the fake cloud.
inline const QString kBucket = QStringLiteral("bucket-1");
inline QString objectIdFor(const QString& name) { return "urn:morvane:os.object:" + kBucket + "/" + name; }

// Routes every write call of project p1 to success: storage objects named
// obj-1, obj-2, ... in order of creation; uploads confirm the object id;
// items answer "item-9", versions "v-2", folders "folder-new"; deletes 204.
// `fail` (method and path, with the request) answers 500 where it says so.
struct FakeCloud {
  using Failure = std::function<bool(const RecordedRequest&)>;
  FakeCloud(zuzara::testing::LoopbackServer& s, Failure failWhen = {})
      : server(s), fail(std::move(failWhen)), start(s.requests().size()) {
    auto failing = [this](auto answer) {
      return [this, answer](const RecordedRequest& r) -> LoopbackReply {
        if (fail && fail(r)) return LoopbackReply{500, {}, "{}"};
        return answer(r);
      };
    };
    server.route("POST", "/data/v1/projects/p1/storage", failing([this](const RecordedRequest& r) {
                   const QString name = "obj-" + QString::number(++objects);
                   titleOf[name] = member(jsonOf(r.body), {"data", "attributes", "name"});
                   const QString id = objectIdFor(name);
                   return LoopbackReply{201, {}, R"({"data":{"type":"objects","id":")" + id.toUtf8() + "\"}}"};
                 }));
    for (int i = 1; i <= 9; ++i) {
      const QString name = "obj-" + QString::number(i);
      const QString path = "/oss/v2/buckets/" + kBucket + "/objects/" + name;
      server.route("PUT", path, failing([name](const RecordedRequest&) {
                     return LoopbackReply{200, {}, R"({"objectId":")" + objectIdFor(name).toUtf8() + "\"}"};
                   }));
      server.route("DELETE", path, LoopbackReply{204});
    }
    server.route("POST", "/data/v1/projects/p1/items", failing([](const RecordedRequest&) {
                   return LoopbackReply{201, {}, R"({"data":{"type":"items","id":"item-9"}})"};
                 }));
    server.route("POST", "/data/v1/projects/p1/versions", failing([](const RecordedRequest&) {
                   return LoopbackReply{201, {}, R"({"data":{"type":"versions","id":"v-2"}})"};
                 }));
    server.route("POST", "/data/v1/projects/p1/folders", failing([](const RecordedRequest&) {
                   return LoopbackReply{201, {}, R"({"data":{"type":"folders","id":"folder-new"}})"};
                 }));
  }
  // The requests of a method and path since this cloud was set up, in order.
  std::vector<RecordedRequest> requests(const QByteArray& method, const QString& pathStart = "/") const {
    std::vector<RecordedRequest> out;
    for (size_t i = start; i < server.requests().size(); ++i) {
      const RecordedRequest& r = server.requests()[i];
      if (r.method == method && r.path.startsWith(pathStart)) out.push_back(r);
    }
    return out;
  }

  // The object storage path of the object made for a title; empty if none.
  QString objectPathOf(const QString& title) const {
    for (const auto& [name, t] : titleOf)
      if (t == title) return "/oss/v2/buckets/" + kBucket + "/objects/" + name;
    return {};
  }

  zuzara::testing::LoopbackServer& server;
  Failure fail;
  size_t start;  // requests before this cloud was set up are not its own
  int objects = 0;
  std::map<QString, QString> titleOf;  // object name -> the title it was made for
};

// The overlay and tree hooks, every call logged in order ("overlay:<label>",
// "label:<label>", "fadeOut", "close", "reloadFolder:<id>",
// "reloadProject:<id>").
struct HookLog {
  std::vector<std::string> log;
  bool folderHasNode = true;

  zuzara::ShowOverlay overlay() {
    return [this](const std::string& label) {
      log.push_back("overlay:" + label);
      zuzara::OverlayHandle h;
      h.setLabel = [this](const std::string& l) { log.push_back("label:" + l); };
      h.fadeOut = [this] { log.push_back("fadeOut"); };
      h.close = [this] { log.push_back("close"); };
      return h;
    };
  }
  zuzara::CloudTreeReload tree() {
    zuzara::CloudTreeReload t;
    t.reloadFolder = [this](const std::string& id) {
      log.push_back("reloadFolder:" + id);
      return folderHasNode;
    };
    t.reloadProject = [this](const std::string& id) { log.push_back("reloadProject:" + id); };
    return t;
  }
  // The entries that start with a prefix, in order.
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  // Position of the first entry equal to `entry`; -1 when absent.
  int indexOf(const std::string& entry) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == entry) return static_cast<int>(i);
    return -1;
  }
};

// Lets queued deliveries run so that a second, unwanted callback would show.
inline void drainEvents() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace zuzara_save_test
