// WSAAsyncGetHostByName on c-ares: the channel's sockets sit in the thread's message
// loop and its time-outs run on a loop timer, so no thread is spent per lookup.
#include <netdb.h>
#include <sys/epoll.h>

#include <map>

#include "platform/net/AresChannel.h"
#include "platform/net/HostLookup.h"
#include "platform/net/Winsock.h"

namespace platform::net {
namespace {

// Used only as the owner type in PendingLookup; its definition follows.
class Resolver;

// The record c-ares carries through one lookup. lookups_ owns it under its task number until
// OnAddresses erases it. A cancel keeps the record alive, because c-ares still calls back with
// this pointer, but it stops the message.
struct PendingLookup {
  Resolver* owner = nullptr;
  TaskHandle task = 0;
  WindowHandle window = 0;
  MessageId message = 0;
  std::shared_ptr<HostEntry> buffer;
  std::string name;
  bool cancelled = false;
};

class Resolver {
 public:
  // The body resets channel_ itself because members are destroyed in reverse order: lookups_ would
  // go first, and the callbacks run while the channel is torn down would then reach freed records.
  // With closing_ set, those callbacks post nothing and touch neither the loop nor the map.
  ~Resolver() {
    closing_ = true;
    channel_.reset();
  }

  TaskHandle Start(WindowHandle window, MessageId message, std::string_view name, std::shared_ptr<HostEntry> buffer,
                   LookupFamilies families);
  int32_t Cancel(TaskHandle task);

 private:
  bool Open();
  void Completed(PendingLookup& lookup, int status, const ares_addrinfo* result);
  void SocketState(int fd, bool readable, bool writable);
  void Process(int readFd, int writeFd);
  void Reschedule();

  static void OnSocketState(void* resolver, ares_socket_t fd, int readable, int writable);
  static void OnAddresses(void* lookup, int status, int timeouts, ares_addrinfo* result);

  // Opened lazily by the first Start and kept for the thread's life. It stays null after a failed
  // open, so the next Start tries again.
  detail::AresChannel channel_;
  std::map<TaskHandle, std::unique_ptr<PendingLookup>> lookups_;
  // Starts at 1 because task 0 means that no lookup was started.
  TaskHandle nextTask_ = 1;
  // 0 while no timer is set; SetTimer is handed the old id together with the new delay.
  uint32_t timerId_ = 0;
  bool closing_ = false;
};

// One resolver per thread, because its sockets and timer live in that thread's message loop. A
// task started on another thread is unknown here, so cancelling it gives WSAEINVAL.
Resolver& ThreadResolver() {
  thread_local Resolver resolver;
  return resolver;
}

// The socket-state callback reports each socket c-ares opens or closes, with the directions it
// waits on; SocketState turns these reports into loop watches.
bool Resolver::Open() {
  if (channel_) return true;
  ares_options options{};
  options.sock_state_cb = &Resolver::OnSocketState;
  options.sock_state_cb_data = this;
  channel_ = detail::OpenAresChannel(options, ARES_OPT_SOCK_STATE_CB);
  return channel_ != nullptr;
}

TaskHandle Resolver::Start(WindowHandle window, MessageId message, std::string_view name,
                           std::shared_ptr<HostEntry> buffer, LookupFamilies families) {
  // No channel: no task is made, and the caller sees 0 with WSANO_RECOVERY.
  if (!Open()) {
    WSASetLastError(WSANO_RECOVERY);
    return 0;
  }
  TaskHandle task = nextTask_++;
  auto lookup = std::make_unique<PendingLookup>(
      PendingLookup{this, task, window, message, std::move(buffer), std::string(name), false});
  // The record stays at this address while the map holds it, so c-ares can be given the raw
  // pointer.
  PendingLookup* raw = lookup.get();
  lookups_.emplace(task, std::move(lookup));
  // From the hosts file alone the answer comes at once, inside this call, and the record
  // is gone when it returns: the name is a copy of this frame's.
  const std::string text(name);
  const ares_addrinfo_hints hints = detail::HintsFor(families);
  ares_getaddrinfo(channel_.get(), text.c_str(), nullptr, &hints, &Resolver::OnAddresses, raw);
  // The timer is armed for the new query's time-out. If the lookup already finished and was the
  // only one, the timer is killed instead.
  Reschedule();
  // The task number is returned even when its message has already been posted inside
  // ares_getaddrinfo.
  return task;
}

int32_t Resolver::Cancel(TaskHandle task) {
  auto it = lookups_.find(task);
  // An unknown, finished or already cancelled task is refused.
  if (it == lookups_.end() || it->second->cancelled) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  it->second->cancelled = true;
  // Dropping the buffer releases the caller's HostEntry now; Completed returns before it would use
  // the buffer.
  it->second->buffer.reset();
  return 0;
}

// Completed posts the error in the high word of lParam. For example, WSAHOST_NOT_FOUND (11001,
// 0x2AF9) gives 0x2AF90000, and the low word stays 0.
void Resolver::Completed(PendingLookup& lookup, int status, const ares_addrinfo* result) {
  if (closing_ || lookup.cancelled) return;
  // With the hosts file alone no server was asked: a name it lacks is not found.
  if (detail::HostsFileOnly() && status == ARES_ECONNREFUSED) status = ARES_ENOTFOUND;
  int32_t error = detail::WinsockErrorFromAres(status);
  if (error == 0 && result) *lookup.buffer = detail::EntryFromAddrinfo(*result, lookup.name.c_str());
  // A success that yielded no address, including one with no result at all, is reported as
  // WSANO_DATA.
  if (error == 0 && lookup.buffer->addresses.empty()) error = WSANO_DATA;
  platform::PostMessage(lookup.window, lookup.message, static_cast<uintptr_t>(lookup.task),
                        static_cast<intptr_t>(error) << 16);
}

// c-ares passes neither direction when it is done with a socket. Any other report replaces the
// fd's watch with the events now wanted.
void Resolver::SocketState(int fd, bool readable, bool writable) {
  if (closing_) return;
  if (!readable && !writable) {
    platform::UnwatchFd(fd);
    return;
  }
  uint32_t events = (readable ? uint32_t{EPOLLIN} : 0) | (writable ? uint32_t{EPOLLOUT} : 0);
  platform::WatchFd(fd, events, [this, fd](uint32_t ready) {
    // An error or hang-up is passed on as readable, so that c-ares reads the socket and meets the
    // failure.
    Process((ready & (EPOLLIN | EPOLLERR | EPOLLHUP)) ? fd : ARES_SOCKET_BAD,
            (ready & EPOLLOUT) ? fd : ARES_SOCKET_BAD);
  });
}

// With both sockets ARES_SOCKET_BAD, only the time-outs that are due are handled.
void Resolver::Process(int readFd, int writeFd) {
  if (!channel_) return;
  ares_process_fd(channel_.get(), readFd, writeFd);
  Reschedule();
}

// Runs after every start and every processing pass, so the timer follows the earliest time-out. A
// wait of 0 or less becomes 1 ms (NextTimeoutMs 0 → 1), so an overdue time-out still fires on the
// next pass.
void Resolver::Reschedule() {
  if (lookups_.empty()) {
    if (timerId_) platform::KillTimer(timerId_);
    timerId_ = 0;
    return;
  }
  const int ms = detail::NextTimeoutMs(channel_.get());
  timerId_ = platform::SetTimer(timerId_, static_cast<uint32_t>(ms > 0 ? ms : 1),
                                [this](uint32_t) { Process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
}

void Resolver::OnSocketState(void* resolver, ares_socket_t fd, int readable, int writable) {
  static_cast<Resolver*>(resolver)->SocketState(fd, readable != 0, writable != 0);
}

// c-ares hands back the record given to ares_getaddrinfo; it lives in lookups_ until here.
void Resolver::OnAddresses(void* lookup, int status, int, ares_addrinfo* result) {
  auto* pending = static_cast<PendingLookup*>(lookup);
  Resolver& resolver = *pending->owner;
  resolver.Completed(*pending, status, result);
  // Completed has already copied what it needs from the answer, so it can be freed here.
  if (result) ares_freeaddrinfo(result);
  // This step comes last: erasing frees the record that `pending` points to.
  if (!resolver.closing_) resolver.lookups_.erase(pending->task);
}

}  // namespace

TaskHandle WSAAsyncGetHostByName(WindowHandle window, MessageId message, std::string_view name,
                                 std::shared_ptr<HostEntry> buffer, LookupFamilies families) {
  // The lookup runs on the calling thread's resolver, whose loop must then be running to complete
  // it.
  return ThreadResolver().Start(window, message, name, std::move(buffer), families);
}

int32_t WSACancelAsyncRequest(TaskHandle task) { return ThreadResolver().Cancel(task); }

}  // namespace platform::net
