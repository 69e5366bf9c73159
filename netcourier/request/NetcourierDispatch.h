// The late-bound face of a Netcourier object: its dispatch interface _Netcourier (members
// by DISPID or name, optional arguments with their defaults) and its event interface
// __Netcourier (OnPercentComplete 1, OnCompleted 2, OnError 3) raised to the sinks
// attached at Events().
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "netcourier/Netcourier.h"
#include "platform/com/Dispatchable.h"

namespace netcourier {

enum class NetcourierEventId : int32_t { OnPercentComplete = 1, OnCompleted = 2, OnError = 3 };

class NetcourierDispatch final : public platform::com::Dispatchable<NetcourierDispatch>, private NetcourierEvents {
 public:
  // A new Netcourier object behind a new dispatch interface.
  static std::shared_ptr<NetcourierDispatch> Create();

  Netcourier& Courier() { return *courier_; }
  static std::span<const platform::com::Member<NetcourierDispatch>> Members();

 private:
  NetcourierDispatch() : Dispatchable("Netcourier") {}

  void OnPercentComplete(int16_t val, const std::string& uniqueID) override;
  void OnCompleted(const std::string& URL, int32_t portIn, const std::string& RetValue, bool isBinary, bool success,
                   const std::string& uniqueID) override;
  void OnError(int16_t Number, const std::string& Description, int32_t Scode, const std::string& source,
               const std::string& HelpFile, int32_t HelpContext, bool CancelDisplay,
               const std::string& uniqueID) override;

  std::shared_ptr<Netcourier> courier_;
};

}  // namespace netcourier
