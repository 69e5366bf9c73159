// The thread's current error: the stand-in for the runtime's error object.
//
// A failing step calls Raise(), which fills the current error and throws RaisedError.
// A procedure with a handler numbers its steps with an ErrorSteps declared first in
// its try block, so that the handler sees the last step passed as Err().Line:
//
//     bool CSocket::SocketExists() {
//       bool result = false;
//       try {
//         ErrorSteps step;
//         step = 10; ...
//         step = 20; ...
//       } catch (...) {
//         HuntERR31::ErrorIn("CSocket.SocketExists");
//         HuntERR31::ErrorExit(LogFile());
//       }
//       return result;
//     }
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace platform {

// The fields a raised error carries.
struct ErrorFields {
  int32_t Number = 0;
  std::string Source;
  std::string Description;
  std::string HelpFile;
  int32_t HelpContext = 0;
};

// The one exception type of the system.
class RaisedError : public std::exception {
 public:
  explicit RaisedError(ErrorFields fields) : fields_(std::move(fields)) {}
  const ErrorFields& Fields() const noexcept { return fields_; }
  const char* what() const noexcept override { return fields_.Description.c_str(); }

 private:
  ErrorFields fields_;
};

// The current error of the calling thread. Line and LastDllError are filled when a
// handler takes the error in flight (TakeCurrentException) and cannot be raised.
struct ErrObject : ErrorFields {
  int32_t Line = 0;
  int32_t LastDllError = 0;

  void Clear();
};

ErrObject& Err();

// Well-known runtime error numbers.
inline constexpr int32_t kErrInvalidCall = 5;    // "Invalid procedure call or argument"
inline constexpr int32_t kErrOverflow = 6;       // "Overflow"
inline constexpr int32_t kErrOutOfMemory = 7;    // "Out of memory"
inline constexpr int32_t kErrSubscript = 9;      // "Subscript out of range"
inline constexpr int32_t kErrTypeMismatch = 13;  // "Type mismatch"
inline constexpr int32_t kErrNoObject = 91;      // "Object variable or With block variable not set"

// Fills the current error and throws RaisedError. An empty description takes the
// runtime's own text for the number, when it has one.
[[noreturn]] void Raise(int32_t number, std::string source, std::string description = {}, std::string helpFile = {},
                        int32_t helpContext = 0);

// The runtime's text for its own error numbers ("Overflow", "Type mismatch", ...);
// "Application-defined or object-defined error" otherwise.
std::string RuntimeErrorText(int32_t number);

// Inside a catch block: makes the exception in flight the current error, once per
// exception (a later call for the same exception leaves the current error alone, so a
// handler that cleared it sees it cleared). Outside a catch block it does nothing.
void TakeCurrentException();

// Inside a catch block: the description the exception in flight gives, of whatever
// type it is, without touching the current error.
std::string CurrentExceptionDescription();

// The system error code of the most recent platform call: platform stand-ins call
// this with errno after each call they make (0 on success).
void SetLastDllError(int32_t code);
int32_t LastDllError();

// The numbered steps of one procedure. Declared first inside the try block of a
// procedure with a handler; when a failure unwinds it, the last step set becomes the
// Line of the error the handler takes.
class ErrorSteps {
 public:
  ErrorSteps() noexcept : uncaughtAtStart_(std::uncaught_exceptions()) {}
  ~ErrorSteps();
  ErrorSteps(const ErrorSteps&) = delete;
  ErrorSteps& operator=(const ErrorSteps&) = delete;

  ErrorSteps& operator=(int32_t step) noexcept {
    step_ = step;
    return *this;
  }
  int32_t Step() const noexcept { return step_; }

 private:
  int32_t step_ = 0;
  int uncaughtAtStart_;
};

}  // namespace platform
