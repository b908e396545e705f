#include "kestov/signals.h"

namespace tqRTB {

void Connection::call(const tq::ReferenceCount& sender) const {
  if (!blocked_ && !disconnected_ && slot_) slot_(sender);
}

void SignalBase::prune() {
  connections_.remove_if([](const tq::Reference<Connection>& c) { return c->isDisconnected(); });
}

tq::Reference<Connection> SignalBase::connect(Connection::Slot slot) {
  prune();
  tq::Reference<Connection> c(new Connection(std::move(slot)));
  connections_.push_back(c);
  return c;
}

void SignalBase::notify(const tq::ReferenceCount& sender) {
  prune();
  // A copy of the list holds every connection while it is called, so a slot
  // may connect or disconnect without pulling the list from under the walk.
  const tq::list<tq::Reference<Connection>> walk = connections_;
  for (const tq::Reference<Connection>& c : walk) {
    c->lock();
    try {
      c->call(sender);
    } catch (...) {
      c->unlock();
      throw;
    }
    c->unlock();
  }
}

int SignalBase::size() const {
  int n = 0;
  for (const tq::Reference<Connection>& c : connections_) n += c->isDisconnected() ? 0 : 1;
  return n;
}

}  // namespace tqRTB
