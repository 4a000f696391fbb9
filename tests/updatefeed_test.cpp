// updatefeed against real servers on loopback: a test authority made for the run, openssl
// s_server serving signed feeds and archives over https, and local feeds for the signature cases.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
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
#include <thread>

#include "platform/update/archive.h"
#include "platform/update/testing/tar_writer.h"

extern char** environ;

namespace {

using platform::update::testing::TarEntry;

struct Ran {
  int status = -1;
  std::string out;
};

Ran run(const std::string& command) {
  Ran r;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  r.status = WEXITSTATUS(pclose(pipe));
  return r;
}

std::string updatefeed(const std::string& args) { return run(std::string(UPDATEFEED_BINARY) + " " + args).out; }

int freePort() {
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

bool accepting(int port) {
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
  HttpsServer(const std::string& root, const std::string& cert, const std::string& key) : port_(freePort()) {
    std::string accept = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> args = {"openssl", "s_server", "-accept", accept, "-cert", cert, "-key", key, "-HTTP",
                                     "-quiet", "-naccept", "1000"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }
std::string readFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}
void serve(const std::string& path, const std::string& body) {
  writeFile(path, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

class UpdateFeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kavro-updatefeed-XXXXXX";
    dir_ = mkdtemp(tmpl);
    www_ = dir_ + "/www";
    mkdir(www_.c_str(), 0700);
    auto authority = [](const std::string& name) {
      return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=" + name +
                 " -keyout " + dir_ + "/" + name + ".key -out " + dir_ + "/" + name + ".pem")
          .status;
    };
    ASSERT_EQ(authority("kavro-test-ca"), 0);
    ASSERT_EQ(authority("other-ca"), 0);
    writeFile(dir_ + "/san.ext", "subjectAltName=DNS:localhost\n");
    ASSERT_EQ(run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost -keyout " +
                  dir_ + "/server.key -out " + dir_ + "/server.csr")
                  .status,
              0);
    ASSERT_EQ(run("openssl x509 -req -days 1 -in " + dir_ + "/server.csr -CA " + dir_ + "/kavro-test-ca.pem -CAkey " +
                  dir_ + "/kavro-test-ca.key -CAcreateserial -extfile " + dir_ + "/san.ext -out " + dir_ + "/server.pem")
                  .status,
              0);
    key_ = updatefeed("keygen " + dir_ + "/secret");
    key_.erase(key_.find_last_not_of('\n') + 1);
    ASSERT_EQ(key_.size(), 44u);

    archive_ = dir_ + "/kavro-2.0.tar.xz";
    platform::update::testing::writeTar(
        archive_,
        {TarEntry::file("bin/Kavro", "#!/bin/sh\n", 0755), TarEntry::file("bin/kavro-vesk", "#!/bin/sh\n", 0755),
         TarEntry::file("share/kavro/bundle.ini",
                        "[Bundle]\nCFBundleIdentifier=dev.kavro.Kavro\nCFBundleShortVersionString=2.0\n")},
        platform::update::testing::Compression::xz);
    serve(www_ + "/kavro-2.0.tar.xz", readFile(archive_));
    server_ = new HttpsServer(www_, dir_ + "/server.pem", dir_ + "/server.key");
    std::string base = "https://localhost:" + std::to_string(server_->port());
    serve(www_ + "/feed", updatefeed("make --secret " + dir_ + "/secret 'version=2.0,display=2.0 Final,url=" + base +
                                     "/kavro-2.0.tar.xz,archive=" + archive_ + "'"));
    writeFile(www_ + "/redirect", "HTTP/1.0 302 Found\r\nLocation: http://localhost:" +
                                      std::to_string(server_->port()) + "/feed\r\nContent-Length: 0\r\n\r\n");
  }
  static void TearDownTestSuite() {
    delete server_;
    platform::update::removeTree(dir_);
  }

  std::string url(const std::string& host, const std::string& path) {
    return "https://" + host + ":" + std::to_string(server_->port()) + "/" + path;
  }
  std::string check(const std::string& feed, const std::string& extra = "") {
    return updatefeed("check --feed " + feed + " --key " + key_ + " --current 1.0 " + extra);
  }

  static std::string dir_, www_, key_, archive_;
  static HttpsServer* server_;
};

std::string UpdateFeedTest::dir_, UpdateFeedTest::www_, UpdateFeedTest::key_, UpdateFeedTest::archive_;
HttpsServer* UpdateFeedTest::server_ = nullptr;

TEST_F(UpdateFeedTest, KeygenWritesAPrivateSecret) {
  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(run(std::string(UPDATEFEED_BINARY) + " keygen " + dir_ + "/secret").status, 0);  // never overwrites
}

TEST_F(UpdateFeedTest, ValidatePrintsTheConfigurationOrItsFailure) {
  EXPECT_EQ(updatefeed("validate ' https://example.org/feed ' " + key_), "ok https://example.org/feed\n");
  EXPECT_EQ(updatefeed("validate http://example.org/feed " + key_),
            "invalidFeed: This build of Kavro has an invalid update configuration.\n");
  EXPECT_EQ(updatefeed("validate https://example.org/feed ''"),
            "missingPublicKey: Updates aren't configured in this build of Kavro.\n");
}

TEST_F(UpdateFeedTest, TrustedServerGivesTheUpdateAndItsVerifiedTree) {
  std::string ca = "--ca " + dir_ + "/kavro-test-ca.pem";
  EXPECT_EQ(check(url("localhost", "feed"), ca), "update 2.0 2.0 Final\n");
  std::string into = dir_ + "/fetched";
  std::string out = updatefeed("fetch --feed " + url("localhost", "feed") + " --key " + key_ + " --current 1.0 " + ca +
                               " --into " + into);
  EXPECT_EQ(out, "ready " + into + "/Kavro-2.0\n");
  struct stat st{};
  EXPECT_EQ(stat((into + "/Kavro-2.0/bin/kavro-vesk").c_str(), &st), 0);
  EXPECT_EQ(check(url("localhost", "feed"), ca + " --current 2.0").substr(0, 9), "no update");
}

TEST_F(UpdateFeedTest, UntrustedWrongHostAndRedirectToHttpAreRefused) {
  std::string ca = "--ca " + dir_ + "/kavro-test-ca.pem";
  struct Case {
    const char* name;
    std::string feed;
    std::string extra;
    const char* reason;  // from curl's own error text, so each case fails for its own reason
  } cases[] = {
      {"system store only", url("localhost", "feed"), "", "certificate"},
      {"another authority", url("localhost", "feed"), "--ca " + dir_ + "/other-ca.pem", "certificate"},
      {"wrong host name", url("127.0.0.1", "feed"), ca, "host name"},
      {"redirect to http", url("localhost", "redirect"), ca, "http"},
      {"plain http", "http://localhost:" + std::to_string(server_->port()) + "/feed", ca, "http"},
  };
  for (const Case& c : cases) {
    Ran r = run(std::string(UPDATEFEED_BINARY) + " check --feed " + c.feed + " --key " + key_ + " --current 1.0 " +
                c.extra);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out.substr(0, 7), "error: ") << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << ": " << r.out;
  }
}

TEST_F(UpdateFeedTest, StalledServerTimesOut) {
  std::string root = dir_ + "/stall";
  mkdir(root.c_str(), 0700);
  ASSERT_EQ(mkfifo((root + "/feed").c_str(), 0600), 0);  // opened by the server, never written
  HttpsServer stalled(root, dir_ + "/server.pem", dir_ + "/server.key");
  auto start = std::chrono::steady_clock::now();
  Ran r = run(std::string(UPDATEFEED_BINARY) + " check --feed https://localhost:" + std::to_string(stalled.port()) +
              "/feed --key " + key_ + " --current 1.0 --ca " + dir_ + "/kavro-test-ca.pem --timeout 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, 7), "error: ");
  EXPECT_NE(r.out.find("too slow"), std::string::npos) << r.out;  // the no-progress limit, not a connect failure
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(UpdateFeedTest, LocalFeedsNeedAllowFileAndTheirSignature) {
  std::string secret = dir_ + "/secret";
  std::string feed = dir_ + "/local-feed";
  writeFile(feed, updatefeed("make --secret " + secret + " version=2.0,url=file://" + archive_ + ",archive=" + archive_ +
                             " version=3.0,info=https://example.org/3,info-only"));
  std::string opts = " --allow-file";
  EXPECT_EQ(check("file://" + feed, opts), "information-only 3.0\n");
  EXPECT_EQ(updatefeed("check --feed file://" + feed + " --key " + key_ + " --current 3.0" + opts), "no update\n");
  EXPECT_EQ(updatefeed("check --feed file://" + feed + " --key " + key_ + " --current 4.1" + opts), "no update\n");
  EXPECT_EQ(check("file://" + feed).substr(0, 7), "error: ");  // file: without the option

  std::string other = updatefeed("keygen " + dir_ + "/other-secret");
  other.erase(other.find_last_not_of('\n') + 1);
  EXPECT_EQ(updatefeed("check --feed file://" + feed + " --key " + other + " --current 1.0" + opts).substr(0, 7),
            "error: ");
  std::string bytes = readFile(feed);
  bytes[bytes.size() / 2] ^= 0x20;
  writeFile(feed, bytes);
  EXPECT_EQ(check("file://" + feed, opts).substr(0, 7), "error: ");
}

}  // namespace
