/*
 * Keeps the attached sinks as shared Connection records in attach order; cookies count up from 1,
 * and Raise walks a copy of the list so that sinks may change it meanwhile.
 */
#include "platform/com/EventSource.h"

#include <algorithm>

#include "platform/com/Object.h"

namespace platform::com {

uint32_t EventSource::Attach(EventSink sink) {
  const uint32_t cookie = nextCookie_++;
  connections_.push_back(std::make_shared<Connection>(Connection{cookie, std::move(sink)}));
  return cookie;
}

uint32_t EventSource::Attach(const ObjectRef& sink) {
  // Held weakly, so that a listener holding its source makes no cycle.
  return Attach([weakSink = std::weak_ptr<Object>(sink)](int32_t dispid, std::span<Variant> args) {
    const ObjectRef object = weakSink.lock();
    // An object without a method of this DISPID ignores the event instead of raising 438.
    if (object && object->HasMember(dispid, InvokeKind::Method)) {
      object->Invoke(dispid, InvokeKind::Method, args);
    }
  });
}

bool EventSource::Detach(uint32_t cookie) {
  const auto found = std::find_if(connections_.begin(), connections_.end(),
                                  [cookie](const auto& connection) { return connection->cookie == cookie; });
  if (found == connections_.end()) return false;
  (*found)->attached = false;
  connections_.erase(found);
  return true;
}

void EventSource::Raise(int32_t dispid, std::span<Variant> args) const {
  // Copying the shared_ptr list keeps the loop valid when a sink attaches or detaches during the
  // event.
  const auto snapshot = connections_;
  for (const auto& connection : snapshot) {
    if (connection->attached) connection->sink(dispid, args);
  }
}

}  // namespace platform::com
