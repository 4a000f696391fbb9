// updatefeed against real servers on loopback: a test authority made for the run, openssl
// s_server serving signed feeds and archives over https, and local feeds for the signature cases.
#include <gtest/gtest.h>

#include "Kavro/support/bundle.h"
#include "platform/update/archive.h"
#include "platform/update/testing/tar_writer.h"
#include "tests/update_test_util.h"

namespace {

using namespace update_test;
using platform::update::testing::TarEntry;

// Gives only the output and drops the exit status; tests that check the status call run
// themselves.
std::string updatefeed(const std::string& args) { return run(std::string(UPDATEFEED_BINARY) + " " + args).out; }

// The authorities, key, archive and server are made once and shared by the tests, so a test that
// changes a shared file would affect the others. Tests therefore write their own files under dir_
// with new names.
class UpdateFeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/kavro-updatefeed-XXXXXX";
    dir_ = mkdtemp(tmpl);
    www_ = dir_ + "/www";
    mkdir(www_.c_str(), 0700);
    ASSERT_TRUE(makeTestAuthorities(dir_));
    key_ = updatefeed("keygen " + dir_ + "/secret");
    // Cuts the trailing newline so the key can stand inside a command line. Output made only of
    // newlines becomes empty, because npos + 1 wraps to 0, and the size check then fails.
    key_.erase(key_.find_last_not_of('\n') + 1);
    ASSERT_EQ(key_.size(), 44u);

    archive_ = dir_ + "/kavro-2.0.tar.xz";
    // The version in bundle.ini matches the 2.0 that the feed announces for this archive.
    platform::update::testing::writeTar(
        archive_,
        {TarEntry::file("bin/Kavro", "#!/bin/sh\n", 0755), TarEntry::file("bin/kavro-vesk", "#!/bin/sh\n", 0755),
         TarEntry::file("share/kavro/bundle.ini",
                        std::string("[Bundle]\nCFBundleIdentifier=") + kavro::kBundleIdentifier + "\nCFBundleShortVersionString=2.0\n")},
        platform::update::testing::Compression::xz);
    // The served copy has HTTP headers in front, so it is kept apart from archive_, the bare file
    // that the make command is given.
    serve(www_ + "/kavro-2.0.tar.xz", readFile(archive_));
    // Starts before the feed is written, because the feed holds the archive's full URL, including
    // the port.
    server_ = new HttpsServer(www_, dir_ + "/server.pem", dir_ + "/server.key");
    std::string base = "https://localhost:" + std::to_string(server_->port());
    // The single quotes keep the space in "2.0 Final" within one argument.
    serve(www_ + "/feed", updatefeed("make --secret " + dir_ + "/secret 'version=2.0,display=2.0 Final,url=" + base +
                                     "/kavro-2.0.tar.xz,archive=" + archive_ + "'"));
    writeFile(www_ + "/redirect", "HTTP/1.0 302 Found\r\nLocation: http://localhost:" +
                                      std::to_string(server_->port()) + "/feed\r\nContent-Length: 0\r\n\r\n");
  }
  static void TearDownTestSuite() {
    // The server goes first, as it runs inside the tree that is removed next.
    delete server_;
    platform::update::removeTree(dir_);
  }

  // The host is a parameter so that a test can reach the same server under a name the certificate
  // doesn't cover.
  std::string url(const std::string& host, const std::string& path) {
    return "https://" + host + ":" + std::to_string(server_->port()) + "/" + path;
  }
  // extra goes last, so a test can add options or repeat one that is already given here.
  std::string check(const std::string& feed, const std::string& extra = "") {
    return updatefeed("check --feed " + feed + " --key " + key_ + " --current 1.0 " + extra);
  }

  // Static because googletest makes a new fixture object for each test, while the suite set-up
  // runs once.
  static std::string dir_, www_, key_, archive_;
  static HttpsServer* server_;
};

std::string UpdateFeedTest::dir_, UpdateFeedTest::www_, UpdateFeedTest::key_, UpdateFeedTest::archive_;
HttpsServer* UpdateFeedTest::server_ = nullptr;

TEST_F(UpdateFeedTest, KeygenWritesAPrivateSecret) {
  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/secret").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(run(std::string(UPDATEFEED_BINARY) + " keygen " + dir_ + "/secret").status, 0);  // never overwrites
}

TEST_F(UpdateFeedTest, ValidatePrintsTheConfigurationOrItsFailure) {
  EXPECT_EQ(updatefeed("validate ' https://example.org/feed ' " + key_), "ok https://example.org/feed\n");
  // The key is the one accepted just above, so the http scheme alone accounts for the failure.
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
  // Looks for a file from inside the archive, which shows that the tree was unpacked and not just
  // its folder made.
  EXPECT_EQ(stat((into + "/Kavro-2.0/bin/kavro-vesk").c_str(), &st), 0);
  // This --current 2.0 follows the 1.0 that check puts in, and the expected answer depends on the
  // later one counting. An equal version is no update.
  EXPECT_EQ(check(url("localhost", "feed"), ca + " --current 2.0").substr(0, 9), "no update");
}

TEST_F(UpdateFeedTest, UntrustedWrongHostAndRedirectToHttpAreRefused) {
  std::string ca = "--ca " + dir_ + "/kavro-test-ca.pem";
  // Each case differs from the successful check of the trusted server in one respect: the
  // authority, the host name or the scheme.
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
  // Opening a FIFO for reading blocks until a writer opens it, so the server takes the request but
  // never starts a response.
  ASSERT_EQ(mkfifo((root + "/feed").c_str(), 0600), 0);  // opened by the server, never written
  // A separate server keeps the stalled request away from the shared one. As a local object it is
  // also stopped when an assertion returns early.
  HttpsServer stalled(root, dir_ + "/server.pem", dir_ + "/server.key");
  auto start = std::chrono::steady_clock::now();
  Ran r = run(std::string(UPDATEFEED_BINARY) + " check --feed https://localhost:" + std::to_string(stalled.port()) +
              "/feed --key " + key_ + " --current 1.0 --ca " + dir_ + "/kavro-test-ca.pem --timeout 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, 7), "error: ");
  EXPECT_NE(r.out.find("too slow"), std::string::npos) << r.out;  // the no-progress limit, not a connect failure
  // A loose bound: the limit asked for is one second, and the rest allows for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(UpdateFeedTest, LocalFeedsNeedAllowFileAndTheirSignature) {
  std::string secret = dir_ + "/secret";
  std::string feed = dir_ + "/local-feed";
  // Two entries in one feed: 2.0 with an archive and 3.0 with only an information page. A client
  // at 1.0 is told of 3.0, while clients at 3.0 and 4.1 are told of nothing.
  writeFile(feed, updatefeed("make --secret " + secret + " version=2.0,url=file://" + archive_ + ",archive=" + archive_ +
                             " version=3.0,info=https://example.org/3,info-only"));
  std::string opts = " --allow-file";
  EXPECT_EQ(check("file://" + feed, opts), "information-only 3.0\n");
  EXPECT_EQ(updatefeed("check --feed file://" + feed + " --key " + key_ + " --current 3.0" + opts), "no update\n");
  EXPECT_EQ(updatefeed("check --feed file://" + feed + " --key " + key_ + " --current 4.1" + opts), "no update\n");
  EXPECT_EQ(check("file://" + feed).substr(0, 7), "error: ");  // file: without the option

  // The feed is still intact here; only the key differs from the pair that signed it. The new path
  // is needed because keygen refuses an existing file.
  std::string other = updatefeed("keygen " + dir_ + "/other-secret");
  other.erase(other.find_last_not_of('\n') + 1);
  EXPECT_EQ(updatefeed("check --feed file://" + feed + " --key " + other + " --current 1.0" + opts).substr(0, 7),
            "error: ");
  std::string bytes = readFile(feed);
  // Flips one bit in the middle byte and keeps the length, as 'a' (0x61) would become 'A' (0x41).
  // This comes last because the checks above need the unchanged feed.
  bytes[bytes.size() / 2] ^= 0x20;
  writeFile(feed, bytes);
  EXPECT_EQ(check("file://" + feed, opts).substr(0, 7), "error: ");
}

}  // namespace
