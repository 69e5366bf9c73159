/*
 * Forwards each convenience call to Invoke with a fixed kind, raises events while keeping the
 * object alive, and checks object references for null.
 */
#include "platform/com/Object.h"

#include "platform/err/ErrObject.h"

namespace platform::com {

Variant Object::InvokeByName(std::string_view name, InvokeKind kind, std::span<Variant> args) {
  return Invoke(DispIdOf(name), kind, args);
}

Variant Object::Call(int32_t dispid, std::span<Variant> args) { return Invoke(dispid, InvokeKind::Method, args); }

Variant Object::Get(int32_t dispid, std::span<Variant> args) { return Invoke(dispid, InvokeKind::PropertyGet, args); }

// The value goes as a one-element span over this local copy, so a by-reference setter writes only
// into that copy.
void Object::Put(int32_t dispid, Variant value) { Invoke(dispid, InvokeKind::PropertyPut, std::span(&value, 1)); }

void Object::RaiseEvent(int32_t dispid, std::span<Variant> args) {
  // Null when no shared_ptr owns the object; then nothing keeps it alive.
  const auto keepAlive = weak_from_this().lock();
  events_.Raise(dispid, args);
}

Variant DefaultValue(const ObjectRef& object) {
  return Required(object).Invoke(kDispidValue, InvokeKind::PropertyGet, {});
}

Object& Required(const ObjectRef& object) {
  if (!object) Raise(kErrNoObject, "");
  return *object;
}

}  // namespace platform::com
