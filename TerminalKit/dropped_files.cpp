// Dropped or pasted file URIs as the text a view types into the terminal.
#include "TerminalKit/dropped_files.h"

#include <glib.h>

namespace terminalkit {

namespace {

// The local path of a file URI; none for anything else.
std::optional<std::string> localPath(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::optional<std::string> path;
  const char* host = g_uri_get_host(uri);
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri), "file") == 0 &&
      (host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0)) {
    // Unescaping refuses an escaped NUL and an escaped "/" (which no path can hold).
    if (char* p = g_uri_unescape_string(g_uri_get_path(uri), "/")) {
      path = std::string(p);
      g_free(p);
    }
  }
  g_uri_unref(uri);
  return path;
}

// Controls (C0, DEL, C1) and line and paragraph separators, which would break or end the line
// the text is typed into.
bool hasControlOrBreak(const std::string& s) {
  for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_type(c) == G_UNICODE_CONTROL || c == 0x2028 || c == 0x2029) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> droppedFilesText(const std::vector<std::string>& uris) {
  if (uris.empty()) return std::nullopt;
  std::string out;
  for (const std::string& uri : uris) {
    std::optional<std::string> path = localPath(uri);
    if (!path || path->empty() || (*path)[0] != '/' || !g_utf8_validate(path->data(), path->size(), nullptr) ||
        hasControlOrBreak(*path))
      return std::nullopt;
    if (!out.empty()) out += ' ';
    out += '\'';
    for (char c : *path) {
      if (c == '\'') {
        out += "'\\''";
      } else if (c == '\\') {
        out += "'\\\\'";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

}  // namespace terminalkit
