// Signals: a list of connections, each called with the sender on notify.
#pragma once

#include <functional>

#include "kestov/containers.h"
#include "kestov/ref.h"

namespace tqRTB {

// One connection of a signal. Blocking skips it; disconnecting skips it for
// good and removes it from its signal at the next notify or connect.
class Connection : public tq::ReferenceCount {
 public:
  using Slot = std::function<void(const tq::ReferenceCount& sender)>;
  explicit Connection(Slot slot) : slot_(std::move(slot)) {}

  void setBlocked(bool blocked) { blocked_ = blocked; }
  bool isBlocked() const { return blocked_; }
  void disconnect() { disconnected_ = true; }
  bool isDisconnected() const { return disconnected_; }
  // Marks the connection in use while it is being called.
  void lock() { ++locks_; }
  void unlock() { --locks_; }
  bool isLocked() const { return locks_ > 0; }
  // Calls the slot with the sender unless blocked or disconnected.
  void call(const tq::ReferenceCount& sender) const;

 private:
  Slot slot_;
  bool blocked_ = false, disconnected_ = false;
  int locks_ = 0;
};

class SignalBase {
 public:
  // Adds a connection at the end of the list and returns it (the caller may
  // block or disconnect it later).
  tq::Reference<Connection> connect(Connection::Slot slot);
  // Visits the connections in list order: each is locked, called with the
  // sender unless blocked or disconnected, and unlocked. Connections made or
  // dropped by a slot take effect from the next notify. During the sender's
  // destruction a slot must not take a new Reference to it.
  void notify(const tq::ReferenceCount& sender);
  // The number of connections not disconnected.
  int size() const;

 private:
  void prune();
  tq::list<tq::Reference<Connection>> connections_;
};

}  // namespace tqRTB
