// The bottom layer of the cloud client: one stateless HTTP class through
// which every REST call goes, the record it hands back, and the two records
// the application delegate keeps for the cloud side.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "morvane/Http.h"

namespace zuzara {

class Node;

// The result of one HTTP exchange.
struct ResponseData {
  quint64 statusCode = 0;               // 0 when no response arrived
  std::optional<QJsonObject> response;  // the body when it is a JSON object
};

// Header fields in the order they are set.
using Headers = morvane::HeaderList;
using ResponseBlock = std::function<void(const ResponseData&)>;

class HttpRequestAPI {
 public:
  // Every operation returns false when the address is not a valid http(s)
  // URL: nothing is sent and nothing is called back. Otherwise the
  // completion runs exactly once, later, on the main thread. The platform's
  // blocking forms are asynchronous here: nothing blocks the main thread.
  static bool sendGetRequest(const QString& url, const Headers& headers, ResponseBlock completion);
  static bool sendDeleteRequest(const QString& url, const Headers& headers, ResponseBlock completion);
  // The receiver-and-selector form: `selector` runs only while `receiver`
  // still exists.
  static bool sendAsyncRequest(const QString& url, const QString& method, const Headers& headers,
                               QObject* receiver, ResponseBlock selector);
  static bool sendAsyncRequest(const QString& url, const QString& method, const Headers& headers,
                               const std::optional<QByteArray>& body, ResponseBlock completion);
  // GET the address and, on status 200, replace the file at `localPath` in
  // one atomic step; the block gets true only when the new file is in
  // place. Any other outcome leaves what was at the path untouched.
  static bool downloadFile(const QString& url, const QString& localPath, const Headers& headers,
                           std::function<void(bool)> completion);

  // The record of one reply (public for the callers that parse replies).
  static ResponseData responseData(const morvane::HttpReply& reply);
  // Writes the bytes to the path through a temporary file and a checked
  // rename; false leaves the older file as it was.
  static bool writeFileAtomically(const QString& localPath, const QByteArray& bytes);
};

// The signed-in user; one instance, owned by the application delegate.
class UserData {
 public:
  using ProjectList = QList<std::shared_ptr<Node>>;
  UserData();
  ~UserData();
  UserData(const UserData&) = delete;
  UserData& operator=(const UserData&) = delete;

  QString memberID;
  QString accountEmail;
  QString accountName;   // first and last name separated by one blank
  QString accountThumb;  // URL of the account's avatar image
  QString userStatus;    // empty, or "kNoHubFound"
  // The roots of the cloud project tree. The list object keeps its
  // identity for the life of the record: observers holding it see it change.
  const std::shared_ptr<ProjectList> projects;

  // At sign-out: the strings emptied and the project list emptied in place.
  void resetData();
};

// Launch arguments for the cloud side.
class AppData {
 public:
  // The cloud file identifier of a model opened with a sidecar file; null
  // when none.
  QString fileIDArg() const;
  void setFileIDArg(const QString& id);

 private:
  mutable std::mutex mutex_;
  QString fileIDArg_;
};

// Percent-escapes the URL escape set "!*'\"();:@&=+$,/?%#[] " and every
// character that is never legal in a URL (UTF-8).
QString urlEncode(const QString& text);
// UTF-32 wide strings, the character form of the web-services boundary.
QString stringFromWchar(const char32_t* text);
std::u32string wcharFromString(const QString& text);

}  // namespace zuzara
