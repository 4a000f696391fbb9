/*
 * Unpacks a tar archive, plain or compressed with gzip or xz, below an existing directory, and
 * deletes directory trees. extractArchive takes the entries in archive order: each passes the
 * path, hard link and mode checks, then openParent walks down from the target's descriptor to the
 * entry's directory, and the entry is made by name relative to that descriptor. The counts of
 * entries and of unpacked bytes run over the whole archive. The first error ends the walk and is
 * returned, and what was unpacked before it stays on disk; an empty result means success.
 */
#include "platform/update/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/update/lazy_library.h"

// Called in the library opened at first use (see lazy_library.h).
#define archive_entry_filetype KAVRO_LAZY_CALL(archive, archive_entry_filetype)
#define archive_entry_hardlink KAVRO_LAZY_CALL(archive, archive_entry_hardlink)
#define archive_entry_mode KAVRO_LAZY_CALL(archive, archive_entry_mode)
#define archive_entry_pathname KAVRO_LAZY_CALL(archive, archive_entry_pathname)
#define archive_entry_symlink KAVRO_LAZY_CALL(archive, archive_entry_symlink)
#define archive_error_string KAVRO_LAZY_CALL(archive, archive_error_string)
#define archive_filter_bytes KAVRO_LAZY_CALL(archive, archive_filter_bytes)
#define archive_read_data_block KAVRO_LAZY_CALL(archive, archive_read_data_block)
#define archive_read_free KAVRO_LAZY_CALL(archive, archive_read_free)
#define archive_read_new KAVRO_LAZY_CALL(archive, archive_read_new)
#define archive_read_next_header KAVRO_LAZY_CALL(archive, archive_read_next_header)
#define archive_read_open_filename KAVRO_LAZY_CALL(archive, archive_read_open_filename)
#define archive_read_support_filter_gzip KAVRO_LAZY_CALL(archive, archive_read_support_filter_gzip)
#define archive_read_support_filter_xz KAVRO_LAZY_CALL(archive, archive_read_support_filter_xz)
#define archive_read_support_format_gnutar KAVRO_LAZY_CALL(archive, archive_read_support_format_gnutar)
#define archive_read_support_format_tar KAVRO_LAZY_CALL(archive, archive_read_support_format_tar)

namespace platform::update {
namespace {

Error badArchive(const std::string& why) {
  return Error{"The update archive is damaged (" + why + ").", "Try again later."};
}

// Splits a relative entry path into components, refusing what could leave the target. Leading
// "./" components and doubled slashes are dropped; "." elsewhere is harmless and dropped too.
std::optional<std::vector<std::string>> safeComponents(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  // An empty list is a valid answer, distinct from nullopt: "./" gives no components, while
  // "./a//b/" gives "a" and "b".
  std::vector<std::string> parts;
  size_t start = 0;
  // The last component has no slash after it, so `slash` becomes the size and `start` one more,
  // which ends the loop. A trailing slash gives one last empty part, which is dropped.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

// Whether a symlink at `entry` (components) pointing to `target` stays inside the tree, judged
// lexically: the tree is fresh, so no link inside it can move the walk elsewhere unless it was
// itself refused.
bool linkStaysInside(const std::vector<std::string>& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // For the entry a/b/link the depth starts at 2: the target "../../x" goes 1, 0, 1 and is
  // accepted, while "../../../x" reaches -1 and is refused.
  long depth = static_cast<long>(entry.size()) - 1;  // the link's directory
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    std::string_view part = target.substr(start, slash - start);
    if (part == "..") {
      // Tested at each step, not at the end, so a target that climbs out and comes back in is
      // refused too.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

// Owns one descriptor and closes it on every way out of a scope, early returns and loop breaks
// included. It may hold -1, so the result of a failed open can be wrapped first and tested
// afterwards. Not copyable, since two owners would close the same number twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Opens (making when missing) each directory of `parts[0..count)` below `root`, never following a
// symlink; -1 on failure.
int openParent(int root, const std::vector<std::string>& parts, size_t count) {
  // The walk closes each directory as it leaves it, so it starts from a duplicate and the caller's
  // `root` stays open. With a count of 0 the duplicate itself is the answer, and the caller closes
  // what it gets.
  int dir = dup(root);
  for (size_t i = 0; i < count && dir >= 0; ++i) {
    // EEXIST only says that the name is taken, perhaps by a file or a symlink; the openat below
    // refuses both.
    if (mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      close(dir);
      return -1;
    }
    int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    dir = next;
  }
  return dir;
}

// Writes the data of the entry whose header was read last. `total` belongs to the caller and
// carries on from file to file, so maxBytes bounds the whole archive.
std::optional<Error> writeFile(struct archive* in, int dir, const std::string& name, mode_t mode, uint64_t& total,
                               uint64_t maxBytes) {
  // O_EXCL makes a second entry of the same name an error instead of overwriting the first.
  Fd fd(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.fd < 0) return badArchive("an entry could not be written");
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return badArchive(archive_error_string(in) ? archive_error_string(in) : "unreadable data");
    if (offset < 0) return badArchive("bad offset");
    // Two bounds: where this block ends in the file, and the bytes of all files so far. A sparse
    // entry can hold 1 byte at a huge offset, which hardly moves `total` but would make a huge
    // file.
    if (static_cast<uint64_t>(offset) + size > maxBytes || (total += size) > maxBytes)
      return badArchive("too large when unpacked");
    const char* p = static_cast<const char*>(block);
    size_t left = size;
    off_t at = offset;
    while (left > 0) {
      // Writes at the block's own offset, so gaps between blocks stay holes. A short write goes on
      // with the rest.
      ssize_t w = pwrite(fd.fd, p, left, at);
      if (w < 0) {
        if (errno == EINTR) continue;
        return badArchive("an entry could not be written");
      }
      p += w;
      at += w;
      left -= static_cast<size_t>(w);
    }
  }
  // Set last and on the open descriptor: a read-only mode cannot hinder the writing, and the umask
  // does not apply.
  if (fchmod(fd.fd, mode & 0777) != 0) return badArchive("an entry could not be written");
  return std::nullopt;
}

}  // namespace

std::optional<Error> extractArchive(const std::string& archivePath, const std::string& targetDir,
                                    const ExtractLimits& limits, const std::function<void(double)>& progress) {
  Fd root(open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) return Error{"The update could not be unpacked.", ""};
  struct stat archiveStat{};
  if (stat(archivePath.c_str(), &archiveStat) != 0) return Error{"The update could not be unpacked.", ""};

  struct archive* in = archive_read_new();
  archive_read_support_filter_gzip(in);
  archive_read_support_filter_xz(in);
  archive_read_support_format_tar(in);
  archive_read_support_format_gnutar(in);
  std::optional<Error> error;
  // A failure here skips the loop but still reaches archive_read_free; the loop leaves by break
  // for the same reason.
  if (archive_read_open_filename(in, archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    error = badArchive("not a tar archive");
  }
  uint64_t entries = 0;
  uint64_t total = 0;
  struct archive_entry* entry = nullptr;
  while (!error) {
    int r = archive_read_next_header(in, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      error = badArchive(archive_error_string(in) ? archive_error_string(in) : "unreadable header");
      break;
    }
    if (++entries > limits.maxEntries) {
      error = badArchive("too many entries");
      break;
    }
    const char* rawPath = archive_entry_pathname(entry);
    std::string_view path = rawPath ? rawPath : "";
    if (path.size() > limits.maxPathLength) {
      error = badArchive("a path is too long");
      break;
    }
    auto parts = safeComponents(path);
    if (!parts) {
      error = badArchive("a path leaves the archive");
      break;
    }
    // A hard link is no file type of its own, so the choice by type below would not catch it.
    if (archive_entry_hardlink(entry)) {
      error = badArchive("hard links are not accepted");
      break;
    }
    mode_t mode = archive_entry_mode(entry);
    if (mode & (S_ISUID | S_ISGID)) {
      error = badArchive("setuid and setgid files are not accepted");
      break;
    }
    mode_t type = archive_entry_filetype(entry);
    if (parts->empty()) {
      if (type == AE_IFDIR) continue;  // "./" itself
      error = badArchive("an entry has no name");
      break;
    }
    Fd parent(openParent(root.fd, *parts, parts->size() - 1));
    if (parent.fd < 0) {
      error = badArchive("an entry lies below something that is not a directory");
      break;
    }
    const std::string& name = parts->back();
    if (type == AE_IFDIR) {
      if (mkdirat(parent.fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        error = badArchive("a directory could not be made");
        break;
      }
      Fd dir(openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // The owner keeps full access whatever the archive says, as later entries may have to be
      // made inside: 0555 becomes 0755.
      if (dir.fd < 0 || fchmod(dir.fd, (mode & 0777) | 0700) != 0) {
        error = badArchive("a directory could not be made");
        break;
      }
    } else if (type == AE_IFREG) {
      error = writeFile(in, parent.fd, name, mode, total, limits.maxBytes);
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !linkStaysInside(*parts, target)) {
        error = badArchive("a link points outside the archive");
        break;
      }
      if (symlinkat(target, parent.fd, name.c_str()) != 0) error = badArchive("a link could not be made");
    } else {
      error = badArchive("devices, fifos and sockets are not accepted");
    }
    // Progress compares compressed bytes read with the archive's size on disk, so 3 MB of 12 MB
    // reports 0.25. An empty file would divide by zero.
    if (!error && progress && archiveStat.st_size > 0) {
      double fraction = static_cast<double>(archive_filter_bytes(in, -1)) / static_cast<double>(archiveStat.st_size);
      progress(fraction > 1 ? 1 : fraction);
    }
  }
  archive_read_free(in);
  return error;
}

// Uses lstat, so a symlink is removed itself and its target left alone. A missing path is no
// error, and failures are not reported.
void removeTree(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      removeTree(path + "/" + e->d_name);
    }
    closedir(dir);
  }
  // Comes after the contents, as rmdir removes only an empty directory.
  rmdir(path.c_str());
}

}  // namespace platform::update

// The names are the library's own again for whatever is compiled after this file.
#undef archive_entry_filetype
#undef archive_entry_hardlink
#undef archive_entry_mode
#undef archive_entry_pathname
#undef archive_entry_symlink
#undef archive_error_string
#undef archive_filter_bytes
#undef archive_read_data_block
#undef archive_read_free
#undef archive_read_new
#undef archive_read_next_header
#undef archive_read_open_filename
#undef archive_read_support_filter_gzip
#undef archive_read_support_filter_xz
#undef archive_read_support_format_gnutar
#undef archive_read_support_format_tar
