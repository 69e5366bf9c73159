// Dispatchable: a late-bound object whose members are declared once, in a table:
//
//     class Counter : public Dispatchable<Counter> {
//      public:
//       Counter() : Dispatchable("Counter") {}
//       static std::span<const Member<Counter>> Members() {
//         static const Member<Counter> members[] = {
//             {"Add", 1, InvokeKind::Method, {Optional(VarType::Long, 1)},
//              [](Counter& self, Arguments& args) { return Variant(self.Add(args[0].ToLong())); }},
//         };
//         return members;
//       }
//       ...
//     };
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComErrors.h"
#include "platform/com/Object.h"
#include "platform/com/TextForms.h"
#include "platform/com/Variant.h"

namespace platform::com {

struct Param {
  VarType type = VarType::Variant;      // VarType::Variant takes any value as it is
  std::optional<Variant> defaultValue;  // set for an optional parameter
  bool byRef = false;
};

inline Param Required(VarType type = VarType::Variant) { return Param{type, std::nullopt, false}; }
inline Param Optional(VarType type, Variant defaultValue = Variant::Missing()) {
  return Param{type, std::move(defaultValue), false};
}
inline Param RequiredByRef(VarType type = VarType::Variant) { return Param{type, std::nullopt, true}; }
inline Param OptionalByRef(VarType type, Variant defaultValue = Variant::Missing()) {
  return Param{type, std::move(defaultValue), true};
}

// The arguments a member receives, one per declared parameter: by-value ones converted
// to their declared type, defaults for the omitted ones, and for a by-reference one
// the caller's own element when it already has the declared type (otherwise a
// converted copy, whose changes the caller does not see).
class Arguments {
 public:
  Arguments(std::span<const Param> params, std::span<Variant> given, const std::string& source);
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  Variant& operator[](size_t index) const { return *slots_.at(index); }
  size_t size() const { return slots_.size(); }

 private:
  std::vector<Variant> held_;
  std::vector<Variant*> slots_;
};

template <class T>
struct Member {
  std::string_view name;
  int32_t dispid;
  InvokeKind kind;
  std::vector<Param> params;
  Variant (*call)(T& self, Arguments& args);
};

// Whether a member of `memberKind` answers a call of `callKind`: a method also answers a
// property get and a property get a method call, as late-bound callers mix the two.
int MatchRank(InvokeKind memberKind, InvokeKind callKind);

template <class T>
class Dispatchable : public Object {
 public:
  using Object::Object;

  Variant Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args) override {
    const Member<T>* member = Find(dispid, kind);
    if (!member) RaiseComError(kErrNoSuchMember, TypeName());
    const auto keepAlive = weak_from_this().lock();
    Arguments bound(member->params, args, TypeName());
    return member->call(static_cast<T&>(*this), bound);
  }

  bool HasMember(int32_t dispid, InvokeKind kind) const override { return Find(dispid, kind) != nullptr; }

  int32_t DispIdOf(std::string_view name) const override {
    for (const Member<T>& member : T::Members()) {
      if (SameNoCase(member.name, name)) return member.dispid;
    }
    RaiseComError(kErrNoSuchMember, TypeName());
  }

 protected:
  std::shared_ptr<T> SharedSelf() { return std::static_pointer_cast<T>(shared_from_this()); }

 private:
  // The member of that DISPID that matches the call best.
  static const Member<T>* Find(int32_t dispid, InvokeKind kind) {
    const Member<T>* best = nullptr;
    int bestRank = 0;
    for (const Member<T>& member : T::Members()) {
      const int rank = member.dispid == dispid ? MatchRank(member.kind, kind) : 0;
      if (rank > bestRank) best = &member, bestRank = rank;
    }
    return best;
  }
};

}  // namespace platform::com
