// What every subcommand that makes requests does around its Netcourier object: the object set
// up from the command's options, its listener, the announcement -v makes, and complaints.
#pragma once

#include <memory>
#include <string>

#include "netcourier/Netcourier.h"
#include "tools/netcourier/CliHost.h"
#include "tools/netcourier/Commands.h"

namespace netcourier_cli {

// A new object with the command's settings; it keeps its connections unless --no-keepalive.
std::shared_ptr<netcourier::Netcourier> MakeCourier(const RequestOptions& options);

// The command's listener on the object; bodies for stdout go to the writer as they arrive
// (unless the options take them whole), and with --save-dir a binary one is stored as well.
std::shared_ptr<CliHost> AdviseHost(const std::shared_ptr<netcourier::Netcourier>& courier,
                                    const RequestOptions& options, StdoutWriter writer = WriteToStdout);

// A line on stderr, unless -s.
void Complain(const RequestOptions& options, const std::string& message);

// A write to stdout that failed ends the command with its reason, whatever the request did:
// true when one did (and was complained of).
bool ComplainOfOutput(const RequestOptions& options, const CliHost& host);

// -v: the classic request about to go.
void Announce(const RequestOptions& options, const std::string& url, int port);

}  // namespace netcourier_cli
