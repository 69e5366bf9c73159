/*
 * Stores the current thread's report as one row of a database table through an ADO command object.
 * The command is set to SQL text on the given connection, then runs a create-if-missing statement
 * and an insert whose values are bound parameters. Any exception along the way ends in the system
 * log and a false result. No report means nothing is opened or written.
 */
#include "errors/ErrorLogDb.h"

#include <array>
#include <string>

#include "errors/HuntERR31.h"
#include "errors/Secret.h"
#include "platform/ado/SqlText.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Object.h"
#include "platform/log/SystemLog.h"

namespace HuntERR31 {
namespace {

using platform::com::InvokeKind;
using platform::com::ObjectRef;
using platform::com::Variant;

// The ADO CommandType value for a statement given as SQL text.
constexpr int32_t adCmdText = 1;

void Put(const ObjectRef& object, std::string_view property, Variant value) {
  object->InvokeByName(property, InvokeKind::PropertyPut, std::span(&value, 1));
}

// Execute's first argument (records affected) is passed as missing; the second carries the bound
// parameter values in order.
void Execute(const ObjectRef& command, const std::string& sql, platform::com::VariantArray parameters = {}) {
  Put(command, "CommandText", sql);
  std::array<Variant, 2> args = {Variant::Missing(), Variant(std::move(parameters))};
  command->InvokeByName("Execute", InvokeKind::Method, args);
}

}  // namespace

// The report and the number travel as bound parameters, never inside the SQL text:
// a report quoting outside input cannot change what the statement does.
bool ErrorLogDb(std::string_view connectionText, int32_t number, std::string_view procedureName) {
  const std::string report = ErrorReportText();
  if (report.empty()) return true;
  try {
    // The table name is derived from the procedure name through QuotedIdentifier, so the default
    // gives a table called spErrorLogInsert.
    const std::string table = platform::ado::QuotedIdentifier(procedureName);
    const ObjectRef command = platform::com::CreateObject("ADODB.Command");
    Put(command, "CommandType", adCmdText);
    Put(command, "ActiveConnection", std::string(connectionText));
    // Runs on every call; with IF NOT EXISTS an existing table is left as it is.
    Execute(command, "CREATE TABLE IF NOT EXISTS " + table +
                         " (ErrNumber INTEGER NOT NULL, ErrReport TEXT NOT NULL, LoggedAt TEXT NOT NULL)");
    Execute(command, "INSERT INTO " + table + " (ErrNumber, ErrReport, LoggedAt) VALUES (?, ?, CURRENT_TIMESTAMP)",
            {number, report});
    return true;
  } catch (...) {
    // The connection text goes through MaskedConnectionText before it reaches the system log, not
    // as given.
    platform::WriteSystemLog(AppName(), "Failed to save error report to database. \r\nConnectString = '" +
                                            MaskedConnectionText(connectionText) + "'");
    return false;
  }
}

}  // namespace HuntERR31
