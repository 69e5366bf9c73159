// The database section, the transaction clean-up and the connection close of a report,
// on real SQLite files through the ADODB classes.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "errors/ScriptedObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/err/ErrObject.h"

namespace {

using namespace errors_test;
using platform::com::InvokeKind;
using platform::com::ObjectRef;
using platform::com::Variant;

// Thin wrappers over InvokeByName. Put passes its value as a one-element span. Call passes no
// argument when left at Missing, so its default means a call with none.
Variant Get(const ObjectRef& object, std::string_view name) {
  return object->InvokeByName(name, InvokeKind::PropertyGet, {});
}
void Put(const ObjectRef& object, std::string_view name, Variant value) {
  object->InvokeByName(name, InvokeKind::PropertyPut, std::span(&value, 1));
}
void Call(const ObjectRef& object, std::string_view name, Variant argument = Variant::Missing()) {
  object->InvokeByName(name, InvokeKind::Method, std::span(&argument, argument.IsMissing() ? 0 : 1));
}

// The part of a report between the head and the call-stack line.
std::string SectionPart(const std::string& report) {
  // 29 is the length of the searched marker, so the part starts just after the Description line
  // and runs up to the call-stack line. Both markers must occur.
  const size_t start = report.find("  Description: Test failure\r\n") + 29;
  return report.substr(start, report.find("  Call Stack: ") - start);
}

// The lines after the call-stack line.
std::string TrailingPart(const std::string& report) {
  // Assumes the report has a call-stack line; the result starts just past the CR LF ending it.
  const size_t line = report.find("  Call Stack: ");
  return report.substr(report.find("\r\n", line) + 2);
}

// Every test starts with a fresh open connection to work.db in a temporary folder, holding an
// empty Items table.
class DatabaseSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorState();
    connectionText_ = "Data Source=" + (folder_.Path() / "work.db").string();
    connection_ = platform::com::CreateObject("ADODB.Connection");
    // Opening must come before Execute, which runs on the open connection.
    Call(connection_, "Open", connectionText_);
    Call(connection_, "Execute", "CREATE TABLE Items (Name TEXT)");
  }

  // A procedure that fails at step 20 and hands its handler the objects.
  std::string Fail(int32_t options, const ObjectRef& dbObject, const ObjectRef& txControl = nullptr) {
    std::string report;
    try {
      platform::ErrorSteps step;
      step = 20;
      platform::Raise(kTestError, "TestSource", "Test failure");
    } catch (...) {
      // Positional arguments: no call arguments, the options, the db object, an empty environment
      // name and value, then the transaction control.
      report = HuntERR31::ErrorIn("modDb.Save", {}, options, dbObject, {}, {}, txControl);
    }
    return report;
  }

  TempFolder folder_;
  std::string connectionText_;
  ObjectRef connection_;
};

TEST_F(DatabaseSectionTest, open_connection_with_a_provider_error_gives_every_line) {
  // The appended Password part exists to be masked in the section's Conn. String line.
  Put(connection_, "ConnectionString", connectionText_ + ";Password=hunter2");
  // The failing query leaves the provider error that the section's Error line reads.
  EXPECT_THROW(Call(connection_, "Execute", "SELECT * FROM Missing"), platform::RaisedError);
  const std::string report = Fail(HuntERR31::kDefaultOptions, connection_);
  // The section lists, in order: the ADO version (here the SQLite library version), the db
  // object's kind, the connection text with the password masked, the state, and the provider's
  // error text.
  EXPECT_EQ(SectionPart(report),
            "  ADO Info: \r\n"
            "    ADO Version:   " +
                std::string(sqlite3_libversion()) +
                "\r\n"
                "    DbObject:      Connection\r\n"
                "    Conn. String: '" +
                connectionText_ +
                ";Password=***'\r\n"
                "    Conn. State:   adStateOpen\r\n"
                "    Error:         no such table: Missing\r\n");
  // The head's ADO-version field carries the same version once a db object is given.
  EXPECT_NE(report.find("ADO-version='" + std::string(sqlite3_libversion()) + "'"), std::string::npos);
  EXPECT_EQ(platform::Err().Number, kTestError);
}

// GetConnectionOf follows a command's ActiveConnection. The report names the object's kind as
// Command, and the command stays attached afterwards.
TEST_F(DatabaseSectionTest, command_leads_to_its_active_connection) {
  const ObjectRef command = platform::com::CreateObject("ADODB.Command");
  Put(command, "ActiveConnection", connection_);
  EXPECT_EQ(HuntERR31::GetConnectionOf(command), connection_);
  const std::string report = Fail(HuntERR31::kDefaultOptions, command);
  EXPECT_NE(SectionPart(report).find("    DbObject:      Command\r\n"), std::string::npos);
  EXPECT_EQ(Get(command, "ActiveConnection").ToObject(), connection_);
}

// State 0 reads as closed, so neither RollbackTrans nor Close is called despite both options. Only
// the Transaction line explains why.
TEST_F(DatabaseSectionTest, closed_connection_and_rollback_option_calls_nothing) {
  int32_t rollbacks = 0;
  // Both members bump the same counter, so one zero check covers both calls.
  auto closed = std::make_shared<ScriptedObject>("Connection",
                                                 std::map<std::string, ScriptedObject::MemberFunction>{
                                                     {"State", [](auto) { return Variant(0); }},
                                                     {"ConnectionString", [](auto) { return Variant("x.db"); }},
                                                     {"RollbackTrans", [&](auto) { return ++rollbacks, Variant(); }},
                                                     {"Close", [&](auto) { return ++rollbacks, Variant(); }}});
  const std::string report =
      Fail(HuntERR31::OptBuildReport | HuntERR31::OptTxRollback | HuntERR31::OptCloseConnection, closed);
  EXPECT_EQ(TrailingPart(report), "    Transaction: Could not call RollbackTrans: Connection is closed \r\n");
  EXPECT_EQ(rollbacks, 0);
  // The section ends where reading the Errors collection failed.
  EXPECT_TRUE(SectionPart(report).ends_with("    Conn. State:   adStateClosed\r\n"));
}

struct ErrorsCollectionCase {
  const char* name;
  ScriptedObject::MemberFunction errors;
  std::string lastLines;  // the section's end
};

// An Errors collection of two whose second item is no object.
ObjectRef ErrorsWithAnEmptyItem() {
  auto first = std::make_shared<ScriptedObject>("Error", std::map<std::string, ScriptedObject::MemberFunction>{
                                                             {"Description", [](auto) { return Variant("locked"); }}});
  // Item 0 gives the error object and any other index gives an empty ObjectRef, so with Count 2
  // the second read finds no object.
  return std::make_shared<ScriptedObject>("Errors", std::map<std::string, ScriptedObject::MemberFunction>{
                                                        {"Count", [](auto) { return Variant(2); }},
                                                        {"Item", [first](std::span<Variant> index) {
                                                           return Variant(index[0].ToLong() == 0 ? first : ObjectRef());
                                                         }}});
}

// An Errors member that returns no object leaves no Error line. An empty item stops the lines
// after those already read. Either way, the call-stack line still follows and Err keeps the test
// error.
TEST_F(DatabaseSectionTest, empty_errors_collection_or_item_ends_the_section) {
  const ErrorsCollectionCase cases[] = {
      {"Errors is no object", [](auto) { return Variant(ObjectRef()); }, "    Conn. State:   adStateOpen\r\n"},
      {"Item is no object", [](auto) { return Variant(ErrorsWithAnEmptyItem()); },
       "    Conn. State:   adStateOpen\r\n    Error:         locked\r\n"},
  };
  for (const ErrorsCollectionCase& c : cases) {
    auto connection =
        std::make_shared<ScriptedObject>("Connection", std::map<std::string, ScriptedObject::MemberFunction>{
                                                           {"State", [](auto) { return Variant(1); }},
                                                           {"ConnectionString", [](auto) { return Variant("x.db"); }},
                                                           {"Errors", c.errors}});
    const std::string report = Fail(HuntERR31::kDefaultOptions, connection);
    EXPECT_TRUE(SectionPart(report).ends_with(c.lastLines)) << c.name << ": " << SectionPart(report);
    EXPECT_NE(report.find("  Call Stack: modDb.Save()  at Line 20 "), std::string::npos) << c.name;
    EXPECT_EQ(platform::Err().Number, kTestError) << c.name;
  }
}

// After the rollback nothing is pending, so CommitTrans raises.
TEST_F(DatabaseSectionTest, rollback_option_rolls_the_open_transaction_back) {
  Call(connection_, "BeginTrans");
  Call(connection_, "Execute", "INSERT INTO Items VALUES ('a')");
  const std::string report = Fail(HuntERR31::OptBuildReport | HuntERR31::OptTxRollback, connection_);
  EXPECT_EQ(TrailingPart(report), "    Transaction: Attempt to call RollbackTrans succeeded\r\n");
  EXPECT_THROW(Call(connection_, "CommitTrans"), platform::RaisedError);  // nothing left to commit
}

// Without BeginTrans the rollback fails: the provider's message is quoted in the line, and the
// handler's error number stays.
TEST_F(DatabaseSectionTest, rollback_without_transaction_reports_the_failure) {
  const std::string report = Fail(HuntERR31::OptBuildReport | HuntERR31::OptTxRollback, connection_);
  EXPECT_EQ(TrailingPart(report),
            "    Transaction: Attempt to call RollbackTrans failed with error "
            "'cannot rollback - no transaction is active'\r\n");
  EXPECT_EQ(platform::Err().Number, kTestError);
}

// Close leaves State at 0. A second failure on the now closed connection writes no Connection line
// at all.
TEST_F(DatabaseSectionTest, close_option_closes_an_open_connection) {
  const std::string report = Fail(HuntERR31::OptBuildReport | HuntERR31::OptCloseConnection, connection_);
  EXPECT_EQ(TrailingPart(report), "    Connection: Attempt to call Close succeeded\r\n");
  EXPECT_EQ(Get(connection_, "State").ToLong(), 0);
  EXPECT_EQ(Fail(HuntERR31::OptBuildReport | HuntERR31::OptCloseConnection, connection_).find("    Connection: "),
            std::string::npos);
}

// `calls` records the members invoked, so the control got exactly one SetAbort. The second half
// passes no db object, and a SetAbort that raises is still reported with its message.
TEST_F(DatabaseSectionTest, transaction_control_is_told_to_abort_before_the_connection) {
  auto control = std::make_shared<ScriptedObject>(
      "TransactionContext",
      std::map<std::string, ScriptedObject::MemberFunction>{{"SetAbort", [](auto) { return Variant(); }}});
  std::string report = Fail(HuntERR31::OptBuildReport | HuntERR31::OptTxRollback, connection_, control);
  EXPECT_EQ(TrailingPart(report), "    Transaction: Attempt to call TransControlObject.SetAbort: succeeded\r\n");
  EXPECT_EQ(control->calls, std::vector<std::string>{"SetAbort"});

  auto refusing = std::make_shared<ScriptedObject>(
      "TransactionContext", std::map<std::string, ScriptedObject::MemberFunction>{
                                {"SetAbort", [](auto) -> Variant { platform::Raise(5, "ctx", "vote refused"); }}});
  report = Fail(HuntERR31::kDefaultOptions, nullptr, refusing);
  EXPECT_EQ(TrailingPart(report),
            "    Transaction: Attempt to call TransControlObject.SetAbort: failed with error 'vote refused'\r\n");
}

// An error numbered kUserMessageFirst makes ErrorIn return and store an empty report, yet the
// rollback still happens.
TEST_F(DatabaseSectionTest, user_message_error_cleans_up_without_a_report) {
  Call(connection_, "BeginTrans");
  std::string report = "unset";
  try {
    platform::Raise(HuntERR31::kUserMessageFirst, "TestSource", "Please choose a file");
  } catch (...) {
    report = HuntERR31::ErrorIn("modDb.Save", {}, HuntERR31::OptBuildReport | HuntERR31::OptTxRollback, connection_);
  }
  EXPECT_EQ(report, "");
  EXPECT_EQ(HuntERR31::ErrorReportText(), "");
  EXPECT_THROW(Call(connection_, "CommitTrans"), platform::RaisedError);  // rolled back all the same
}

// ReleaseObjects sets each given reference to null and lists the live ones by type name, skipping
// `none`. The command is detached from its connection, yet the report still finds the connection
// remembered for it. GetConnectionOf(nullptr) returning null afterwards shows that memory is
// dropped once the report is built.
TEST_F(DatabaseSectionTest, released_command_keeps_its_connection_for_the_report) {
  ObjectRef command = platform::com::CreateObject("ADODB.Command");
  Put(command, "ActiveConnection", connection_);
  // A second reference lets the test inspect the command after ReleaseObjects has nulled
  // `command`.
  const ObjectRef commandSeenElsewhere = command;
  ObjectRef helper =
      std::make_shared<ScriptedObject>("clsHelper", std::map<std::string, ScriptedObject::MemberFunction>{});
  ObjectRef none;
  std::string report;
  try {
    platform::Raise(kTestError, "TestSource", "Test failure");
  } catch (...) {
    HuntERR31::ReleaseObjects(command, none, helper);
    report = HuntERR31::ErrorIn("modDb.Save");
  }
  EXPECT_EQ(command, nullptr);
  EXPECT_EQ(helper, nullptr);
  EXPECT_EQ(Get(commandSeenElsewhere, "ActiveConnection").ToObject(), nullptr);  // detached
  EXPECT_NE(SectionPart(report).find("    DbObject:      Nothing (Connection object was preserved internally)\r\n"),
            std::string::npos);
  EXPECT_EQ(TrailingPart(report), "    Released Objects: [Command], [clsHelper]\r\n");
  EXPECT_NE(report.find("  Number: -2147220804 "), std::string::npos);  // the error survived the release
  EXPECT_EQ(HuntERR31::GetConnectionOf(nullptr), nullptr);              // forgotten after the report
}

// Opening under a missing folder raises with number 0x80004005 and the provider's text, and State
// stays 0.
TEST_F(DatabaseSectionTest, connection_that_cannot_open_raises_the_provider_message) {
  const ObjectRef broken = platform::com::CreateObject("ADODB.Connection");
  try {
    Call(broken, "Open", "Data Source=" + (folder_.Path() / "no-such-folder" / "x.db").string());
    FAIL() << "opened";
  } catch (const platform::RaisedError& failure) {
    EXPECT_EQ(failure.Fields().Number, static_cast<int32_t>(0x80004005u));
    EXPECT_TRUE(failure.Fields().Description.starts_with("unable to open database file")) << failure.what();
  }
  EXPECT_EQ(Get(broken, "State").ToLong(), 0);
}

}  // namespace
