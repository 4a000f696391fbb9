#include "TerminalKit/working_directory.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/ui/main_queue.h"

namespace terminalkit {

namespace {

// A link target of /proc longer than this is not a directory anyone works in; it gives none.
constexpr size_t kMaxLinkBytes = 1 << 20;

}  // namespace

std::string homeDirectory() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? home : "/";
}

bool validWorkingDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> processWorkingDirectory(uint64_t pid) {
  if (pid < 1 || pid > 2147483647) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
  // The whole link or nothing: a cut path would name another directory.
  std::string buf(4096, '\0');
  for (;;) {
    const ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      break;
    }
    if (buf.size() >= kMaxLinkBytes) return std::nullopt;
    buf.assign(buf.size() * 2, '\0');
  }
  // /proc marks a directory that was removed; it is no place to open a new pane in.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (buf.size() >= kDeleted.size() && buf.compare(buf.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return std::nullopt;
  if (buf.empty() || buf[0] != '/') return std::nullopt;
  char* valid = g_utf8_make_valid(buf.data(), static_cast<gssize>(buf.size()));
  std::string path(valid);
  g_free(valid);
  return path;
}

void readWorkingDirectoryLater(uint64_t pid, std::function<void(std::optional<std::string>)> done) {
  std::thread([pid, done = std::move(done)]() mutable {
    std::optional<std::string> directory = processWorkingDirectory(pid);
    platform::ui::postToMainQueue([done = std::move(done), directory = std::move(directory)] { done(directory); });
  }).detach();
}

}  // namespace terminalkit
