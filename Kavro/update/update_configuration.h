#pragma once
// The update configuration: the feed address and the public key that verifies updates, read from
// the bundle information at run time. Without both, valid, the application runs without updates.

#include <string>
#include <variant>

#include "platform/update/bundle.h"

namespace kavro {

struct UpdateConfiguration {
  // An https URL with a host and no user, password or fragment.
  std::string feedURL;
  // The key as configured after trimming: base64 of exactly 32 bytes.
  std::string publicKey;

  enum class Failure { missingFeed, invalidFeed, missingPublicKey, invalidPublicKey };
  static const char* errorDescription(Failure failure);
  // The case's name, as tools print it.
  static const char* caseName(Failure failure);

  using Result = std::variant<UpdateConfiguration, Failure>;
  static Result load(const platform::update::Bundle& bundle);
  // Absent values are passed as nullptr.
  static Result validate(const std::string* feed, const std::string* key);

  bool operator==(const UpdateConfiguration&) const = default;
};

}  // namespace kavro
