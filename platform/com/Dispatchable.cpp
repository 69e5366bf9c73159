/*
 * Binds a call's arguments to a member's declared parameters and ranks how well a member's kind
 * answers a call's kind.
 */
#include "platform/com/Dispatchable.h"

namespace platform::com {

Arguments::Arguments(std::span<const Param> params, std::span<Variant> given, const std::string& source) {
  if (given.size() > params.size()) RaiseComError(kErrArgCount, source);
  held_.reserve(params.size());  // slots point into it: it must never reallocate
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& param = params[i];
    const bool passed = i < given.size() && !given[i].IsMissing();
    if (!passed && !param.defaultValue) {
      // A Missing placeholder inside the passed list raises 449, too few arguments raise 450: with
      // two required parameters and one argument, slot 1 lies beyond `given`, so 450.
      RaiseComError(i < given.size() ? kErrArgMissing : kErrArgCount, source);
    }
    if (!passed) {
      slots_.push_back(&held_.emplace_back(*param.defaultValue));
    } else if (param.byRef && (param.type == VarType::Variant || given[i].Type() == param.type)) {
      slots_.push_back(&given[i]);
    } else {
      slots_.push_back(&held_.emplace_back(ChangeType(given[i], param.type)));
    }
  }
}

// 2 for the same kind, 1 when method and property get answer each other, 0 whenever a put meets
// another kind; Find keeps only ranks above 0.
int MatchRank(InvokeKind memberKind, InvokeKind callKind) {
  if (memberKind == callKind) return 2;
  const bool getOrCall = memberKind != InvokeKind::PropertyPut && callKind != InvokeKind::PropertyPut;
  return getOrCall ? 1 : 0;
}

}  // namespace platform::com
