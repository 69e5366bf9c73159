// A recording listener for CSocket tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "netcourier/net/CSocket.h"

namespace nettest {

struct RecordedError {
  int16_t number;
  std::string description;
};

// Records every event in order ("Connect", "Error 10061", "SendProgress 5 0", ...);
// the hooks let a test act inside an event.
struct Recorder : netcourier::CSocketEvents {
  void OnClose() override {
    Note("Close");
    Run(close);
  }
  void OnConnect() override {
    Note("Connect");
    Run(connect);
  }
  void OnConnectionRequest(int32_t requestID) override {
    Note("ConnectionRequest");
    if (connectionRequest) connectionRequest(requestID);
  }
  void OnDataArrival(int32_t bytesTotal) override {
    Note("DataArrival " + std::to_string(bytesTotal));
    if (dataArrival) dataArrival(bytesTotal);
  }
  void OnError(int16_t Number, std::string& Description, int32_t, const std::string&, const std::string&, int32_t,
               bool&) override {
    Note("Error " + std::to_string(Number));
    errors.push_back({Number, Description});
    if (error) error(Number);
  }
  void OnSendComplete() override {
    Note("SendComplete");
    Run(sendComplete);
  }
  void OnSendProgress(int32_t bytesSent, int32_t bytesRemaining) override {
    Note("SendProgress " + std::to_string(bytesSent) + " " + std::to_string(bytesRemaining));
    progress.emplace_back(bytesSent, bytesRemaining);
  }

  bool Saw(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  int Count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e == event;
    return n;
  }

  std::vector<std::string> events;
  std::vector<RecordedError> errors;
  std::vector<std::pair<int32_t, int32_t>> progress;
  std::function<void()> connect, close, sendComplete;
  std::function<void(int32_t)> connectionRequest, dataArrival;
  std::function<void(int16_t)> error;

 private:
  void Note(std::string event) { events.push_back(std::move(event)); }
  static void Run(const std::function<void()>& hook) {
    if (hook) hook();
  }
};

// A socket whose events go to `recorder`.
inline std::shared_ptr<netcourier::CSocket> MakeSocket(const std::shared_ptr<Recorder>& recorder) {
  auto socket = netcourier::CSocket::Create();
  socket->Advise(recorder);
  return socket;
}

// A listening CSocket on every IPv4 address, or on `localIP` ("::1", "::"), that hands
// each connection to a new CSocket, kept in `accepted` with its own recorder.
struct TestListener {
  explicit TestListener(const std::string& localIP = {});
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  std::shared_ptr<netcourier::CSocket> socket;
  std::vector<std::shared_ptr<Recorder>> acceptedEvents;
  std::vector<std::shared_ptr<netcourier::CSocket>> accepted;
  int port = 0;
};

}  // namespace nettest
