// Installing an update end to end, nothing beyond loopback: a signed feed and archive served over
// https by openssl s_server with a test authority, a test install folder naming that authority, a
// real kavro-vesk session, and the update service driven through updaterun. The old process
// exits, the relauncher swaps the folders and starts the new Kavro (a stub that records its
// start), and the pane's program keeps running under the same pid.
#include <gtest/gtest.h>

#include <dirent.h>

#include "Kavro/support/bundle.h"
#include "platform/update/archive.h"
#include "platform/update/testing/tar_writer.h"
#include "tests/update_test_util.h"

namespace {

using namespace update_test;
using platform::update::testing::TarEntry;

bool waitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// Folders the updater leaves beside the install folder: staged or old trees and exchange probes.
int leftovers(const std::string& parent) {
  int n = 0;
  if (DIR* d = opendir(parent.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] == '.' && std::string(e->d_name).size() > 2;
    closedir(d);
  }
  return n;
}

class UpdateRelaunchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kavro-relaunch-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string www = dir_ + "/www";
    mkdir(www.c_str(), 0700);
    ASSERT_TRUE(makeTestAuthorities(dir_));
    key_ = run(std::string(UPDATEFEED_BINARY) + " keygen " + dir_ + "/secret").out;
    key_.erase(key_.find_last_not_of('\n') + 1);
    ASSERT_EQ(key_.size(), 44u);

    std::string archive = dir_ + "/kavro-2.0.tar.gz";
    platform::update::testing::writeTar(
        archive,
        {TarEntry::file("bin/Kavro", "#!/bin/sh\necho \"started $0\" > \"$KAVRO_TEST_MARKER\"\n", 0755),
         TarEntry::file("bin/kavro-vesk", "#!/bin/sh\nexit 0\n", 0755),
         TarEntry::file("share/kavro/bundle.ini",
                        std::string("[Bundle]\nCFBundleIdentifier=") + kavro::kBundleIdentifier + "\nCFBundleShortVersionString=2.0\n")},
        platform::update::testing::Compression::gzip);
    serve(www + "/kavro-2.0.tar.gz", readFile(archive));
    server_ = new HttpsServer(www, dir_ + "/server.pem", dir_ + "/server.key");
    base_ = "https://localhost:" + std::to_string(server_->port());
    serve(www + "/feed", run(std::string(UPDATEFEED_BINARY) + " make --secret " + dir_ + "/secret version=2.0,url=" +
                             base_ + "/kavro-2.0.tar.gz,archive=" + archive)
                             .out);
    // The same signed entry, but the server's archive has one byte changed on the way.
    std::string tampered = readFile(archive);
    tampered[tampered.size() / 2] ^= 0x01;
    serve(www + "/tampered.tar.gz", tampered);
    serve(www + "/feed-tampered", run(std::string(UPDATEFEED_BINARY) + " make --secret " + dir_ +
                                      "/secret version=2.0,url=" + base_ + "/tampered.tar.gz,archive=" + archive)
                                      .out);
  }
  static void TearDownTestSuite() {
    delete server_;
    platform::update::removeTree(dir_);
  }

  void SetUp() override {
    static int n = 0;
    work_ = dir_ + "/run" + std::to_string(++n);
    apps_ = work_ + "/apps";
    install_ = apps_ + "/Kavro";
    for (const std::string& d : {work_, apps_, install_, install_ + "/bin", install_ + "/share", install_ + "/share/kavro"})
      mkdir(d.c_str(), 0755);
    writeFile(install_ + "/bin/Kavro", "#!/bin/sh\necho \"old started\" > \"$KAVRO_TEST_MARKER\"\n");
    chmod((install_ + "/bin/Kavro").c_str(), 0755);
    writeFile(install_ + "/bin/kavro-vesk", readFile(VESK_BINARY));
    chmod((install_ + "/bin/kavro-vesk").c_str(), 0755);
    writeBundle("1.0", "feed");
    writeFile(work_ + "/vesk.conf", "");
    marker_ = work_ + "/marker";
  }
  void TearDown() override { vesk("kill-server"); }

  void writeBundle(const std::string& version, const std::string& feed) {
    writeFile(install_ + "/share/kavro/bundle.ini",
              std::string("[Bundle]\nCFBundleIdentifier=") + kavro::kBundleIdentifier + "\nCFBundleShortVersionString=" + version +
                  "\nKavroUpdateFeedURL=" + base_ + "/" + feed + "\nKavroUpdatePublicKey=" + key_ +
                  "\nKavroUpdateCAFile=" + dir_ + "/kavro-test-ca.pem\nKavroUpdateAutomaticChecks=false\n");
  }

  // A client of the test's own helper server; the installed helper may be swapped meanwhile, so
  // the client is the build's.
  Ran vesk(const std::string& words) {
    return run(std::string("TMPDIR=") + work_ + " " + VESK_BINARY + " -S " + work_ + "/sock -f " + work_ +
               "/vesk.conf " + words);
  }
  Ran updaterun(const std::string& extra = "") {
    return run("XDG_CACHE_HOME=" + work_ + "/cache XDG_CONFIG_HOME=" + work_ + "/config KAVRO_TEST_MARKER=" +
               marker_ + " " + UPDATERUN_BINARY + " --install " + install_ + " " + extra);
  }
  std::string installedVersion() {
    std::string info = readFile(install_ + "/share/kavro/bundle.ini");
    size_t at = info.find("CFBundleShortVersionString=");
    return at == std::string::npos ? "" : info.substr(at + 27, info.find('\n', at) - at - 27);
  }

  static std::string dir_, key_, base_;
  static HttpsServer* server_;
  std::string work_, apps_, install_, marker_;
};

std::string UpdateRelaunchTest::dir_, UpdateRelaunchTest::key_, UpdateRelaunchTest::base_;
HttpsServer* UpdateRelaunchTest::server_ = nullptr;

TEST_F(UpdateRelaunchTest, InstallAndRelaunchSwapsTheTreeStartsTheNewVersionAndKeepsThePane) {
  // The helper of the installed version runs a session whose program must survive the update.
  ASSERT_EQ(run(std::string("TMPDIR=") + work_ + " " + install_ + "/bin/kavro-vesk -S " + work_ + "/sock -f " + work_ +
                "/vesk.conf new-session -d -s pane-1 'sleep 600'")
                .status,
            0);
  std::string pid = vesk("list-panes -a -F '#{pane_pid}'").out;
  ASSERT_FALSE(pid.empty());

  Ran ran = updaterun();
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out,
            "popup: Checking for Updates…\n"
            "popup: A new version of Kavro is available\n"
            "popup: Downloading Kavro 2.0\n"
            "popup: Preparing Kavro 2.0\n"
            "popup: Kavro 2.0 is ready to install\n"
            "popup: Installing Kavro 2.0\n"
            "terminating preserve=true\n");

  // The stub's shell makes the file before it writes the line: the line, not the file, says it ran.
  ASSERT_TRUE(waitFor([&] { return readFile(marker_).find('\n') != std::string::npos; }))
      << "the new version never started";
  EXPECT_EQ(readFile(marker_), "started " + install_ + "/bin/Kavro\n");
  EXPECT_EQ(installedVersion(), "2.0");
  EXPECT_TRUE(waitFor([&] { return leftovers(apps_) == 0; })) << "the old tree was not removed";
  EXPECT_EQ(vesk("list-panes -a -F '#{pane_pid}'").out, pid);
  EXPECT_EQ(kill(std::stoi(pid), 0), 0);
}

TEST_F(UpdateRelaunchTest, AnUpdateDownloadedInTheBackgroundIsInstalledFromItsReadyState) {
  Ran ran = updaterun("--background");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out, "ready 2.0\nterminating preserve=true\n");  // nothing shown on the way
  ASSERT_TRUE(waitFor([&] { return exists(marker_); })) << "the new version never started";
  EXPECT_EQ(installedVersion(), "2.0");
}

TEST_F(UpdateRelaunchTest, AnOrdinaryQuitInstallsTheReadyUpdateWithoutRelaunch) {
  Ran ran = updaterun("--later");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_NE(ran.out.find("popup: Kavro 2.0 is ready to install\nquit\n"), std::string::npos) << ran.out;
  EXPECT_TRUE(waitFor([&] { return installedVersion() == "2.0"; }));
  EXPECT_TRUE(waitFor([&] { return leftovers(apps_) == 0; }));
  EXPECT_FALSE(exists(marker_));
}

TEST_F(UpdateRelaunchTest, AnArchiveChangedOnTheWayIsNeitherUnpackedNorInstalled) {
  writeBundle("1.0", "feed-tampered");
  Ran ran = updaterun();
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find("popup: Update Error\nmessage: The update is damaged (its signature is not valid).\n"),
            std::string::npos)
      << ran.out;
  EXPECT_EQ(installedVersion(), "1.0");
  EXPECT_EQ(leftovers(apps_), 0);  // the staging folder went with the error
}

TEST_F(UpdateRelaunchTest, TheSameVersionIsNotOfferedAgain) {
  writeBundle("2.0", "feed");
  Ran ran = updaterun();
  EXPECT_EQ(ran.out, "popup: Checking for Updates…\npopup: You're up to date!\nmessage: Kavro 2.0 is currently the newest version available.\n");
}

TEST_F(UpdateRelaunchTest, AFolderThatIsNotAWholeApplicationCannotUpdate) {
  // A folder that is not a whole application: the start fails with a clear error.
  unlink((install_ + "/bin/kavro-vesk").c_str());
  Ran ran = updaterun();
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find("popup: Update Error\nmessage: Kavro can only update itself"), std::string::npos) << ran.out;
  EXPECT_EQ(installedVersion(), "1.0");
}

}  // namespace
