/*
 * Runs extractArchive on small archives written to a fresh folder under /tmp. The fixture makes an
 * empty target next to an outside folder, and the tests look at the returned error and at what is
 * then on disk. A test that extracts more than once empties the target in between, since
 * extraction needs an empty one.
 */
#include "platform/update/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/update/testing/tar_writer.h"

namespace platform::update {
namespace {

using testing::TarEntry;

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kavro-archive-XXXXXX";
    base_ = mkdtemp(tmpl);
    target_ = base_ + "/target";
    // A sibling of the target, so that "../outside" from the target's root leads here and an
    // escape can be seen.
    outside_ = base_ + "/outside";
    mkdir(target_.c_str(), 0700);
    mkdir(outside_.c_str(), 0700);
  }
  void TearDown() override { removeTree(base_); }

  std::string write(const std::vector<TarEntry>& entries, testing::Compression compression = testing::Compression::gzip) {
    std::string path = base_ + "/a.tar";
    unlink(path.c_str());
    testing::writeTar(path, entries, compression);
    return path;
  }
  bool exists(const std::string& path) {
    struct stat st{};
    // lstat looks at a symlink itself, so one that points nowhere still counts as existing.
    return lstat(path.c_str(), &st) == 0;
  }
  std::string base_, target_, outside_;
};

TEST_F(ArchiveTest, UnpacksFilesDirectoriesAndInsideLinksInEveryCompression) {
  for (auto compression : {testing::Compression::none, testing::Compression::gzip, testing::Compression::xz}) {
    removeTree(target_);
    mkdir(target_.c_str(), 0700);
    // bin is read-only and comes before its files, share has no entry of its own, and "up" climbs
    // two folders to the target's root.
    std::vector<TarEntry> entries = {
        TarEntry::dir("./"),
        TarEntry::dir("bin", 0555),
        TarEntry::file("bin/Kavro", "#!/bin/sh\n", 0755),
        TarEntry::file("share/kavro/bundle.ini", "[Bundle]\n"),
        TarEntry::link("bin/kavro", "Kavro"),
        TarEntry::link("share/kavro/up", "../../bin/Kavro"),
    };
    std::vector<double> fractions;
    auto error = extractArchive(write(entries, compression), target_, {}, [&](double f) { fractions.push_back(f); });
    ASSERT_FALSE(error) << error->localizedDescription;
    struct stat st{};
    ASSERT_EQ(stat((target_ + "/bin/Kavro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // stat follows the link, so success shows that it resolves.
    EXPECT_EQ(stat((target_ + "/share/kavro/up").c_str(), &st), 0);
    ASSERT_FALSE(fractions.empty());
    EXPECT_LE(fractions.back(), 1.0);
  }
}

TEST_F(ArchiveTest, HostileEntriesAreRefusedAndWriteNothingOutside) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  };
  std::string outsideAbs = outside_ + "/abs";
  // A link to "." stays inside the target, so that case is about the write through it; a/l climbs
  // out of the target to the outside folder.
  std::vector<Case> cases = {
      {"absolute path", {TarEntry::file(outsideAbs, "x")}},
      {"dot-dot", {TarEntry::file("../outside/dotdot", "x")}},
      {"dot-dot inside", {TarEntry::dir("a"), TarEntry::file("a/../../outside/dotdot", "x")}},
      {"absolute link", {TarEntry::link("l", outside_)}},
      {"escaping link", {TarEntry::link("a/l", "../../outside")}},
      {"write through link", {TarEntry::link("l", "."), TarEntry::file("l/x", "x")}},
      {"hard link", {TarEntry::file("f", "x"), TarEntry::hardlink("h", "f")}},
      {"fifo", {TarEntry::special("p", AE_IFIFO)}},
      {"device", {TarEntry::special("d", AE_IFCHR)}},
      {"setuid", {TarEntry::file("s", "x", 04755)}},
      {"setgid", {TarEntry::file("g", "x", 02755)}},
      {"long path", {TarEntry::file(std::string(2000, 'a'), "x")}},
      {"duplicate replaces nothing", {TarEntry::file("f", "one"), TarEntry::file("f", "two")}},
  };
  for (const Case& c : cases) {
    removeTree(target_);
    mkdir(target_.c_str(), 0700);
    // Entries before the refused one may remain, such as f in the hard link case.
    EXPECT_TRUE(extractArchive(write(c.entries), target_)) << c.name;
    EXPECT_FALSE(exists(outsideAbs)) << c.name;
    EXPECT_FALSE(exists(outside_ + "/dotdot")) << c.name;
    EXPECT_FALSE(exists(target_ + "/h")) << c.name;
    EXPECT_FALSE(exists(target_ + "/s")) << c.name;
  }
}

TEST_F(ArchiveTest, CapsStopLargeArchives) {
  ExtractLimits limits;
  limits.maxBytes = 1000;
  // One byte over the cap must already fail.
  EXPECT_TRUE(extractArchive(write({TarEntry::file("big", std::string(1001, 'x'))}), target_, limits));
  removeTree(target_);
  mkdir(target_.c_str(), 0700);
  // Back to the default byte cap, so that the entry cap is what counts: f0 to f2 fit, f3 is the
  // fourth.
  limits = {};
  limits.maxEntries = 3;
  std::vector<TarEntry> many;
  for (int i = 0; i < 4; ++i) many.push_back(TarEntry::file("f" + std::to_string(i), "x"));
  EXPECT_TRUE(extractArchive(write(many), target_, limits));
  EXPECT_FALSE(exists(target_ + "/f3"));
}

TEST_F(ArchiveTest, NotAnArchiveIsAnError) {
  std::string path = base_ + "/junk";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // extraction opens it.
  std::ofstream(path) << "this is not a tar archive at all";
  EXPECT_TRUE(extractArchive(path, target_));
}

}  // namespace
}  // namespace platform::update
