/*
 * Keeps each thread's idle connections in a list, oldest first, and its shareable HTTP/2 sessions
 * in a map by PoolKey. Put wraps a connection in an IdleConnection that listens to it and runs its
 * idle timer, and Take pulls out the newest entry with an equal key and strips that listener. Any
 * event on an idle connection calls Discard, which removes the entry and closes the connection,
 * letting it go only after the event has returned. Sessions enter through ShareSession and leave
 * through Unshare, a replacement under the same key, or Clear.
 */
#include "netcourier/request/ConnectionPool.h"

#include <algorithm>

#include "netcourier/request/Http2Session.h"
#include "netcourier/util/CTimer.h"
#include "platform/com/TextFunctions.h"
#include "platform/loop/MessageLoop.h"

namespace netcourier {
namespace {

// A connection ended from inside one of its own events is let go once that event has returned.
void ReleaseAfterEvent(std::shared_ptr<Connection> connection) {
  // The pointer is boxed in a shared holder so the copied lambda can reset it; the zero-delay
  // timer kills itself on its first run and drops what may be the last reference.
  auto held = std::make_shared<std::shared_ptr<Connection>>(std::move(connection));
  platform::SetTimer(0, 0, [held](uint32_t timerId) {
    platform::KillTimer(timerId);
    held->reset();
  });
}

void CloseForGood(Connection& connection) {
  connection.Advise({});
  connection.Close();
  connection.Close();
}

// Used for the per-server cap: host and port only, so one server's connections count together
// across schemes, proxies and secure settings.
bool SameServer(const PoolKey& a, const PoolKey& b) { return a.host == b.host && a.port == b.port; }
bool AnyKey(const PoolKey&, const PoolKey&) { return true; }

}  // namespace

// One idle connection: its listener while it waits, and its idle limit.
class ConnectionPool::IdleConnection final : public ConnectionEvents,
                                             public CTimerEvents,
                                             public std::enable_shared_from_this<IdleConnection> {
 public:
  IdleConnection(ConnectionPool& pool, PoolKey key, std::shared_ptr<Connection> connection)
      : pool_(pool), key_(std::move(key)), connection_(std::move(connection)) {}

  // Must run after the entry is owned by a shared_ptr, since shared_from_this needs that owner;
  // Put calls it only after the entry is in the list. idleSeconds becomes milliseconds, so 60
  // gives 60000.
  void Start(int32_t idleSeconds) {
    connection_->Advise(std::weak_ptr<ConnectionEvents>(shared_from_this()));
    timer_->Advise(std::weak_ptr<CTimerEvents>(shared_from_this()));
    timer_->Interval(idleSeconds * 1000);
  }
  // The connection, no longer watched.
  std::shared_ptr<Connection> Leave() {
    // The timer and listener stop before the connection is handed back, so no later event or
    // expiry reaches Discard for an entry that has left the list.
    timer_->Interval(0);
    connection_->Advise({});
    return connection_;
  }

  const PoolKey& Key() const { return key_; }

 private:
  void OnOpened() override {}
  void OnSendDone() override {}  // the last request's, reported late
  void OnDataArrived(std::string_view) override { pool_.Discard(this); }
  void OnClosed() override { pool_.Discard(this); }
  void OnFailed(int16_t, const std::string&) override { pool_.Discard(this); }
  void Timer(int32_t) override { pool_.Discard(this); }

  ConnectionPool& pool_;
  PoolKey key_;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<CTimer> timer_ = std::make_shared<CTimer>();
};

PoolKey PoolKeyOf(const ConnectionSettings& settings, bool secure, const std::string& host, int32_t port) {
  PoolKey key;
  key.secure = secure;
  // Lower-casing lets "Example.com" and "example.com" share a connection.
  key.host = platform::com::LowerCase(host);
  key.port = port;
  key.ipResolve = settings.ipResolve;
  key.proxyKind = settings.useProxy;
  if (settings.useProxy != ProxyKind::Direct) {
    key.proxyHost = platform::com::LowerCase(settings.proxy.host);
    key.proxyPort = settings.proxy.port;
    key.proxyUser = settings.proxy.user;
    key.proxyRemoteDNS = settings.proxyRemoteDNS;
  }
  if (secure) {
    key.secureChannel = settings.secureChannel;
    key.caFile = settings.caFile;
    key.checkServer = settings.checkServer;
    key.offerHttp2 = settings.offerHttp2;
  } else {
    key.http2PriorKnowledge = settings.http2PriorKnowledge;
  }
  return key;
}

ConnectionPool& ConnectionPool::ThisThread() {
  // One pool per thread, destroyed at thread exit, when its destructor closes everything left.
  thread_local ConnectionPool pool;
  return pool;
}

ConnectionPool::~ConnectionPool() { Clear(); }

std::shared_ptr<Connection> ConnectionPool::Take(const PoolKey& key) {
  // The list is searched from the back, so the most recently pooled match wins.
  const auto newest = std::find_if(idle_.rbegin(), idle_.rend(), [&](const auto& e) { return e->Key() == key; });
  if (newest == idle_.rend()) return nullptr;
  const std::shared_ptr<IdleConnection> entry = *newest;
  // std::next(newest).base() is the forward iterator to the same element; the entry is held in a
  // local first so it outlives the erase and can still run Leave.
  idle_.erase(std::next(newest).base());
  return entry->Leave();
}

void ConnectionPool::Put(const PoolKey& key, std::shared_ptr<Connection> connection, int32_t idleSeconds) {
  // A closed connection or a limit of zero or less is not pooled; the close happens from inside
  // its event, hence the deferred release.
  if (!connection->IsOpen() || idleSeconds <= 0) {
    CloseForGood(*connection);
    ReleaseAfterEvent(std::move(connection));
    return;
  }
  // Each cap is lowered by one to leave room for the new entry: with 8 idle connections to
  // host:443, putting a ninth first drops the oldest of those 8.
  DropOldestWhere(SameServer, key, kMaxPerServer - 1);
  DropOldestWhere(AnyKey, key, kMaxIdle - 1);
  auto entry = std::make_shared<IdleConnection>(*this, key, std::move(connection));
  idle_.push_back(entry);
  entry->Start(idleSeconds);
}

// The oldest idle connections matching key go until at most limit remain.
void ConnectionPool::DropOldestWhere(bool (*matches)(const PoolKey&, const PoolKey&), const PoolKey& key,
                                     size_t limit) {
  const auto count = [&] {
    return static_cast<size_t>(
        std::count_if(idle_.begin(), idle_.end(), [&](const auto& e) { return matches(e->Key(), key); }));
  };
  // The count is taken again on every pass, so the loop stops as soon as at most limit matches
  // remain.
  while (count() > limit) {
    const auto oldest = std::find_if(idle_.begin(), idle_.end(), [&](const auto& e) { return matches(e->Key(), key); });
    const std::shared_ptr<IdleConnection> entry = *oldest;
    idle_.erase(oldest);
    CloseForGood(*entry->Leave());
  }
}

void ConnectionPool::Discard(const IdleConnection* entry) {
  // Found by address, since the entry reports itself; an entry already taken or dropped is not in
  // the list and nothing happens.
  const auto found = std::find_if(idle_.begin(), idle_.end(), [&](const auto& e) { return e.get() == entry; });
  if (found == idle_.end()) return;
  const std::shared_ptr<IdleConnection> gone = *found;
  idle_.erase(found);
  const std::shared_ptr<Connection> connection = gone->Leave();
  CloseForGood(*connection);
  // Discard runs inside the connection's own event, so the connection is released only after that
  // event returns.
  ReleaseAfterEvent(connection);
}

void ConnectionPool::Clear() {
  while (!idle_.empty()) {
    const std::shared_ptr<IdleConnection> entry = idle_.front();
    idle_.pop_front();
    CloseForGood(*entry->Leave());
  }
  // The map is emptied before the sessions are told, so the loop walks a map that no call made
  // from LeavePool can change.
  for (const auto& [key, session] : std::exchange(sessions_, {})) session->LeavePool();
}

std::shared_ptr<Http2Session> ConnectionPool::SharedSession(const PoolKey& key) const {
  const auto found = sessions_.find(key);
  // A session that no longer takes streams stays in the map, yet is never handed out.
  if (found == sessions_.end() || !found->second->TakesStreams()) return nullptr;
  return found->second;
}

void ConnectionPool::ShareSession(const PoolKey& key, std::shared_ptr<Http2Session> session) {
  const auto [entry, added] = sessions_.try_emplace(key, session);
  if (added) return;
  // The session it replaces takes streams no more, or would have been joined.
  const std::shared_ptr<Http2Session> replaced = std::exchange(entry->second, std::move(session));
  replaced->LeavePool();
}

void ConnectionPool::Unshare(const Http2Session& session) {
  // Matched by address, so only the very session given leaves, whatever its key.
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.get() == &session; });
}

}  // namespace netcourier
