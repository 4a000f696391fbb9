#include "Kavro/support/user_defaults.h"

#include <glib.h>

#include "Kavro/support/bundle.h"
#include "platform/oslog/oslog.h"

namespace kavro {

namespace {

constexpr const char* kGroup = "Kavro";

// A value is typed by its text: "true"/"false" is a Bool, a number text a double.
std::optional<double> parseDouble(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  double d = g_ascii_strtod(text, &end);
  if (*end != '\0') return std::nullopt;
  return d;
}

}  // namespace

KeyFileDefaults::KeyFileDefaults(std::string path) : path_(std::move(path)), file_(g_key_file_new()) {
  // A missing or unreadable file starts empty: defaults are preferences, never required.
  g_key_file_load_from_file(file_, path_.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
}

KeyFileDefaults::~KeyFileDefaults() { g_key_file_free(file_); }

std::string KeyFileDefaults::standardPath() {
  gchar* path = g_build_filename(g_get_user_config_dir(), "kavro", "defaults", nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

KeyFileDefaults& KeyFileDefaults::standard() {
  static KeyFileDefaults* shared = new KeyFileDefaults(standardPath());
  return *shared;
}

std::optional<std::string> KeyFileDefaults::stringValue(const std::string& key) const {
  gchar* value = g_key_file_get_value(file_, kGroup, key.c_str(), nullptr);
  if (!value) return std::nullopt;
  std::string out(value);
  g_free(value);
  return out;
}

std::optional<double> KeyFileDefaults::doubleValue(const std::string& key) const {
  std::optional<std::string> text = stringValue(key);
  return text ? parseDouble(text->c_str()) : std::nullopt;
}

std::optional<bool> KeyFileDefaults::boolValue(const std::string& key) const {
  std::optional<std::string> text = stringValue(key);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

void KeyFileDefaults::setDouble(const std::string& key, double value) {
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  g_key_file_set_value(file_, kGroup, key.c_str(), g_ascii_dtostr(buf, sizeof buf, value));
  save();
}

void KeyFileDefaults::setBool(const std::string& key, bool value) {
  g_key_file_set_value(file_, kGroup, key.c_str(), value ? "true" : "false");
  save();
}

void KeyFileDefaults::setString(const std::string& key, const std::string& value) {
  g_key_file_set_string(file_, kGroup, key.c_str(), value.c_str());
  save();
}

void KeyFileDefaults::remove(const std::string& key) {
  g_key_file_remove_key(file_, kGroup, key.c_str(), nullptr);
  save();
}

void KeyFileDefaults::save() {
  gchar* dir = g_path_get_dirname(path_.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  gsize length = 0;
  gchar* data = g_key_file_to_data(file_, &length, nullptr);
  GError* error = nullptr;
  if (!g_file_set_contents_full(path_.c_str(), data, static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    static platform::oslog::Log* log = platform::oslog::create(kBundleIdentifier, "defaults");
    std::string message = std::string("Could not save defaults: ") + error->message;
    os_log_with_type_message(log, platform::oslog::kTypeError, message.c_str());
    if (!toldSaveFailure_ && onSaveFailure) {
      toldSaveFailure_ = true;
      onSaveFailure(path_, error->message);
    }
    g_error_free(error);
  }
  g_free(data);
}

}  // namespace kavro
