// ADODB.Connection over SQLite: the connection text names the database file as the value
// of "Data Source="; the file is created when missing. A text without it is refused.
// Failures raise the provider's message and leave it in the Errors collection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/ado/AdoErrors.h"
#include "platform/com/Dispatchable.h"

namespace platform::ado {

inline constexpr int32_t adStateClosed = 0;
inline constexpr int32_t adStateOpen = 1;

class AdoConnection : public com::Dispatchable<AdoConnection> {
 public:
  AdoConnection() : Dispatchable("Connection"), errors_(std::make_shared<AdoErrors>()) {}
  static std::span<const com::Member<AdoConnection>> Members();

  void Open(std::string_view connectionString);
  void Close();
  int32_t State() const { return database_ ? adStateOpen : adStateClosed; }
  const std::string& ConnectionString() const { return connectionString_; }

  // Runs every statement of `sql`, binding `parameters` in order to the "?" of each
  // statement that has them; rows are not kept.
  void Run(std::string_view sql, const com::VariantArray& parameters = {});

 private:
  struct Closer {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
  };

  [[noreturn]] void Fail(int32_t number, std::string description);
  [[noreturn]] void FailFromProvider();
  void RequireOpen();

  std::string connectionString_;
  std::unique_ptr<sqlite3, Closer> database_;
  std::shared_ptr<AdoErrors> errors_;
};

}  // namespace platform::ado
