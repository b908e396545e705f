// Usage events. A process-wide recorder queues events and posts the queue
// as one JSON array to the usage-event server, only while the user has
// agreed: after opt-out nothing is sent, not even the event of the choice
// itself. Posts are asynchronous with a time-out; nothing blocks the main
// thread. No client address is sent.
#pragma once

#include "app/shell/ShellHooks.h"  // EventFields

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace zuzara {

struct Event {
  Event(std::string type, std::string command = {}, std::string data = {})
      : event_type(std::move(type)), command(std::move(command)), command_data(std::move(data)) {}
  std::string event_type;
  std::string command;
  std::string command_data;
};

class Analytics {
 public:
  virtual ~Analytics();
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // The recorder, created on first use; recording "app.close" ends it and
  // the next call creates a fresh one (new session, empty queue).
  static Analytics& GetAnalytics();

  // Where the recorder reads the user's consent (the application delegate's
  // isAnalyticsOn). Unset: no consent, nothing is sent.
  static void setConsentQuery(std::function<bool()> query);
  static bool hasConsent();

  virtual std::string GetZRB() { return zrb_; }
  virtual void SetZRB(const std::string& zrb) { zrb_ = zrb; }
  virtual std::string GetVersion() const { return version_; }
  virtual void SetVersion(const std::string& version) { version_ = version; }
  // The client address sent with each event; empty: none is sent.
  virtual std::string GetIP() const = 0;
  // The UTC time of the recorder's creation, "%Y-%m-%dT%H:%M:%S".
  virtual std::string GetSessionID();
  // The JSON array of the queued events, in recording order; empties the
  // queue.
  virtual std::string GetEventsJSON();
  virtual void RecordEvent(const std::string& type, bool post);
  virtual void RecordEvent(const std::string& type, const std::string& command, const std::string& data,
                           bool post);
  virtual void PostEvents() = 0;

  std::size_t queuedEvents() const { return events_.size(); }

 protected:
  Analytics();
  // Set while the final post ("app.close") is made.
  bool closing_ = false;

 private:
  void record(Event event, bool post, bool typeOnly);
  std::string sessionID_;
  std::string zrb_;
  std::string version_;
  std::deque<Event> events_;
};

// The recorder that posts over HTTP to the configured usage-event address
// (https only).
class NSAnalytics : public Analytics {
 public:
  std::string GetIP() const override { return {}; }
  void PostEvents() override;
  // Posts still running (the final one included).
  static int postsInFlight();
  // Runs `done` on the main thread once no post is running (at once when
  // none is).
  static void whenIdle(std::function<void()> done);
};

// The simple entry for the shell, the windows and the panels (the fields
// are the shell's: command, data, postNow).
void recordEvent(const std::string& eventType, const EventFields& fields = {});
// At quit: records "app.close" (when consent is given) and calls `done` on
// the main thread when its post has ended or timed out.
void recordCloseEvent(std::function<void()> done);

}  // namespace zuzara
