// The public late-bound face over the class registry: values cross as netcourier::Value,
// errors as netcourier::Error, so a host needs none of the platform layer's headers.
#include "netcourier/LateBound.h"

#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Object.h"
#include "platform/err/ErrObject.h"

namespace netcourier {
namespace {

using platform::com::InvokeKind;
using platform::com::ObjectRef;
using platform::com::Variant;
using platform::com::VarType;

// Converts a host value to a platform Variant: the empty alternative (std::monostate) becomes a
// default Variant, and every other alternative goes to the Variant constructor of its own type.
Variant ToVariant(const Value& value) {
  return std::visit(
      [](const auto& v) -> Variant {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return Variant();
        } else {
          return Variant(v);
        }
      },
      value);
}

Value ToValue(const Variant& variant) {
  switch (variant.Type()) {
    case VarType::Empty:
    case VarType::Null: return std::monostate{};
    case VarType::Boolean: return variant.ToBoolean();
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return variant.ToLong();
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency: return variant.ToDouble();
    default: return variant.ToText();
  }
}

// Builds one Variant per argument in the same order, so index i on either side names the same
// argument; CopyBack relies on that pairing.
std::vector<Variant> ToVariants(std::span<const Value> values) {
  std::vector<Variant> variants;
  variants.reserve(values.size());
  for (const Value& value : values) variants.push_back(ToVariant(value));
  return variants;
}

// Writes the Variants back over the caller's values so changes the callee made to its arguments
// reach the host; the count comes from values.
void CopyBack(std::span<const Variant> variants, std::span<Value> values) {
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = ToValue(variants[i]);
}

// CallKind::Method and any value outside the enum fall through to InvokeKind::Method.
InvokeKind ToInvokeKind(CallKind kind) {
  switch (kind) {
    case CallKind::PropertyGet: return InvokeKind::PropertyGet;
    case CallKind::PropertyPut: return InvokeKind::PropertyPut;
    case CallKind::Method: break;
  }
  return InvokeKind::Method;
}

// Runs a call into the platform layer, its raised error turned into netcourier::Error.
template <class Call>
auto Translated(Call&& call) {
  // Only platform::RaisedError is translated; anything else thrown passes through unchanged, and
  // auto keeps the call's own return type.
  try {
    return call();
  } catch (const platform::RaisedError& raised) {
    const platform::ErrorFields& fields = raised.Fields();
    // Number, description and source carry over unchanged into netcourier::Error.
    throw Error(fields.Number, fields.Description, fields.Source);
  }
}

// Owns one platform object reference and forwards to it; Invoke, DispIdOf and creation run inside
// Translated so their raised errors reach the host as netcourier::Error.
class LateBoundAdapter final : public LateBoundObject {
 public:
  explicit LateBoundAdapter(ObjectRef object) : object_(std::move(object)) {}

  std::string TypeName() const override { return object_->TypeName(); }

  Value Invoke(int32_t dispid, CallKind kind, std::span<Value> args) override {
    return Translated([&] {
      std::vector<Variant> variants = ToVariants(args);
      // Arguments are copied back only when the call returns; if it raises, the host's arguments
      // stay as they were.
      const Value result = ToValue(object_->Invoke(dispid, ToInvokeKind(kind), variants));
      CopyBack(variants, args);
      return result;
    });
  }

  Value Invoke(std::string_view name, CallKind kind, std::span<Value> args) override {
    // Resolves the name first, then dispatches by number; an unknown name raises from DispIdOf
    // already translated.
    return Invoke(DispIdOf(name), kind, args);
  }

  int32_t DispIdOf(std::string_view name) const override {
    return Translated([&] { return object_->DispIdOf(name); });
  }

  uint32_t Advise(EventSink sink) override {
    // Each event's Variants are converted for the sink and converted back afterwards, so a sink
    // that assigns to an argument hands the new value back to the event's raiser; the returned
    // cookie is what Unadvise takes.
    return object_->Events().Attach([sink = std::move(sink)](int32_t dispid, std::span<Variant> args) {
      std::vector<Value> values(args.size());
      CopyBack(args, values);
      sink(dispid, values);
      for (std::size_t i = 0; i < args.size(); ++i) args[i] = ToVariant(values[i]);
    });
  }

  bool Unadvise(uint32_t cookie) override { return object_->Events().Detach(cookie); }

 private:
  ObjectRef object_;
};

}  // namespace

std::shared_ptr<LateBoundObject> CreateObject(std::string_view progIdOrClsid) {
  // Creation runs inside Translated, so a failing ProgID or CLSID arrives as netcourier::Error;
  // the adapter owns the returned reference.
  return Translated([&] { return std::make_shared<LateBoundAdapter>(platform::com::CreateObject(progIdOrClsid)); });
}

}  // namespace netcourier
