// ADODB.Command: one SQL text run on a connection, with its "?" parameters bound from
// the array handed to Execute, never written into the text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/ado/AdoConnection.h"
#include "platform/com/Dispatchable.h"

namespace platform::ado {

inline constexpr int32_t adCmdText = 1;
inline constexpr int32_t adCmdUnknown = 8;

class AdoCommand : public com::Dispatchable<AdoCommand> {
 public:
  AdoCommand() : Dispatchable("Command") {}
  static std::span<const com::Member<AdoCommand>> Members();

 private:
  // A connection text opens a connection of the command's own; an object must be a
  // connection and is shared.
  void SetActiveConnection(const com::Variant& connection);
  void Execute(const com::Variant& parameters);

  int32_t commandType_ = adCmdUnknown;  // every type runs its text as SQL
  std::string commandText_;
  std::shared_ptr<AdoConnection> connection_;
};

}  // namespace platform::ado
