/*
 * Provides the ADODB.Command class, registered under its name and class ID so the registry can
 * create it, and exposes its properties and method through a table of dispatch members. A command
 * holds its text, type and connection; Execute runs the text on an open connection with the given
 * parameters. ActiveConnection takes either a connection object or text from which a new
 * connection is opened.
 */
#include "platform/ado/AdoCommand.h"

#include "platform/com/ClassRegistry.h"
#include "platform/err/ErrObject.h"

namespace platform::ado {
namespace {

using com::Arguments;
using com::InvokeKind;
using com::Variant;
using com::VarType;

constexpr int32_t adErrInvalidConnection = 3709;
constexpr std::string_view kInvalidConnectionText =
    "The connection cannot be used to perform this operation. It is either closed or invalid in this context.";

const com::ClassRegistrar registrar{"ADODB.Command", "{00000507-0000-0010-8000-00AA006D2EA4}",
                                    [] { return std::make_shared<AdoCommand>(); }};

// A single value counts as a list of one.
com::VariantArray ParameterList(const Variant& parameters) {
  // Missing or empty parameters give an empty list; an array is taken as the list itself.
  if (parameters.IsMissing() || parameters.IsEmpty()) return {};
  if (const auto* list = parameters.Get<com::VariantArray>()) return *list;
  return {parameters};
}

}  // namespace

void AdoCommand::SetActiveConnection(const Variant& connection) {
  // A null object clears the connection; an object of any other class raises a type mismatch and
  // leaves the connection unchanged.
  if (connection.IsObject()) {
    auto shared = std::dynamic_pointer_cast<AdoConnection>(connection.ToObject());
    if (connection.ToObject() && !shared) Raise(kErrTypeMismatch, TypeName());
    connection_ = std::move(shared);
    return;
  }
  // Any other value is used as a connection string; the new connection replaces the old one only
  // after Open returns.
  auto opened = std::make_shared<AdoConnection>();
  opened->Open(connection.ToText());
  connection_ = std::move(opened);
}

void AdoCommand::Execute(const Variant& parameters) {
  // Both a missing connection and a closed one raise the invalid-connection error.
  if (!connection_ || connection_->State() == adStateClosed) {
    Raise(adErrInvalidConnection, TypeName(), std::string(kInvalidConnectionText));
  }
  connection_->Run(commandText_, ParameterList(parameters));
}

std::span<const com::Member<AdoCommand>> AdoCommand::Members() {
  using M = com::Member<AdoCommand>;
  // The get and put forms of a property share one dispatch number, and each put requires an
  // argument of the stated type.
  static const M members[] = {
      {"CommandText",
       0,
       InvokeKind::PropertyGet,
       {},
       [](AdoCommand& c, Arguments&) { return Variant(c.commandText_); }},
      {"CommandText",
       0,
       InvokeKind::PropertyPut,
       {com::Required(VarType::String)},
       [](AdoCommand& c, Arguments& a) { return c.commandText_ = a[0].ToText(), Variant(); }},
      {"CommandType",
       1,
       InvokeKind::PropertyGet,
       {},
       [](AdoCommand& c, Arguments&) { return Variant(c.commandType_); }},
      {"CommandType",
       1,
       InvokeKind::PropertyPut,
       {com::Required(VarType::Long)},
       [](AdoCommand& c, Arguments& a) { return c.commandType_ = a[0].ToLong(), Variant(); }},
      {"ActiveConnection",
       2,
       InvokeKind::PropertyGet,
       {},
       [](AdoCommand& c, Arguments&) { return Variant(com::ObjectRef(c.connection_)); }},
      {"ActiveConnection",
       2,
       InvokeKind::PropertyPut,
       {com::Required()},
       [](AdoCommand& c, Arguments& a) { return c.SetActiveConnection(a[0]), Variant(); }},
      // Execute(RecordsAffected, Parameters): the count is not kept.
      {"Execute",
       3,
       InvokeKind::Method,
       {com::OptionalByRef(VarType::Variant), com::Optional(VarType::Variant)},
       [](AdoCommand& c, Arguments& a) { return c.Execute(a[1]), Variant(); }},
  };
  return members;
}

}  // namespace platform::ado
