/*
 * Adds the database and clean-up parts of a report. GetConnectionOf finds the connection behind a
 * connection, command or recordset. The report's database section lists that connection's masked
 * text, state and errors. TxCleanup and CloseConnection call methods on it and record how each
 * call went. The last helpers flush what the handler aids gathered into the report and clear it.
 * Lines go through AppendReportLine, except the server details, which are appended directly.
 */
#include "errors/ReportExtensions.h"

#include <algorithm>
#include <array>

#include "errors/ErrorState.h"
#include "errors/HuntERR31.h"
#include "errors/Secret.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Object.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace HuntERR31 {
namespace {

using platform::com::InvokeKind;
using platform::com::Variant;

constexpr int32_t adStateClosed = 0;
// State bits beyond open: StateText(9) gives "adStateOpen + adStateFetching", and 0 gives
// "adStateClosed".
constexpr std::array<std::pair<int32_t, std::string_view>, 3> kBusyStates = {
    {{2, " + adStateConnecting"}, {4, " + adStateExecuting"}, {8, " + adStateFetching"}}};
// Only these names may be called; any other raises and is reported as failed.
constexpr std::array<std::string_view, 4> kCleanupMethods = {"Close", "DisableCommit", "SetAbort", "RollbackTrans"};

Variant GetProperty(const ObjectRef& object, std::string_view name) {
  return platform::com::Required(object).InvokeByName(name, InvokeKind::PropertyGet, {});
}

int32_t StateOf(const ObjectRef& connection) { return GetProperty(connection, "State").ToLong(); }

std::string StateText(int32_t state) {
  if (state == adStateClosed) return "adStateClosed";
  std::string text = (state & 1) ? "adStateOpen" : "";
  for (const auto& [bit, name] : kBusyStates) {
    if (state & bit) text += name;
  }
  return text;
}

// Calls one of the clean-up methods, without arguments, and says how it went.
std::string CallOutcome(const ObjectRef& object, std::string_view method) {
  try {
    // Rejected before the call, so the object never receives a name outside the list.
    if (std::find(kCleanupMethods.begin(), kCleanupMethods.end(), method) == kCleanupMethods.end()) {
      platform::Raise(ERR_GENERAL, std::string(kReportSource), "Unknown method");
    }
    object->InvokeByName(method, InvokeKind::Method, {});
    return "succeeded";
  } catch (...) {
    return "failed with error '" + platform::CurrentExceptionDescription() + "'";
  }
}

}  // namespace

ObjectRef GetConnectionOf(const ObjectRef& dbObject, bool detach) {
  // With no object, the connection kept by ReleaseObjects is used.
  if (!dbObject) return State().preservedConnection;
  try {
    const std::string& type = dbObject->TypeName();
    if (type == "Connection") return dbObject;
    // Commands and recordsets hold it in ActiveConnection; any other type is asked for a
    // Connection property.
    const std::string_view property = type == "Command" || type == "Recordset" ? "ActiveConnection" : "Connection";
    ObjectRef connection = GetProperty(dbObject, property).ToObject();
    // The object's property is set to an empty reference; the connection stays reachable through
    // the returned reference.
    if (detach) {
      Variant none{ObjectRef()};
      dbObject->InvokeByName(property, InvokeKind::PropertyPut, std::span(&none, 1));
    }
    return connection;
  } catch (...) {
    // Any failure gives null, which callers treat as no connection.
    return nullptr;
  }
}

std::string DatabaseVersion() {
  try {
    // A new connection object is created only to read its Version; any failure shows "?".
    return GetProperty(platform::com::CreateObject("ADODB.Connection"), "Version").ToText();
  } catch (...) {
    return "?";
  }
}

void AppendDatabaseSection(const ObjectRef& dbObject, const ObjectRef& connection) {
  // Without a connection the whole section is left out.
  if (!connection) return;
  AppendReportLine("  ADO Info: ");
  AppendReportLine("    ADO Version:   " + DatabaseVersion());
  std::string objectLine = "    DbObject:      " + Variant(dbObject).TypeName();
  if (State().preservedConnection) objectLine += " (Connection object was preserved internally)";
  AppendReportLine(objectLine);
  AppendReportLine("    Conn. String: '" + MaskedConnectionText(GetProperty(connection, "ConnectionString").ToText()) +
                   "'");
  AppendReportLine("    Conn. State:   " + StateText(StateOf(connection)));
  const ObjectRef errors = GetProperty(connection, "Errors").ToObject();
  const int32_t count = GetProperty(errors, "Count").ToLong();
  // The connection's errors are read by index from 0 to Count - 1, one line each.
  for (int32_t i = 0; i < count; ++i) {
    Variant index(i);
    const ObjectRef error =
        platform::com::Required(errors).InvokeByName("Item", InvokeKind::PropertyGet, std::span(&index, 1)).ToObject();
    AppendReportLine("    Error:         " + GetProperty(error, "Description").ToText());
  }
}

// This platform has no component-services object context, so there is never a web
// request to describe.
void AppendWebInfoSection() {}

void TxCleanup(int32_t options, const ObjectRef& connection, const ObjectRef& txControl) {
  try {
    // The object-context votes (options 4 and 8) have no context to go to here.
    std::string text;
    // A transaction control object takes precedence; the rollback is tried only without one.
    if (txControl) {
      text = "Attempt to call TransControlObject.SetAbort: " + CallOutcome(txControl, "SetAbort");
    } else if (connection && (options & OptTxRollback)) {
      // A closed connection is not asked to roll back; the report says so instead.
      text = StateOf(connection) == adStateClosed
                 ? "Could not call RollbackTrans: Connection is closed "
                 : "Attempt to call RollbackTrans " + CallOutcome(connection, "RollbackTrans");
    }
    if (!text.empty()) AppendReportLine("    Transaction: " + text);
  } catch (...) {
  }
}

void CloseConnection(const ObjectRef& connection) {
  try {
    // No connection, or one already closed, adds no line.
    if (!connection || StateOf(connection) == adStateClosed) return;
    AppendReportLine("    Connection: Attempt to call Close " + CallOutcome(connection, "Close"));
  } catch (...) {
  }
}

void AppendComServerErrors() {
  // Appended as is: the block already carries its own line ends and indent.
  State().currentReport += State().comServerErrors;
  State().comServerErrors.clear();
}

void AppendReleasedObjects() {
  std::string& released = State().releasedObjects;
  if (released.empty()) return;
  AppendReportLine("    Released Objects: " + released);
  // Cleared once written, so the next report does not repeat the list.
  released.clear();
}

void ForgetConnection() {
  // Dropped at the end of each ErrorIn so neither carries into the next error.
  State().preservedConnection.reset();
  State().comServerErrors.clear();
}

}  // namespace HuntERR31
