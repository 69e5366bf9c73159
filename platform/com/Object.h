// Object: the base of every late-bound object. Objects are shared_ptr-owned (the
// reference count), have a type name, answer late-bound calls by DISPID or by name,
// and raise their events through their EventSource.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/EventSource.h"
#include "platform/com/Variant.h"

namespace platform::com {

enum class InvokeKind { Method, PropertyGet, PropertyPut };

inline constexpr int32_t kDispidValue = 0;  // the default member

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(std::string typeName) : typeName_(std::move(typeName)) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& TypeName() const { return typeName_; }

  // Calls a member with positional arguments; a missing or Missing optional argument
  // takes its declared default, and a by-reference parameter writes into the caller's
  // element of `args`. A property put takes the new value as its last argument.
  // Unknown member: 438; wrong argument count: 450; inconvertible argument: 13.
  virtual Variant Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args) = 0;
  // Whether Invoke with this DISPID and kind finds a member.
  virtual bool HasMember(int32_t dispid, InvokeKind kind) const = 0;
  // The DISPID of a member named in any letter case; 438 when there is none.
  virtual int32_t DispIdOf(std::string_view name) const = 0;

  Variant InvokeByName(std::string_view name, InvokeKind kind, std::span<Variant> args);
  Variant Call(int32_t dispid, std::span<Variant> args = {});
  Variant Get(int32_t dispid, std::span<Variant> args = {});
  void Put(int32_t dispid, Variant value);

  // The connection point: a host attaches its sinks here.
  EventSource& Events() { return events_; }

 protected:
  // Raises an event to the sinks, keeping this object alive meanwhile, so a sink may
  // release it; a caller that goes on using the object afterwards holds it itself.
  void RaiseEvent(int32_t dispid, std::span<Variant> args);

 private:
  std::string typeName_;
  EventSource events_;
};

// The default member's value (DISPID 0); no object raises 91.
Variant DefaultValue(const ObjectRef& object);

// The object a late-bound call goes to; no object raises 91, as a call on Nothing does.
Object& Required(const ObjectRef& object);

}  // namespace platform::com
