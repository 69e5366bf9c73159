// A late-bound object for tests: a type name and members given as functions by name,
// each called for any kind of invocation; it records the names called, in order.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/com/ComErrors.h"
#include "platform/com/Object.h"

namespace errors_test {

// Members get dispids in the map's key order, so they are sorted by name, and names_ and
// functions_ share that index.
class ScriptedObject : public platform::com::Object {
 public:
  using MemberFunction = std::function<platform::com::Variant(std::span<platform::com::Variant>)>;

  ScriptedObject(std::string typeName, std::map<std::string, MemberFunction> members) : Object(std::move(typeName)) {
    for (auto& [name, function] : members) {
      names_.push_back(name);
      functions_.push_back(std::move(function));
    }
  }

  // The invoke kind is ignored. An out-of-range dispid raises no-such-member with the type name.
  // Otherwise the name is recorded before the function runs, so a call that throws still shows in
  // calls.
  platform::com::Variant Invoke(int32_t dispid, platform::com::InvokeKind,
                                std::span<platform::com::Variant> args) override {
    if (dispid < 0 || static_cast<size_t>(dispid) >= functions_.size()) {
      platform::com::RaiseComError(platform::com::kErrNoSuchMember, TypeName());
    }
    calls.push_back(names_[static_cast<size_t>(dispid)]);
    return functions_[static_cast<size_t>(dispid)](args);
  }
  bool HasMember(int32_t dispid, platform::com::InvokeKind) const override {
    return dispid >= 0 && static_cast<size_t>(dispid) < functions_.size();
  }
  // The name must match exactly, with case. A linear search returns the first match, and an
  // unknown name raises instead of returning.
  int32_t DispIdOf(std::string_view name) const override {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return static_cast<int32_t>(i);
    }
    platform::com::RaiseComError(platform::com::kErrNoSuchMember, TypeName());
  }

  // Public so tests can check how often, and in what order, members were reached.
  std::vector<std::string> calls;

 private:
  std::vector<std::string> names_;
  std::vector<MemberFunction> functions_;
};

}  // namespace errors_test
