/*
 * Keeps an ordered list of distinct directory paths in an observable and mirrors it to the user
 * defaults as JSON. Paths from storage and from callers pass through the same normalisation, so
 * duplicates are found by plain string comparison. Each change updates the observable first and
 * then writes the whole list out.
 */
#include "Kavro/window_rules/saved_directories.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>

#include "Kavro/support/json.h"

namespace kavro::window {

namespace {

// U+2028 and U+2029 are separators rather than control characters, so the category check alone
// would let them through.
bool isNewline(gunichar c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

bool SavedDirectories::isDirectory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts; any error gives false.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SavedDirectories::hasInvalidCharacters(const std::string& path) {
  // Must come first: the GLib calls in the loop below require valid UTF-8.
  if (!g_utf8_validate(path.data(), gssize(path.size()), nullptr)) return true;
  for (const char* p = path.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_type(c) == G_UNICODE_CONTROL || isNewline(c)) return true;
  }
  // An embedded NUL ends the C string early; it is a control character too.
  return path.find('\0') != std::string::npos;
}

bool SavedDirectories::isValidPath(const std::string& path) {
  return !path.empty() && path[0] == '/' && !hasInvalidCharacters(path);
}

// Works on the text alone, so ".." after a symbolic link drops the link's name instead of
// following it. "/a/./b/../c/" becomes "/a/c", and ".." at the root is ignored.
std::optional<std::string> SavedDirectories::standardForm(const std::string& path) {
  if (!isValidPath(path)) return std::nullopt;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string SavedDirectories::abbreviated(const std::string& path, const std::string& home) {
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  // The slash check keeps home "/home/al" from matching "/home/alice".
  if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
    return "~" + path.substr(home.size());
  return path;
}

SavedDirectories::SavedDirectories(UserDefaults& defaults) : defaults_(defaults) {
  std::vector<std::string> kept;
  if (std::optional<std::string> text = defaults.stringValue(kKey)) {
    json::ParseResult parsed = json::parse(*text);
    // Text that fails to parse, or isn't an array, leaves the list empty.
    if (parsed.value && parsed.value->kind == json::Value::Kind::array)
      for (const json::Value& item : parsed.value->array) {
        if (item.kind != json::Value::Kind::string) continue;
        std::optional<std::string> form = standardForm(item.string);
        if (form && std::find(kept.begin(), kept.end(), *form) == kept.end()) kept.push_back(*form);
      }
  }
  paths.set(std::move(kept));
}

bool SavedDirectories::add(const std::string& path) {
  std::optional<std::string> form = standardForm(path);
  if (!form) return false;
  std::vector<std::string> list = paths.get();
  // A path already listed keeps its place instead of moving to the front.
  if (std::find(list.begin(), list.end(), *form) != list.end()) return false;
  list.insert(list.begin(), *form);
  paths.set(std::move(list));
  store();
  return true;
}

void SavedDirectories::remove(const std::string& path) {
  std::optional<std::string> form = standardForm(path);
  if (!form) return;
  std::vector<std::string> list = paths.get();
  auto it = std::find(list.begin(), list.end(), *form);
  if (it == list.end()) return;
  list.erase(it);
  // Set before storing, because store() writes what the observable holds.
  paths.set(std::move(list));
  store();
}

void SavedDirectories::store() {
  json::Value array = json::Value::makeArray();
  for (const std::string& p : paths.get()) array.array.push_back(json::Value::makeString(p));
  defaults_.setString(kKey, json::write(array));
}

}  // namespace kavro::window
