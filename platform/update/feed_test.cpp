/*
 * Checks the feed by writing it with makeSignedFeed and reading it back with readSignedFeed, using
 * keys derived from fixed seeds so that runs repeat exactly. Refusals are provoked by changing the
 * signed text, the key or a field of an item; bestUpdate is tested on plain items without a feed.
 */
#include "platform/update/feed.h"

#include <gtest/gtest.h>

namespace platform::update {
namespace {

SecretSeed seed(uint8_t fill) {
  SecretSeed s;
  s.fill(fill);
  return s;
}

AppcastItem item(const std::string& version) {
  AppcastItem i;
  i.version = version;
  i.archiveURL = "https://example.org/kavro-" + version + ".tar.xz";
  i.length = 1234;
  // The reader asks only that this is not empty, so it need not be a real signature.
  i.signature = "c2ln";
  return i;
}

TEST(Feed, SignedFeedReadsBackItsItems) {
  AppcastItem info;
  info.version = "3.0";
  info.displayVersion = "3.0 beta";
  info.infoURL = "https://example.org/3";
  info.informationOnly = true;
  AppcastItem withNotes = item("2.1");
  withNotes.releaseNotesURL = "https://example.org/notes";
  std::string feed = makeSignedFeed({withNotes, info}, seed(1));
  FeedResult read = readSignedFeed(feed, publicKeyForSeed(seed(1)));
  ASSERT_FALSE(read.error) << read.error->localizedDescription;
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].displayVersion, "2.1");  // the version when no display version is given
  EXPECT_EQ(read.items[0].length, 1234u);
  EXPECT_EQ(read.items[0].releaseNotesURL, "https://example.org/notes");
  EXPECT_TRUE(read.items[1].informationOnly);
  EXPECT_EQ(read.items[1].displayVersion, "3.0 beta");
}

TEST(Feed, AnyChangedByteOrOtherKeyIsRefusedBeforeParsing) {
  std::string feed = makeSignedFeed({item("2.0")}, seed(1));
  PublicKey key = publicKeyForSeed(seed(1));
  // This takes in the signature line and its line break as well as the body.
  for (size_t i = 0; i < feed.size(); ++i) {
    std::string flipped = feed;
    flipped[i] ^= 0x01;
    EXPECT_TRUE(readSignedFeed(flipped, key).error) << "byte " << i;
  }
  EXPECT_TRUE(readSignedFeed(feed, publicKeyForSeed(seed(2))).error);
  EXPECT_TRUE(readSignedFeed(feed.substr(feed.find('\n') + 1), key).error);  // unsigned body
  std::string large = feed + std::string(kMaxFeedBytes, ' ');
  EXPECT_TRUE(readSignedFeed(large, key).error);
}

TEST(Feed, SignedButIncompleteEntriesAreErrors) {
  AppcastItem noSignature = item("2.0");
  noSignature.signature.clear();
  AppcastItem badVersion = item("2.0-beta");
  AppcastItem infoWithoutAddress;
  infoWithoutAddress.version = "2.0";
  infoWithoutAddress.informationOnly = true;
  // Each lacks one thing: the cleared signature is written as a line without a value, "2.0-beta"
  // fails as a version, and the last has neither info nor notes address.
  for (const AppcastItem& bad : {noSignature, badVersion, infoWithoutAddress}) {
    FeedResult read = readSignedFeed(makeSignedFeed({item("1.0"), bad}, seed(1)), publicKeyForSeed(seed(1)));
    EXPECT_TRUE(read.error);
    // The complete 1.0 ahead of the bad item is dropped too, so no partial list comes back.
    EXPECT_TRUE(read.items.empty());
  }
}

TEST(Feed, OnlyStrictlyNewerVersionsAreOffered) {
  // The newest is in the middle, and 1.10 beats 1.9 only when parts compare as numbers, not as
  // text.
  std::vector<AppcastItem> items = {item("1.9"), item("1.10"), item("1.2")};
  EXPECT_EQ(bestUpdate(items, "1.8")->version, "1.10");
  EXPECT_FALSE(bestUpdate(items, "1.10"));     // equal
  EXPECT_FALSE(bestUpdate(items, "1.10.0"));   // equal, written longer
  EXPECT_FALSE(bestUpdate(items, "2.0"));      // every item older
  EXPECT_FALSE(bestUpdate(items, ""));         // an unversioned build is never offered anything
}

}  // namespace
}  // namespace platform::update
