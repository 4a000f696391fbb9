#pragma once
// The update feed: our own line format, signed whole.
//
//   signature <base64 Ed25519 signature of everything after this line>
//   kavro-update-feed 1
//   item
//   version 1.4.0
//   display 1.4
//   archive https://example.org/kavro-1.4.0.tar.xz
//   length 18350080
//   signature <base64 Ed25519ph signature of the archive>
//   notes https://example.org/notes/1.4
//   info https://example.org/1.4
//   information-only
//   end
//
// The signature line is checked before a byte of the rest is parsed. An item needs a version; an
// installable one an archive, a length and a signature. Unknown keys are ignored so that later
// feeds can add some.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/update/signing.h"
#include "platform/update/types.h"

namespace platform::update {

// A feed is a page of text; more is not a feed (and is not read into memory).
inline constexpr size_t kMaxFeedBytes = 1024 * 1024;
// Items beyond this many are ignored: a feed lists recent releases, not every build.
inline constexpr size_t kMaxFeedItems = 256;

struct FeedResult {
  std::vector<AppcastItem> items;
  std::optional<Error> error;
};

// Checks the signature with `key`, then parses. Every failure is an error for the user.
FeedResult readSignedFeed(std::string_view bytes, const PublicKey& key);

// The signed document for `items` (what the feed server serves).
std::string makeSignedFeed(const std::vector<AppcastItem>& items, const SecretSeed& seed);

// What a feed offers to a running `currentVersion`: the newest item strictly newer than it, or
// none. No downgrade, no reinstall of the same version.
std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem>& items, std::string_view currentVersion);

}  // namespace platform::update
