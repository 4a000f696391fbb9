// The screen, its scrollback or the selection saved to a new file in a fresh private directory
// under the temporary directory, then handed to the user: the path copied, typed into the
// program, or the file opened.
//
// The directory is made 0700 and everything in it is created and removed through directory
// handles (mkdirat, openat with O_EXCL and O_NOFOLLOW, unlinkat), so that nothing another user
// put in the shared temporary directory is followed or overwritten.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/app/process/global_state.h"
#include "core/app/surface/surface.h"
#include "core/app/surface/surface_text.h"
#include "core/support/log.h"

extern char** environ;

namespace corvath::app {

namespace {

// The file is written through a buffer of this size.
constexpr size_t kWriteBuffer = 4096;
// Paths longer than this are not handed on.
constexpr size_t kMaxPath = 1024;

std::string_view errnoName(int e) {
  const char* n = strerrorname_np(e);
  return n ? std::string_view(n) : std::string_view("Unexpected");
}

class FileWriter final : public Writer {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override {
    if (failed_) return false;
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), kWriteBuffer - len_);
      std::memcpy(buf_ + len_, bytes.data(), n);
      len_ += n;
      bytes.remove_prefix(n);
      if (len_ == kWriteBuffer && !flush()) return false;
    }
    return true;
  }
  bool flush() {
    size_t off = 0;
    while (off < len_) {
      const ssize_t w = ::write(fd_, buf_ + off, len_ - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error_ = w < 0 ? errno : EIO;
        failed_ = true;
        return false;
      }
      off += static_cast<size_t>(w);
    }
    len_ = 0;
    return true;
  }
  int error() const { return error_; }

 private:
  int fd_;
  char buf_[kWriteBuffer];
  size_t len_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// A private directory inside the temporary directory, and the one file in it.
struct TempDir {
  int tmp_fd = -1;
  int dir_fd = -1;
  std::string name;
  std::string file;

  // Closes the handles; unless `keep`, deletes the file and the directory first.
  void deinit(bool keep) {
    if (!keep && dir_fd >= 0) {
      if (!file.empty() && unlinkat(dir_fd, file.c_str(), 0) != 0 && errno != ENOENT)
        log::err("tempdir", "error deleting temp dir err=", log::Err{errnoName(errno)});
      if (unlinkat(tmp_fd, name.c_str(), AT_REMOVEDIR) != 0)
        log::err("tempdir", "error deleting temp dir err=", log::Err{errnoName(errno)});
    }
    if (dir_fd >= 0) close(dir_fd);
    if (tmp_fd >= 0) close(tmp_fd);
    dir_fd = tmp_fd = -1;
  }
};

// 22 characters of URL-safe base64 from 16 random bytes.
bool randomName(std::string& out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  uint8_t b[18] = {};
  size_t got = 0;
  while (got < 16) {
    const ssize_t r = getrandom(b + got, 16 - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  out.clear();
  for (size_t i = 0; i < 18; i += 3) {
    const uint32_t v = uint32_t{b[i]} << 16 | uint32_t{b[i + 1]} << 8 | b[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  out.resize(22);
  return true;
}

// Errors: the file system's, by name.
SurfaceError makeTempDir(TempDir& d) {
  std::vector<std::string_view> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  std::string dir = tmpDir(env);
  if (dir.empty()) dir = "/";
  d.tmp_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.tmp_fd < 0) return errnoName(errno);
  for (;;) {
    if (!randomName(d.name)) return "SystemResources";
    if (mkdirat(d.tmp_fd, d.name.c_str(), 0700) == 0) break;
    if (errno != EEXIST) return errnoName(errno);
  }
  d.dir_fd = openat(d.tmp_fd, d.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (d.dir_fd < 0) {
    const int e = errno;
    (void)unlinkat(d.tmp_fd, d.name.c_str(), AT_REMOVEDIR);
    return errnoName(e);
  }
  return std::nullopt;
}

std::string_view extentWord(ScreenFileExtent e) {
  switch (e) {
    case ScreenFileExtent::screen: return "screen";
    case ScreenFileExtent::history: return "history";
    case ScreenFileExtent::selection: return "selection";
  }
  return "screen";
}

// The range of the active screen an extent covers; none when there is nothing to write.
std::optional<Selection> extentRange(Terminal& t, ScreenFileExtent extent) {
  Screen& screen = t.screen();
  PageList& pages = screen.pages;
  Selection s;
  switch (extent) {
    case ScreenFileExtent::screen: {
      std::optional<Pin> br = pages.getBottomRight(Point::screen);
      if (!br) return std::nullopt;
      s.start = pages.getTopLeft(Point::screen);
      s.end = *br;
      return s;
    }
    case ScreenFileExtent::history: {
      if (t.activeKey() == Terminal::ScreenKey::alternate) return std::nullopt;
      std::optional<Pin> above = rowAbove(pages.getTopLeft(Point::active));
      if (!above) return std::nullopt;
      const uint16_t cols = above->node->data.cols;
      above->x = cols == 0 ? 0 : static_cast<uint16_t>(cols - 1);
      s.start = pages.getTopLeft(Point::screen);
      s.end = *above;
      return s;
    }
    case ScreenFileExtent::selection:
      if (!screen.selection) return std::nullopt;
      s.start = screen.selection->topLeft(pages);
      s.end = screen.selection->bottomRight(pages);
      s.rectangle = screen.selection->rectangle;
      return s;
  }
  return std::nullopt;
}

}  // namespace

SurfaceError Surface::writeScreenFile(ScreenFileExtent extent, ScreenFileAction action, uint8_t format) {
  TempDir d;
  if (SurfaceError e = makeTempDir(d)) {
    d.deinit(true);
    return e;
  }
  auto fail = [&d](SurfaceError e) {
    d.deinit(false);
    return e;
  };
  const bool html = format == 2;
  d.file = std::string(extentWord(extent)) + (html ? ".html" : ".txt");
  const int fd = openat(d.dir_fd, d.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int e = errno;
    d.file.clear();
    return fail(errnoName(e));
  }
  FileWriter out(fd);
  {
    termio::FutexLock lock(renderer_state.mutex);
    Terminal& t = termio->terminal;
    const std::optional<Selection> range = extentRange(t, extent);
    if (!range) {
      ::close(fd);
      d.deinit(false);
      return std::nullopt;
    }
    TextOptions o;
    o.format = html ? search::Format::html : format == 1 ? search::Format::vt : search::Format::plain;
    if (!formatSelection(t, *range, o, out)) {
      ::close(fd);
      return fail(out.error() != 0 ? errnoName(out.error()) : std::string_view("OutOfMemory"));
    }
  }
  if (!out.flush()) {
    ::close(fd);
    return fail(errnoName(out.error()));
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path_buf[kMaxPath + 1];
  const ssize_t n = readlink(link, path_buf, sizeof path_buf);
  if (n <= 0 || static_cast<size_t>(n) > kMaxPath) {
    const int e = n < 0 ? errno : ENAMETOOLONG;
    ::close(fd);
    return fail(errnoName(e));
  }
  const std::string_view path(path_buf, static_cast<size_t>(n));
  switch (action) {
    case ScreenFileAction::copy: {
      const ClipboardAnswer::Content entry{"text/plain", path};
      if (SurfaceError e = setClipboard(CORVATH_CLIPBOARD_STANDARD, {&entry, 1}, false)) {
        ::close(fd);
        return fail(e);
      }
      break;
    }
    case ScreenFileAction::paste:
      queueIo(termio::TermioMessage::write(path), false);
      break;
    case ScreenFileAction::open:
      if (SurfaceError e = openUrl(html ? 2 : 1, path)) {
        ::close(fd);
        return fail(e);
      }
      break;
  }
  ::close(fd);
  d.deinit(true);
  return std::nullopt;
}

}  // namespace corvath::app
