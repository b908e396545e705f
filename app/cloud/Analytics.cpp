/*
 * Queues usage events and sends them in batches over HTTP. recordEvent reaches the current
 * recorder, whose record method checks consent, queues the event and, for app.open, app.close or a
 * requested post, has PostEvents drain the queue into one request. The recorder, consent query,
 * post count and idle waiters are function-local statics, so a post that outlives its recorder can
 * still be counted down and release the waiters.
 */
#include "app/cloud/Analytics.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <ctime>
#include <vector>

#include "morvane/Http.h"
#include "morvane/JsonWriter.h"
#include "morvane/ServiceSettings.h"

namespace zuzara {
namespace {

std::unique_ptr<Analytics>& recorder() {
  static std::unique_ptr<Analytics> instance;
  return instance;
}

std::function<bool()>& consentQuery() {
  static std::function<bool()> query;
  return query;
}

int& inFlight() {
  static int count = 0;
  return count;
}

std::vector<std::function<void()>>& idleWaiters() {
  static std::vector<std::function<void()>> waiters;
  return waiters;
}

// Takes the list out before walking it, so a waiter that registers another one changes the fresh
// list.
void notifyIfIdle() {
  if (inFlight() > 0) return;
  auto waiters = std::move(idleWaiters());
  idleWaiters().clear();
  for (auto& w : waiters) w();
}

std::string utcNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The result must fit with its terminator: the formats used here give 19 characters, or 23 with
  // the .000 suffix.
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

}  // namespace

// Fixes the session id at creation; inside a constructor the call reaches this class's own
// version, not an override.
Analytics::Analytics() { GetSessionID(); }

Analytics::~Analytics() = default;

Analytics& Analytics::GetAnalytics() {
  if (!recorder()) recorder() = std::make_unique<NSAnalytics>();
  return *recorder();
}

void Analytics::setConsentQuery(std::function<bool()> query) { consentQuery() = std::move(query); }

bool Analytics::hasConsent() { return consentQuery() && consentQuery()(); }

std::string Analytics::GetSessionID() {
  if (sessionID_.empty()) sessionID_ = utcNow("%Y-%m-%dT%H:%M:%S");
  return sessionID_;
}

std::string Analytics::GetEventsJSON() {
  morvane::JsonWriter w({/*blankBeforeMember=*/true});
  w.beginArray();
  // Taken once per batch, so events drained together carry the same stamp.
  const std::string timestamp = utcNow("%Y-%m-%dT%H:%M:%S.000");
  while (!events_.empty()) {
    const Event e = std::move(events_.front());
    events_.pop_front();
    w.beginObject();
    w.member("zrb", GetZRB()).member("client_ip", GetIP()).member("version", GetVersion());
    w.member("session_id", GetSessionID()).member("timestamp", timestamp);
    if (!e.command.empty()) w.member("command", e.command).member("command_data", e.command_data);
    w.member("event_type", e.event_type);
    w.endObject();
  }
  w.endArray();
  return w.text();
}

void Analytics::RecordEvent(const std::string& type, bool post) { record(Event(type), post, true); }

void Analytics::RecordEvent(const std::string& type, const std::string& command, const std::string& data,
                            bool post) {
  record(Event(type, command, data), post, false);
}

void Analytics::record(Event event, bool post, bool) {
  // Without consent nothing is queued: an event recorded before opt-out is
  // never sent after it either.
  if (!hasConsent()) {
    events_.clear();
    return;
  }
  const std::string type = event.event_type;
  events_.push_back(std::move(event));
  if (type == "app.close") {
    closing_ = true;
    PostEvents();
    recorder().reset();  // destroys this recorder: nothing may follow
    return;
  }
  if (type == "app.open" || post) PostEvents();
}

void NSAnalytics::PostEvents() {
  const std::string json = GetEventsJSON();  // empties the queue in any case
  const morvane::ServiceSettings& settings = morvane::serviceSettings();
  const QUrl url(settings.eventsUrl);
  // The queue is already drained here, so a refused post drops its events instead of keeping them.
  if (!hasConsent() || !morvane::isSecureServiceUrl(url, settings)) return;
  const QByteArray body = QByteArray::fromStdString(json);
  morvane::HttpRequest request{"POST", url,
                               {{"Content-Length", QByteArray::number(body.size())},
                                {"Content-Type", "application/json"}},
                               body};
  if (closing_) request.timeoutMs = settings.closeTimeoutMs;
  // The handler captures nothing of the recorder, because app.close destroys it while the reply is
  // outstanding. It must run after send returns, as the count is raised below only for an accepted
  // request.
  if (!morvane::send(request, [](const morvane::HttpReply&) {
        --inFlight();
        notifyIfIdle();
      }))
    return;
  ++inFlight();
}

int NSAnalytics::postsInFlight() { return inFlight(); }

void NSAnalytics::whenIdle(std::function<void()> done) {
  if (!done) return;
  if (inFlight() == 0) {
    done();
    return;
  }
  idleWaiters().push_back(std::move(done));
}

void recordEvent(const std::string& eventType, const EventFields& fields) {
  Analytics& analytics = Analytics::GetAnalytics();
  if (fields.command.empty() && fields.data.empty())
    analytics.RecordEvent(eventType, fields.postNow);
  else
    analytics.RecordEvent(eventType, fields.command, fields.data, fields.postNow);
}

// The closing post is counted before whenIdle looks, so done waits for it and for earlier posts;
// with none running, done is called before this returns.
void recordCloseEvent(std::function<void()> done) {
  if (Analytics::hasConsent()) Analytics::GetAnalytics().RecordEvent("app.close", false);
  NSAnalytics::whenIdle(std::move(done));
}

}  // namespace zuzara
