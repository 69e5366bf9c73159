// The framework's per-thread state, shared by its source files.
#pragma once

#include <string>

#include "errors/HuntERR31.h"

namespace HuntERR31 {

struct ErrorState {
  PreservedErrorData preserved;
  std::string currentReport;  // the report being built; read by ErrorExit afterwards
  std::string longValues;     // long argument values of the call-stack line being built
};

ErrorState& State();

}  // namespace HuntERR31
