// The Errors collection of a database connection and the Error objects in it: what the
// provider reported about the connection's last failed operation.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Dispatchable.h"

namespace platform::ado {

class AdoError : public com::Dispatchable<AdoError> {
 public:
  AdoError(int32_t number, std::string source, std::string description)
      : Dispatchable("Error"), number_(number), source_(std::move(source)), description_(std::move(description)) {}
  static std::span<const com::Member<AdoError>> Members();

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
};

class AdoErrors : public com::Dispatchable<AdoErrors> {
 public:
  AdoErrors() : Dispatchable("Errors") {}
  static std::span<const com::Member<AdoErrors>> Members();

  // A failed operation replaces what the previous one left.
  void Replace(std::shared_ptr<AdoError> error);
  void Clear() { items_.clear(); }

 private:
  com::Variant Item(int32_t index) const;

  std::vector<std::shared_ptr<AdoError>> items_;
};

}  // namespace platform::ado
