#pragma once
// The software-update framework's value types: what its updater hands the application's user
// driver and delegate. Plain values, copied freely between the worker and the main thread.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::update {

// An error as the application sees it: a sentence for the user and, sometimes, what to do.
struct Error {
  std::string localizedDescription;
  std::string recoverySuggestion;
};

// One entry of a verified feed.
struct AppcastItem {
  std::string version;         // dotted numbers, compared numerically
  std::string displayVersion;  // what the user is shown; the version when the feed gives none
  std::string archiveURL;      // empty for an information-only item
  uint64_t length = 0;         // the archive's exact size in bytes
  std::string signature;       // base64 Ed25519ph signature of the archive
  std::optional<std::string> releaseNotesURL;
  std::optional<std::string> infoURL;
  bool informationOnly = false;
};

// Where an update stands when it is announced to the user driver.
struct UpdateState {
  enum class Stage { notDownloaded, downloaded, installing };
  Stage stage = Stage::notDownloaded;
  bool userInitiated = false;
};

// The user's answer to an update-found or ready-to-install step. The application never skips.
enum class UserUpdateChoice { skip, install, dismiss };

}  // namespace platform::update
