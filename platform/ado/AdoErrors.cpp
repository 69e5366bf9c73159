/*
 * Exposes an error's number, source and text as read-only properties, and the collection's items
 * by zero-based index with a count. The collection holds at most the one error Replace puts in, or
 * none after Clear.
 */
#include "platform/ado/AdoErrors.h"

#include "platform/err/ErrObject.h"

namespace platform::ado {

using com::Arguments;
using com::InvokeKind;
using com::Variant;
using com::VarType;

std::span<const com::Member<AdoError>> AdoError::Members() {
  using M = com::Member<AdoError>;
  static const M members[] = {
      {"Description", 0, InvokeKind::PropertyGet, {}, [](AdoError& e, Arguments&) { return Variant(e.description_); }},
      {"Number", 1, InvokeKind::PropertyGet, {}, [](AdoError& e, Arguments&) { return Variant(e.number_); }},
      {"Source", 2, InvokeKind::PropertyGet, {}, [](AdoError& e, Arguments&) { return Variant(e.source_); }},
  };
  return members;
}

void AdoErrors::Replace(std::shared_ptr<AdoError> error) {
  items_.clear();
  items_.push_back(std::move(error));
}

Variant AdoErrors::Item(int32_t index) const {
  // Valid indexes run from 0 to Count - 1; any other index, and every index of an empty
  // collection, raises kErrSubscript.
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) Raise(kErrSubscript, TypeName());
  return Variant(com::ObjectRef(items_[static_cast<size_t>(index)]));
}

std::span<const com::Member<AdoErrors>> AdoErrors::Members() {
  using M = com::Member<AdoErrors>;
  // Item has DISPID 0, the default member, so a script can write Errors(0).
  static const M members[] = {
      {"Item",
       0,
       InvokeKind::PropertyGet,
       {com::Required(VarType::Long)},
       [](AdoErrors& e, Arguments& a) { return e.Item(a[0].ToLong()); }},
      {"Count",
       1,
       InvokeKind::PropertyGet,
       {},
       [](AdoErrors& e, Arguments&) { return Variant(static_cast<int32_t>(e.items_.size())); }},
  };
  return members;
}

}  // namespace platform::ado
