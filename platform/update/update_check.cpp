/*
 * Reads a signed feed to pick an update, and turns a chosen item into a checked application tree
 * on disk. checkFeed keeps the feed in memory and goes from fetch to verification to choice,
 * stopping at the first error. stageUpdate runs its checks from cheap to costly, so extraction
 * starts after size and signature have matched, and it finishes with checkApplicationTree on the
 * unpacked result.
 */
#include "platform/update/update_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/update/bundle.h"
#include "platform/update/feed.h"

namespace platform::update {
namespace {

Error damaged(const char* why) { return Error{std::string("The update is damaged (") + why + ").", "Try again later."}; }

// lstat does not follow links, so a symbolic link to a program does not count; the owner's execute
// bit is required.
bool executableFile(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

CheckResult checkFeed(const std::string& feedURL, const PublicKey& key, const std::string& currentVersion,
                      const TransferOptions& options) {
  CheckResult result;
  std::string bytes;
  TransferResult fetched = fetchToMemory(feedURL, options, kMaxFeedBytes, bytes);
  if (fetched.error) {
    result.error = fetched.error;
    return result;
  }
  FeedResult feed = readSignedFeed(bytes, key);
  if (feed.error) {
    result.error = feed.error;
    return result;
  }
  result.update = bestUpdate(feed.items, currentVersion);
  return result;
}

std::optional<Error> checkApplicationTree(const std::string& root, const std::string& identifier,
                                          const std::optional<std::string>& version) {
  if (!executableFile(root + "/bin/Kavro") || !executableFile(root + "/bin/kavro-vesk"))
    return damaged("the application is missing");
  Bundle bundle(root);
  if (bundle.infoString(kIdentifierKey) != identifier) return damaged("it is not Kavro");
  if (version && bundle.shortVersion() != *version) return damaged("its version is not the announced one");
  return std::nullopt;
}

// Failures for the parents are ignored because most exist already; for "/home/me/x" it tries /home
// and /home/me first. The last component decides the result, and a symbolic link there is refused
// because lstat sees the link itself.
bool makePrivateDirectory(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  // A directory with mode 0755 has group and other bits set (0055), so it is tightened to 0700;
  // one already private is left alone.
  return (st.st_mode & 0077) == 0 || chmod(path.c_str(), 0700) == 0;
}

StageResult stageUpdate(const AppcastItem& item, const PublicKey& key, const TransferOptions& options,
                        const std::string& downloadDir, const std::string& stagingDir, const std::string& identifier,
                        const StageCallbacks& callbacks, const ExtractLimits& limits) {
  StageResult result;
  if (item.informationOnly || item.archiveURL.empty()) {
    result.error = Error{"This update can't be installed automatically.", ""};
    return result;
  }
  if (item.length > limits.maxBytes) {
    result.error = damaged("it is too large");
    return result;
  }
  if (!makePrivateDirectory(downloadDir)) {
    result.error = Error{"The update could not be saved.", ""};
    return result;
  }
  std::string archivePath = downloadDir + "/Kavro-" + item.version + ".download";
  // fetchToFile refuses an existing path, so a leftover from an interrupted run would block the
  // download.
  unlink(archivePath.c_str());
  // The announced length doubles as the download cap: a longer body fails during the transfer, and
  // a shorter one is caught by the size comparison that follows.
  TransferResult fetched = fetchToFile(item.archiveURL, options, item.length, archivePath, callbacks.download);
  struct stat st{};
  if (fetched.error) {
    result.error = fetched.error;
    result.cancelled = fetched.cancelled;
  } else if (stat(archivePath.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != item.length) {
    result.error = damaged("its size is not the announced one");
  } else if (!verifyFile(archivePath, item.signature, key)) {
    result.error = damaged("its signature is not valid");
  } else {
    if (callbacks.extractionStarted) callbacks.extractionStarted();
    // An error here or in the tree check leaves what was unpacked in stagingDir; clearing it is up
    // to the caller, as Updater::onStaged does.
    result.error = extractArchive(archivePath, stagingDir, limits, callbacks.extractionProgress);
    if (!result.error) result.error = checkApplicationTree(stagingDir, identifier, item.version);
  }
  // Reached after success and failure alike once a download was attempted.
  unlink(archivePath.c_str());
  return result;
}

}  // namespace platform::update
