/*
 * Turns a command's RequestOptions into a configured Netcourier object and attaches the command's
 * CliHost listener, and writes the command's stderr lines, which -s silences and -v adds to.
 * GetTransfer::Prepare calls MakeCourier, then ApplyProxy, then AdviseHost, so the listener is in
 * place before any request is sent.
 */
#include "tools/netcourier/CourierSetup.h"

#include <iostream>
#include <system_error>

#include "netcourier/util/ContentDecoder.h"

namespace netcourier_cli {

std::shared_ptr<netcourier::Netcourier> MakeCourier(const RequestOptions& options) {
  auto courier = netcourier::Netcourier::Create();
  if (options.userAgent) courier->Agent(*options.userAgent);
  courier->SetCookie(options.cookie);
  courier->NoCache(options.noCache);
  if (options.compressed) courier->AcceptEncoding(std::string(netcourier::kSupportedContentCodings));
  courier->LocationTrusted(options.locationTrusted);
  // Prior knowledge wins over the other two settings: with both --http2-prior-knowledge and
  // --http1.1 the object still gets "2-prior-knowledge".
  courier->HttpVersion(options.http2PriorKnowledge ? "2-prior-knowledge" : options.http2 ? "2" : "1.1");
  // -4 is checked first, so giving both -4 and -6 resolves to IPv4; with neither, 0 is passed.
  courier->IPResolve(options.ipv4Only ? 4 : options.ipv6Only ? 6 : 0);
  courier->SavePath(options.saveDir);
  // Unset timeouts become 30 s to connect and 60 s for the request. The int16_t cast keeps a value
  // unchanged only up to 32767.
  courier->SetTimeouts(static_cast<int16_t>(options.connectTimeout.value_or(30)),
                       static_cast<int16_t>(options.requestTimeout.value_or(60)));
  courier->KeepAlive(!options.noKeepAlive);
  ApplySecureOptions(*courier, options.secure);
  return courier;
}

std::shared_ptr<CliHost> AdviseHost(const std::shared_ptr<netcourier::Netcourier>& courier,
                                    const RequestOptions& options, StdoutWriter writer) {
  auto host = std::make_shared<CliHost>(courier, options.out, std::move(writer));
  courier->Advise(host);
  // A body on stdout is not kept as well, but for --events and -v, which report it.
  const bool keepText = options.out.events || options.out.verbose;
  if (TakesBodiesAsTheyArrive(options.out)) courier->AdviseBody(host, options.out.keepDownloads, keepText);
  return host;
}

void Complain(const RequestOptions& options, const std::string& message) {
  if (!options.out.silent) std::cerr << "netcourier: " << message << '\n';
}

bool ComplainOfOutput(const RequestOptions& options, const CliHost& host) {
  if (host.OutputError() == 0) return false;
  // OutputError holds an errno value, so the generic category gives its usual text, such as the
  // one for EPIPE.
  Complain(options, "writing to stdout failed: " + std::generic_category().message(host.OutputError()));
  return true;
}

void Announce(const RequestOptions& options, const std::string& url, int port) {
  if (!options.out.verbose) return;
  // This line names only GET or POST, chosen by whether -d is empty. Requests of other methods
  // print their own line in GetTransfer::Send.
  std::cerr << "* " << (options.data.empty() ? "GET " : "POST ") << url << " (port " << port << ")\n";
  if (options.compressed) std::cerr << "* Accept-Encoding: " << netcourier::kSupportedContentCodings << '\n';
}

}  // namespace netcourier_cli
