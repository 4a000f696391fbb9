/*
 * Reads, writes and chooses from the signed update feed. The reader verifies the signature over
 * the body, then splits it into lines and fills one open item at a time, which joins the result at
 * its end line if it is complete; a malformed entry empties the result and leaves an error. The
 * writer builds the body first, signs exactly those bytes and puts the signature line in front.
 * The chooser works on parsed items and trusts their order for nothing but ties.
 */
#include "platform/update/feed.h"

#include "platform/update/version.h"

namespace platform::update {
namespace {

constexpr std::string_view kSignaturePrefix = "signature ";
constexpr std::string_view kHeader = "kavro-update-feed 1";

Error feedError(std::string description) {
  return Error{std::move(description), "Try again later. If the problem persists, download Kavro again from its website."};
}

bool parseLength(std::string_view text, uint64_t& out) {
  // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the sum cannot overflow; a twentieth digit could.
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  out = value;
  return true;
}

bool itemComplete(const AppcastItem& item, bool sawLength) {
  if (!isVersion(item.version)) return false;
  // An item that only informs needs an address to show, but no archive.
  if (item.informationOnly) return item.infoURL.has_value() || item.releaseNotesURL.has_value();
  // sawLength tells a missing length line from one that says 0.
  return !item.archiveURL.empty() && sawLength && !item.signature.empty();
}

}  // namespace

FeedResult readSignedFeed(std::string_view bytes, const PublicKey& key) {
  FeedResult result;
  if (bytes.size() > kMaxFeedBytes) {
    result.error = feedError("The update feed is too large.");
    return result;
  }
  size_t firstEnd = bytes.find('\n');
  if (firstEnd == std::string_view::npos || bytes.substr(0, kSignaturePrefix.size()) != kSignaturePrefix) {
    result.error = feedError("The update feed is not signed.");
    return result;
  }
  // The prefix holds no line break, so firstEnd lies at or past its end and the subtraction cannot
  // wrap.
  std::string_view signature = bytes.substr(kSignaturePrefix.size(), firstEnd - kSignaturePrefix.size());
  std::string_view body = bytes.substr(firstEnd + 1);
  if (!verifyMessage(body, signature, key)) {
    result.error = feedError("The update feed's signature is not valid.");
    return result;
  }

  // Only signed bytes from here on.
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    // Done after verification, which covers the carriage returns too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty() || lines[0] != kHeader) {
    result.error = feedError("The update feed is in a format this version of Kavro does not read.");
    return result;
  }
  std::optional<AppcastItem> item;
  bool sawLength = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) continue;
    size_t space = line.find(' ');
    std::string_view name = line.substr(0, space);
    // Only the first space splits: "display 3.0 beta" gives the value "3.0 beta".
    std::string_view value = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    if (name == "item") {
      if (item) break;  // an unterminated item: malformed
      item.emplace();
      sawLength = false;
      continue;
    }
    // Lines outside an item, a stray "end" among them, are passed over.
    if (!item) continue;
    if (name == "end") {
      if (!itemComplete(*item, sawLength)) {
        result.error = feedError("The update feed holds an incomplete entry.");
        result.items.clear();
        return result;
      }
      if (item->displayVersion.empty()) item->displayVersion = item->version;
      // Items past the cap are still parsed and checked, so a broken one late in the list fails
      // the whole feed.
      if (result.items.size() < kMaxFeedItems) result.items.push_back(std::move(*item));
      // Moving from the item leaves the optional filled; without the reset the next "item" line
      // would look nested.
      item.reset();
    } else if (name == "version") {
      item->version = value;
    } else if (name == "display") {
      item->displayVersion = value;
    } else if (name == "archive") {
      item->archiveURL = value;
    } else if (name == "length") {
      if (!parseLength(value, item->length)) {
        result.error = feedError("The update feed holds an incomplete entry.");
        result.items.clear();
        return result;
      }
      sawLength = true;
    } else if (name == "signature") {
      item->signature = value;
    } else if (name == "notes") {
      item->releaseNotesURL = std::string(value);
    } else if (name == "info") {
      item->infoURL = std::string(value);
    } else if (name == "information-only") {
      item->informationOnly = true;
    }
  }
  // Still open here when the text ended early or a second "item" line left the loop.
  if (item) {
    result.error = feedError("The update feed holds an incomplete entry.");
    result.items.clear();
  }
  return result;
}

std::string makeSignedFeed(const std::vector<AppcastItem>& items, const SecretSeed& seed) {
  std::string body(kHeader);
  body += '\n';
  for (const AppcastItem& item : items) {
    // Values are written unescaped, so none may hold a line break.
    body += "item\nversion " + item.version + "\n";
    if (!item.displayVersion.empty()) body += "display " + item.displayVersion + "\n";
    if (!item.archiveURL.empty()) {
      body += "archive " + item.archiveURL + "\n";
      body += "length " + std::to_string(item.length) + "\n";
      body += "signature " + item.signature + "\n";
    }
    if (item.releaseNotesURL) body += "notes " + *item.releaseNotesURL + "\n";
    if (item.infoURL) body += "info " + *item.infoURL + "\n";
    if (item.informationOnly) body += "information-only\n";
    body += "end\n";
  }
  return std::string(kSignaturePrefix) + signMessage(body, seed) + "\n" + body;
}

std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem>& items, std::string_view currentVersion) {
  const AppcastItem* best = nullptr;
  for (const AppcastItem& item : items) {
    auto newer = compareVersions(item.version, currentVersion);
    if (!newer || *newer <= 0) continue;
    // With 1.8 running and 1.9, 1.10 and 1.2 on offer, 1.9 is taken, 1.10 replaces it and 1.2 was
    // skipped above. On a tie the earlier item stays.
    if (!best || compareVersions(item.version, best->version).value_or(0) > 0) best = &item;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace platform::update
