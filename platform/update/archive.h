#pragma once
// Unpacking a verified update archive (tar, plain, gzip or xz) into an empty staging directory.
// Archives are checked before this is called, but a signed archive is still treated as input that
// must not write anywhere else: only regular files, directories and symlinks that stay inside the
// target; no absolute path, "..", hard link, device, fifo, setuid or setgid entry; nothing written
// through a symlink; sizes capped.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/update/types.h"

namespace platform::update {

struct ExtractLimits {
  // An application tree is a few hundred files; a thousand times that is no release.
  uint64_t maxEntries = 100000;
  // Unpacked bytes: several times any release, far below a filled disk.
  uint64_t maxBytes = 2ull * 1024 * 1024 * 1024;
  // Longer paths are refused before anything is made for them (PATH_MAX is 4096).
  size_t maxPathLength = 1024;
};

// Unpacks `archivePath` into `targetDir`, which must exist and be empty. `progress` gets the
// fraction of the archive read so far. On failure the target may hold part of the tree; the caller
// deletes it.
std::optional<Error> extractArchive(const std::string& archivePath, const std::string& targetDir,
                                    const ExtractLimits& limits = {},
                                    const std::function<void(double)>& progress = {});

// Removes a directory tree without following symlinks; used for staging and old trees.
void removeTree(const std::string& path);

}  // namespace platform::update
