// The database log: reports stored as rows of a table. Lives in a library of its own
// (huntErrDb) so that only a program that logs to a database loads the database engine.
#pragma once

#include <cstdint>
#include <string_view>

namespace HuntERR31 {

// Inserts the number, the report and the time (UTC) into the table named after
// `procedureName`, creating it when missing, in the database the connection text names.
// True when there is no report. A failure goes to the system log and gives false.
bool ErrorLogDb(std::string_view connectionText, int32_t number, std::string_view procedureName = "spErrorLogInsert");

}  // namespace HuntERR31
