/*
 * Runs validate on pairs of feed and key and checks which failure, if any, comes back. The table
 * covers the order of the checks and the limits of each one, and the other tests cover the stored
 * values and the user-facing texts. Everything goes through the public functions, with no bundle
 * involved.
 */
#include "Kavro/update/update_configuration.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavro {
namespace {

using Failure = UpdateConfiguration::Failure;

const std::string kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";  // 32 bytes

// Maps an absent optional to the nullptr that validate expects, and reduces the result to its
// failure, with nullopt for an accepted pair.
std::optional<Failure> failureOf(const std::optional<std::string>& feed, const std::optional<std::string>& key) {
  auto result = UpdateConfiguration::validate(feed ? &*feed : nullptr, key ? &*key : nullptr);
  if (auto* f = std::get_if<Failure>(&result)) return *f;
  return std::nullopt;
}

TEST(UpdateConfiguration, ValidatesInTheDocumentedOrder) {
  // Rows with an empty user or a bare "#" show that the mere presence of a part is refused. The
  // three long keys on one line have 44 characters each or differ just in their ending: one "="
  // decodes to 32 bytes, "==" to 31 and no padding to 33.
  struct Case {
    std::optional<std::string> feed;
    std::optional<std::string> key;
    // Here nullopt means the pair is accepted, while in the two fields above it means the value is
    // absent.
    std::optional<Failure> failure;
  } cases[] = {
      {std::nullopt, std::nullopt, Failure::missingFeed},
      {"  ", kKey, Failure::missingFeed},
      {"https://$(FEED)", kKey, Failure::missingFeed},
      {"http://example.org/feed", kKey, Failure::invalidFeed},
      {"HTTPS://example.org/feed", kKey, std::nullopt},
      {"https:///feed", kKey, Failure::invalidFeed},
      {"https://user@example.org/feed", kKey, Failure::invalidFeed},
      {"https://user:pw@example.org/feed", kKey, Failure::invalidFeed},
      {"https://@example.org/feed", kKey, Failure::invalidFeed},
      {"https://example.org/feed#", kKey, Failure::invalidFeed},
      {"https://example.org:8443/feed?channel=beta", kKey, std::nullopt},
      {"https://example.org/my feed", kKey, Failure::invalidFeed},
      {"https://example.org/fe\u200Bed", kKey, Failure::invalidFeed},
      {"not a url", kKey, Failure::invalidFeed},
      {"http://example.org/feed", "bad", Failure::invalidFeed},  // a bad feed is reported first
      {"https://example.org/feed", std::nullopt, Failure::missingPublicKey},
      {"https://example.org/feed", "$(KEY)", Failure::missingPublicKey},
      {"https://example.org/feed", "not base64!", Failure::invalidPublicKey},
      {"https://example.org/feed", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ==", Failure::invalidPublicKey},  // 31
      {"https://example.org/feed", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURob", Failure::invalidPublicKey},  // 33
      {"https://example.org/feed", "11qYAYKxCrfVS/7TyWQHOg7h\ncvPapiMlrwIaaPcHURo=", Failure::invalidPublicKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(c.feed, c.key), c.failure) << c.feed.value_or("<none>") << " / " << c.key.value_or("<none>");
  }
}

TEST(UpdateConfiguration, KeepsTheTrimmedValues) {
  std::string feed = "  https://example.org/feed \n";
  // Blanks around the key are trimmed away, unlike the line break inside a key, which the table
  // expects to be refused.
  std::string key = "\t" + kKey + "\n";
  auto result = UpdateConfiguration::validate(&feed, &key);
  ASSERT_TRUE(std::holds_alternative<UpdateConfiguration>(result));
  EXPECT_EQ(std::get<UpdateConfiguration>(result).feedURL, "https://example.org/feed");
  EXPECT_EQ(std::get<UpdateConfiguration>(result).publicKey, kKey);
}

TEST(UpdateConfiguration, FailureTextsShareTwoSentences) {
  // Compares the characters, since the function returns C strings whose addresses say nothing
  // about equal text.
  EXPECT_STREQ(UpdateConfiguration::errorDescription(Failure::missingFeed), "Updates aren't configured in this build of Kavro.");
  EXPECT_STREQ(UpdateConfiguration::errorDescription(Failure::missingPublicKey),
               UpdateConfiguration::errorDescription(Failure::missingFeed));
  EXPECT_STREQ(UpdateConfiguration::errorDescription(Failure::invalidPublicKey),
               "This build of Kavro has an invalid update configuration.");
}

}  // namespace
}  // namespace kavro
