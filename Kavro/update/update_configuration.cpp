/*
 * Turns the bundle's feed address and public key into a checked configuration or the first failure
 * found. load reads both strings and hands them to validate, which trims them, settles the feed
 * completely and only then looks at the key. Blanks at the ends are dropped by trimmed, while
 * those left inside an address are refused by hasBlankOrControl. Nothing is kept between calls.
 */
#include "Kavro/update/update_configuration.h"

#include <glib.h>

#include "platform/update/signing.h"

namespace kavro {
namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trims whitespace and line breaks, ASCII and Unicode, from both ends.
std::string trimmed(const std::string* text) {
  if (!text) return {};
  std::string s = *text;
  // The stepping functions below need valid UTF-8, so other text comes back untrimmed. A feed like
  // that can't pass validate, since hasBlankOrControl refuses it.
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  auto spaceAt = [](const char* p) {
    gunichar c = g_utf8_get_char(p);
    // U+0085 is a control character by category, which g_unichar_isspace doesn't count, so it is
    // named here.
    return g_unichar_isspace(c) || c == 0x85 || c == 0x2028 || c == 0x2029;
  };
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  while (begin < end && spaceAt(begin)) begin = g_utf8_next_char(begin);
  // Steps back by whole characters and stops at begin, so text made only of blanks gives an empty
  // string.
  while (end > begin) {
    const char* prev = g_utf8_prev_char(end);
    if (!spaceAt(prev)) break;
    end = prev;
  }
  return std::string(begin, end);
}

// Whitespace, line breaks, control and format characters anywhere make an address invalid.
bool hasBlankOrControl(const std::string& s) {
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return true;
  for (const char* p = s.data(); p < s.data() + s.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c < 0x80 && isSpace(static_cast<unsigned char>(c))) return true;
    if (g_unichar_isspace(c)) return true;
    GUnicodeType type = g_unichar_type(c);
    // The category test catches invisible characters that aren't spaces, such as the zero width
    // space U+200B.
    if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT || type == G_UNICODE_LINE_SEPARATOR ||
        type == G_UNICODE_PARAGRAPH_SEPARATOR || type == G_UNICODE_SPACE_SEPARATOR)
      return true;
  }
  return false;
}

}  // namespace

const char* UpdateConfiguration::errorDescription(Failure failure) {
  switch (failure) {
    case Failure::missingFeed:
    case Failure::missingPublicKey:
      return "Updates aren't configured in this build of Kavro.";
    case Failure::invalidFeed:
    case Failure::invalidPublicKey:
      return "This build of Kavro has an invalid update configuration.";
  }
  return "";
}

const char* UpdateConfiguration::caseName(Failure failure) {
  switch (failure) {
    case Failure::missingFeed: return "missingFeed";
    case Failure::invalidFeed: return "invalidFeed";
    case Failure::missingPublicKey: return "missingPublicKey";
    case Failure::invalidPublicKey: return "invalidPublicKey";
  }
  return "";
}

UpdateConfiguration::Result UpdateConfiguration::load(const platform::update::Bundle& bundle) {
  auto feed = bundle.infoString(platform::update::kFeedURLKey);
  auto key = bundle.infoString(platform::update::kPublicKeyKey);
  // The pointers refer to the two locals, which outlive the call. An absent value becomes nullptr,
  // which trimmed turns into empty text and so into a missing value, not an invalid one.
  return validate(feed ? &*feed : nullptr, key ? &*key : nullptr);
}

UpdateConfiguration::Result UpdateConfiguration::validate(const std::string* feedText, const std::string* keyText) {
  std::string feed = trimmed(feedText);
  std::string key = trimmed(keyText);
  if (feed.empty() || feed.find("$(") != std::string::npos) return Failure::missingFeed;

  gchar* scheme = nullptr;
  gchar* user = nullptr;
  gchar* password = nullptr;
  gchar* authParams = nullptr;
  gchar* host = nullptr;
  gint port = -1;
  gchar* path = nullptr;
  gchar* query = nullptr;
  gchar* fragment = nullptr;
  bool parsed = g_uri_split_with_user(feed.c_str(), G_URI_FLAGS_HAS_PASSWORD, &scheme, &user, &password, &authParams,
                                      &host, &port, &path, &query, &fragment, nullptr);
  bool valid = parsed && scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && host[0] != '\0' && !user &&
               !password && !fragment && !hasBlankOrControl(feed);
  std::string url;
  if (valid) {
    gchar* joined = g_uri_join(G_URI_FLAGS_NONE, "https", nullptr, host, port, path, query, nullptr);
    valid = joined != nullptr;
    if (joined) url = joined;
    g_free(joined);
  }
  // Runs before either outcome returns, so a refused feed frees its parts too; g_free accepts
  // null.
  for (gchar* p : {scheme, user, password, authParams, host, path, query, fragment}) g_free(p);
  if (!valid) return Failure::invalidFeed;

  if (key.empty() || key.find("$(") != std::string::npos) return Failure::missingPublicKey;
  auto decoded = platform::update::base64Decode(key);
  if (!decoded) return Failure::invalidPublicKey;
  // Checks the decoded length, though the configuration keeps the base64 text.
  if (decoded->size() != 32) return Failure::invalidPublicKey;
  return UpdateConfiguration{url, key};
}

}  // namespace kavro
