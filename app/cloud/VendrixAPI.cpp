/*
 * Builds and sends the cloud requests: JSON:API bodies to the data service, file bytes to object
 * storage, and reads of items, files and listings. Each request first gets its token from
 * tokenFor; when a check before sending fails, the function returns false and the completion is
 * not called. Otherwise the reply is reduced to an ID, an address, a path or a yes/no for the
 * completion, except in getListing, which passes it on raw. A new file needs
 * createStorageLocation, then uploadFileToStorage, then createVersionOfFile or
 * updateVersionOfFile, all tied together by the object ID from the first. The last two functions
 * search JSON already received.
 */
#include "app/cloud/VendrixAPI.h"

#include <QFile>
#include <QJsonArray>
#include <QUrl>

#include "app/cloud/HttpRequestAPI.h"
#include "app/cloud/LoginAPI.h"
#include "morvane/JsonWriter.h"
#include "morvane/ServiceSettings.h"

namespace zuzara {
namespace {

const QByteArray jsonApi = "application/vnd.api+json";
const QString readScope = QStringLiteral("data:read");
const QString createScope = QStringLiteral("data:create");

// The access token for a request to `url`: only when a cloud is
// configured, the user is signed in, and the address is on the configured
// data or object-storage origin over https. Empty otherwise.
QString tokenFor(const QUrl& url, const QString& scope, bool projectService = false) {
  const morvane::ServiceSettings& settings = morvane::serviceSettings();
  // The address is checked before the login is touched, so a refused address never causes a
  // restoreLogin call.
  if (!morvane::isSecureServiceUrl(url, settings)) return {};
  bool trusted = false;
  // Two origins are accepted per call: the data service, plus object storage or, for listings, the
  // project service. A base counts only if it passes the same secure-address check itself.
  for (const QString& base :
       {settings.dataBase, projectService ? settings.projectBase : settings.objectStorageBase}) {
    const QUrl baseUrl(base);
    trusted = trusted || (morvane::isSecureServiceUrl(baseUrl, settings) && morvane::sameOrigin(baseUrl, url));
  }
  if (!trusted || !LoginAPI::restoreLogin(scope)) return {};
  return LoginAPI::getAccessToken(true);
}

// One path segment: an identifier can never add a segment or a query.
QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id, "!$&'()*+,;=:@")); }

QString dataUrl(const QString& path) { return morvane::serviceSettings().dataBase + path; }

Headers headersOf(const QString& token, bool contentType, bool accept) {
  Headers h{{"Authorization", "Bearer " + token.toUtf8()}};
  if (contentType) h.append({"Content-Type", jsonApi});
  if (accept) h.append({"Accept", jsonApi});
  return h;
}

// Numbers and booleans count as non-empty, even 0 and false; only {}, [], "", null and a missing
// value do not.
bool nonEmpty(const QJsonValue& v) {
  if (v.isObject()) return !v.toObject().isEmpty();
  if (v.isArray()) return !v.toArray().isEmpty();
  if (v.isString()) return !v.toString().isEmpty();
  return !v.isNull() && !v.isUndefined();
}

// The response's object when it is non-empty and the status is `status`.
std::optional<QJsonObject> bodyWith(const ResponseData& r, quint64 status) {
  // The status must match exactly: a creation answered with 200 instead of 201 is treated as
  // failed.
  if (!r.response || r.response->isEmpty() || r.statusCode != status) return std::nullopt;
  return r.response;
}

std::optional<QString> text(const QJsonValue& v) {
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

// POSTs a JSON:API body to a data-service path and hands the parsed reply
// to `finish`.
bool post(const QString& path, const std::string& body, bool accept, IdBlock completion,
          std::function<std::optional<QString>(const ResponseData&)> finish) {
  const QString url = dataUrl(path);
  const QString token = tokenFor(QUrl(url), createScope);
  if (token.isEmpty()) return false;
  return HttpRequestAPI::sendAsyncRequest(
      url, QStringLiteral("POST"), headersOf(token, true, accept), QByteArray::fromStdString(body),
      [completion = std::move(completion), finish = std::move(finish)](const ResponseData& r) {
        if (completion) completion(finish(r));
      });
}

// Writes one member, such as "data":{"type":"folders","id":"f1"}, and so must be called inside an
// open object. It closes what it opens; the caller closes the object around it.
void writeTyped(morvane::JsonWriter& w, const char* type, const std::string& id) {
  w.key("data").beginObject().member("type", type).member("id", id).endObject();
}

void writeExtension(morvane::JsonWriter& w, const char* type) {
  w.key("extension").beginObject().member("type", type).member("version", "1.0").endObject();
}

std::optional<QString> createdId(const ResponseData& r) {
  const auto body = bodyWith(r, 201);
  if (!body || !nonEmpty(body->value("data"))) return std::nullopt;
  return text(body->value("data").toObject().value("id"));
}

}  // namespace

// Only the name and target folder are sent here; the bytes follow in uploadFileToStorage, under
// the ID this reply hands back.
bool VendrixAPI::createStorageLocation(const QString& projectID, const QString& folderID, const QString& title,
                                       IdBlock completion) {
  morvane::JsonWriter w;
  w.beginObject().key("jsonapi").beginObject().member("version", "1.0").endObject();
  w.key("data").beginObject().member("type", "objects");
  w.key("attributes").beginObject().member("name", title.toStdString()).endObject();
  w.key("relationships").beginObject().key("target").beginObject();
  writeTyped(w, "folders", folderID.toStdString());
  // The four calls close target, relationships, data and the root, in that order; a member added
  // to the body must come before the end of its own object.
  w.endObject().endObject().endObject().endObject();
  return post("/projects/" + segment(projectID) + "/storage", w.text(), true, std::move(completion), createdId);
}

// Splits at colons and takes the part after "os.object": "urn:x:os.object:bkt/a.kvrd" gives "urn",
// "x", "os.object" and "bkt/a.kvrd", hence the pair ("bkt", "a.kvrd"). That part must hold exactly
// one slash, so "bkt/a/b" finds nothing. The loop goes on after a match, so the last one wins.
std::optional<std::pair<QString, QString>> VendrixAPI::storageAddress(const QString& objectID) {
  std::optional<std::pair<QString, QString>> found;
  const QStringList parts = objectID.split(':');
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] != QLatin1String("os.object")) continue;
    const QStringList names = parts[i + 1].split('/');
    if (names.size() == 2) found = std::make_pair(names[0], names[1]);
  }
  return found;
}

bool VendrixAPI::uploadFileToStorage(const QString& objectID, const QString& filePath,
                                     std::function<void(bool)> completion) {
  const auto address = storageAddress(objectID);
  if (!address) return false;
  // Bucket and object name are encoded separately, so a "?" in a name goes out as %3F and cannot
  // begin a query.
  const QString url = morvane::serviceSettings().objectStorageBase + "/buckets/" + segment(address->first) +
                      "/objects/" + segment(address->second);
  const QString token = tokenFor(QUrl(url), createScope);
  if (token.isEmpty()) return false;
  std::optional<QByteArray> body;
  QFile file(filePath);
  if (file.open(QIODevice::ReadOnly)) body = file.readAll();
  return HttpRequestAPI::sendAsyncRequest(
      url, QStringLiteral("PUT"), headersOf(token, false, false), body,
      [objectID, completion = std::move(completion)](const ResponseData& r) {
        const auto reply = bodyWith(r, 200);
        // Status 200 is not enough: the reply must name the same object, or the upload counts as
        // failed.
        const bool ok = reply && reply->value("objectId").isString() && reply->value("objectId").toString() == objectID;
        if (completion) completion(ok);
      });
}

bool VendrixAPI::deleteStorageObject(const QString& objectID, std::function<void(bool)> completion) {
  const auto address = storageAddress(objectID);
  if (!address) return false;
  const QString url = morvane::serviceSettings().objectStorageBase + "/buckets/" + segment(address->first) +
                      "/objects/" + segment(address->second);
  const QString token = tokenFor(QUrl(url), createScope);
  if (token.isEmpty()) return false;
  return HttpRequestAPI::sendDeleteRequest(url, headersOf(token, false, false),
                                           [completion = std::move(completion)](const ResponseData& r) {
                                             // Both 200 and 204 count, as a deletion may be
                                             // answered without a body; that is why bodyWith,
                                             // which needs one, is not used.
                                             if (completion) completion(r.statusCode == 200 || r.statusCode == 204);
                                           });
}

// Creates the item and its first version in one request. The version is described under "included"
// and tied to the item by the "tip" relationship; the storage object belongs to the version, the
// parent folder to the item.
bool VendrixAPI::createVersionOfFile(const QString& objectID, const QString& projectID, const QString& folderID,
                                     const QString& title, IdBlock completion) {
  morvane::JsonWriter w;
  w.beginObject().key("jsonapi").beginObject().member("version", "1.0").endObject();
  w.key("data").beginObject().member("type", "items");
  w.key("attributes").beginObject().member("displayName", title.toStdString());
  writeExtension(w, "items:morvane.core:File");
  w.endObject();
  w.key("relationships").beginObject();
  w.key("tip").beginObject();
  // The "1" is a local ID that only links the tip to the included version, so it must stay equal
  // to the id written there.
  writeTyped(w, "versions", "1");
  w.endObject().key("parent").beginObject();
  writeTyped(w, "folders", folderID.toStdString());
  w.endObject().endObject().endObject();
  w.key("included").beginArray().beginObject().member("type", "versions").member("id", "1");
  w.key("attributes").beginObject().member("name", title.toStdString());
  writeExtension(w, "versions:morvane.core:File");
  w.endObject();
  w.key("relationships").beginObject().key("storage").beginObject();
  writeTyped(w, "objects", objectID.toStdString());
  w.endObject().endObject().endObject().endArray().endObject();
  return post("/projects/" + segment(projectID) + "/items", w.text(), true, std::move(completion), createdId);
}

// Adds a version to an existing item. The reply's ID names the new version, so it is only required
// to be there; the completion gets itemID back, which SaveUtil hands on as the design's asset ID
// and uses again for the next version.
bool VendrixAPI::updateVersionOfFile(const QString& itemID, const QString& objectID, const QString& projectID,
                                     const QString& title, IdBlock completion) {
  morvane::JsonWriter w;
  w.beginObject().key("jsonapi").beginObject().member("version", "1.0").endObject();
  w.key("data").beginObject().member("type", "versions");
  w.key("attributes").beginObject().member("name", title.toStdString());
  writeExtension(w, "versions:morvane.core:File");
  w.endObject();
  w.key("relationships").beginObject().key("item").beginObject();
  writeTyped(w, "items", itemID.toStdString());
  w.endObject().key("storage").beginObject();
  writeTyped(w, "objects", objectID.toStdString());
  w.endObject().endObject().endObject().endObject();
  return post("/projects/" + segment(projectID) + "/versions", w.text(), true, std::move(completion),
              [itemID](const ResponseData& r) -> std::optional<QString> {
                const auto body = bodyWith(r, 201);
                if (!body || !nonEmpty(body->value("data"))) return std::nullopt;
                const QJsonObject data = body->value("data").toObject();
                if (data.value("type").toString() != QLatin1String("versions") || !data.contains("id"))
                  return std::nullopt;
                return itemID;
              });
}

bool VendrixAPI::getStorageLocationOfItem(const QString& itemID, const QString& projectID, IdBlock completion) {
  const QString url = dataUrl("/projects/" + segment(projectID) + "/items/" + segment(itemID));
  const QString token = tokenFor(QUrl(url), readScope);
  if (token.isEmpty()) return false;
  return HttpRequestAPI::sendAsyncRequest(
      url, QStringLiteral("GET"), headersOf(token, false, false), std::nullopt,
      [completion = std::move(completion)](const ResponseData& r) {
        std::optional<QString> href;
        const auto body = bodyWith(r, 200);
        if (body && nonEmpty(body->value("included")) && body->value("included").isArray()) {
          QJsonValue step = body->value("included").toArray().at(0);
          // Walks included[0].relationships.storage.meta.link.href. toObject gives an empty object
          // for anything that is not one, so a missing step carries on as undefined to the end,
          // where text turns it into no value.
          for (const char* name : {"relationships", "storage", "meta", "link", "href"})
            step = step.toObject().value(QLatin1String(name));
          href = text(step);
        }
        if (completion) completion(href);
      });
}

// The address is taken whole rather than built from IDs, so tokenFor is what keeps the token from
// going to another origin.
bool VendrixAPI::downloadFile(const QString& url, const QString& localPath, IdBlock completion) {
  const QString token = tokenFor(QUrl(url), readScope);
  if (token.isEmpty()) return false;
  return HttpRequestAPI::downloadFile(url, localPath, headersOf(token, false, false),
                                      [localPath, completion = std::move(completion)](bool written) {
                                        if (completion)
                                          completion(written ? std::optional<QString>(localPath) : std::nullopt);
                                      });
}

bool VendrixAPI::createFolderInProject(const QString& projectID, const QString& parentFolderID,
                                       const QString& title, IdBlock completion) {
  morvane::JsonWriter w;
  w.beginObject().key("jsonapi").beginObject().member("version", "1.0").endObject();
  w.key("data").beginObject().member("type", "folders");
  w.key("attributes").beginObject().member("name", title.toStdString());
  writeExtension(w, "folders:morvane.core:Folder");
  w.endObject();
  w.key("relationships").beginObject().key("parent").beginObject();
  writeTyped(w, "folders", parentFolderID.toStdString());
  w.endObject().endObject().endObject().endObject();
  return post("/projects/" + segment(projectID) + "/folders", w.text(), false, std::move(completion),
              [](const ResponseData& r) -> std::optional<QString> {
                const auto body = bodyWith(r, 201);
                if (!body || !nonEmpty(body->value("data"))) return std::nullopt;
                const QJsonObject data = body->value("data").toObject();
                // A 201 for another type of resource counts as failed, so the completion does not
                // take its ID for a folder's.
                if (data.value("type").toString() != QLatin1String("folders")) return std::nullopt;
                return text(data.value("id"));
              });
}

bool VendrixAPI::getListing(const QString& url, ResponseBlock completion) {
  const QString token = tokenFor(QUrl(url), readScope, true);
  if (token.isEmpty()) return false;
  return HttpRequestAPI::sendAsyncRequest(url, QStringLiteral("GET"), headersOf(token, false, false), std::nullopt,
                                          std::move(completion));
}

// Tests an address against the same two bases as getListing, but without asking for a login or a
// token.
bool VendrixAPI::isListingAddress(const QString& url) {
  const morvane::ServiceSettings& settings = morvane::serviceSettings();
  const QUrl address(url);
  if (!address.isValid() || !morvane::isSecureServiceUrl(address, settings)) return false;
  for (const QString& base : {settings.dataBase, settings.projectBase}) {
    const QUrl baseUrl(base);
    if (!base.isEmpty() && morvane::isSecureServiceUrl(baseUrl, settings) && morvane::sameOrigin(baseUrl, address))
      return true;
  }
  return false;
}

// A key on the current level wins over deeper ones: in {"a":{"id":1},"id":2} the key "id" gives 2.
// Nested objects are then searched depth-first, arrays are not entered, and a key holding null is
// returned as found.
std::optional<QJsonValue> VendrixAPI::findValue(const QJsonObject& object, const QString& key) {
  if (object.contains(key)) return object.value(key);
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it->isObject()) continue;
    if (auto found = findValue(it->toObject(), key)) return found;
  }
  return std::nullopt;
}

// Returns the object that holds the pair, an outer one before those nested in it. Values are
// compared as text, so the number 5 matches "5". A key with another value does not end the search.
std::optional<QJsonObject> VendrixAPI::findDictionaryIn(const QJsonObject& object, const QString& key,
                                                        const QString& value) {
  if (object.contains(key) && object.value(key).toVariant().toString() == value) return object;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it->isObject()) {
      if (auto found = findDictionaryIn(it->toObject(), key, value)) return found;
    } else if (it->isArray()) {
      // Only objects directly in the array are searched; an array inside an array is skipped.
      for (const QJsonValue& element : it->toArray())
        if (element.isObject())
          if (auto found = findDictionaryIn(element.toObject(), key, value)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace zuzara
