#pragma once
// The two halves of an update, run on a worker thread: reading the feed (fetch, verify, choose)
// and staging an item (download, verify, unpack, check the tree). Nothing downloaded is parsed,
// unpacked or kept before its signature holds.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/update/archive.h"
#include "platform/update/signing.h"
#include "platform/update/transfer.h"
#include "platform/update/types.h"

namespace platform::update {

struct CheckResult {
  std::optional<Error> error;
  std::optional<AppcastItem> update;  // none with no error: up to date
};

CheckResult checkFeed(const std::string& feedURL, const PublicKey& key, const std::string& currentVersion,
                      const TransferOptions& options);

struct StageCallbacks {
  TransferProgress download;
  std::function<void()> extractionStarted;
  std::function<void(double)> extractionProgress;
};

struct StageResult {
  std::optional<Error> error;
  bool cancelled = false;
};

// Downloads the item's archive to a new file in `downloadDir` (removed again afterwards), checks
// its length and signature, unpacks it into the empty `stagingDir` and checks that the tree is an
// application with `identifier` at the item's version.
StageResult stageUpdate(const AppcastItem& item, const PublicKey& key, const TransferOptions& options,
                        const std::string& downloadDir, const std::string& stagingDir, const std::string& identifier,
                        const StageCallbacks& callbacks = {}, const ExtractLimits& limits = {});

// Whether `root` holds an application tree: bin/Kavro and bin/kavro-vesk executable regular files
// and bundle information with `identifier` and, when given, `version`.
std::optional<Error> checkApplicationTree(const std::string& root, const std::string& identifier,
                                          const std::optional<std::string>& version);

// Makes `path` and its missing parents, the last one mode 0700 and owned by us; false when it
// exists as something else or belongs to someone else.
bool makePrivateDirectory(const std::string& path);

}  // namespace platform::update
