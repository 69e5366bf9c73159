// The optional steps of ErrorIn for database work, web requests, transactions, COM
// server details and released objects. No handler hands over a database object or a
// transaction control, nothing releases objects or extracts COM server errors yet, and
// this platform has no component-services object context: so each step finds nothing
// to describe or clean up, and adds nothing to the report.
#pragma once

#include <cstdint>

namespace HuntERR31 {

// The database connection a report describes; there is never one yet.
struct DbConnection {
  bool present = false;
};

inline DbConnection GetConnectionOf() { return {}; }
inline void AppendDatabaseSection(const DbConnection&) {}
inline void AppendWebInfoSection() {}
inline void TxCleanup(int32_t /*options*/, const DbConnection&) {}
inline void CloseConnection(const DbConnection&) {}
inline void AppendComServerErrors() {}
inline void AppendReleasedObjects() {}
inline void ForgetConnection() {}

}  // namespace HuntERR31
