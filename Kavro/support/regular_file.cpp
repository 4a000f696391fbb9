#include "Kavro/support/regular_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace kavro {

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string utcStamp() {
  time_t now = time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// The highest count among the files named `base` or `base-NNN`: 1 for `base` itself, 0 for none.
int lastCount(const std::string& folder, const std::string& base) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return 0;
  int last = 0;
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(name, base.c_str())) continue;
    const char* rest = name + base.size();
    if (*rest == '\0') {
      last = std::max(last, 1);
    } else if (rest[0] == '-' && std::strlen(rest) == 4 && g_ascii_isdigit(rest[1]) && g_ascii_isdigit(rest[2]) &&
               g_ascii_isdigit(rest[3])) {
      last = std::max(last, std::atoi(rest + 1));
    }
  }
  g_dir_close(dir);
  return last;
}

// Keeps the newest few set aside under `prefix`; their names sort by the time they were set
// aside. A directory is removed only when empty: what it holds is the user's.
void prune(const std::string& folder, const std::string& prefix, size_t keep) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, prefix.c_str())) names.emplace_back(name);
  g_dir_close(dir);
  if (names.size() <= keep) return;
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + keep < names.size(); ++i) {
    const std::string path = folder + "/" + names[i];
    if (::unlink(path.c_str()) != 0 && (errno == EISDIR || errno == EPERM)) (void)::rmdir(path.c_str());
  }
}

std::string tooLargeText(size_t max_bytes) {
  if (max_bytes >= 1024 * 1024 && max_bytes % (1024 * 1024) == 0)
    return "file larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB";
  return "file larger than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

std::string fileKindText(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

RegularFileRead readRegularFile(const std::string& path, size_t max_bytes) {
  RegularFileRead out;
  // Looked at before it is opened: opening a pipe waits for a writer, and opening a device can
  // act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    // A link pointing at nothing yet is no file either: the first save makes it.
    out.exists = e != ENOENT && e != ENOTDIR;
    out.reason = out.exists ? std::string("cannot open: ") + g_strerror(e) : "no file";
    return out;
  }
  out.exists = true;
  if (!S_ISREG(st.st_mode)) {
    out.reason = "cannot read: " + fileKindText(st.st_mode) + ", not a regular file";
    return out;
  }
  // Still not blocking: it may have been replaced since it was looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.reason = std::string("cannot open: ") + g_strerror(errno);
    return out;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.reason = "cannot read: not a regular file";
    return out;
  }
  // One byte past the limit tells an oversized file from one that is exactly at it; the size
  // the system tells is not trusted (a file can grow while it is read).
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    out.reason = tooLargeText(max_bytes);
    return out;
  }
  std::string bytes(std::min<size_t>(max_bytes + 1, static_cast<size_t>(st.st_size) + 4096), '\0');
  size_t got = 0;
  int read_error = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > max_bytes) break;
      bytes.resize(std::min(max_bytes + 1, bytes.size() * 2));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (read_error) {
    out.reason = std::string("cannot read: ") + g_strerror(read_error);
    return out;
  }
  if (got > max_bytes) {
    out.reason = tooLargeText(max_bytes);
    return out;
  }
  bytes.resize(got);
  out.bytes = std::move(bytes);
  return out;
}

SetAside setAside(const std::string& path, const std::string& prefix, size_t max_bytes, size_t keep) {
  SetAside out;
  const std::string folder = folderOf(path);
  // A second file in the same second gets a count, padded so that the names still sort in the
  // order they were set aside. The count follows the highest one of this second still kept, not
  // the first free one: once pruning removed the earliest names of a second, a free low count
  // would sort the newest first and the next pruning would take it.
  std::string name = prefix + utcStamp();
  if (int last = lastCount(folder, name); last > 0) {
    char count[16];
    std::snprintf(count, sizeof count, "-%03d", last + 1);
    name += count;
  }
  const std::string kept = folder + "/" + name;
  // Renaming moves a link itself, never what it points to.
  if (::rename(path.c_str(), kept.c_str()) != 0) {
    out.error = g_strerror(errno);
    return out;
  }
  out.keptName = name;
  // Only a regular file of its own is made private and cut to size, through a descriptor that
  // does not follow a link: a link's target and a folder keep their modes.
  struct stat st {};
  if (::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      (void)::fchmod(fd, 0600);
      if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        const int w = ::open(kept.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (w >= 0 && ::ftruncate(w, static_cast<off_t>(max_bytes)) == 0) out.truncated = true;
        if (w >= 0) ::close(w);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  prune(folder, prefix, keep);
  return out;
}

}  // namespace kavro
