/*
 * Decides, per address, whether and how the request object goes through a proxy. ChooseProxy takes
 * -x, else the environment variable for the URL's scheme, else all_proxy; it gives a Direct choice
 * when there is none or the host is in --noproxy or no_proxy. Otherwise it maps the scheme to a
 * proxy kind, prefers -U to credentials written in the address, and checks the port. ApplyProxy
 * prints a refusal on stderr and hands any non-direct choice to the object.
 */
#include "tools/netcourier/ProxyOptions.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <tuple>
#include <CLI/CLI.hpp>

#include "netcourier/Netcourier.h"
#include "tools/netcourier/UrlPort.h"

namespace netcourier_cli {
namespace {

constexpr int32_t kDefaultProxyPort = 1080;  // curl's default for a proxy without a port
constexpr std::string_view kSchemeEnd = "://";

using netcourier::ProxyKind;

struct Scheme {
  std::string_view name;
  ProxyKind kind;
  bool remoteDNS;
};
// The names are compared after lower-casing; socks4a and socks5h differ from socks4 and socks5
// only in remoteDNS.
constexpr std::array<Scheme, 6> kSchemes{{
    {"http", ProxyKind::HttpBasic, false},
    {"ntlm", ProxyKind::HttpNtlm, false},
    {"socks4", ProxyKind::Socks4, false},
    {"socks4a", ProxyKind::Socks4, true},
    {"socks5", ProxyKind::Socks5, false},
    {"socks5h", ProxyKind::Socks5, true},
}};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The lower-case variable first, then its upper-case form. HTTP_PROXY is not read, as
// curl does not: in a CGI setting a request's "Proxy:" header arrives under that name.
std::string Environment(const std::string& lowerName) {
  // An empty lower-case variable counts as unset and falls through to the upper-case form.
  if (const char* value = std::getenv(lowerName.c_str()); value && *value) return value;
  if (lowerName == "http_proxy") return {};
  std::string upper = lowerName;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* value = std::getenv(upper.c_str());
  return value ? value : "";
}

std::string HostOf(const std::string& url) {
  const size_t schemeEnd = url.find(kSchemeEnd);
  std::string rest = schemeEnd == std::string::npos ? url : url.substr(schemeEnd + kSchemeEnd.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return Lower(rest.substr(0, rest.find(':')));
}

// A proxy address as messages show it: without the credentials it may carry (a "/" in
// the password included).
std::string WithoutCredentials(const std::string& address) {
  const size_t at = address.rfind('@');
  return at == std::string::npos ? address : address.substr(at + 1);
}

std::string ProxyAddressFor(const ProxyOptions& options, const std::string& url) {
  if (!options.proxy.empty()) return options.proxy;
  const bool secure = Lower(url).starts_with("https://");
  std::string address = Environment(secure ? "https_proxy" : "http_proxy");
  return address.empty() ? Environment("all_proxy") : address;
}

}  // namespace

void AddProxyOptions(CLI::App& command, ProxyOptions& options) {
  command.add_option("-x,--proxy", options.proxy,
                     "Proxy [SCHEME://][USER:PASSWORD@]HOST[:PORT]; SCHEME http, ntlm, socks4, socks4a, socks5 "
                     "or socks5h (default http, port 1080)");
  command.add_option("-U,--proxy-user", options.user, "Proxy credentials USER:PASSWORD");
  command.add_option("--proxy-domain", options.domain, "Account domain for the proxy's NTLM authentication");
  command.add_flag("--proxy-ntlm", options.ntlm, "Authenticate at an http:// proxy with NTLM");
  command.add_option("--noproxy", options.noProxy,
                     "Hosts reached without a proxy, comma-separated (\"*\" for all); overrides no_proxy");
}

// Entries are trimmed of blanks and one leading dot: "example.com" or ".example.com" matches
// "example.com" and "api.example.com" but not "badexample.com". The loop runs while start <= size,
// so a trailing empty entry is visited and skipped; an empty list matches nothing.
bool BypassesProxy(const std::string& list, const std::string& url) {
  const std::string host = HostOf(url);
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string entry = Lower(list.substr(start, comma - start));
    entry.erase(0, entry.find_first_not_of(" \t"));
    entry.erase(entry.find_last_not_of(" \t") + 1);
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (entry == "*") return true;
    if (!entry.empty() && (host == entry || host.ends_with("." + entry))) return true;
    start = comma + 1;
  }
  return false;
}

std::optional<ProxyChoice> ChooseProxy(const ProxyOptions& options, const std::string& url, std::string& error) {
  std::string address = ProxyAddressFor(options, url);
  const std::string noProxy = options.noProxy ? *options.noProxy : Environment("no_proxy");
  // The bypass is checked before the scheme, so a bypassed host gets no unknown-scheme error.
  if (address.empty() || BypassesProxy(noProxy, url)) return ProxyChoice{};
  const size_t schemeEnd = address.find(kSchemeEnd);
  const std::string scheme = schemeEnd == std::string::npos ? "http" : Lower(address.substr(0, schemeEnd));
  if (schemeEnd != std::string::npos) address.erase(0, schemeEnd + kSchemeEnd.size());
  const auto found = std::find_if(kSchemes.begin(), kSchemes.end(), [&](const Scheme& s) { return s.name == scheme; });
  if (found == kSchemes.end()) {
    error = "unknown proxy scheme \"" + scheme + "\" in " + WithoutCredentials(address);
    return std::nullopt;
  }
  ProxyChoice choice{found->kind, found->remoteDNS, {}, kDefaultProxyPort, {}, {}};
  if (choice.kind == ProxyKind::HttpBasic && options.ntlm) choice.kind = ProxyKind::HttpNtlm;
  address = address.substr(0, address.find('/'));
  const size_t at = address.rfind('@');
  std::string credentials = options.user;
  // Credentials are cut from the host either way, but -U, when given, replaces those written in
  // the address.
  if (at != std::string::npos) {
    if (credentials.empty()) credentials = address.substr(0, at);
    address.erase(0, at + 1);
  }
  std::tie(choice.user, choice.password) = SplitCredentials(credentials);
  const AddressAndPort split = SplitPort(address);
  choice.host = split.url;
  // Without a port the default 1080 stays; a given port outside 1-65535 refuses the choice.
  if (split.port) {
    if (*split.port < 1 || *split.port > 65535) {
      error = "proxy port outside 1-65535 in " + address;
      return std::nullopt;
    }
    choice.port = static_cast<int32_t>(*split.port);
  }
  return choice;
}

// A refused choice prints "netcourier: " with the error and returns false; a Direct choice leaves
// the object untouched and returns true.
bool ApplyProxy(netcourier::Netcourier& courier, const ProxyOptions& options, const std::string& url) {
  std::string error;
  const std::optional<ProxyChoice> choice = ChooseProxy(options, url, error);
  if (!choice) {
    std::cerr << "netcourier: " << error << '\n';
    return false;
  }
  if (choice->kind == ProxyKind::Direct) return true;
  courier.UseProxy(static_cast<int32_t>(choice->kind));
  courier.ProxyRemoteDNS(choice->remoteDNS);
  courier.ProxySetting(choice->host, choice->port, choice->user, choice->password, options.domain);
  return true;
}

}  // namespace netcourier_cli
