/*
 * Runs the Connection object on an SQLite handle: Open finds the file in the "Data Source" entry,
 * and Run prepares, binds and steps the statements of a SQL text one at a time. Every failure goes
 * through Fail, which leaves one error in the Errors collection before raising the same number and
 * text. Run, and so the transaction members and Execute, need an open handle and raise 3704
 * otherwise.
 */
#include "platform/ado/AdoConnection.h"

#include <optional>

#include "platform/com/ClassRegistry.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace platform::ado {
namespace {

using com::Arguments;
using com::InvokeKind;
using com::Variant;
using com::VarType;

// The provider's failures carry the general failure code, as OLE DB providers report them.
constexpr int32_t kProviderError = static_cast<int32_t>(0x80004005u);
constexpr int32_t adErrObjectClosed = 3704;
constexpr std::string_view kObjectClosedText = "Operation is not allowed when the object is closed.";
constexpr std::string_view kDataSourceKey = "Data Source";
constexpr std::string_view kNoDataSourceText = "Data source name not found and no default driver specified";

// Registered under both ProgID and CLSID when the library loads; each creation gives a new, closed
// connection.
const com::ClassRegistrar registrar{"ADODB.Connection", "{00000514-0000-0010-8000-00AA006D2EA4}",
                                    [] { return std::make_shared<AdoConnection>(); }};

// "Data Source=file;..." gives the file. A text without that key names no database: it is
// refused, never taken as a file name (it would put a password into a file name).
std::optional<std::string> DatabaseFile(std::string_view connectionString) {
  // The first part whose key matches, ignoring case and surrounding blanks, wins, and only the
  // first '=' splits, so the value keeps any later one: "Provider=x; data source = a.db ;" gives
  // "a.db".
  for (std::string_view part : com::Split(connectionString, ';')) {
    const size_t equals = part.find('=');
    if (equals == std::string_view::npos) continue;
    if (com::SameNoCase(com::TrimBlanks(part.substr(0, equals)), kDataSourceKey)) {
      return std::string(com::TrimBlanks(part.substr(equals + 1)));
    }
  }
  return std::nullopt;
}

// Empty and Null bind NULL, the integer kinds and Boolean bind 64-bit integers, Single and Double
// bind reals, and every other kind, such as String, Currency or Date, binds its text.
void Bind(sqlite3_stmt* statement, int position, const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null: sqlite3_bind_null(statement, position); break;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Boolean: sqlite3_bind_int64(statement, position, value.ToLong()); break;
    case VarType::Single:
    case VarType::Double: sqlite3_bind_double(statement, position, value.ToDouble()); break;
    default: {
      const std::string text = value.ToText();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `text` is destroyed
      // at the end of this block.
      sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
}

struct Finalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

}  // namespace

// Errors is updated first because Raise does not return.
void AdoConnection::Fail(int32_t number, std::string description) {
  errors_->Replace(std::make_shared<AdoError>(number, TypeName(), description));
  Raise(number, TypeName(), std::move(description));
}

void AdoConnection::FailFromProvider() {
  std::string message = database_ ? sqlite3_errmsg(database_.get()) : "out of memory";
  Fail(kProviderError, std::move(message));
}

void AdoConnection::RequireOpen() {
  if (!database_) Fail(adErrObjectClosed, std::string(kObjectClosedText));
}

void AdoConnection::Open(std::string_view connectionString) {
  // Open() with no text uses the one set earlier through the ConnectionString property.
  if (!connectionString.empty()) connectionString_ = connectionString;
  const std::optional<std::string> file = DatabaseFile(connectionString_);
  if (!file) Fail(kProviderError, std::string(kNoDataSourceText));
  sqlite3* opened = nullptr;
  const int result = sqlite3_open_v2(file->c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // sqlite3_open_v2 can return a handle even on failure; owning it here lets its message be read
  // and the handle be closed, while database_ stays as it was.
  std::unique_ptr<sqlite3, Closer> database(opened);
  if (result != SQLITE_OK) {
    const std::string message = database ? sqlite3_errmsg(database.get()) : sqlite3_errstr(result);
    Fail(kProviderError, message + ": '" + *file + "'");
  }
  // Reached only on success; an already open handle is replaced and closed by its Closer.
  database_ = std::move(database);
}

void AdoConnection::Close() {
  // Closing a closed connection raises 3704 rather than doing nothing.
  RequireOpen();
  database_.reset();
}

void AdoConnection::Run(std::string_view sql, const com::VariantArray& parameters) {
  RequireOpen();
  while (!com::TrimBlanks(sql).empty()) {
    sqlite3_stmt* prepared = nullptr;
    const char* rest = nullptr;
    // Compiles only the first statement; `rest` points just past it, so each pass consumes one
    // statement of a multi-statement text.
    if (sqlite3_prepare_v2(database_.get(), sql.data(), static_cast<int>(sql.size()), &prepared, &rest) != SQLITE_OK) {
      FailFromProvider();
    }
    const Statement statement(prepared);
    sql.remove_prefix(static_cast<size_t>(rest - sql.data()));
    if (!statement) continue;  // only blanks or a comment
    const int wanted = sqlite3_bind_parameter_count(statement.get());
    // Each statement binds from the first element: with [a, b], "INSERT ... (?, ?); DELETE ...
    // WHERE id = ?" binds a, b to the first and a to the second. Extra values are ignored.
    for (int i = 0; i < wanted && static_cast<size_t>(i) < parameters.size(); ++i) {
      Bind(statement.get(), i + 1, parameters[static_cast<size_t>(i)]);
    }
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) step = sqlite3_step(statement.get());
    if (step != SQLITE_DONE) FailFromProvider();
  }
}

// ConnectionString get and put share DISPID 0, the default member, and are told apart by call
// kind. Execute passes no parameters, so any "?" in its text stays unbound.
std::span<const com::Member<AdoConnection>> AdoConnection::Members() {
  using M = com::Member<AdoConnection>;
  static const M members[] = {
      {"ConnectionString",
       0,
       InvokeKind::PropertyGet,
       {},
       [](AdoConnection& c, Arguments&) { return Variant(c.connectionString_); }},
      {"ConnectionString",
       0,
       InvokeKind::PropertyPut,
       {com::Required(VarType::String)},
       [](AdoConnection& c, Arguments& a) { return c.connectionString_ = a[0].ToText(), Variant(); }},
      {"State", 1, InvokeKind::PropertyGet, {}, [](AdoConnection& c, Arguments&) { return Variant(c.State()); }},
      {"Errors",
       2,
       InvokeKind::PropertyGet,
       {},
       [](AdoConnection& c, Arguments&) { return Variant(com::ObjectRef(c.errors_)); }},
      // The version of the engine underneath, where ADO would give its own.
      {"Version",
       3,
       InvokeKind::PropertyGet,
       {},
       [](AdoConnection&, Arguments&) { return Variant(std::string(sqlite3_libversion())); }},
      {"Open",
       4,
       InvokeKind::Method,
       {com::Optional(VarType::String, std::string())},
       [](AdoConnection& c, Arguments& a) { return c.Open(a[0].ToText()), Variant(); }},
      {"Close", 5, InvokeKind::Method, {}, [](AdoConnection& c, Arguments&) { return c.Close(), Variant(); }},
      {"BeginTrans", 6, InvokeKind::Method, {}, [](AdoConnection& c, Arguments&) { return c.Run("BEGIN"), Variant(); }},
      {"CommitTrans",
       7,
       InvokeKind::Method,
       {},
       [](AdoConnection& c, Arguments&) { return c.Run("COMMIT"), Variant(); }},
      {"RollbackTrans",
       8,
       InvokeKind::Method,
       {},
       [](AdoConnection& c, Arguments&) { return c.Run("ROLLBACK"), Variant(); }},
      {"Execute",
       9,
       InvokeKind::Method,
       {com::Required(VarType::String)},
       [](AdoConnection& c, Arguments& a) { return c.Run(a[0].ToText()), Variant(); }},
  };
  return members;
}

}  // namespace platform::ado
