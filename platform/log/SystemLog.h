// The system log: the stand-in for the event log. Entries go as datagrams in the
// traditional syslog form to the local log socket, which journald or rsyslog reads.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes one entry of error priority under `identity` (the program's name) with the
// process id. False when the log socket cannot be reached or refuses the entry.
bool WriteSystemLog(std::string_view identity, std::string_view text);

// The socket entries go to; "/dev/log" unless a host with a log daemon of its own (or a
// test) names another.
void SetSystemLogSocket(std::string path);

}  // namespace platform
