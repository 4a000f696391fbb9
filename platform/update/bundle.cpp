#include "platform/update/bundle.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform::update {

Bundle::Bundle(std::string root) : root_(std::move(root)) {
  gchar* contents = nullptr;
  gsize length = 0;
  // The bundle information is a few lines; anything large is not ours.
  std::string path = root_ + "/" + kBundleInfoPath;
  // Looked at first: a named pipe in its place would hold the start in its open, a huge file in
  // its read.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 64 * 1024 &&
      g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    if (length <= 64 * 1024) text_ = std::string(contents, length);
    g_free(contents);
  }
}

Bundle Bundle::main() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string exe = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  std::string dir = exe.substr(0, exe.rfind('/'));
  std::string root = dir.substr(0, dir.rfind('/'));
  return Bundle(root.empty() ? "/" : root);
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
  if (!text_) return std::nullopt;
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> value;
  if (g_key_file_load_from_data(file, text_->data(), text_->size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* raw = g_key_file_get_string(file, kBundleGroup, key.c_str(), nullptr)) {
      value = raw;
      g_free(raw);
    }
  }
  g_key_file_free(file);
  return value;
}

std::optional<bool> Bundle::infoBool(const std::string& key) const {
  auto text = infoString(key);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

}  // namespace platform::update
