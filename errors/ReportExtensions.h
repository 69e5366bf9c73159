// The optional steps of ErrorIn: the database section, the web request section, the
// transaction clean-up, the connection close, and the COM server block and the
// released-objects line that the handler aids filled. Database objects are reached
// late-bound, by their members' names, so this part needs no database library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Variant.h"

namespace HuntERR31 {

using platform::com::ObjectRef;

// The connection that belongs to a database object: the object itself for a
// Connection, the ActiveConnection of a Command or Recordset, the Connection property
// of anything else; with `detach` that property is then set to no object. Without an
// object, the connection ReleaseObjects kept. None on any failure.
ObjectRef GetConnectionOf(const ObjectRef& dbObject, bool detach = false);

// The transaction line of a report: abort through `txControl`, or roll `connection`
// back when the options ask for it. Failures are ignored.
void TxCleanup(int32_t options, const ObjectRef& connection, const ObjectRef& txControl = nullptr);

// "?" when no ADODB.Connection can be created or asked for its Version.
std::string DatabaseVersion();

void AppendDatabaseSection(const ObjectRef& dbObject, const ObjectRef& connection);
void AppendWebInfoSection();
void CloseConnection(const ObjectRef& connection);
void AppendComServerErrors();
void AppendReleasedObjects();
// Forgets the connection ReleaseObjects kept and the COM server block.
void ForgetConnection();

}  // namespace HuntERR31
