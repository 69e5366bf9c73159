// The thread's idle HTTP/1.1 connections, kept after a reply for the next request to the
// same place, and its HTTP/2 sessions that take new streams, one per key. A connection is
// pooled under everything that makes it different: scheme, server, proxy route, secure
// settings and address family; a request takes one only under the same key. While idle the
// pool is the connection's listener: the server's close, a failure or any byte arriving
// (nothing is owed while idle) ends it, as does its idle limit.
#pragma once

#include <compare>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "netcourier/ProxyKind.h"
#include "netcourier/net/Connection.h"
#include "netcourier/request/ConnectionStack.h"
#include "netcourier/secure/SecureProtocol.h"

namespace netcourier {

class Http2Session;

struct PoolKey {
  bool secure = false;
  std::string host;  // lower case
  int32_t port = 0;
  ProxyKind proxyKind = ProxyKind::Direct;
  std::string proxyHost;
  int32_t proxyPort = 0;
  std::string proxyUser;
  bool proxyRemoteDNS = false;
  std::optional<SecureChannelKind> secureChannel;
  std::string caFile;
  bool checkServer = true;
  bool offerHttp2 = false;
  bool http2PriorKnowledge = false;  // a plain connection that speaks HTTP/2, never one of HTTP/1.1
  int32_t ipResolve = 0;
  auto operator<=>(const PoolKey&) const = default;
};

// The key of a connection stacked from these settings to host and port; the settings of a
// route not taken (the secure ones of a plain request, a proxy's of a direct one) do not count.
PoolKey PoolKeyOf(const ConnectionSettings& settings, bool secure, const std::string& host, int32_t port);

class ConnectionPool {
 public:
  // Left to the implementer: at most 8 idle connections per server (host and port) and 64 in
  // all, curl's figures in spirit; the oldest idle one goes when a cap is passed.
  static constexpr size_t kMaxPerServer = 8;
  static constexpr size_t kMaxIdle = 64;
  static constexpr int32_t kDefaultIdleSeconds = 60;

  // The pool of the calling thread.
  static ConnectionPool& ThisThread();

  ConnectionPool() = default;
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently pooled idle connection of the key, out of the pool and with no listener;
  // none when the pool holds none.
  std::shared_ptr<Connection> Take(const PoolKey& key);
  // The connection, open and owing nothing, waits idle at most idleSeconds.
  void Put(const PoolKey& key, std::shared_ptr<Connection> connection, int32_t idleSeconds);
  size_t IdleCount() const { return idle_.size(); }
  // Closes every idle connection, and lets go of the HTTP/2 sessions: an idle one closes.
  void Clear();

  // The key's HTTP/2 session that takes new streams, one still connecting too; none without one.
  std::shared_ptr<Http2Session> SharedSession(const PoolKey& key) const;
  void ShareSession(const PoolKey& key, std::shared_ptr<Http2Session> session);
  // The session takes no new streams: the pool lets it go.
  void Unshare(const Http2Session& session);
  size_t SharedCount() const { return sessions_.size(); }

 private:
  class IdleConnection;
  void Discard(const IdleConnection* entry);
  void DropOldestWhere(bool (*matches)(const PoolKey&, const PoolKey&), const PoolKey& key, size_t limit);

  std::list<std::shared_ptr<IdleConnection>> idle_;  // oldest first
  std::map<PoolKey, std::shared_ptr<Http2Session>> sessions_;
};

}  // namespace netcourier
