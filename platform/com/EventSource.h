// Event sinks: the connection point of an object that raises events. A source raises
// an event by DISPID; every attached sink receives it, in the order of attaching.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/com/Variant.h"

namespace platform::com {

// Receives every event of the source; it may write into by-reference arguments.
using EventSink = std::function<void(int32_t dispid, std::span<Variant> args)>;

class EventSource {
 public:
  // Attaches a sink; the cookie detaches it again (never 0).
  uint32_t Attach(EventSink sink);
  // Attaches an object, not owned: each event invokes its member of the event's
  // DISPID, when it has one; an object already released is skipped.
  uint32_t Attach(const ObjectRef& sink);
  // False when the cookie is not attached.
  bool Detach(uint32_t cookie);
  size_t SinkCount() const { return connections_.size(); }

  // Calls the sinks attached when the event starts; a sink detached meanwhile, also by
  // an earlier sink of the same event, is not called.
  void Raise(int32_t dispid, std::span<Variant> args) const;

 private:
  struct Connection {
    uint32_t cookie;
    EventSink sink;
    bool attached = true;
  };
  std::vector<std::shared_ptr<Connection>> connections_;
  uint32_t nextCookie_ = 1;
};

}  // namespace platform::com
