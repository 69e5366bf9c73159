#include "support/ScriptedPeer.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace testpeer {
namespace {

std::string MakeFolder() {
  std::string pattern = std::filesystem::temp_directory_path() / "peerXXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

ScriptedPeer::ScriptedPeer(const json& script) : folder_(MakeFolder()) {
  const std::string scriptPath = folder_ + "/script.json";
  const std::string resultPath = folder_ + "/result.json";
  std::ofstream(scriptPath) << script.dump();

  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string python = "python3", peer = SCRIPTED_PEER;
  char* argv[] = {python.data(), peer.data(), const_cast<char*>(scriptPath.c_str()),
                  const_cast<char*>(resultPath.c_str()), nullptr};
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) throw std::runtime_error("cannot start python3");

  FILE* out = fdopen(pipeFds[0], "r");
  if (!out || std::fscanf(out, "PORT %d", &port_) != 1) throw std::runtime_error("peer gave no port");
  std::fclose(out);
}

ScriptedPeer::~ScriptedPeer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ScriptedPeer::Url(const std::string& path) const { return "http://127.0.0.1" + path; }

json ScriptedPeer::Connections() const {
  std::ifstream result(folder_ + "/result.json");
  if (!result) return json::array();
  return json::parse(result)["connections"];
}

std::string ScriptedPeer::Received(size_t connection) const {
  const json connections = Connections();
  if (connection >= connections.size()) return {};
  const std::string& hex = connections[connection]["received"].get_ref<const std::string&>();
  const auto nibble = [](char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; };
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testpeer
