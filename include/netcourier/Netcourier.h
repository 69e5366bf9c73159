// Netcourier: fetches and posts web resources for a host program.
//
// A host creates an object, sets optional properties, and either calls getHTTP, which
// blocks while it pumps the thread's messages and returns success, or FetchURL/PushURL,
// which return at once and report through the events. An object is used only on the
// thread that created it; everything it does runs from that thread's message loop.
//
//     auto courier = netcourier::Netcourier::Create();
//     if (courier->getHTTP("http://127.0.0.1:8080/")) std::cout << courier->Body();
//
// A host with an event loop of its own drives the component through MessageLoop.h;
// late-bound hosts create the same class by its ProgID or CLSID through LateBound.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "netcourier/LateBound.h"
#include "netcourier/MessageLoop.h"
#include "netcourier/ProxyKind.h"

namespace netcourier {

// The component's version, "major.minor.patch".
const char* Version();

inline constexpr std::string_view kProgId = "Corvane.Netcourier";
inline constexpr std::string_view kClsid = "{8AF5A549-2644-4305-97EA-BBFDCFB3D5F0}";
inline constexpr std::string_view kLibId = "{BD9073B3-C1E6-429A-AF30-4B3B2229A83D}";
inline constexpr std::string_view kIidNetcourier = "{AD868EBA-D7F4-4442-BCED-D1F699C0089E}";
inline constexpr std::string_view kIidNetcourierEvents = "{A5C1C990-0E9B-438C-8C47-57A34B3D2BB6}";

// The host's handlers, raised synchronously on the object's thread. A handler may call
// back into the object, start the next request, or release it.
struct NetcourierEvents {
  virtual ~NetcourierEvents() = default;
  // Percentage of a body whose length the server announced.
  virtual void OnPercentComplete([[maybe_unused]] int16_t val, [[maybe_unused]] const std::string& uniqueID) {}
  // A reply was processed (success true; RetValue is the body, or empty when the body
  // went to a file) or failed with a status or without data (success false; RetValue is
  // the message).
  virtual void OnCompleted([[maybe_unused]] const std::string& URL, [[maybe_unused]] int32_t portIn,
                           [[maybe_unused]] const std::string& RetValue, [[maybe_unused]] bool isBinary,
                           [[maybe_unused]] bool success, [[maybe_unused]] const std::string& uniqueID) {}
  // A request failed before a reply: address, connection, time-out.
  virtual void OnError([[maybe_unused]] int16_t Number, [[maybe_unused]] const std::string& Description,
                       [[maybe_unused]] int32_t Scode, [[maybe_unused]] const std::string& source,
                       [[maybe_unused]] const std::string& HelpFile, [[maybe_unused]] int32_t HelpContext,
                       [[maybe_unused]] bool CancelDisplay, [[maybe_unused]] const std::string& uniqueID) {}
};

// Optional, for a host that takes reply bodies as they arrive (AdviseBody) rather than when
// the reply is complete. Raised synchronously on the object's thread, before OnCompleted
// reports the reply. A handler may call Abort (the request ends there and nothing more of it
// is raised) or start another request, which replaces this one.
struct NetcourierBodyEvents {
  virtual ~NetcourierBodyEvents() = default;
  // The head of a reply whose body the object will report (never one of a redirect it
  // follows); its body, if any, follows in OnBodyData.
  virtual void OnBodyStart([[maybe_unused]] const std::string& head, [[maybe_unused]] const std::string& uniqueID) {}
  // The next piece of that body, decoded (chunked transfer coding and, with AcceptEncoding,
  // the content coding undone), valid only
  // during the call.
  virtual void OnBodyData(std::string_view data, const std::string& uniqueID) = 0;
};

// A request of any method, for RequestHTTP and FetchRequest.
struct HttpRequest {
  std::string method = "GET";  // a token: GET, HEAD, POST, PUT, PATCH, DELETE, ...
  std::string URL;
  int32_t port = 80;     // as getHTTP's Port
  bool redirect = true;  // follow 301, 302, 303, 307 and 308
  // Header fields, one per line, as curl's -H takes them: "Name: value" replaces the
  // component's own field of that name or adds one, "Name:" removes it, "Name;" sends it
  // empty. A name that is not a token or a value with CR or NUL fails the request
  // before anything is sent; Content-Length and Transfer-Encoding follow the body.
  std::string fields;
  // The body: this text, or with bodyFile set the file of that name, read as it is sent
  // (Content-Length for text and regular files; a pipe such as /dev/stdin goes chunked).
  // A body over 1 MiB or of unknown length asks for "100-continue" and goes after the
  // server's 100 or after a second without one. POST, PUT and PATCH send an empty body
  // with "Content-Length: 0".
  std::string body;
  std::string bodyFile;
  std::string userName;
  std::string password;
  std::string uniqueID;       // FetchRequest's reports carry it
  int32_t maxRedirects = 20;  // followed at most, then "Too many redirects"; negative: no limit
};

class Netcourier {
 public:
  static std::shared_ptr<Netcourier> Create();
  virtual ~Netcourier() = default;

  // Events go to this listener while it lives; the object does not own it.
  virtual void Advise(std::weak_ptr<NetcourierEvents> listener) = 0;
  // Bodies also go to this listener as they arrive, while it lives (the object does not own
  // it); without one, nothing changes. A body that would be stored in a download file
  // (isBinary) then goes to the listener alone unless storeDownloads: no file is made,
  // SavedFileName is empty, Body and saveFile have nothing of it, and OnCompleted reports it as
  // a stored body (RetValue empty, isBinary true). Text bodies are kept and reported as ever,
  // unless keepText is false: the listener is then their only taker, and Body and RetValue are
  // empty, so a large text body costs no memory either.
  // A reply reported without OnBodyStart (over SSL 2.0, or one without a head) went to
  // OnCompleted alone.
  virtual void AdviseBody(std::weak_ptr<NetcourierBodyEvents> listener, bool storeDownloads = false,
                          bool keepText = true) = 0;

  // Requests. Port is the server's port (also for https) for an address that names none
  // ("http://host:8080/" goes to 8080, "Host: host:8080"); redirect follows 300-303 and
  // 307; postQuery, when not empty, makes the request a form POST. A CR, LF or NUL in the
  // address, the credentials, the referrer, Agent, SetCookie or the proxy's credentials
  // fails the request with OnError (99, "CR, LF or NUL in <name>") before anything is sent.
  virtual bool getHTTP(const std::string& URL, int32_t Port = 80, bool redirect = true,
                       const std::string& UserName = {}, const std::string& Password = {},
                       const std::string& Referrer = {}, const std::string& postQuery = {}) = 0;
  virtual void FetchURL(const std::string& URL, int32_t Port = 80, bool redirect = true,
                        const std::string& UserName = {}, const std::string& Password = {},
                        const std::string& Referrer = {}, const std::string& postQuery = {},
                        const std::string& uniqueID = {}) = 0;
  // A request of any method, blocking as getHTTP or reporting through the events as
  // FetchURL; the same events in the same order. Redirects follow RFC 9110: 301, 302 and
  // 303 turn the request into a GET without its body (a HEAD stays a HEAD), 307 and 308
  // repeat the method and the body, which fails the request when the body came from a
  // stream that cannot be read again. 1xx replies before the final one are skipped.
  virtual bool RequestHTTP(const HttpRequest& request) = 0;
  virtual void FetchRequest(const HttpRequest& request) = 0;
  // Queues a request that starts after the next FetchURL request completed with a reply. One
  // whose head values hold CR, LF or NUL, or whose postQuery holds CRLF, is not queued: OnError
  // reports it at once with its uniqueID.
  virtual void PushURL(const std::string& URL, int32_t Port = 80, bool redirect = true,
                       const std::string& UserName = {}, const std::string& Password = {},
                       const std::string& Referrer = {}, const std::string& postQuery = {},
                       const std::string& uniqueID = {}) = 0;
  // Ends the current request without an event; a blocking getHTTP returns false.
  virtual void Abort() = 0;
  virtual bool isBusy() const = 0;

  // The last reply.
  virtual std::string Head() const = 0;
  // The last reply's head as values: its status code (0 when there was no head, as over
  // SSL 2.0), its reason phrase, and the value of a field named in any letter case, repeated
  // fields joined by ", " (Set-Cookie's by "\n"); "" when the field is absent.
  virtual int32_t StatusCode() const = 0;
  virtual std::string StatusReason() const = 0;
  virtual std::string ReplyField(const std::string& name) const = 0;
  // The address the last request went to after the redirects it followed, and how many it followed.
  virtual std::string EffectiveURL() const = 0;
  virtual int32_t RedirectsFollowed() const = 0;
  virtual std::string Body() const = 0;  // as received, before chunked decoding (a coded body: decoded)
  virtual bool isBinary() const = 0;
  virtual std::string SavedFileName() const = 0;       // where a binary body was written
  virtual std::string DownloadedFileName() const = 0;  // the server's name for it
  virtual std::string ErrorMessage() const = 0;
  // Writes Body to a file of the host's choosing.
  virtual bool saveFile(const std::string& strFileName, bool overwrite = false) = 0;

  // Settings.
  virtual std::string Agent() const = 0;
  virtual void Agent(const std::string& value) = 0;
  virtual std::string SetCookie() const = 0;  // sent with the next request, cleared by a reply
  virtual void SetCookie(const std::string& value) = 0;
  virtual bool NoCache() const = 0;
  virtual void NoCache(bool value) = 0;
  virtual std::string SavePath() const = 0;  // folder for downloads; empty: the temporary folder
  virtual void SavePath(const std::string& value) = 0;
  // The proxy, as the number of a ProxyKind (ProxyKind.h): 0 none (the default), 1 HTTP CONNECT
  // with Basic, 2 SOCKS 4 / 4a, 3 SOCKS 5, 4 HTTP CONNECT with NTLM; ProxySetting names it.
  virtual int32_t UseProxy() const = 0;
  virtual void UseProxy(int32_t value) = 0;
  virtual bool ProxyRemoteDNS() const = 0;
  virtual void ProxyRemoteDNS(bool value) = 0;
  virtual void ProxySetting(const std::string& ProxyName = {}, int32_t ProxyPort = 80, const std::string& UserName = {},
                            const std::string& Password = {}, const std::string& Domain = {}) = 0;
  // The channel for https addresses: "TLS" (the default) or "SSL2".
  virtual std::string SecureProtocol() const = 0;
  virtual void SecureProtocol(const std::string& value) = 0;
  // CA certificates (PEM) a server's certificate must chain to; empty: the system's store.
  virtual std::string CAFile() const = 0;
  virtual void CAFile(const std::string& value) = 0;
  // false: a server's certificate is neither verified nor matched to the host, as curl --insecure.
  virtual bool CheckServer() const = 0;
  virtual void CheckServer(bool value) = 0;
  // false (the default): credentials and the SetCookie text go only to the scheme, host and
  // port of the address the host gave, not to another that a redirect leads to, as curl and
  // browsers do; true: to every address of the redirects too, as curl --location-trusted.
  virtual bool LocationTrusted() const = 0;
  virtual void LocationTrusted(bool value) = 0;
  // The address families a server's name resolves to, as curl's -4 and -6: 0 both (the
  // default, IPv6 tried first), 4 IPv4 only, 6 IPv6 only.
  virtual int32_t IPResolve() const = 0;
  virtual void IPResolve(int32_t value) = 0;
  // Empty (the default): the request asks for no content coding and a body is taken as it
  // comes. Set (for example "gzip, deflate, br, zstd"), it is sent as "Accept-Encoding", and a
  // body the server coded with gzip, deflate, br or zstd (Content-Encoding) is decoded as it
  // arrives: Body, OnCompleted, the download file and OnBodyData have it decoded, Head keeps the
  // server's fields as sent. A coded body that is corrupt or cut short fails the request with
  // OnError (99); a coding not listed above leaves the body as it came.
  virtual std::string AcceptEncoding() const = 0;
  virtual void AcceptEncoding(const std::string& value) = 0;
  // Bytes a decoded body may grow to (1 GiB by default); more fails the request with OnError
  // (99) before they reach memory or a file, so a small body that decodes to a huge one (a
  // decompression bomb) cannot fill either. 0 or less: no limit.
  virtual int64_t MaxDecodedSize() const = 0;
  virtual void MaxDecodedSize(int64_t value) = 0;
  // false (the default): every request has a connection of its own, closed after its reply.
  // true: requests are HTTP/1.1 without "Connection: close", and a connection whose reply ended
  // at its length or last chunk, with neither side asking to close, waits idle in a pool of
  // the thread's for the next request to the same server over the same route and settings.
  virtual bool KeepAlive() const = 0;
  virtual void KeepAlive(bool value) = 0;
  // Read-only: true when the last request's reply came over a connection taken from that pool,
  // or over an HTTP/2 connection it joined (one other requests used or use too); false otherwise, while a request waits
  // for its reply, and before any request.
  virtual bool ConnectionReused() const = 0;
  // "1.1" (the default): requests go as HTTP/1.1. "2": an https request offers HTTP/2 by ALPN
  // ("h2", then "http/1.1") and goes as one HTTP/2 stream when the server agrees, with the same
  // events; Head then starts "HTTP/2 <status>" and lists the fields one per line as received.
  // The thread's requests to one server share one HTTP/2 connection.
  // "2-prior-knowledge": an http request speaks HTTP/2 from the connection's first byte (no
  // Upgrade), to a server known to speak it, shared and reported as over TLS; a server that
  // does not fails it with one error. An https request goes as with "2".
  // Any other value throws Error 5 (Invalid procedure call or argument) and changes nothing.
  virtual std::string HttpVersion() const = 0;
  virtual void HttpVersion(const std::string& value) = 0;
  // Seconds for the connection and for sending the request; 0 or less: no limit on sending.
  virtual void SetTimeouts(int16_t ConnectTimeout = 30, int16_t RequestTimeout = 60) = 0;

  // Escapes a form value for postQuery.
  virtual std::string FixForQuery(const std::string& queryIn, bool TypeUnix = false) const = 0;
};

}  // namespace netcourier
