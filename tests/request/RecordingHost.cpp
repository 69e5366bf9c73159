/*
 * Turns each Netcourier and body-listener callback into one line of text in events, keeping only
 * the fields the tests compare and ending every line with the uniqueID in brackets. Record appends
 * the line first and then runs the optional inside hook with it, so a test acting from within a
 * handler already finds that event in the list. CountOf counts the lines that begin with a prefix.
 */
#include "request/RecordingHost.h"

namespace testpeer {

void RecordingHost::OnPercentComplete(int16_t val, const std::string& uniqueID) {
  Record("Percent " + std::to_string(val) + " [" + uniqueID + "]");
}

void RecordingHost::OnCompleted(const std::string&, int32_t, const std::string& RetValue, bool isBinary, bool success,
                                const std::string& uniqueID) {
  Record("Completed " + std::to_string(success) + " " + std::to_string(isBinary) + " " + RetValue + " [" + uniqueID +
         "]");
}

void RecordingHost::OnError(int16_t Number, const std::string& Description, int32_t, const std::string&,
                            const std::string&, int32_t, bool, const std::string& uniqueID) {
  Record("Error " + std::to_string(Number) + " " + Description + " [" + uniqueID + "]");
}

void RecordingHost::OnBodyStart(const std::string& head, const std::string& uniqueID) {
  // Only the status line is kept; a head without CRLF makes find return npos, so substr keeps the
  // whole head.
  Record("BodyStart " + head.substr(0, head.find("\r\n")) + " [" + uniqueID + "]");
}

void RecordingHost::OnBodyData(std::string_view data, const std::string& uniqueID) {
  Record("Body " + std::string(data) + " [" + uniqueID + "]");
}

size_t RecordingHost::CountOf(const std::string& prefix) const {
  size_t count = 0;
  for (const std::string& event : events) count += event.starts_with(prefix) ? 1 : 0;
  return count;
}

void RecordingHost::Record(std::string event) {
  events.push_back(event);
  if (inside) inside(event);
}

}  // namespace testpeer
