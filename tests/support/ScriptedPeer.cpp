/*
 * Runs the scripted peer. The constructor writes the script into a fresh temporary folder and
 * starts the python peer on it through StartPeerProcess, which reads the port from the first line
 * the child prints. Results come back through result.json in the same folder: Connections reads
 * that file afresh on each call, and Received decodes one connection's hex from it. The destructor
 * stops the process and removes the folder. UnusedPort binds to port 0 so the kernel picks a free
 * loopback port.
 */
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
#include <tuple>

// Passed to posix_spawnp, so the peer gets this process's environment.
extern char** environ;

namespace testpeer {
namespace {

std::string MakeFolder() {
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards the string holds the name of the
  // folder it created.
  std::string pattern = std::filesystem::temp_directory_path() / "peerXXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

ScriptedPeer::ScriptedPeer(const json& script) : folder_(MakeFolder()) {
  const std::string scriptPath = folder_ + "/script.json";
  // The temporary stream is flushed and closed at the end of this statement, so the script file is
  // complete before the peer starts.
  std::ofstream(scriptPath) << script.dump();
  std::tie(pid_, port_) = StartPeerProcess({"python3", SCRIPTED_PEER, scriptPath, folder_ + "/result.json"});
}

ScriptedPeer::~ScriptedPeer() {
  StopPeerProcess(pid_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ScriptedPeer::Url(const std::string& path) const { return "http://127.0.0.1" + path; }

json ScriptedPeer::Connections() const {
  std::ifstream result(folder_ + "/result.json");
  // A missing file gives an empty array instead of an exception, so this can be called before the
  // peer has written any results.
  if (!result) return json::array();
  return json::parse(result)["connections"];
}

std::string ScriptedPeer::Received(size_t connection) const {
  const json connections = Connections();
  if (connection >= connections.size()) return {};
  const std::string& hex = connections[connection]["received"].get_ref<const std::string&>();
  // Only digits and lowercase a-f are handled, matching Hex's output. For example, "4f" gives 4 <<
  // 4 | 15 = 0x4f.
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
    // The byte is cast to unsigned char before shifting so that bytes of 0x80 and above pick
    // digits 8-f; '\xff' gives "ff".
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::pair<pid_t, int> StartPeerProcess(std::vector<std::string> argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end. The parent closes its own copy after
  // spawning, so fscanf sees end of file if the child exits without printing, instead of waiting
  // forever.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> arguments;
  // argv is taken by value, which gives non-const char* pointers that stay alive until the spawn.
  for (std::string& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv.front().c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv.front());

  int port = 0;
  FILE* out = fdopen(pipeFds[0], "r");
  const bool told = out && std::fscanf(out, "PORT %d", &port) == 1;
  if (out) std::fclose(out);
  if (!told) {
    StopPeerProcess(pid);
    // argv[1] is the second word of the command line, which for the scripted peer is the script's
    // path.
    throw std::runtime_error(argv[1] + " gave no port");
  }
  return {pid, port};
}

void StopPeerProcess(pid_t pid) {
  // kill with -1 would signal every process the caller may reach, and 0 would signal the whole
  // process group, so those pids are skipped.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // waitpid reaps the child, so no zombie remains.
  waitpid(pid, nullptr, 0);
}

int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is zero from the value-initialisation, so the kernel picks a free port, and
  // getsockname reads it back. Closing the socket leaves nobody listening on that port.
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testpeer
