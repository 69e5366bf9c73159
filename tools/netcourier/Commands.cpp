#include "tools/netcourier/Commands.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "netcourier/Netcourier.h"
#include "platform/loop/MessageLoop.h"
#include "tools/netcourier/CourierSetup.h"
#include "tools/netcourier/GetTransfer.h"
#include "tools/netcourier/MaxTime.h"
#include "tools/netcourier/ParallelGet.h"
#include "tools/netcourier/UrlPort.h"

namespace netcourier_cli {
namespace {

constexpr long kHighestPort = 65535;

// The Port argument, or none (with a message) for a bad port. The address goes to the
// object whole, and the object connects to a port written in it; -p then applies only
// to an address without one.
std::optional<int> PortFor(const std::string& url, const RequestOptions& options) {
  const std::optional<long> written = SplitPort(url).port;
  if (!written) return options.port.value_or(DefaultPortFor(url));
  if (*written < 1 || *written > kHighestPort) {
    std::cerr << "netcourier: port " << *written << " in " << url << " is outside 1-65535\n";
    return std::nullopt;
  }
  return static_cast<int>(*written);
}

// One address of get, with its reply: 0 when the request succeeded and its body went where asked.
int GetOne(const std::string& url, int port, const RequestOptions& options, bool& stdoutFailed) {
  GetTransfer transfer(url, port, options);
  if (const int refused = transfer.Prepare(); refused != kExitSuccess) return refused;
  transfer.Run();
  return transfer.Finish(stdoutFailed);
}

// Standard input can be sent once: to one address.
bool ReadsStdin(const RequestOptions& options) {
  const MethodOptions& general = options.general;
  const auto fromStdin = [](const std::optional<std::string>& data) { return data && *data == "@-"; };
  return options.data == "@-" || fromStdin(general.dataBinary) || fromStdin(general.json) ||
         general.uploadFile == "-" ||
         std::any_of(general.dataUrlencode.begin(), general.dataUrlencode.end(),
                     [](const std::string& piece) { return piece.find("@-") != std::string::npos; });
}

// The port of each address, or none (with a message) when one is bad.
std::optional<std::vector<int>> PortsFor(const std::vector<std::string>& urls, const RequestOptions& options) {
  std::vector<int> ports;
  for (const std::string& url : urls) {
    const std::optional<int> port = PortFor(url, options);
    if (!port) return std::nullopt;
    ports.push_back(*port);
  }
  return ports;
}

// The options of the address at this place in the command: its output, and whether -D appends.
RequestOptions OptionsFor(const RequestOptions& options, const OutputTarget& target, size_t place) {
  RequestOptions one = options;
  one.output = target.file;
  one.remoteName = target.remoteName;
  one.appendDumpedHead = place > 0;
  return one;
}

}  // namespace

int RunGet(const std::vector<std::string>& urls, const std::vector<OutputTarget>& targets,
           const RequestOptions& options) {
  const std::optional<std::vector<int>> ports = PortsFor(urls, options);
  if (!ports) return kExitUsage;
  if (urls.size() > 1 && ReadsStdin(options)) {
    Complain(options, "standard input can be sent to one address only");
    return kExitUsage;
  }
  if (options.parallel) {
    std::vector<ParallelGet::Address> addresses;
    for (size_t i = 0; i < urls.size(); ++i) {
      addresses.push_back({urls[i], (*ports)[i], OptionsFor(options, targets[i], i)});
    }
    return ParallelGet(std::move(addresses), static_cast<size_t>(options.parallelMax)).Run();
  }
  // As curl does, a failed address does not stop the next; a stdout that failed does, and so
  // does a usage fault.
  int result = kExitSuccess;
  for (size_t i = 0; i < urls.size(); ++i) {
    bool stdoutFailed = false;
    const int outcome = GetOne(urls[i], (*ports)[i], OptionsFor(options, targets[i], i), stdoutFailed);
    if (outcome == kExitUsage) return kExitUsage;
    if (outcome != kExitSuccess) result = kExitFailed;
    if (stdoutFailed) break;
  }
  return result;
}

int RunFetch(const std::vector<std::string>& urls, const RequestOptions& options) {
  const std::optional<std::vector<int>> found = PortsFor(urls, options);
  if (!found) return kExitUsage;
  const std::vector<int>& ports = *found;
  auto courier = MakeCourier(options);
  // One object serves every address: the proxy is the one chosen for the first.
  if (!ApplyProxy(*courier, options.proxy, urls[0])) return kExitUsage;
  const auto host = AdviseHost(courier, options);
  const auto [user, password] = SplitCredentials(options.user);
  for (size_t i = 1; i < urls.size(); ++i) {
    courier->PushURL(urls[i], ports[i], !options.noRedirect, user, password, options.referer, options.data,
                     std::to_string(i + 1));
  }
  Announce(options, urls[0], ports[0]);
  MaxTime maxTime(options.maxTime, *courier);
  courier->FetchURL(urls[0], ports[0], !options.noRedirect, user, password, options.referer, options.data, "1");
  PumpWhileBusy(*courier);
  if (ComplainOfOutput(options, *host)) return kExitFailed;
  if (maxTime.Expired()) {
    Complain(options, MaxTimeMessage(*options.maxTime));
    return kExitFailed;
  }
  int failed = 0;
  for (size_t i = 0; i < urls.size(); ++i) failed += host->Succeeded(std::to_string(i + 1)) ? 0 : 1;
  if (failed > 0) {
    Complain(options, std::to_string(failed) + " of " + std::to_string(urls.size()) + " requests failed" +
                          (courier->ErrorMessage().empty() ? "" : "; last: " + courier->ErrorMessage()));
    return kExitFailed;
  }
  return kExitSuccess;
}

void PumpWhileBusy(const netcourier::Netcourier& courier) {
  while (courier.isBusy()) {
    platform::WaitMessage(std::chrono::milliseconds(50));
    platform::PumpMessages();
  }
}

int RunEscape(const std::string& text, bool typeUnix) {
  std::cout << netcourier::Netcourier::Create()->FixForQuery(text, typeUnix) << '\n';
  return kExitSuccess;
}

}  // namespace netcourier_cli
