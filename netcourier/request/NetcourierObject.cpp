/*
 * Runs the Netcourier request object's side of a request, from the host's call to its end. getHTTP
 * and RequestHTTP block until the request ends. FetchURL and FetchRequest return at once, and
 * PushURL only queues a record that popUrl later starts with FetchURL. Each starts with
 * BeginRequest, which replaces the shared RequestOutcome; StartRequest then resets the exchange,
 * checks the values, works out the target and pool key, and opens a connection. RaiseError and
 * Abort both end a request in the same way: they stop the timer, release the connection, mark the
 * outcome done and clear busy. Events reach the host only while host_ can still be locked.
 */
#include "netcourier/request/NetcourierObject.h"

#include <chrono>

#include "errors/HuntERR31.h"
#include "netcourier/net/MSocketSupport.h"
#include "netcourier/request/DownloadFiles.h"
#include "netcourier/request/RequestComposition.h"
#include "netcourier/request/RequestErrors.h"
#include "netcourier/secure/SecureErrors.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/LineEnd.h"
#include "netcourier/util/cStringConcat.h"
#include "platform/err/ErrObject.h"
#include "platform/loop/MessageLoop.h"
#include "platform/profile/AtomicFile.h"

namespace netcourier {
namespace {

// getHTTP waits for the next message at most this long between pumps.
constexpr std::chrono::milliseconds kPumpWait{50};
// A body larger than this, or of unknown length, asks for 100-continue first, as curl does.
constexpr int64_t kContinueAbove = 1024 * 1024;

// Left to the implementer: HTTP/2 without asking first, to an http server known to speak it, takes curl's name.
constexpr std::string_view kHttp2PriorKnowledge = "2-prior-knowledge";

// Methods whose request carries a body even when it is empty ("Content-Length: 0").
bool MethodSendsBody(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

}  // namespace

// The public factory returns the concrete object.
std::shared_ptr<Netcourier> Netcourier::Create() { return NetcourierObject::Create(); }

std::shared_ptr<NetcourierObject> NetcourierObject::Create() {
  std::shared_ptr<NetcourierObject> object(new NetcourierObject());
  // Every object handed out has its timer made and registered before any request can start.
  object->Class_Initialize();
  return object;
}

void NetcourierObject::Class_Initialize() {
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeoutRequest = std::make_shared<CTimer>();
    // The timer's ticks come back to this object as CTimerEvents, and tmrTimeoutRequest_Timer
    // handles them.
    tmrTimeoutRequest->Advise(ListenerAs<CTimerEvents>());
  } catch (...) {
    HuntERR31::ErrorIn("Netcourier.Class_Initialize");
    HuntERR31::ErrorExit(ComponentLogFile());
  }
}

NetcourierObject::~NetcourierObject() {
  try {
    platform::ErrorSteps step;
    step = 10;
    // ReleaseConnection removes this object as the connection's listener before it closes the
    // connection, so events from the close do not reach an object being destroyed.
    ReleaseConnection();
    step = 20;
    // A running timer is held by the thread's timer table; stopping it lets it go.
    if (tmrTimeoutRequest) tmrTimeoutRequest->Interval(0);
  } catch (...) {
    HuntERR31::ErrorIn("Netcourier.Class_Terminate");
    HuntERR31::ErrorExit(ComponentLogFile());
  }
}

bool NetcourierObject::getHTTP(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
                               const std::string& Password, const std::string& Referrer, const std::string& postQuery) {
  bool result = false;
  // Keeps this object alive while the loop pumps messages, even if a handler drops the host's last
  // reference.
  const auto self = shared_from_this();
  try {
    platform::ErrorSteps step;
    step = 10;
    BeginRequest(URL, {}, false);
    // The outcome is taken before the request starts. If a later BeginRequest, run while messages
    // are pumped, replaces it, that call marks this one done, and the wait ends with false instead
    // of waiting on the newer request.
    const std::shared_ptr<RequestOutcome> mine = outcome;
    step = 20;
    StartRequest(URL, Port, redirect, UserName, Password, Referrer, postQuery);
    step = 30;
    result = WaitForOutcome(mine);
  } catch (...) {
    HuntERR31::ErrorIn("Netcourier.getHTTP(URL,Port,redirect,username,password,Referrer,postQuery)",
                       {URL, Port, redirect, UserName, HuntERR31::Secret(Password), Referrer, postQuery});
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

// Waits up to 50 ms for a message, then pumps, until the outcome is done. It returns that
// outcome's succeeded flag, which stays false when the request was aborted, failed or replaced.
bool NetcourierObject::WaitForOutcome(const std::shared_ptr<RequestOutcome>& mine) {
  while (!mine->requestDone) {
    platform::WaitMessage(kPumpWait);
    MSocketSupport::PumpMessages();
  }
  return mine->succeeded;
}

bool NetcourierObject::RequestHTTP(const HttpRequest& request) {
  bool result = false;
  const auto self = shared_from_this();
  try {
    platform::ErrorSteps step;
    step = 10;
    BeginRequest(request.URL, {}, false);
    const std::shared_ptr<RequestOutcome> mine = outcome;
    step = 20;
    StartGeneralRequest(request);
    step = 30;
    result = WaitForOutcome(mine);
  } catch (...) {
    HuntERR31::ErrorIn("Netcourier.RequestHTTP(method,URL)", {request.method, request.URL});
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

void NetcourierObject::FetchRequest(const HttpRequest& request) {
  // Queue mode with the caller's uniqueID. It returns at once, and the result comes later as an
  // event.
  BeginRequest(request.URL, request.uniqueID, true);
  StartGeneralRequest(request);
}

void NetcourierObject::StartGeneralRequest(const HttpRequest& request) {
  // On a failed check, the exchange is cleared so that RaiseError ends a fresh one. RaiseError
  // also marks the outcome done, so a RequestHTTP that is waiting returns false at once.
  if (const std::optional<std::string> failure = PrepareGeneralRequest(request)) {
    exchange = RequestExchange{};
    RaiseError(*failure, kOwnFailureNumber);
    return;
  }
  // Referrer and postQuery are left empty because the body comes from hostRequest.general.
  StartRequest(request.URL, request.port, request.redirect, request.userName, request.password, {}, {});
}

// The method, the host's fields and the body, checked before anything is sent.
std::optional<std::string> NetcourierObject::PrepareGeneralRequest(const HttpRequest& request) {
  // A method that is not a token, such as "GET X", fails with kNotAMethod followed by the method.
  if (!IsToken(request.method)) return std::string(kNotAMethod) + request.method;
  FieldEdits parsed = ParseFieldEdits(request.fields);
  if (!parsed.failure.empty()) return parsed.failure;
  GeneralRequest general{request.method, std::move(parsed.edits), nullptr, request.maxRedirects};
  std::string failure;
  // BodyFile wins over Body when both are given. With neither, only POST, PUT and PATCH get a
  // body: for example, an empty DELETE has none, while an empty POST sends a zero-length one.
  if (!request.bodyFile.empty()) {
    general.body = RequestBody::FromFile(request.bodyFile, failure);
    if (!general.body) return failure;
  } else if (!request.body.empty() || MethodSendsBody(request.method)) {
    general.body = RequestBody::FromText(request.body);
  }
  // Stored only when every check passed. Otherwise general stays empty, as BeginRequest left it.
  hostRequest.general = std::move(general);
  return std::nullopt;
}

void NetcourierObject::FetchURL(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
                                const std::string& Password, const std::string& Referrer, const std::string& postQuery,
                                const std::string& requestUniqueID) {
  BeginRequest(URL, requestUniqueID, true);
  StartRequest(URL, Port, redirect, UserName, Password, Referrer, postQuery);
}

void NetcourierObject::PushURL(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
                               const std::string& Password, const std::string& Referrer, const std::string& postQuery,
                               const std::string& requestUniqueID) {
  try {
    platform::ErrorSteps step;
    step = 10;
    // A CRLF would split the record, and its tail could be popped as a request of its own.
    if (const std::optional<std::string> unsafe =
            UnqueueableValue(URL, UserName, Password, Referrer, postQuery, requestUniqueID)) {
      // Reported straight to the host under the record's own uniqueID, without RaiseError, so a
      // request already running is not ended.
      RaiseOnError(kOwnFailureNumber, *unsafe, requestUniqueID);
      return;
    }
    step = 20;
    // The fields are stored in this order, and popUrl reads them back to call FetchURL.
    PushRecord(urlQueue, {URL, Port, redirect, UserName, Password, Referrer, postQuery, requestUniqueID});
  } catch (...) {
    HuntERR31::ErrorIn(
        "Netcourier.PushURL(URL,Port,redirect,username,password,Referrer,postQuery,UniqueID)",
        {URL, Port, redirect, UserName, HuntERR31::Secret(Password), Referrer, postQuery, requestUniqueID});
    HuntERR31::ErrorExit(ComponentLogFile());
  }
}

// What every request the host makes starts with; redirects keep all of it.
void NetcourierObject::BeginRequest(std::string_view URL, std::string_view requestUniqueID, bool inQueueMode) {
  // A request replaced before it ended has ended without success: its getHTTP returns.
  outcome->requestDone = true;
  // A fresh outcome for the new request. Any getHTTP still holding the old one sees it marked
  // done.
  outcome = std::make_shared<RequestOutcome>();
  // Everything kept from the previous host request is dropped here, including any general request
  // and caller origin.
  hostRequest = HostRequest{inQueueMode, std::string(URL), std::string(requestUniqueID), 0, std::nullopt, std::nullopt};
}

void NetcourierObject::StartRequest(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
                                    const std::string& Password, const std::string& Referrer,
                                    const std::string& postQuery) {
  try {
    platform::ErrorSteps step;
    step = 10;
    // The previous request's send time-out must not fire into this one.
    tmrTimeoutRequest->Interval(0);
    // A redirect runs StartRequest again without BeginRequest, so this reopens the same outcome
    // rather than making a new one.
    outcome->requestDone = false;
    outcome->succeeded = false;
    // The whole exchange is wiped, while hostRequest, which a redirect keeps, survives.
    exchange = RequestExchange{};
    property.ErrorMessage.clear();
    step = 20;
    // The URL is checked before busy is set, so a rejected call leaves the object idle.
    if (URL.empty()) {
      RaiseError(kMalformedUrl, kOwnFailureNumber);
      return;
    }
    // Checked here rather than when a property is set: the accessors only store, and the
    // failure reaches the host as every other failure of a request does, as OnError.
    if (const std::optional<std::string> unsafe = UnsafeRequestValue(URL, UserName, Password, Referrer)) {
      RaiseError(*unsafe, kOwnFailureNumber);
      return;
    }
    step = 30;
    // busy is set only after the checks pass. RaiseError and Abort clear it again.
    busy = true;
    exchange.postData = FormDataOf(postQuery);
    exchange.userName = UserName;
    exchange.password = Password;
    exchange.referrer = Referrer;
    exchange.followRedirects = redirect;
    exchange.requestPort = Port;
    step = 40;
    // SplitAddress is handed the previous request's hostName, which is replaced only on the step
    // after.
    RequestAddress address = SplitAddress(URL, hostName, !exchange.postData.empty());
    exchange.requestUri = std::move(address.requestUri);
    step = 50;
    hostName = std::move(address.hostName);
    exchange.effectiveUrl = EffectiveUrlOf(address.isSecure, hostName, exchange.requestUri);
    step = 60;
    ReleaseConnection();
    step = 70;
    // requestPort stays the caller's Port: it is what OnCompleted reports and what a
    // redirect to an address without a port goes to.
    const std::optional<ConnectTarget> target = ConnectTargetOf(hostName, exchange.requestPort);
    if (!target) {
      RaiseError(kMalformedUrl, kOwnFailureNumber);
      return;
    }
    // A host that gives its own Expect field (or removes it, "Expect:") decides alone.
    if (hostRequest.general && hostRequest.general->body && !NamesField(hostRequest.general->edits, "Expect")) {
      const RequestBody& body = *hostRequest.general->body;
      // A chunked body always waits for 100-continue. A sized one waits only above 1 MiB: 2097152
      // bytes does, exactly 1048576 does not. The short-circuit reads Length only when the body is
      // not chunked.
      exchange.awaitingContinue = body.Chunked() || *body.Length() > kContinueAbove;
    }
    const RequestOrigin origin = OriginOf(address.isSecure, *target);
    // The first StartRequest of a host request fixes the caller's origin. Later ones, such as
    // redirects, compare against it, so credentials and the cookie go elsewhere only when
    // LocationTrusted is set.
    if (!hostRequest.callerOrigin) hostRequest.callerOrigin = origin;
    exchange.sendsCallerSecrets = property.LocationTrusted || origin == *hostRequest.callerOrigin;
    step = 80;
    exchange.secure = address.isSecure;
    exchange.target = *target;
    // The key takes the connection settings as well as the scheme, host and port.
    exchange.poolKey = PoolKeyOf(SettingsForRequest(), address.isSecure, target->name, target->port);
    // The pool is tried only when KeepAlive is on; otherwise a new connection is always stacked.
    OpenConnection(property.KeepAlive);
  } catch (...) {
    // The failure is captured before ErrorIn and ErrorExit run, and FailRequest reports the
    // captured values.
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorIn("cHTTPSocket.FetchURL(URL,Port,redirect,userName,password,Referrer,postQuery)",
                       {URL, Port, redirect, UserName, HuntERR31::Secret(Password), Referrer, postQuery});
    HuntERR31::ErrorExit(ComponentLogFile());
    FailRequest(failure);
  }
}

std::optional<std::string> NetcourierObject::UnsafeRequestValue(const std::string& URL, const std::string& UserName,
                                                                const std::string& Password,
                                                                const std::string& Referrer) const {
  const HeadValue values[] = {{"URL", URL},
                              {"UserName", UserName},
                              {"Password", Password},
                              {"Referrer", Referrer},
                              {"Agent", property.Agent},
                              {"SetCookie", property.SetCookie},
                              {"AcceptEncoding", property.AcceptEncoding},
                              {"the proxy's UserName", proxyServer.user},
                              {"the proxy's Password", proxyServer.password}};
  // Only the first unsafe value is named, in the order listed, and the properties are checked
  // along with the arguments.
  const std::optional<std::string_view> name = FirstUnsafeHeadValue(values);
  if (!name) return std::nullopt;
  return std::string(kUnsafeHeadValue).append(*name);
}

// The head values are refused as a request start refuses them; a form body may hold CR or
// LF, only not the record separator.
std::optional<std::string> NetcourierObject::UnqueueableValue(const std::string& URL, const std::string& UserName,
                                                              const std::string& Password, const std::string& Referrer,
                                                              const std::string& postQuery,
                                                              const std::string& requestUniqueID) {
  const HeadValue values[] = {{"URL", URL},
                              {"UserName", UserName},
                              {"Password", Password},
                              {"Referrer", Referrer},
                              {"uniqueID", requestUniqueID}};
  std::optional<std::string_view> name = FirstUnsafeHeadValue(values);
  // postQuery is refused only for a CR LF pair; a lone CR or LF passes.
  if (!name && postQuery.find(kCrLf) != std::string::npos) name = "postQuery";
  if (!name) return std::nullopt;
  return std::string(kUnsafeHeadValue).append(*name);
}

void NetcourierObject::ReleaseConnection() {
  if (!connection) return;
  // The listener is removed before Close, so the close raises no OnClosed or OnFailed here. The
  // connection pointer itself is kept.
  connection->Advise({});
  connection->Close();
}

ConnectionSettings NetcourierObject::SettingsForRequest() const {
  ConnectionSettings settings;
  settings.useProxy = property.UseProxy;
  settings.proxy = proxyServer;
  settings.proxyRemoteDNS = property.ProxyRemoteDNS;
  settings.ipResolve = property.IPResolve;
  settings.connectTimeout = connectTimeout;
  settings.secureChannel = property.SecureProtocol.Channel();
  settings.caFile = property.CAFile;
  settings.checkServer = property.CheckServer;
  // Prior knowledge speaks HTTP/2 to an http address; an https one offers it by ALPN, as with "2".
  settings.offerHttp2 = property.HttpVersion != "1.1";
  settings.http2PriorKnowledge = property.HttpVersion == kHttp2PriorKnowledge;
  settings.keepAlive = property.KeepAlive;
  return settings;
}

void NetcourierObject::HttpVersion(const std::string& value) {
  // Any other text throws and leaves the stored version unchanged.
  if (value != "1.1" && value != "2" && value != kHttp2PriorKnowledge) {
    throw Error(platform::kErrInvalidCall, "Invalid procedure call or argument", "Netcourier.HttpVersion");
  }
  property.HttpVersion = value;
}

void NetcourierObject::popUrl() {
  try {
    platform::ErrorSteps step;
    step = 10;
    const std::optional<QueuedRequest> next = PopRecord(urlQueue);
    // An empty queue starts nothing.
    if (!next) return;
    step = 20;
    Netcourier& publicFace = *this;
    // The popped record starts as if the host had called FetchURL, in queue mode with the record's
    // uniqueID.
    publicFace.FetchURL(next->URL, next->Port, next->redirect, next->UserName, next->Password, next->Referrer,
                        next->postQuery, next->uniqueID);
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.popUrl");
    HuntERR31::ErrorExit(ComponentLogFile());
  }
}

void NetcourierObject::Abort() {
  exchange.phase = RequestPhase::Aborted;
  ReleaseConnection();
  // The request ends here, without an event; a blocking getHTTP returns false.
  tmrTimeoutRequest->Interval(0);
  exchange.download.reset();
  // An outcome that already ended keeps its result; only a running one is marked done and failed.
  if (!outcome->requestDone) {
    outcome->requestDone = true;
    outcome->succeeded = false;
  }
  busy = false;
}

void NetcourierObject::RaiseError(std::string_view errMsg, int16_t ErrNum) {
  // The message is stored before the try block, so ErrorMessage is set even if a later step
  // throws.
  property.ErrorMessage = errMsg;
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeoutRequest->Interval(0);
    step = 20;
    ReleaseConnection();
    step = 30;
    // succeeded is left as StartRequest set it, false, so a waiting call returns false.
    outcome->requestDone = true;
    exchange.download.reset();
    busy = false;
    exchange.phase = RequestPhase::Failed;
    step = 40;
    // The event comes last, after the state is cleared, so a host that starts a new request from
    // OnError finds the object idle.
    RaiseOnError(ErrNum, std::string(errMsg), hostRequest.uniqueID);
  } catch (...) {
    HuntERR31::ErrorIn("ctlSock.RaiseError(errMsg,ErrNum)", {std::string(errMsg), ErrNum});
    HuntERR31::ErrorExit(ComponentLogFile());
  }
}

platform::ErrorFields NetcourierObject::FailureInFlight() {
  // Turns the exception in flight into the error fields that Err reports, and returns them.
  platform::TakeCurrentException();
  return platform::Err();
}

// An unexpected failure while a request runs ends that request with the failure.
void NetcourierObject::FailRequest(const platform::ErrorFields& failure) {
  exchange.inDataArrival = false;
  if (RequestEnded()) return;
  // The event carries a 16-bit number: larger numbers keep their low 16 bits.
  RaiseError(failure.Description, static_cast<int16_t>(failure.Number));
}

bool NetcourierObject::saveFile(const std::string& strFileName, bool overwrite) {
  // When the body was downloaded to a file, SaveBodyAs is also given that file's path.
  const std::string bodyFile = property.bodyInFile ? property.SavedFileName : std::string();
  return SaveBodyAs(strFileName, overwrite, property.Body, bodyFile, property.ErrorMessage);
}

// A stored download is not held in memory: its file is read only when Body is asked for.
std::string NetcourierObject::Body() const {
  if (!property.bodyInFile) return property.Body;
  // A file that cannot be read gives an empty body.
  return platform::ReadFileBytes(property.SavedFileName).value_or(std::string());
}

void NetcourierObject::ProxySetting(const std::string& proxyName, int32_t proxyPort, const std::string& userName,
                                    const std::string& password, const std::string& domain) {
  proxyServer = {proxyName, proxyPort, userName, password, domain};
}

void NetcourierObject::SetTimeouts(int16_t ConnectTimeout, int16_t RequestTimeout) {
  connectTimeout = ConnectTimeout;
  // The request time-out is in seconds: ArmSendTimeout multiplies it by 1000 for the timer's
  // interval.
  requestTimeout = RequestTimeout;
}

std::string NetcourierObject::FixForQuery(const std::string& queryIn, bool TypeUnix) const {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    result = netcourier::FixForQuery(queryIn, TypeUnix);
  } catch (...) {
    // A failure is logged, and the result stays empty.
    HuntERR31::ErrorIn("cHTTPSocket.FixForQuery(queryIn)", queryIn);
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

void NetcourierObject::RaiseOnPercentComplete(int16_t val) {
  // Keeps this object alive while the host's handler runs, because the handler may drop the host's
  // reference.
  const auto self = shared_from_this();
  // The id is copied before the call, because a handler that starts a new request replaces
  // hostRequest.
  const std::string id = hostRequest.uniqueID;
  if (const auto host = host_.lock()) host->OnPercentComplete(val, id);
}

void NetcourierObject::RaiseOnCompleted(const std::string& RetValue, bool binary, bool success) {
  // Reports to the URL, port and id that CurrentTarget gives for the request now running.
  RaiseOnCompleted(CurrentTarget(), RetValue, binary, success);
}

void NetcourierObject::RaiseOnCompleted(const ReportTarget& target, const std::string& RetValue, bool binary,
                                        bool success) {
  const auto self = shared_from_this();
  // When the host is gone, the event is dropped.
  if (const auto host = host_.lock()) host->OnCompleted(target.url, target.port, RetValue, binary, success, target.id);
}

void NetcourierObject::RaiseOnError(int16_t Number, const std::string& Description, const std::string& requestId) {
  const auto self = shared_from_this();
  const std::string id = requestId;
  // Only the number, the description and the id carry values; the other fields are always zero,
  // empty or false.
  if (const auto host = host_.lock()) host->OnError(Number, Description, 0, {}, {}, 0, false, id);
}

}  // namespace netcourier
