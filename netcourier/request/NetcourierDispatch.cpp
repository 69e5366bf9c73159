/*
 * Maps late-bound calls on the Netcourier dispatch interface onto a Netcourier object, and turns
 * that object's events back into dispatch events. Create makes the Netcourier and registers the
 * dispatch object as its event sink. Members returns one static table. Each entry holds a name, a
 * number, an invoke kind, the parameter list with its defaults, and a lambda that reads the
 * Arguments by position and wraps the result in a Variant. A property's get and put share a name
 * and number and differ only by kind. The three event handlers pack their values, in order, and
 * raise them under NetcourierEventId.
 */
#include "netcourier/request/NetcourierDispatch.h"

#include <algorithm>
#include <vector>

namespace netcourier {
namespace {

using platform::com::Arguments;
using platform::com::InvokeKind;
using platform::com::Optional;
using platform::com::OptionalByRef;
using platform::com::Param;
using platform::com::Required;
using platform::com::Variant;
using platform::com::VarType;
using Self = NetcourierDispatch;

// The arguments of FetchURL, getHTTP and PushURL (getHTTP takes the first seven).
std::vector<Param> RequestParams(bool withUniqueId) {
  // URL is required. Port defaults to 80 and redirect to true. UserName, Password, Referrer and
  // postQuery default to empty, at positions three to six, which is where the lambdas below read
  // them.
  std::vector<Param> params = {Required(VarType::String),        Optional(VarType::Long, int32_t{80}),
                               Optional(VarType::Boolean, true), Optional(VarType::String, ""),
                               Optional(VarType::String, ""),    Optional(VarType::String, ""),
                               Optional(VarType::String, "")};
  // Only FetchURL and PushURL ask for the eighth entry. getHTTP's lambda reads positions zero to
  // six, which matches the seven-entry list.
  if (withUniqueId) params.push_back(Optional(VarType::String, ""));
  return params;
}

// Every lambda reads its arguments by position, so each index has to follow the order of that
// member's Param list.
std::string Text(Arguments& a, size_t i) { return a[i].ToText(); }

// A Double of bytes as a count: fractions dropped; below 1 (or NaN) 0, no limit; beyond
// 2^62 kept at 2^62, far past any body.
int64_t WholeBytes(double value) {
  // 2^62 is exact as a double and lies below the int64 limit, so the cast after std::min cannot
  // overflow. For example, 1e30 becomes 2^62 and 1.9 becomes 1.
  constexpr double kHighest = 4611686018427387904.0;
  // Written as a negated comparison so that NaN, which fails every comparison, also lands here;
  // 0.5 and -3 return 0 as well.
  if (!(value >= 1)) return 0;
  return static_cast<int64_t>(std::min(value, kHighest));
}

// The arguments of RequestHTTP and FetchRequest: Method, URL, Port, redirect, Fields, Body,
// BodyFile, UserName, Password (and FetchRequest's uniqueID).
std::vector<Param> GeneralRequestParams(bool withUniqueId) {
  // Method and URL are required. Port defaults to 80 and redirect to true, and five strings
  // follow: Fields, Body, BodyFile, UserName and Password. GeneralRequestOf reads them as
  // positions zero to eight.
  std::vector<Param> params = {
      Required(VarType::String),        Required(VarType::String),     Optional(VarType::Long, int32_t{80}),
      Optional(VarType::Boolean, true), Optional(VarType::String, ""), Optional(VarType::String, ""),
      Optional(VarType::String, ""),    Optional(VarType::String, ""), Optional(VarType::String, "")};
  if (withUniqueId) params.push_back(Optional(VarType::String, ""));
  return params;
}

// Copies the arguments into an HttpRequest field by field. maxRedirects is not set here, so it
// keeps whatever HttpRequest starts with.
HttpRequest GeneralRequestOf(Arguments& a) {
  HttpRequest request;
  request.method = Text(a, 0);
  request.URL = Text(a, 1);
  request.port = a[2].ToLong();
  request.redirect = a[3].ToBoolean();
  request.fields = Text(a, 4);
  request.body = Text(a, 5);
  request.bodyFile = Text(a, 6);
  request.userName = Text(a, 7);
  request.password = Text(a, 8);
  // Only a tenth argument fills uniqueID, as in FetchRequest's list; with RequestHTTP's nine it
  // stays as HttpRequest starts it.
  if (a.size() > 9) request.uniqueID = Text(a, 9);
  return request;
}

}  // namespace

std::shared_ptr<NetcourierDispatch> NetcourierDispatch::Create() {
  // The dispatch object is made with new because its constructor is private.
  std::shared_ptr<NetcourierDispatch> object(new NetcourierDispatch());
  object->courier_ = Netcourier::Create();
  // The aliasing constructor lets the sink share ownership of the whole dispatch object while
  // pointing at its private NetcourierEvents base. The cast to that base compiles only inside this
  // class.
  object->courier_->Advise(std::shared_ptr<NetcourierEvents>(object, static_cast<NetcourierEvents*>(object.get())));
  return object;
}

// The table is built on the first call and kept for the life of the program; the span points into
// it. Names that have only a PropGet entry are read-only.
std::span<const platform::com::Member<NetcourierDispatch>> NetcourierDispatch::Members() {
  using M = platform::com::Member<NetcourierDispatch>;
  constexpr auto Method = InvokeKind::Method;
  constexpr auto PropGet = InvokeKind::PropertyGet;
  constexpr auto PropPut = InvokeKind::PropertyPut;
  // clang-format off
  static const M members[] = {
      {"Abort", 0x60030030, Method, {}, [](Self& s, Arguments&) { return s.Courier().Abort(), Variant(); }},
      {"Agent", 0x6803002F, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().Agent()); }},
      {"Agent", 0x6803002F, PropPut, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return s.Courier().Agent(Text(a, 0)), Variant(); }},
      {"Body", 0x6803002E, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().Body()); }},
      {"DownloadedFileName", 0x6803002D, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().DownloadedFileName()); }},
      {"ErrorMessage", 0x6803002C, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().ErrorMessage()); }},
      {"FetchURL", 0x60030031, Method, RequestParams(true),
       [](Self& s, Arguments& a) {
         // FetchURL returns nothing to the caller; its result comes later as OnCompleted or
         // OnError, so the call answers with an empty Variant.
         s.Courier().FetchURL(Text(a, 0), a[1].ToLong(), a[2].ToBoolean(), Text(a, 3), Text(a, 4), Text(a, 5),
                              Text(a, 6), Text(a, 7));
         return Variant();
       }},
      {"FixForQuery", 0x60030032, Method, {Required(VarType::String), OptionalByRef(VarType::Boolean, false)},
       [](Self& s, Arguments& a) { return Variant(s.Courier().FixForQuery(Text(a, 0), a[1].ToBoolean())); }},
      {"getHTTP", 0x60030033, Method, RequestParams(false),
       [](Self& s, Arguments& a) {
         // Unlike FetchURL, getHTTP answers with its bool result, which is why its lambda wraps
         // the call in a Variant.
         return Variant(s.Courier().getHTTP(Text(a, 0), a[1].ToLong(), a[2].ToBoolean(), Text(a, 3), Text(a, 4),
                                            Text(a, 5), Text(a, 6)));
       }},
      {"Head", 0x6803002B, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().Head()); }},
      {"isBinary", 0x6803002A, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().isBinary()); }},
      {"isBusy", 0x68030029, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().isBusy()); }},
      {"NoCache", 0x68030028, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().NoCache()); }},
      {"NoCache", 0x68030028, PropPut, {Required(VarType::Boolean)},
       [](Self& s, Arguments& a) { return s.Courier().NoCache(a[0].ToBoolean()), Variant(); }},
      {"ProxyRemoteDNS", 0x68030027, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().ProxyRemoteDNS()); }},
      {"ProxyRemoteDNS", 0x68030027, PropPut, {Required(VarType::Boolean)},
       [](Self& s, Arguments& a) { return s.Courier().ProxyRemoteDNS(a[0].ToBoolean()), Variant(); }},
      {"ProxySetting", 0x60030034, Method,
       {Optional(VarType::String, ""), Optional(VarType::Long, int32_t{80}), Optional(VarType::String, ""),
        Optional(VarType::String, ""), Optional(VarType::String, "")},
       [](Self& s, Arguments& a) {
         // Every argument is optional: an empty proxy name, port 80, and empty user, password and
         // domain.
         s.Courier().ProxySetting(Text(a, 0), a[1].ToLong(), Text(a, 2), Text(a, 3), Text(a, 4));
         return Variant();
       }},
      {"PushURL", 0x60030035, Method, RequestParams(true),
       [](Self& s, Arguments& a) {
         // PushURL only queues the request record; it has the same arguments as FetchURL and
         // returns an empty Variant.
         s.Courier().PushURL(Text(a, 0), a[1].ToLong(), a[2].ToBoolean(), Text(a, 3), Text(a, 4), Text(a, 5),
                             Text(a, 6), Text(a, 7));
         return Variant();
       }},
      {"SavedFileName", 0x68030026, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().SavedFileName()); }},
      {"saveFile", 0x60030036, Method, {Required(VarType::String), OptionalByRef(VarType::Boolean, false)},
       [](Self& s, Arguments& a) { return Variant(s.Courier().saveFile(Text(a, 0), a[1].ToBoolean())); }},
      {"SavePath", 0x68030025, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().SavePath()); }},
      {"SavePath", 0x68030025, PropPut, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return s.Courier().SavePath(Text(a, 0)), Variant(); }},
      // Settings added to the interface take the next free numbers below Agent's series:
      // the secure channel's, then LocationTrusted, IPResolve (6803001F), MaxDecodedSize (6803001E,
      // a Double of whole bytes: a Long would stop at 2 GiB) and, after the reply's values, AcceptEncoding,
      // KeepAlive, the read-only ConnectionReused and HttpVersion.
      {"SecureProtocol", 0x68030022, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().SecureProtocol()); }},
      {"SecureProtocol", 0x68030022, PropPut, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return s.Courier().SecureProtocol(Text(a, 0)), Variant(); }},
      {"CAFile", 0x68030021, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().CAFile()); }},
      {"CAFile", 0x68030021, PropPut, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return s.Courier().CAFile(Text(a, 0)), Variant(); }},
      {"LocationTrusted", 0x68030020, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().LocationTrusted()); }},
      {"LocationTrusted", 0x68030020, PropPut, {Required(VarType::Boolean)},
       [](Self& s, Arguments& a) { return s.Courier().LocationTrusted(a[0].ToBoolean()), Variant(); }},
      {"IPResolve", 0x6803001F, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().IPResolve()); }},
      {"IPResolve", 0x6803001F, PropPut, {Required(VarType::Long)},
       [](Self& s, Arguments& a) { return s.Courier().IPResolve(a[0].ToLong()), Variant(); }},
      {"AcceptEncoding", 0x68030019, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().AcceptEncoding()); }},
      {"AcceptEncoding", 0x68030019, PropPut, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return s.Courier().AcceptEncoding(Text(a, 0)), Variant(); }},
      {"KeepAlive", 0x68030018, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().KeepAlive()); }},
      {"KeepAlive", 0x68030018, PropPut, {Required(VarType::Boolean)},
       [](Self& s, Arguments& a) { return s.Courier().KeepAlive(a[0].ToBoolean()), Variant(); }},
      {"ConnectionReused", 0x68030017, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().ConnectionReused()); }},
      {"HttpVersion", 0x68030016, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().HttpVersion()); }},
      {"HttpVersion", 0x68030016, PropPut, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return s.Courier().HttpVersion(Text(a, 0)), Variant(); }},
      {"MaxDecodedSize", 0x6803001E, PropGet, {},
       [](Self& s, Arguments&) { return Variant(static_cast<double>(s.Courier().MaxDecodedSize())); }},
      {"MaxDecodedSize", 0x6803001E, PropPut, {Required(VarType::Double)},
       [](Self& s, Arguments& a) { return s.Courier().MaxDecodedSize(WholeBytes(a[0].ToDouble())), Variant(); }},
      // The reply as values: two read-only properties further down that series; the methods
      // added take the numbers after SetTimeouts'.
      {"StatusCode", 0x6803001D, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().StatusCode()); }},
      {"StatusReason", 0x6803001C, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().StatusReason()); }},
      {"ReplyField", 0x60030038, Method, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return Variant(s.Courier().ReplyField(Text(a, 0))); }},
      {"EffectiveURL", 0x6803001B, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().EffectiveURL()); }},
      {"RedirectsFollowed", 0x6803001A, PropGet, {},
       [](Self& s, Arguments&) { return Variant(s.Courier().RedirectsFollowed()); }},
      {"RequestHTTP", 0x60030039, Method, GeneralRequestParams(false),
       [](Self& s, Arguments& a) { return Variant(s.Courier().RequestHTTP(GeneralRequestOf(a))); }},
      {"FetchRequest", 0x6003003A, Method, GeneralRequestParams(true),
       [](Self& s, Arguments& a) { return s.Courier().FetchRequest(GeneralRequestOf(a)), Variant(); }},
      {"SetCookie", 0x68030024, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().SetCookie()); }},
      {"SetCookie", 0x68030024, PropPut, {Required(VarType::String)},
       [](Self& s, Arguments& a) { return s.Courier().SetCookie(Text(a, 0)), Variant(); }},
      {"SetTimeouts", 0x60030037, Method,
       {OptionalByRef(VarType::Integer, int16_t{30}), OptionalByRef(VarType::Integer, int16_t{60})},
       [](Self& s, Arguments& a) { return s.Courier().SetTimeouts(a[0].ToInteger(), a[1].ToInteger()), Variant(); }},
      {"UseProxy", 0x68030023, PropGet, {}, [](Self& s, Arguments&) { return Variant(s.Courier().UseProxy()); }},
      {"UseProxy", 0x68030023, PropPut, {Required(VarType::Long)},
       [](Self& s, Arguments& a) { return s.Courier().UseProxy(a[0].ToLong()), Variant(); }},
  };
  // clang-format on
  return members;
}

// Raised as event 1 with the percent and the request's uniqueID.
void NetcourierDispatch::OnPercentComplete(int16_t val, const std::string& uniqueID) {
  Variant args[] = {val, uniqueID};
  RaiseEvent(static_cast<int32_t>(NetcourierEventId::OnPercentComplete), args);
}

// Raised as event 2. The argument order (URL, port, returned value, isBinary, success, uniqueID)
// is what sinks receive by position.
void NetcourierDispatch::OnCompleted(const std::string& URL, int32_t portIn, const std::string& RetValue, bool isBinary,
                                     bool success, const std::string& uniqueID) {
  Variant args[] = {URL, portIn, RetValue, isBinary, success, uniqueID};
  RaiseEvent(static_cast<int32_t>(NetcourierEventId::OnCompleted), args);
}

// Raised as event 3 with eight values in this order. NetcourierObject fills Scode and HelpContext
// with 0, source and HelpFile with empty text, and CancelDisplay with false.
void NetcourierDispatch::OnError(int16_t Number, const std::string& Description, int32_t Scode,
                                 const std::string& source, const std::string& HelpFile, int32_t HelpContext,
                                 bool CancelDisplay, const std::string& uniqueID) {
  Variant args[] = {Number, Description, Scode, source, HelpFile, HelpContext, CancelDisplay, uniqueID};
  RaiseEvent(static_cast<int32_t>(NetcourierEventId::OnError), args);
}

}  // namespace netcourier
