// The framework's per-thread state, shared by its source files.
#pragma once

#include <string>

#include "errors/HuntERR31.h"
#include "platform/com/Variant.h"

namespace HuntERR31 {

struct ErrorState {
  PreservedErrorData preserved;
  std::string currentReport;                     // the report being built; read by ErrorExit afterwards
  std::string longValues;                        // long argument values of the call-stack line being built
  platform::com::ObjectRef preservedConnection;  // detached by ReleaseObjects for the report
  std::string releasedObjects;                   // type names of the objects ReleaseObjects released
  std::string comServerErrors;                   // extracted COM server details for the next report
  std::string checkMessages;                     // messages of Check calls with number 0
  platform::com::ObjectRef messageProvider;      // turns "#" keys into texts for Check
};

ErrorState& State();

}  // namespace HuntERR31
