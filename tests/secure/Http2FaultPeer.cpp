/*
 * Runs the fault server script as a child process, passing it the certificate, the key, a log path
 * and, in two of the modes, one extra word; StartPeerProcess returns the child's pid and port.
 * Requests reads the log back one line at a time. Release signals the child with SIGUSR1. The
 * destructor stops the child and deletes the log.
 */
#include "secure/Http2FaultPeer.h"

#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "support/ScriptedPeer.h"

namespace testpeer {
namespace {

std::string MakeLog() {
  std::string pattern = std::filesystem::temp_directory_path() / "h2-fault-peer-XXXXXX";
  // mkstemp fills in the XXXXXX in place and creates the file, so the name is unique; only the
  // path is kept, for the script to write to.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

}  // namespace

// The system's python3, whose python3-h2 the peer needs.
Http2FaultPeer::Http2FaultPeer(const std::string& certificate, const std::string& key, Mode mode) : log_(MakeLog()) {
  std::vector<std::string> command{"/usr/bin/python3", H2_FAULT_PEER, certificate, key, log_};
  if (mode == Mode::Silent) command.emplace_back("silent");
  if (mode == Mode::OneStream) command.emplace_back("one-stream");
  std::tie(pid_, port_) = StartPeerProcess(command);
}

Http2FaultPeer::~Http2FaultPeer() {
  StopPeerProcess(pid_);
  std::filesystem::remove(log_);
}

void Http2FaultPeer::Release() const { kill(pid_, SIGUSR1); }

std::vector<std::string> Http2FaultPeer::Requests() const {
  std::ifstream log(log_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace testpeer
