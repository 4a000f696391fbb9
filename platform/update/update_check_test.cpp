#include "platform/update/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/update/feed.h"
#include "platform/update/testing/tar_writer.h"

namespace platform::update {
namespace {

using testing::TarEntry;

constexpr const char* kIdentifier = "dev.kavro.Kavro";

class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kavro-stage-XXXXXX";
    base_ = mkdtemp(tmpl);
    staging_ = base_ + "/staging";
    mkdir(staging_.c_str(), 0700);
    // A fixed seed gives the same key pair in each run.
    seed_.fill(7);
    key_ = publicKeyForSeed(seed_);
    options_.allowFile = true;
  }
  void TearDown() override { removeTree(base_); }

  // The smallest tree that checkApplicationTree accepts: both executables and the bundle
  // information. Tests vary the version or the identifier, or drop an entry.
  std::vector<TarEntry> tree(const std::string& version, const std::string& identifier = kIdentifier) {
    return {TarEntry::file("bin/Kavro", "#!/bin/sh\n", 0755), TarEntry::file("bin/kavro-vesk", "#!/bin/sh\n", 0755),
            TarEntry::file("share/kavro/bundle.ini",
                           "[Bundle]\nCFBundleIdentifier=" + identifier + "\nCFBundleShortVersionString=" + version + "\n")};
  }
  // Length and signature are taken from the finished file, so they match it exactly. The path
  // depends on the version alone, so publishing a version again replaces its archive.
  AppcastItem publish(const std::string& version, const std::vector<TarEntry>& entries) {
    std::string path = base_ + "/kavro-" + version + ".tar.gz";
    unlink(path.c_str());
    testing::writeTar(path, entries, testing::Compression::gzip);
    struct stat st{};
    stat(path.c_str(), &st);
    AppcastItem item;
    item.version = version;
    item.displayVersion = version;
    item.archiveURL = "file://" + path;
    item.length = static_cast<uint64_t>(st.st_size);
    item.signature = *signFile(path, seed_);
    return item;
  }
  StageResult stage(const AppcastItem& item) {
    return stageUpdate(item, key_, options_, base_ + "/downloads", staging_, kIdentifier);
  }
  // One file stands for the whole tree: bin/Kavro is the first entry that tree() lists.
  bool staged() {
    struct stat st{};
    return stat((staging_ + "/bin/Kavro").c_str(), &st) == 0;
  }

  std::string base_, staging_;
  SecretSeed seed_;
  PublicKey key_;
  TransferOptions options_;
};

TEST_F(StageTest, VerifiedArchiveIsUnpackedAndItsDownloadRemoved) {
  AppcastItem item = publish("2.0", tree("2.0"));
  uint64_t expected = 0, received = 0;
  bool extracting = false;
  StageCallbacks callbacks;
  callbacks.download.expectedLength = [&](uint64_t n) { expected = n; };
  callbacks.download.received = [&](uint64_t n) { received += n; };
  callbacks.extractionStarted = [&] { extracting = true; };
  StageResult result = stageUpdate(item, key_, options_, base_ + "/downloads", staging_, kIdentifier, callbacks);
  ASSERT_FALSE(result.error) << result.error->localizedDescription;
  EXPECT_TRUE(staged());
  // The chunks reported through `received` add up to the archive's size, so none is skipped or
  // counted twice.
  EXPECT_EQ(received, item.length);
  EXPECT_TRUE(extracting);
  struct stat st{};
  ASSERT_EQ(stat((base_ + "/downloads").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(stat((base_ + "/downloads/Kavro-2.0.download").c_str(), &st), 0);
}

TEST_F(StageTest, NothingIsUnpackedUnlessSizeAndSignatureHold) {
  AppcastItem good = publish("2.0", tree("2.0"));
  AppcastItem longer = good;
  // With one byte too many announced, the download completes and the size comparison fails.
  longer.length += 1;
  AppcastItem shorter = good;
  // With one byte too few, the transfer itself stops at its cap.
  shorter.length -= 1;
  AppcastItem otherSignature = good;
  // A genuine signature from the same key, but made for another archive, so a check of the key
  // alone would not notice.
  otherSignature.signature = publish("2.1", tree("2.1")).signature;
  AppcastItem infoOnly = good;
  infoOnly.informationOnly = true;
  for (const AppcastItem& item : {longer, shorter, otherSignature, infoOnly}) {
    EXPECT_TRUE(stage(item).error);
    EXPECT_FALSE(staged());
  }
  // A flipped byte in the archive itself.
  std::string path = good.archiveURL.substr(7);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(good.length / 2));
  char c = 0;
  f.seekg(static_cast<std::streamoff>(good.length / 2));
  f.get(c);
  // A file stream needs a seek between reading and writing, and the read moved the position one
  // byte on.
  f.seekp(static_cast<std::streamoff>(good.length / 2));
  // Flipping one bit keeps the length, so the size comparison still passes and the signature has
  // to catch it.
  f.put(static_cast<char>(c ^ 1));
  f.close();
  EXPECT_TRUE(stage(good).error);
  EXPECT_FALSE(staged());
  // The right key's holder, but a different key configured.
  SecretSeed other;
  other.fill(8);
  // Published afresh because the archive at this path was damaged above; this time the file is
  // intact and the key differs.
  EXPECT_TRUE(stageUpdate(publish("2.0", tree("2.0")), publicKeyForSeed(other), options_, base_ + "/downloads", staging_,
                          kIdentifier)
                  .error);
  EXPECT_FALSE(staged());
}

TEST_F(StageTest, SignedTreeMustBeKavroAtTheAnnouncedVersion) {
  std::vector<TarEntry> noHelper = tree("2.0");
  // tree() lists bin/kavro-vesk second, so index 1 is the helper.
  noHelper.erase(noHelper.begin() + 1);
  struct Case {
    const char* name;
    AppcastItem item;
  } cases[] = {
      {"wrong version", publish("2.0", tree("1.9"))},
      {"other identifier", publish("2.0", tree("2.0", "org.example.Other"))},
      {"no helper", publish("2.0", noHelper)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(stage(c.item).error) << c.name;
  }
}

TEST_F(StageTest, FileFeedsOnlyWhenAllowed) {
  std::string feedPath = base_ + "/feed";
  // The temporary stream is destroyed at the end of the statement, which flushes the feed to disk
  // before it is read.
  std::ofstream(feedPath) << makeSignedFeed({publish("2.0", tree("2.0"))}, seed_);
  CheckResult found = checkFeed("file://" + feedPath, key_, "1.0", options_);
  ASSERT_FALSE(found.error) << found.error->localizedDescription;
  EXPECT_EQ(found.update->version, "2.0");
  // The same feed offers nothing to 2.0, because an equal version is not an update.
  EXPECT_FALSE(checkFeed("file://" + feedPath, key_, "2.0", options_).update);
  TransferOptions strict;
  EXPECT_TRUE(checkFeed("file://" + feedPath, key_, "1.0", strict).error);
  // allowFile adds file: to https and nothing else, so plain http fails on its scheme.
  EXPECT_TRUE(checkFeed("http://127.0.0.1:9/feed", key_, "1.0", options_).error);
}

}  // namespace
}  // namespace platform::update
