// The subcommands of the netcourier program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/netcourier/CliHost.h"
#include "tools/netcourier/MethodOptions.h"
#include "tools/netcourier/OutputTargets.h"
#include "tools/netcourier/ProxyOptions.h"
#include "tools/netcourier/SecureOptions.h"

namespace netcourier_cli {

// Exit codes.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct RequestOptions {
  std::optional<int> port;  // -p, for an address without a port; otherwise 443 (https) or 80
  bool noRedirect = false;
  bool locationTrusted = false;  // credentials and cookie to the addresses of redirects too
  std::string user;              // USER:PASSWORD
  std::string referer;
  std::string data;
  std::string cookie;
  std::optional<std::string> userAgent;
  bool noCache = false;
  bool compressed = false;           // ask for every content coding the component decodes
  bool http2 = true;                 // --http2 (the default): an https request offers HTTP/2; --http1.1: it does not
  bool http2PriorKnowledge = false;  // an http request speaks HTTP/2 at once
  std::string saveDir;
  std::string output;             // -o FILE of the address being fetched
  bool remoteName = false;        // -O: save it under the server's name in outputDir
  std::string outputDir;          // --output-dir; empty: the current folder
  bool appendDumpedHead = false;  // a later address of one get adds its head to -D's file
  bool force = false;
  std::optional<int> connectTimeout;
  std::optional<int> requestTimeout;
  std::optional<double> maxTime;  // -m: seconds for the whole request
  bool ipv4Only = false;          // -4: names resolve to IPv4 addresses only
  bool ipv6Only = false;          // -6: to IPv6 addresses only
  bool noKeepAlive = false;       // --no-keepalive: a new connection for every request
  bool parallel = false;          // -Z: the addresses of get at once (get only)
  int parallelMax = 50;           // --parallel-max: at most this many at once
  ProxyOptions proxy;
  OutputOptions out;
  SecureOptions secure;
  MethodOptions general;  // get only
};

// One getHTTP or request of any method for each address, one after another (with -Z at once),
// each body where its target says: 0 when every request succeeded and its body went where
// asked, 1 otherwise.
int RunGet(const std::vector<std::string>& urls, const std::vector<OutputTarget>& targets,
           const RequestOptions& options);

// FetchURL for the first address, PushURL for the rest (uniqueID "1", "2", ...), then
// pumps until the object is idle: 0 only when every request completed with success.
int RunFetch(const std::vector<std::string>& urls, const RequestOptions& options);

// FixForQuery of the text.
int RunEscape(const std::string& text, bool typeUnix);

// Runs the thread's message loop until the object has no request left.
void PumpWhileBusy(const netcourier::Netcourier& courier);

// Serves a page and a binary file on a loopback port and fetches both.
int RunDemo();

}  // namespace netcourier_cli
