/*
 * Turns outgoing REST calls into morvane requests and hands each reply back as a status code with
 * an optional JSON object. The JSON calls funnel through one local send helper, while downloads
 * build their own request because they need the raw body for the disk. No state is kept between
 * requests. The rest holds the user and launch records and converts text for URLs and UTF-32
 * interfaces.
 */
#include "app/cloud/HttpRequestAPI.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSaveFile>

namespace zuzara {
namespace {

bool send(const QString& url, const QByteArray& method, const Headers& headers, std::optional<QByteArray> body,
          ResponseBlock completion) {
  morvane::HttpRequest request{method, QUrl(url), headers, std::move(body)};
  return morvane::send(request, [completion = std::move(completion)](const morvane::HttpReply& reply) {
    if (completion) completion(HttpRequestAPI::responseData(reply));
  });
}

}  // namespace

// The status survives a body that is no JSON object: a 404 with an HTML page gives 404 and no
// response, and so does an array such as [1,2]. Callers must test response before reading it,
// whatever the status.
ResponseData HttpRequestAPI::responseData(const morvane::HttpReply& reply) {
  ResponseData out;
  if (reply.status <= 0) return out;
  out.statusCode = static_cast<quint64>(reply.status);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
  if (error.error == QJsonParseError::NoError && doc.isObject()) out.response = doc.object();
  return out;
}

bool HttpRequestAPI::sendGetRequest(const QString& url, const Headers& headers, ResponseBlock completion) {
  return send(url, "GET", headers, std::nullopt, std::move(completion));
}

bool HttpRequestAPI::sendDeleteRequest(const QString& url, const Headers& headers, ResponseBlock completion) {
  return send(url, "DELETE", headers, std::nullopt, std::move(completion));
}

bool HttpRequestAPI::sendAsyncRequest(const QString& url, const QString& method, const Headers& headers,
                                      QObject* receiver, ResponseBlock selector) {
  // QPointer turns null when the receiver is destroyed, so a late reply is dropped while the
  // request itself still runs. With a null receiver the selector is never called.
  QPointer<QObject> guard(receiver);
  return send(url, method.toUtf8(), headers, std::nullopt,
              [guard, selector = std::move(selector)](const ResponseData& data) {
                if (guard && selector) selector(data);
              });
}

bool HttpRequestAPI::sendAsyncRequest(const QString& url, const QString& method, const Headers& headers,
                                      const std::optional<QByteArray>& body, ResponseBlock completion) {
  return send(url, method.toUtf8(), headers, body, std::move(completion));
}

bool HttpRequestAPI::downloadFile(const QString& url, const QString& localPath, const Headers& headers,
                                  std::function<void(bool)> completion) {
  morvane::HttpRequest request{"GET", QUrl(url), headers, std::nullopt};
  return morvane::send(request, [localPath, completion = std::move(completion)](const morvane::HttpReply& reply) {
    // The status test comes first, so a 206 or an error page never reaches the disk.
    const bool written = reply.status == 200 && writeFileAtomically(localPath, reply.body);
    if (completion) completion(written);
  });
}

bool HttpRequestAPI::writeFileAtomically(const QString& localPath, const QByteArray& bytes) {
  if (localPath.isEmpty() || QFileInfo(localPath).isDir()) return false;
  QSaveFile file(localPath);
  // Without the fallback, open fails where no temporary file can be made, instead of overwriting
  // the old file in place.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    file.commit();  // discards the temporary file
    return false;
  }
  return file.commit();
}

UserData::UserData() : projects(std::make_shared<ProjectList>()) {}

// Observers may hold the shared list longer than this record; emptying it drops its node
// references even then.
UserData::~UserData() { projects->clear(); }

void UserData::resetData() {
  memberID.clear();
  accountEmail.clear();
  accountName.clear();
  accountThumb.clear();
  userStatus.clear();
  projects->clear();
}

QString AppData::fileIDArg() const {
  std::lock_guard lock(mutex_);
  return fileIDArg_;
}

void AppData::setFileIDArg(const QString& id) {
  std::lock_guard lock(mutex_);
  fileIDArg_ = id;
}

QString urlEncode(const QString& text) {
  // Everything but the unreserved characters (letters, digits, "-._~") is
  // escaped: the escape set and the characters never legal in a URL.
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString stringFromWchar(const char32_t* text) {
  if (!text) return {};
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return QString::fromUcs4(text, static_cast<qsizetype>(length));
}

// A character beyond U+FFFF is two units in a QString but one here, so the result can be shorter
// than text.size().
std::u32string wcharFromString(const QString& text) {
  const QList<uint> units = text.toUcs4();
  return std::u32string(units.begin(), units.end());
}

}  // namespace zuzara
