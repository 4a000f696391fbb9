#include "platform/ui/system_locale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>

namespace platform::ui {

namespace {

std::string unquote(std::string v) {
  while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

// A locale file is a few lines; anything larger is not one.
constexpr size_t kMaxLocaleFileBytes = 64 * 1024;

// The file's text when it is a regular file of at most the limit. Looked at before it is opened,
// and opened without blocking: a named pipe in its place would hold the start for ever.
std::optional<std::string> readSmallFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxLocaleFileBytes))
    return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      if (text.size() > kMaxLocaleFileBytes) break;
    }
  }
  ::close(fd);
  if (text.size() > kMaxLocaleFileBytes) return std::nullopt;
  return text;
}

}  // namespace

SystemLocale systemLocaleFrom(std::initializer_list<std::string_view> files) {
  for (std::string_view path : files) {
    const std::optional<std::string> text = readSmallFile(std::string(path));
    if (!text) continue;
    std::istringstream in(*text);
    SystemLocale out;
    std::string line;
    while (std::getline(in, line)) {
      const size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] == '#') continue;
      line.erase(0, start);
      if (line.rfind("export ", 0) == 0) line.erase(0, 7);
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      std::string value = unquote(line.substr(eq + 1));
      if (value.empty()) continue;
      if (name == "LANG") out.lang = value;
      if (name == "LANGUAGE") out.language = value;
    }
    if (out.lang) return out;
  }
  return {};
}

SystemLocale systemLocale() { return systemLocaleFrom({"/etc/locale.conf", "/etc/default/locale"}); }

}  // namespace platform::ui
