/*
 * Keeps one error record per thread and fills it along two paths. Raise writes the fields and
 * throws RaisedError. TakeCurrentException, called in a handler's catch, maps whatever exception
 * is in flight to fields. It adds the step that ErrorSteps recorded during unwinding and the last
 * platform error code.
 */
#include "platform/err/ErrObject.h"

#include <cerrno>
#include <new>
#include <stdexcept>

namespace platform {
namespace {

// lastTaken lets each exception be taken once. unwoundStep carries a step from ErrorSteps's
// destructor to the handler.
struct ThreadErrorState {
  ErrObject current;
  std::exception_ptr lastTaken;
  int32_t unwoundStep = 0;
  int32_t lastDllError = 0;
};

ThreadErrorState& State() {
  thread_local ThreadErrorState state;
  return state;
}

// A failure that did not come through Raise: a runtime error number and text, no source.
ErrorFields RuntimeFields(int32_t number, std::string description) {
  ErrorFields fields;
  fields.Number = number;
  fields.Description = std::move(description);
  return fields;
}

ErrorFields FieldsOf(const std::exception_ptr& error) {
  // out_of_range and overflow_error derive from std::exception, so their catches must come first.
  // For example, a bad_alloc gives number 7 with the runtime's text, while an out_of_range keeps
  // its own what() text under number 9.
  try {
    std::rethrow_exception(error);
  } catch (const RaisedError& raised) {
    return raised.Fields();
  } catch (const std::bad_alloc&) {
    return RuntimeFields(kErrOutOfMemory, RuntimeErrorText(kErrOutOfMemory));
  } catch (const std::out_of_range& e) {
    return RuntimeFields(kErrSubscript, e.what());
  } catch (const std::overflow_error& e) {
    return RuntimeFields(kErrOverflow, e.what());
  } catch (const std::exception& e) {
    return RuntimeFields(kErrInvalidCall, e.what());
  } catch (...) {
    return RuntimeFields(kErrInvalidCall, RuntimeErrorText(kErrInvalidCall));
  }
}

}  // namespace

void ErrObject::Clear() { *this = ErrObject{}; }

ErrObject& Err() { return State().current; }

std::string RuntimeErrorText(int32_t number) {
  switch (number) {
    case kErrInvalidCall: return "Invalid procedure call or argument";
    case kErrOverflow: return "Overflow";
    case kErrOutOfMemory: return "Out of memory";
    case kErrSubscript: return "Subscript out of range";
    case kErrTypeMismatch: return "Type mismatch";
    case kErrNoObject: return "Object variable or With block variable not set";
    default: return "Application-defined or object-defined error";
  }
}

void Raise(int32_t number, std::string source, std::string description, std::string helpFile, int32_t helpContext) {
  if (description.empty()) description = RuntimeErrorText(number);
  State().unwoundStep = 0;  // a step left by an exception some plain catch swallowed is not ours
  ErrorFields fields{number, std::move(source), std::move(description), std::move(helpFile), helpContext};
  // Only the ErrorFields part is assigned, so Line and LastDllError keep their old values until a
  // handler takes the error.
  static_cast<ErrorFields&>(Err()) = fields;
  throw RaisedError(std::move(fields));
}

void TakeCurrentException() {
  ThreadErrorState& state = State();
  std::exception_ptr inFlight = std::current_exception();
  if (!inFlight || inFlight == state.lastTaken) return;
  state.lastTaken = inFlight;
  static_cast<ErrorFields&>(state.current) = FieldsOf(inFlight);
  state.current.Line = state.unwoundStep;
  state.current.LastDllError = state.lastDllError;
  // The step is reset so that a later exception which unwinds no ErrorSteps does not inherit it.
  state.unwoundStep = 0;
}

std::string CurrentExceptionDescription() {
  const std::exception_ptr inFlight = std::current_exception();
  return inFlight ? FieldsOf(inFlight).Description : std::string();
}

void SetLastDllError(int32_t code) { State().lastDllError = code; }
int32_t LastDllError() { return State().lastDllError; }

ErrorSteps::~ErrorSteps() {
  // More uncaught exceptions than at construction means this runs during unwinding. With step = 20
  // set before a throw, the handler's Err().Line becomes 20; a normal exit records nothing.
  if (std::uncaught_exceptions() > uncaughtAtStart_) State().unwoundStep = step_;
}

}  // namespace platform
