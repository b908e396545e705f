// The REST calls that write to and read from the user's cloud project
// storage (JSON:API, "application/vnd.api+json").
//
// Every call returns true when the request was sent: its block then runs
// exactly once, later, on the main thread. False means nothing was sent and
// the block is never called: no cloud configured, not signed in, no access
// token, or an address that is not the configured service's. The access
// token is sent only to the configured data and object-storage origins over
// https.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>

#include "app/cloud/HttpRequestAPI.h"

namespace zuzara {

// An identifier (or address, or path) on success, nothing on failure.
using IdBlock = std::function<void(const std::optional<QString>&)>;

class VendrixAPI {
 public:
  // POST data + "/projects/{project}/storage": the new storage object id.
  static bool createStorageLocation(const QString& projectID, const QString& folderID, const QString& title,
                                    IdBlock completion);
  // PUT object storage + "/buckets/{bucket}/objects/{name}" with the file's
  // bytes; true when the service confirms the same object id.
  static bool uploadFileToStorage(const QString& objectID, const QString& filePath,
                                  std::function<void(bool)> completion);
  // DELETE object storage + "/buckets/{bucket}/objects/{name}": removes a
  // storage object that no item refers to (an upload abandoned half way);
  // true when the service answers 200 or 204.
  static bool deleteStorageObject(const QString& objectID, std::function<void(bool)> completion);
  // POST data + "/projects/{project}/items": the new item's id.
  static bool createVersionOfFile(const QString& objectID, const QString& projectID, const QString& folderID,
                                  const QString& title, IdBlock completion);
  // POST data + "/projects/{project}/versions": the item id passed in.
  static bool updateVersionOfFile(const QString& itemID, const QString& objectID, const QString& projectID,
                                  const QString& title, IdBlock completion);
  // GET data + "/projects/{project}/items/{item}": the download address of
  // the item's current version.
  static bool getStorageLocationOfItem(const QString& itemID, const QString& projectID, IdBlock completion);
  // GET the address into the local path: the path on success.
  static bool downloadFile(const QString& url, const QString& localPath, IdBlock completion);
  // POST data + "/projects/{project}/folders": the new folder's id.
  static bool createFolderInProject(const QString& projectID, const QString& parentFolderID, const QString& title,
                                    IdBlock completion);

  // GET one listing of the project tree (hubs, projects, top folders,
  // folder contents) from the project or data service. False, with nothing
  // sent, when the address is not on one of those configured origins or no
  // access token is held; otherwise the block runs once on the main thread.
  static bool getListing(const QString& url, ResponseBlock completion);
  // True when a listing address (such as a next-page link from a reply) is
  // on the configured project or data origin over https.
  static bool isListingAddress(const QString& url);

  // The value under the key, searched depth first through nested objects
  // (arrays are not entered).
  static std::optional<QJsonValue> findValue(const QJsonObject& object, const QString& key);
  // The first object whose member `key` has the text form `value`, searched
  // through nested objects and the objects inside arrays.
  static std::optional<QJsonObject> findDictionaryIn(const QJsonObject& object, const QString& key,
                                                     const QString& value);

  // The bucket and object name inside a storage object id
  // ("...:os.object:bucket/name"); nothing when there are none.
  static std::optional<std::pair<QString, QString>> storageAddress(const QString& objectID);
};

}  // namespace zuzara
