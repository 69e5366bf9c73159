// A host for the request tests: records every event of a Netcourier object as one line
// of text, lets a test act inside a handler, and pumps the thread's messages with a bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "netcourier/Netcourier.h"
#include "platform/loop_test_support.h"

namespace testpeer {

class RecordingHost : public netcourier::NetcourierEvents, public netcourier::NetcourierBodyEvents {
 public:
  // "Percent <val> [<uniqueID>]", "Completed <success> <isBinary> <RetValue> [<uniqueID>]",
  // "Error <Number> <Description> [<uniqueID>]"; as a body listener also
  // "BodyStart <status line> [<uniqueID>]" and "Body <data> [<uniqueID>]".
  std::vector<std::string> events;
  // Runs inside each handler, after the event was recorded.
  std::function<void(const std::string& event)> inside;

  void OnPercentComplete(int16_t val, const std::string& uniqueID) override;
  void OnCompleted(const std::string& URL, int32_t portIn, const std::string& RetValue, bool isBinary, bool success,
                   const std::string& uniqueID) override;
  void OnError(int16_t Number, const std::string& Description, int32_t Scode, const std::string& source,
               const std::string& HelpFile, int32_t HelpContext, bool CancelDisplay,
               const std::string& uniqueID) override;
  void OnBodyStart(const std::string& head, const std::string& uniqueID) override;
  void OnBodyData(std::string_view data, const std::string& uniqueID) override;

  size_t CountOf(const std::string& prefix) const;

 private:
  void Record(std::string event);
};

using loop_test::PumpFor;
using loop_test::PumpUntil;

}  // namespace testpeer
