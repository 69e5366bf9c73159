// The Netcourier object: one request at a time, from the address to the reports.
//
// Each request runs on a fresh CSocket. The socket's events bring the connection, the
// end of sending and the reply data; the timer bounds the sending of the request and
// runs the reply processing after the server closed. The reply is turned into Head,
// Body, a download file and the events OnPercentComplete, OnCompleted and OnError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/Netcourier.h"
#include "netcourier/net/CSocketEvents.h"
#include "netcourier/request/ChunkedDecoder.h"
#include "netcourier/request/RequestComposition.h"
#include "netcourier/request/UrlQueue.h"
#include "netcourier/secure/clsSSLEvents.h"
#include "netcourier/util/CTimer.h"
#include "platform/err/ErrObject.h"
#include "platform/fs/TempFiles.h"

namespace netcourier {

class CSocket;
class SecureChannel;
class cStringConcat;

// Whether the request a getHTTP waits for has ended, and how. A request keeps its record
// across redirects; a new request gets a new one, so a request started from inside a
// report never changes the record of the request that reported.
struct RequestOutcome {
  bool requestDone = false;
  bool succeeded = false;
};

class NetcourierObject final : public Netcourier,
                               private CSocketEvents,
                               private CTimerEvents,
                               private clsSSLEvents,
                               public std::enable_shared_from_this<NetcourierObject> {
 public:
  static std::shared_ptr<NetcourierObject> Create();
  ~NetcourierObject() override;
  NetcourierObject(const NetcourierObject&) = delete;
  NetcourierObject& operator=(const NetcourierObject&) = delete;

  void Advise(std::weak_ptr<NetcourierEvents> listener) override { host_ = std::move(listener); }

  bool getHTTP(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
               const std::string& Password, const std::string& Referrer, const std::string& postQuery) override;
  void FetchURL(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
                const std::string& Password, const std::string& Referrer, const std::string& postQuery,
                const std::string& uniqueID) override;
  void PushURL(const std::string& URL, int32_t Port, bool redirect, const std::string& UserName,
               const std::string& Password, const std::string& Referrer, const std::string& postQuery,
               const std::string& uniqueID) override;
  void Abort() override;
  bool isBusy() const override { return busy; }

  std::string Head() const override { return property.Head; }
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
  int32_t UseProxy() const override { return property.UseProxy; }
  void UseProxy(int32_t value) override { property.UseProxy = value; }
  bool ProxyRemoteDNS() const override { return property.ProxyRemoteDNS; }
  void ProxyRemoteDNS(bool value) override { property.ProxyRemoteDNS = value; }
  void ProxySetting(const std::string& ProxyName, int32_t ProxyPort, const std::string& UserName,
                    const std::string& Password, const std::string& Domain) override;
  void SetTimeouts(int16_t ConnectTimeout, int16_t RequestTimeout) override;
  std::string SecureProtocol() const override { return property.SecureProtocol; }
  void SecureProtocol(const std::string& value) override { property.SecureProtocol = value; }
  std::string CAFile() const override { return property.CAFile; }
  void CAFile(const std::string& value) override { property.CAFile = value; }
  bool CheckServer() const override { return property.CheckServer; }
  void CheckServer(bool value) override { property.CheckServer = value; }
  bool LocationTrusted() const override { return property.LocationTrusted; }
  void LocationTrusted(bool value) override { property.LocationTrusted = value; }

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
  // The failure text for a value of this request that would break its head; none when all are safe.
  std::optional<std::string> UnsafeRequestValue(const std::string& URL, const std::string& UserName,
                                                const std::string& Password, const std::string& Referrer) const;
  // The failure text for a request PushURL cannot queue; none when it can.
  static std::optional<std::string> UnqueueableValue(const std::string& URL, const std::string& UserName,
                                                     const std::string& Password, const std::string& Referrer,
                                                     const std::string& postQuery, const std::string& requestUniqueID);
  void ReplaceSocket();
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
  ReportTarget CurrentTarget() const { return {eventUrl, requestPort, uniqueID}; }
  void RaiseOnCompleted(const ReportTarget& target, const std::string& RetValue, bool binary, bool success);
  // For the request of requestId: the current one, or one PushURL refused.
  void RaiseOnError(int16_t Number, const std::string& Description, const std::string& requestId);

  // The connection (NetcourierConnection.cpp).
  void OnClose() override { mySocket_OnClose(); }
  void OnConnect() override { mySocket_OnConnect(); }
  void OnDataArrival(int32_t bytesTotal) override { mySocket_OnDataArrival(bytesTotal); }
  void OnError(int16_t Number, std::string& Description, int32_t Scode, const std::string& Source,
               const std::string& HelpFile, int32_t HelpContext, bool& CancelDisplay) override;
  void OnSendComplete() override { mySocket_OnSendComplete(); }
  void Timer(int32_t pulseCount) override { tmrTimeoutRequest_Timer(pulseCount); }

  void mySocket_OnConnect();
  void mySocket_OnSendComplete();
  void mySocket_OnDataArrival(int32_t bytesTotal);
  void mySocket_OnClose();
  void mySocket_OnError(int16_t Number, const std::string& Description);
  void tmrTimeoutRequest_Timer(int32_t Int_Ticks);
  std::string BuildHeader();
  std::string Base64_Encode(const std::string& strSource);

  // The secure channel (NetcourierSecure.cpp).
  void SSLConnect() override { oSSL_SSLConnect(); }
  void SSLClose() override { oSSL_SSLClose(); }
  void SSLData(std::string& sData) override { oSSL_SSLData(sData); }
  void SSLError(int16_t& Number, std::string& Description) override { oSSL_SSLError(Number, Description); }
  void StartSecureRequest(const ConnectTarget& target);
  void ReleaseSecureChannel();
  bool UsesSsl2Rules() const;
  bool TakeSecureData(std::string& data);
  void KeepSecureBuffer(std::string& data);
  void FinishSecureReply();
  void ProcessSecureReply();
  void oSSL_SSLConnect();
  void oSSL_SSLClose();
  void oSSL_SSLData(std::string& sData);
  void oSSL_SSLError(int16_t Number, const std::string& Description);

  // The reply (NetcourierReply.cpp).
  void ReceiveStep(int32_t bytesTotal);
  void TakeHeadPart(std::string_view piece);
  void FindHeadEnd(size_t searchFrom);
  void TakeBody(std::string_view piece);
  void ReserveForBody();
  void StartStoredDownload();
  void ProcessIfComplete();
  void parseClose();
  void ProcessReply();
  std::optional<std::string> BodyCutShort() const;
  bool RedirectRequest(const std::string& strHead);
  void ReportStatus(const std::string& message, bool binary, const std::shared_ptr<RequestOutcome>& reported,
                    const ReportTarget& target);
  void MarkReported(const std::shared_ptr<RequestOutcome>& reported, bool success);

  std::weak_ptr<NetcourierEvents> host_;
  std::shared_ptr<CSocket> mySocket;
  std::shared_ptr<SecureChannel> oSSL;
  std::string secureData;  // what the TLS channel delivered, for the receive step
  std::shared_ptr<CTimer> tmrTimeoutRequest;
  std::unique_ptr<cStringConcat> receiveBuffer;
  std::shared_ptr<RequestOutcome> outcome = std::make_shared<RequestOutcome>();

  bool busy = false;
  std::string hostName;
  std::string requestUri;
  bool replyCompleted = false;
  bool headSeen = false;
  int64_t contentLength = 0;
  bool lengthKnown = false;  // the reply announced its length in Content-Length
  int64_t bodyReceived = 0;
  std::string replyHead;  // once headSeen; receiveBuffer then holds the body alone
  std::unique_ptr<platform::FileWriter> download;  // a body stored as it arrives, not kept in memory
  std::unique_ptr<ChunkedDecoder> chunks;          // a chunked body, decoded as it arrives
  std::string decodedText;                         // the decoded chunks of a body kept in memory
  std::string postData;
  int16_t connectTimeout = 30;
  int16_t requestTimeout = 60;
  int32_t requestPort = 0;
  std::string UserName;
  std::string Password;
  std::string Referrer;
  bool sendComplete = false;
  bool followRedirects = false;
  std::string eventUrl;
  std::string redirectReferrer;
  int32_t redirectsFollowed = 0;
  std::optional<RequestOrigin> callerOrigin;  // of the address the host gave; redirects keep it
  bool sendsCallerSecrets = true;             // credentials and SetCookie go to this request's origin
  bool errorReported = false;
  bool aborted = false;
  bool inDataArrival = false;
  std::string urlQueue;
  std::string uniqueID;
  bool queueMode = false;
  bool isSecure = false;
  std::string ProxyName;
  int32_t ProxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
  std::string Domain;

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
    int32_t UseProxy = 0;
    bool ProxyRemoteDNS = false;
    std::string SecureProtocol = "TLS";
    std::string CAFile;
    bool CheckServer = true;
    bool LocationTrusted = false;
  } property;
};

}  // namespace netcourier
