#pragma once
// An application bundle on Linux: a self-contained install folder holding bin/Kavro,
// bin/kavro-vesk and the bundle information, a key file at share/kavro/bundle.ini (group
// "Bundle") with the identifier, the short version and the update settings written at build time.

#include <optional>
#include <string>

namespace platform::update {

inline constexpr const char* kBundleInfoPath = "share/kavro/bundle.ini";
inline constexpr const char* kBundleGroup = "Bundle";
inline constexpr const char* kIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
// The framework's own keys: feed address, signing key, automatic checks, and the authority that
// test installs trust in place of the system's store.
inline constexpr const char* kFeedURLKey = "KavroUpdateFeedURL";
inline constexpr const char* kPublicKeyKey = "KavroUpdatePublicKey";
inline constexpr const char* kAutomaticChecksKey = "KavroUpdateAutomaticChecks";
inline constexpr const char* kCAFileKey = "KavroUpdateCAFile";

class Bundle {
 public:
  // The bundle at `root`; its information is read once, here. A missing file is an empty bundle.
  explicit Bundle(std::string root);

  // The install folder of the running program: the parent of the folder holding /proc/self/exe.
  static Bundle main();

  const std::string& root() const { return root_; }
  std::string executablePath() const { return root_ + "/bin/Kavro"; }
  // The value under `key` as written; none when absent.
  std::optional<std::string> infoString(const std::string& key) const;
  // True or false only when the value is a Boolean ("true"/"false").
  std::optional<bool> infoBool(const std::string& key) const;
  std::string shortVersion() const { return infoString(kShortVersionKey).value_or(""); }

 private:
  std::string root_;
  std::optional<std::string> text_;
};

}  // namespace platform::update
