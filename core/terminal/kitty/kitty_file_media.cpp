// File and temporary-file media. A program names the path, so it is opened without any I/O first
// (O_PATH): a FIFO cannot hang the stream and opening a device has no effect. Its real path and
// kind are checked, and only a regular file is opened again, through the same descriptor, to read.
// A temporary file is removed only when the path still names the very file that was read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/support/log.h"
#include "core/terminal/kitty/image_loading.h"

namespace corvath {
namespace {

// Used for log text alone; the program sees only the KittyLoadError. Codes that share a label,
// such as EACCES and EPERM, cannot be told apart in the log, and an unlisted code becomes
// "Unexpected".
std::string errnoName(int e) {
  switch (e) {
    case ENOENT: return "FileNotFound";
    case EACCES:
    case EPERM: return "AccessDenied";
    case ENAMETOOLONG: return "NameTooLong";
    case ENOTDIR: return "NotDir";
    case ELOOP: return "SymLinkLoop";
    case EISDIR: return "IsDir";
    case ENOMEM: return "SystemResources";
    case EINVAL: return "InvalidArgument";
    case ESPIPE: return "Unseekable";
    case EIO: return "InputOutput";
    case EMFILE:
    case ENFILE: return "ProcessFdQuotaExceeded";
    default: return "Unexpected";
  }
}

std::string_view kindName(mode_t m) {
  if (S_ISBLK(m)) return "block_device";
  if (S_ISCHR(m)) return "character_device";
  if (S_ISDIR(m)) return "directory";
  if (S_ISFIFO(m)) return "named_pipe";
  if (S_ISLNK(m)) return "sym_link";
  if (S_ISREG(m)) return "file";
  if (S_ISSOCK(m)) return "unix_domain_socket";
  return "unknown";
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A bare prefix match is not enough: with dir "/tmp/a", the paths "/tmp/a" and "/tmp/a/x" pass but
// "/tmp/ab" does not, because the character after the prefix must be a slash. An empty dir is
// refused first, since it is a prefix of every path.
bool under(std::string_view path, std::string_view dir) {
  if (dir.empty() || !startsWith(path, dir)) return false;
  return path.size() == dir.size() || dir.back() == '/' || path[dir.size()] == '/';
}

// Closes its descriptor on scope exit, so the early returns below need no cleanup of their own. A
// copy would close the same descriptor twice; keep it a plain local. A value of -1 means there is
// nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The temporary-directory rule; none when the path may be read.
std::optional<KittyLoadError> checkTempDir(std::string_view real, const ImageLoadLimits& limits) {
  // The path is already resolved here. A root itself counts as badly named, not as outside;
  // "/tmpx/a" fails the slash test and falls through to the configured directory.
  for (std::string_view root : {"/tmp", "/dev/shm", "/private/tmp"}) {
    if (real == root) return KittyLoadError::TemporaryFileNotNamedCorrectly;
    if (startsWith(real, root) && real.size() > root.size() && real[root.size()] == '/')
      return std::nullopt;
  }
  if (under(real, limits.temp_dir)) return std::nullopt;
  if (limits.temp_dir.empty() || limits.temp_dir.size() >= kKittyMaxPathBytes)
    return KittyLoadError::TemporaryFileNotInTempDir;
  char buf[PATH_MAX];
  // `real` has its links resolved but temp_dir may not. If temp_dir is "/t", a link to "/data/t",
  // the direct comparison above fails for "/data/t/x" and only this resolved one matches.
  if (::realpath(limits.temp_dir.c_str(), buf) == nullptr) return KittyLoadError::TemporaryFileNotInTempDir;
  if (under(real, buf)) return std::nullopt;
  return KittyLoadError::TemporaryFileNotInTempDir;
}

}  // namespace

// Returns either the bytes or the error to report. A size of 0 means from the offset to the end of
// the file; another size must be met in full.
KittyLoadResult<std::vector<uint8_t>> readKittyFile(const KittyTransmitParams& t,
                                                    std::span<const uint8_t> path_bytes,
                                                    const ImageLoadLimits& limits) {
  const bool temporary = t.medium == KittyMedium::temporary_file;
  // c_str() would end at an embedded zero, so "/tmp/a\0b" would open "/tmp/a", a different path
  // from the one sent.
  if (std::find(path_bytes.begin(), path_bytes.end(), 0) != path_bytes.end()) {
    log::warn("kitty_gfx", "invalid image path: BadPathName");
    return KittyLoadError::InvalidData;
  }
  const std::string path(path_bytes.begin(), path_bytes.end());
  // An overlong path never reaches open, so errno says nothing about it; the error branch repeats
  // the length test to pick ENAMETOOLONG itself.
  Fd h{path.size() >= kKittyMaxPathBytes ? -1 : ::open(path.c_str(), O_PATH | O_CLOEXEC)};
  if (h.fd < 0) {
    const int e = path.size() >= kKittyMaxPathBytes ? ENAMETOOLONG : errno;
    log::warn("kitty_gfx", "failed to open image file: ", log::Err{errnoName(e)});
    return KittyLoadError::InvalidData;
  }
  char real_buf[kKittyMaxPathBytes];
  const std::string proc = "/proc/self/fd/" + std::to_string(h.fd);
  const ssize_t rl = ::readlink(proc.c_str(), real_buf, sizeof real_buf);
  // readlink adds no terminator and cuts a long result without an error. A result that fills the
  // buffer is therefore treated as cut, and the string below is built from the returned length.
  if (rl < 0 || static_cast<size_t>(rl) >= sizeof real_buf) {
    log::warn("kitty_gfx", "failed to validate image file path: ",
              log::Err{rl < 0 ? errnoName(errno) : "NameTooLong"});
    return KittyLoadError::InvalidData;
  }
  const std::string real(real_buf, static_cast<size_t>(rl));
  // Tested on the resolved path, so a link in /tmp that points to /dev/zero is refused here.
  // /dev/shm is exempt because it holds ordinary files.
  if (startsWith(real, "/proc/") || startsWith(real, "/sys/") ||
      (startsWith(real, "/dev/") && !startsWith(real, "/dev/shm/"))) {
    log::warn("kitty_gfx", "failed to validate image file path: ", log::Err{"InvalidData"});
    return KittyLoadError::InvalidData;
  }
  // These returns come before `finish` exists, so a file that breaks the directory or name rule
  // stays on disk.
  if (temporary) {
    if (auto e = checkTempDir(real, limits)) return *e;
    if (real.find("tty-graphics-protocol") == std::string::npos)
      return KittyLoadError::TemporaryFileNotNamedCorrectly;
  }

  struct stat st {};
  bool stat_ok = false;
  // From here on a temporary file is removed whatever happens, but only when it is a regular file
  // and the real path still names it.
  auto finish = [&](auto result) {
    if (temporary && stat_ok && S_ISREG(st.st_mode)) {
      // Device and inode together identify a file. lstat does not follow a link put at the path
      // since, so such a link, or a new file under the old name, fails the comparison and is kept.
      struct stat now {};
      if (::lstat(real.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == st.st_dev &&
          now.st_ino == st.st_ino) {
        if (::unlink(real.c_str()) != 0)
          log::warn("kitty_gfx", "failed to delete temporary file: ", log::Err{errnoName(errno)});
      }
    }
    return result;
  };
  using R = KittyLoadResult<std::vector<uint8_t>>;
  if (::fstat(h.fd, &st) != 0) {
    log::warn("kitty_gfx", "failed to stat file: ", log::Err{errnoName(errno)});
    return finish(R{KittyLoadError::InvalidData});
  }
  stat_ok = true;
  if (!S_ISREG(st.st_mode)) {
    log::warn("kitty_gfx", "file is not a regular file kind=", kindName(st.st_mode));
    return finish(R{KittyLoadError::InvalidData});
  }
  // The regular file itself, opened for reading through the descriptor already checked.
  Fd f{::open(proc.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  struct stat again {};
  // The second descriptor must lead to the same device and inode as the one checked, or nothing is
  // read from it.
  if (f.fd < 0 || ::fstat(f.fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
    log::warn("kitty_gfx", "failed to open image file: ", log::Err{errnoName(errno)});
    return finish(R{KittyLoadError::InvalidData});
  }
  // Seeking past the end succeeds on a regular file. The effect shows in the read: with size 0 the
  // result is empty, with a size set it fails as EndOfStream.
  if (t.offset != 0 && ::lseek(f.fd, static_cast<off_t>(t.offset), SEEK_SET) < 0) {
    log::warn("kitty_gfx", "failed to seek to offset ", t.offset, ": ", log::Err{errnoName(errno)});
    return finish(R{KittyLoadError::InvalidData});
  }
  std::vector<uint8_t> out;
  if (t.size == 0) {
    // To the end, which must come before the data limit.
    for (;;) {
      // Tested before each read, so the end has to be seen while below the limit. A file of
      // exactly kKittyMaxDataBytes fills the buffer, comes back here and fails before a read could
      // return 0.
      if (out.size() >= kKittyMaxDataBytes) {
        log::warn("kitty_gfx", "failed to read image file: null");
        return finish(R{KittyLoadError::InvalidData});
      }
      // Capped by what is left, so the buffer never grows beyond the limit.
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(1 << 20, kKittyMaxDataBytes - out.size()));
      const size_t old = out.size();
      try {
        out.resize(old + chunk);
      } catch (const std::bad_alloc&) {
        log::warn("kitty_gfx", "failed to read image file: null");
        return finish(R{KittyLoadError::InvalidData});
      }
      const ssize_t n = ::read(f.fd, out.data() + old, chunk);
      // Drops the unused chunk, so the retry computes the same `old` and leaves no gap of zero
      // bytes.
      if (n < 0 && errno == EINTR) {
        out.resize(old);
        continue;
      }
      if (n < 0) {
        log::warn("kitty_gfx", "failed to read image file: ", log::Err{errnoName(errno)});
        return finish(R{KittyLoadError::InvalidData});
      }
      out.resize(old + static_cast<size_t>(n));
      if (n == 0) break;
    }
  } else {
    // Refused before the resize, so the size in a command cannot demand a buffer above the limit.
    if (t.size > kKittyMaxDataBytes) return finish(R{KittyLoadError::InvalidData});
    try {
      out.resize(t.size);
    } catch (const std::bad_alloc&) {
      log::warn("kitty_gfx", "failed to read image file: ", log::Err{"OutOfMemory"});
      return finish(R{KittyLoadError::OutOfMemory});
    }
    size_t done = 0;
    // A read may return less than asked, hence the loop. For a 100-byte file with offset 10 and
    // size 100, it gets 90 bytes, then 0, and fails instead of returning a short buffer.
    while (done < out.size()) {
      const ssize_t n = ::read(f.fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        log::warn("kitty_gfx", "failed to read image file: ",
                  log::Err{n == 0 ? std::string("EndOfStream") : errnoName(errno)});
        return finish(R{KittyLoadError::InvalidData});
      }
      done += static_cast<size_t>(n);
    }
  }
  out.shrink_to_fit();
  return finish(R{std::move(out)});
}

}  // namespace corvath
