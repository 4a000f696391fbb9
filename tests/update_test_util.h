/*
 * Sets up everything an https update check needs on one machine: certificates, response files and
 * a running server. makeTestAuthorities comes first, because HttpsServer is given the certificate
 * and key it writes. serve puts response files into the server's folder, and they can be added
 * while the server runs. The port is known only once an HttpsServer exists, so URLs have to be
 * built after that.
 */
#pragma once
// Test helpers for updates over https on loopback: a test authority made for the run, a server
// certificate for "localhost" signed by it, and openssl s_server in -HTTP mode serving whole
// responses from a folder.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/command_output.h"

extern char** environ;

namespace update_test {

using Ran = test_command::Output;
using test_command::run;

// The zeroed sin_port asks the kernel to choose an unused port at bind, and getsockname reads the
// choice back in network byte order.
inline int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

inline bool accepting(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// openssl s_server in -HTTP mode: each file under the document root is a whole HTTP response.
class HttpsServer {
 public:
  // port_ is set before the body runs, since both the argument list and the wait use it. The
  // constructor returns once a connection succeeds, or after 30 seconds without one.
  HttpsServer(const std::string& root, const std::string& cert, const std::string& key) : port_(freePort()) {
    std::string accept = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> args = {"openssl", "s_server", "-accept", accept, "-cert", cert, "-key", key, "-HTTP",
                                     "-quiet", "-naccept", "1000"};
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay unchanged until posix_spawnp
    // has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes folder, so request paths resolve under root. Relative cert or key
    // paths would resolve there too, which is why callers pass absolute ones.
    posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!accepting(port_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~HttpsServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

// The temporary stream closes at the end of the statement, so a command started next sees the
// complete file.
inline void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }
inline std::string readFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}
inline void serve(const std::string& path, const std::string& body) {
  // The length counts only the body's bytes: "abc" gives Content-Length: 3.
  writeFile(path, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Makes "kavro-test-ca" and "other-ca" authorities and a "server" certificate for localhost signed
// by the first, all in `dir`; false when openssl fails.
inline bool makeTestAuthorities(const std::string& dir) {
  auto authority = [&](const std::string& name) {
    return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=" + name +
               " -keyout " + dir + "/" + name + ".key -out " + dir + "/" + name + ".pem")
               .status == 0;
  };
  if (!authority("kavro-test-ca") || !authority("other-ca")) return false;
  writeFile(dir + "/san.ext", "subjectAltName=DNS:localhost\n");
  // The request must exist before the first authority can sign it; && stops at the first failure.
  return run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost -keyout " + dir +
             "/server.key -out " + dir + "/server.csr")
                 .status == 0 &&
         run("openssl x509 -req -days 1 -in " + dir + "/server.csr -CA " + dir + "/kavro-test-ca.pem -CAkey " + dir +
             "/kavro-test-ca.key -CAcreateserial -extfile " + dir + "/san.ext -out " + dir + "/server.pem")
                 .status == 0;
}

}  // namespace update_test
