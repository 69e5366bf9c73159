// The Netcourier object: one request at a time, from the address to the reports.
//
// Each request runs on a connection stacked from the request's settings: a fresh one, a kept
// one from the thread's pool, or a stream of the thread's HTTP/2 connection to its server. Its
// events bring the opening, the end of sending and the reply data; the timer bounds the
// sending of the request and runs the reply processing after the server closed. The
// reply is turned into Head, Body, a download file and the events OnPercentComplete,
// OnCompleted and OnError; a host's body listener also gets the body as it arrives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/Netcourier.h"
#include "netcourier/net/Connection.h"
#include "netcourier/request/ConnectionStack.h"
#include "netcourier/request/RequestComposition.h"
#include "netcourier/request/RequestExchange.h"
#include "netcourier/request/UrlQueue.h"
#include "netcourier/secure/SecureProtocol.h"
#include "netcourier/util/CTimer.h"
#include "netcourier/util/HttpHead.h"
#include "platform/err/ErrObject.h"

namespace netcourier {

// Whether the request a getHTTP waits for has ended, and how. A request keeps its record
// across redirects; a new request gets a new one, so a request started from inside a
// report never changes the record of the request that reported.
struct RequestOutcome {
  bool requestDone = false;
  bool succeeded = false;
};

class NetcourierObject final : public Netcourier,
                               private ConnectionEvents,
                               private CTimerEvents,
                               public std::enable_shared_from_this<NetcourierObject> {
 public:
  static std::shared_ptr<NetcourierObject> Create();
  ~NetcourierObject() override;
  NetcourierObject(const NetcourierObject&) = delete;
  NetcourierObject& operator=(const NetcourierObject&) = delete;

  void Advise(std::weak_ptr<NetcourierEvents> listener) override { host_ = std::move(listener); }
  void AdviseBody(std::weak_ptr<NetcourierBodyEvents> listener, bool storeDownloads, bool keepText) override;

  bool getHTTP(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
               const std::string& Password, const std::string& Referrer, const std::string& postQuery) override;
  void FetchURL(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
                const std::string& Password, const std::string& Referrer, const std::string& postQuery,
                const std::string& uniqueID) override;
  void PushURL(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
               const std::string& Password, const std::string& Referrer, const std::string& postQuery,
               const std::string& uniqueID) override;
  bool RequestHTTP(const HttpRequest& request) override;
  void FetchRequest(const HttpRequest& request) override;
  void Abort() override;
  bool isBusy() const override { return busy; }

  std::string Head() const override { return property.Head; }
  int32_t StatusCode() const override { return ReplyStatusCode(property.Head); }
  std::string StatusReason() const override { return ReplyReason(property.Head); }
  std::string ReplyField(const std::string& name) const override {
    return CombinedFieldValue(property.Head, name).value_or("");
  }
  std::string EffectiveURL() const override { return exchange.effectiveUrl; }
  int32_t RedirectsFollowed() const override { return hostRequest.redirectsFollowed; }
  std::string Body() const override;
  bool isBinary() const override { return property.isBinary; }
  std::string SavedFileName() const override { return property.SavedFileName; }
  std::string DownloadedFileName() const override { return property.DownloadedFileName; }
  std::string ErrorMessage() const override { return property.ErrorMessage; }
  bool saveFile(const std::string& strFileName, bool overwrite) override;

  std::string Agent() const override { return property.Agent; }
  void Agent(const std::string& value) override { property.Agent = value; }
  std::string SetCookie() const override { return property.SetCookie; }
  void SetCookie(const std::string& value) override { property.SetCookie = value; }
  bool NoCache() const override { return property.NoCache; }
  void NoCache(bool value) override { property.NoCache = value; }
  std::string SavePath() const override { return property.SavePath; }
  void SavePath(const std::string& value) override { property.SavePath = value; }
  int32_t UseProxy() const override { return static_cast<int32_t>(property.UseProxy); }
  void UseProxy(int32_t value) override { property.UseProxy = static_cast<ProxyKind>(value); }
  bool ProxyRemoteDNS() const override { return property.ProxyRemoteDNS; }
  void ProxyRemoteDNS(bool value) override { property.ProxyRemoteDNS = value; }
  int32_t IPResolve() const override { return property.IPResolve; }
  void IPResolve(int32_t value) override { property.IPResolve = value; }
  void ProxySetting(const std::string& ProxyName, int32_t ProxyPort, const std::string& UserName,
                    const std::string& Password, const std::string& Domain) override;
  void SetTimeouts(int16_t ConnectTimeout, int16_t RequestTimeout) override;
  std::string SecureProtocol() const override { return property.SecureProtocol.Text(); }
  void SecureProtocol(const std::string& value) override { property.SecureProtocol = SecureProtocolSetting(value); }
  std::string CAFile() const override { return property.CAFile; }
  void CAFile(const std::string& value) override { property.CAFile = value; }
  bool CheckServer() const override { return property.CheckServer; }
  void CheckServer(bool value) override { property.CheckServer = value; }
  bool LocationTrusted() const override { return property.LocationTrusted; }
  void LocationTrusted(bool value) override { property.LocationTrusted = value; }
  std::string AcceptEncoding() const override { return property.AcceptEncoding; }
  void AcceptEncoding(const std::string& value) override { property.AcceptEncoding = value; }
  int64_t MaxDecodedSize() const override { return property.MaxDecodedSize; }
  void MaxDecodedSize(int64_t value) override { property.MaxDecodedSize = value; }
  bool KeepAlive() const override { return property.KeepAlive; }
  void KeepAlive(bool value) override { property.KeepAlive = value; }
  bool ConnectionReused() const override { return exchange.reusedConnection && exchange.replyStarted; }
  std::string HttpVersion() const override { return property.HttpVersion; }
  void HttpVersion(const std::string& value) override;

  std::string FixForQuery(const std::string& queryIn, bool TypeUnix) const override;

 private:
  NetcourierObject() = default;
  void Class_Initialize();

  // This object as the listener of its socket or timer, without owning itself.
  template <class Events>
  std::weak_ptr<Events> ListenerAs() {
    return std::shared_ptr<Events>(shared_from_this(), static_cast<Events*>(this));
  }

  // Requests (NetcourierObject.cpp).
  void BeginRequest(std::string_view URL, std::string_view requestUniqueID, bool inQueueMode);
  void StartRequest(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
                    const std::string& Password, const std::string& Referrer, const std::string& postQuery);
  // Pumps the thread's messages until the request of this outcome is done; its success.
  static bool WaitForOutcome(const std::shared_ptr<RequestOutcome>& mine);
  // A request of any method: checked, then started as the classic one is.
  void StartGeneralRequest(const HttpRequest& request);
  std::optional<std::string> PrepareGeneralRequest(const HttpRequest& request);
  // The failure text for a value of this request that would break its head; none when all are safe.
  std::optional<std::string> UnsafeRequestValue(const std::string& URL, const std::string& UserName,
                                                const std::string& Password, const std::string& Referrer) const;
  // The failure text for a request PushURL cannot queue; none when it can.
  static std::optional<std::string> UnqueueableValue(const std::string& URL, const std::string& UserName,
                                                     const std::string& Password, const std::string& Referrer,
                                                     const std::string& postQuery, const std::string& requestUniqueID);
  // The connection of a request that ended, failed or was replaced reaches this object no more.
  void ReleaseConnection();
  ConnectionSettings SettingsForRequest() const;
  // Kept connections (NetcourierConnection.cpp).
  void OpenConnection(bool fromPool);
  bool ConnectionStaysOpen() const;
  bool HostAsksToClose() const;
  // A reused connection that ended before its reply began: true when it was dealt with.
  bool ReplacedStaleConnection();
  void popUrl();
  // Ends the request with this failure: ErrorMessage and the OnError report.
  void RaiseError(std::string_view errMsg, int16_t ErrNum);
  // Inside a handler: the failure as raised, before its report replaces the description.
  static platform::ErrorFields FailureInFlight();
  void FailRequest(const platform::ErrorFields& failure);
  bool RequestEnded() const { return outcome->requestDone; }

  // Reports to the host, each keeping this object alive while the host runs.
  void RaiseOnPercentComplete(int16_t val);
  void RaiseOnCompleted(const std::string& RetValue, bool binary, bool success);
  // Where a report goes: the request that raised it, even when the host started another.
  struct ReportTarget {
    std::string url;
    int32_t port = 0;
    std::string id;
  };
  ReportTarget CurrentTarget() const { return {hostRequest.eventUrl, exchange.requestPort, hostRequest.uniqueID}; }
  void RaiseOnCompleted(const ReportTarget& target, const std::string& RetValue, bool binary, bool success);
  // For the request of requestId: the current one, or one PushURL refused.
  void RaiseOnError(int16_t Number, const std::string& Description, const std::string& requestId);

  // The connection (NetcourierConnection.cpp).
  void OnOpened() override;
  void OnDataArrived(std::string_view bytes) override;
  void OnSendDone() override;
  void OnSendStarted() override;
  void OnClosed() override;
  void OnFailed(int16_t Number, const std::string& Description) override;
  void Timer(int32_t pulseCount) override { tmrTimeoutRequest_Timer(pulseCount); }

  void tmrTimeoutRequest_Timer(int32_t Int_Ticks);
  std::string BuildHeader();
  // The request's timer, by its tag: the send time-out, or the wait for a 100 (one timer, one tag at a time).
  static constexpr std::string_view kTagSendTimeout = "R";
  static constexpr std::string_view kTagContinue = "E";
  void ArmSendTimeout();
  // A general request's body (NetcourierUpload.cpp).
  bool MoreBodyToSend() const;
  std::optional<std::string_view> TakeBodySlice();
  std::optional<std::string_view> BodyBesideHead();
  void SendBody();
  void StartBodyAfterContinue();
  bool TakeInterimReply(size_t headEnd);
  // A reply to HEAD, and a 204 or 304.
  bool ReplyCannotHaveBody() const;
  bool ReplyHasNoBody() const;
  bool FollowsStatus(int16_t status) const;
  bool RedirectGeneralRequest(int16_t status);
  std::string Base64_Encode(const std::string& strSource);

  // The reply (NetcourierReply.cpp).
  void ReceiveStep(std::string_view piece);
  void TakeHeadPart(std::string_view piece);
  void FindHeadEnd(size_t searchFrom);
  void TakeBody(std::string_view piece);
  void StartContentDecoding();
  void UndoContentCoding(std::string_view data);
  bool TakeDecoded(std::string_view piece, const std::shared_ptr<RequestOutcome>& current);
  void PassOn(std::string_view data);
  void ReserveForBody();
  void StartStoredDownload();
  bool ReplyIsBinary() const;
  bool IsFollowedRedirect() const;
  void ProcessIfComplete();
  void parseClose();
  void ProcessReply();
  void ProcessBareReply();
  std::optional<std::string> BodyCutShort() const;
  bool RedirectRequest(const std::string& strHead);
  void ReportStatus(const std::string& message, bool binary, const std::shared_ptr<RequestOutcome>& reported,
                    const ReportTarget& target);
  void MarkReported(const std::shared_ptr<RequestOutcome>& reported, bool success);

  // Bodies handed to the host as they arrive (NetcourierStream.cpp).
  void ChooseBodyDestination();
  bool StartStreamedBody();
  void RaiseOnBodyData(std::string_view data);

  std::weak_ptr<NetcourierEvents> host_;
  std::weak_ptr<NetcourierBodyEvents> bodyHost_;
  bool storesStreamedDownloads_ = false;  // a body the listener takes is stored as well
  bool keepsStreamedText_ = true;         // a text body the listener takes is kept as well
  std::shared_ptr<Connection> connection;
  std::shared_ptr<CTimer> tmrTimeoutRequest;
  std::shared_ptr<RequestOutcome> outcome = std::make_shared<RequestOutcome>();
  HostRequest hostRequest;
  RequestExchange exchange;

  bool busy = false;
  std::string hostName;  // of the last request: an address that is a bare path goes there
  int16_t connectTimeout = 30;
  int16_t requestTimeout = 60;
  std::string urlQueue;
  ProxyServer proxyServer;

  // What the public properties read and write.
  struct Properties {
    std::string SetCookie;
    std::string Agent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)";
    std::string SavedFileName;
    std::string DownloadedFileName;
    bool NoCache = false;
    std::string Head;
    std::string Body;
    bool bodyInFile = false;  // Body is the content of SavedFileName, read when asked for
    std::string ErrorMessage;
    std::string SavePath;
    bool isBinary = false;
    ProxyKind UseProxy = ProxyKind::Direct;
    bool ProxyRemoteDNS = false;
    int32_t IPResolve = 0;
    SecureProtocolSetting SecureProtocol{"TLS"};
    std::string CAFile;
    bool CheckServer = true;
    bool LocationTrusted = false;
    std::string AcceptEncoding;
    int64_t MaxDecodedSize = int64_t{1} << 30;  // far above a page or an API reply, far below a bomb's aim
    bool KeepAlive = false;
    std::string HttpVersion = "1.1";
  } property;
};

}  // namespace netcourier
