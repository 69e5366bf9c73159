// Late-bound use: a host that knows the class only by its ProgID or CLSID creates it here,
// calls its members by DISPID or by name, and attaches sinks for its events.
//
//     auto courier = netcourier::CreateObject("Corvane.Netcourier");
//     courier->Advise([](int32_t dispid, std::span<netcourier::Value> args) { ... });
//     std::vector<netcourier::Value> args{std::string("http://127.0.0.1:8080/"), 8080};
//     if (std::get<bool>(courier->Invoke("getHTTP", netcourier::CallKind::Method, args))) ...
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace netcourier {

// An argument or a result. Integers arrive as int32_t, every other number as double; a
// value of a kind this form lacks arrives as its text.
using Value = std::variant<std::monostate, bool, int32_t, double, std::string>;

enum class CallKind { Method, PropertyGet, PropertyPut };

// A failed late-bound call: its error number (438 no such member, 450 wrong number of
// arguments, 13 type mismatch, 429 no such class, ...), description and source.
class Error : public std::runtime_error {
 public:
  Error(int32_t number, const std::string& description, std::string source)
      : std::runtime_error(description), number_(number), source_(std::move(source)) {}
  int32_t Number() const noexcept { return number_; }
  const std::string& Source() const noexcept { return source_; }

 private:
  int32_t number_;
  std::string source_;
};

// Receives every event of an object by its DISPID (for Corvane.Netcourier: OnPercentComplete
// 1, OnCompleted 2, OnError 3) with its arguments in declared order.
using EventSink = std::function<void(int32_t dispid, std::span<Value> args)>;

class LateBoundObject {
 public:
  virtual ~LateBoundObject() = default;
  virtual std::string TypeName() const = 0;

  // Calls a member with positional arguments; an omitted optional argument takes its
  // default; a by-reference parameter writes back into its element of args. A property
  // put takes the new value as its last argument. Failures throw Error.
  virtual Value Invoke(int32_t dispid, CallKind kind, std::span<Value> args = {}) = 0;
  virtual Value Invoke(std::string_view name, CallKind kind, std::span<Value> args = {}) = 0;
  // The DISPID of a member named in any letter case; Error 438 when there is none.
  virtual int32_t DispIdOf(std::string_view name) const = 0;

  // Attaches a sink; the cookie detaches it again.
  virtual uint32_t Advise(EventSink sink) = 0;
  virtual bool Unadvise(uint32_t cookie) = 0;
};

// A new object of the class with that ProgID or CLSID (GUID text, braces optional, any
// letter case); Error 429 when no such class is registered.
std::shared_ptr<LateBoundObject> CreateObject(std::string_view progIdOrClsid);

}  // namespace netcourier
