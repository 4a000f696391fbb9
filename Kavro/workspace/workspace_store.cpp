#include "Kavro/workspace/workspace_store.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "Kavro/support/bundle.h"
#include "Kavro/support/regular_file.h"
#include "Kavro/support/session_log.h"

namespace kavro {

namespace {

constexpr const char* kFileName = "workspace.json";
constexpr const char* kRejectedPrefix = "workspace.json.rejected-";

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// errno as the error of a failed call; 0 (a write of nothing) has no code of its own.
WorkspaceSaveError systemError(int code) {
  return WorkspaceSaveError{WorkspaceSaveError::Kind::system, code > 0 ? code : EIO};
}

// The reason a file was refused, as it may be shown and logged. A decoding error can quote a value
// of the file, which may be megabytes long or hold control codes; what is told is bounded and made
// printable, so that the alert still lays out at once and standard error gets no escape sequences.
std::string tellableReason(const std::string& reason) {
  gchar* valid = g_utf8_make_valid(reason.data(), static_cast<gssize>(reason.size()));
  std::string told;
  size_t characters = 0;
  for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
    if (characters == WorkspaceReading::kMaxReasonCharacters) {
      told += "\u2026";
      break;
    }
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_iscntrl(c)) c = 0xFFFD;
    char buf[6];
    told.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
    ++characters;
  }
  g_free(valid);
  return told;
}

}  // namespace

int WorkspaceFiles::open(const std::string& path, int flags, mode_t mode) { return ::open(path.c_str(), flags, mode); }
ssize_t WorkspaceFiles::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int WorkspaceFiles::fsync(int fd) { return ::fsync(fd); }
int WorkspaceFiles::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

std::string WorkspaceSaveError::description() const {
  switch (kind) {
    case Kind::invalidWorkspace: return kInvalidWorkspaceText;
    case Kind::workspaceTooLarge: return kWorkspaceTooLargeText;
    case Kind::system: return g_strerror(code);
  }
  return {};
}

TerminalWorkspaceStore::TerminalWorkspaceStore(std::string path, WorkspaceFiles* files)
    : log(sessionLog), path_(std::move(path)), files_(files) {
  static WorkspaceFiles system;
  if (!files_) files_ = &system;
}

std::string TerminalWorkspaceStore::defaultPath() {
  return std::string(g_get_user_data_dir()) + "/" + kBundleIdentifier + "/" + kFileName;
}

WorkspaceReading readWorkspaceFile(const std::string& path) {
  WorkspaceReading reading;
  // Never blocking: a named pipe put in the file's place would otherwise hold the start-up until
  // something writes to it.
  RegularFileRead file = readRegularFile(path, TerminalWorkspaceStore::kMaxFileBytes);
  reading.exists = file.exists;
  if (!file.bytes) {
    reading.reason = file.reason;
    return reading;
  }
  Decoded<TerminalWorkspace> decoded = decodeWorkspace(*file.bytes);
  if (decoded.value) {
    reading.workspace = std::move(decoded.value);
  } else {
    reading.reason = tellableReason(decoded.error.description);
  }
  return reading;
}

WorkspaceReading TerminalWorkspaceStore::loadReporting() {
  WorkspaceReading reading = readWorkspaceFile(path_);
  if (reading.workspace || !reading.exists) return reading;
  // Renaming never overwrites an earlier rejected file, and moves a link rather than its target.
  const SetAside aside = setAside(path_, kRejectedPrefix, kMaxFileBytes, kMaxRejectedKept);
  if (!aside.keptName) {
    log("Could not set aside the unusable terminal workspace " + path_ + ": " + aside.error);
    return reading;
  }
  reading.keptName = aside.keptName;
  log("The terminal workspace could not be used (" + reading.reason + "); it was kept as " + folderOf(path_) + "/" +
      *aside.keptName + (aside.truncated ? " (its first 16 MiB)" : ""));
  return reading;
}

std::optional<TerminalWorkspace> TerminalWorkspaceStore::load() { return loadReporting().workspace; }

std::optional<WorkspaceSaveError> TerminalWorkspaceStore::save(const TerminalWorkspace& workspace) {
  if (!workspace.isValid()) return WorkspaceSaveError{WorkspaceSaveError::Kind::invalidWorkspace};
  std::string data = encodeWorkspace(workspace);
  if (data.size() > kMaxFileBytes) return WorkspaceSaveError{WorkspaceSaveError::Kind::workspaceTooLarge};

  // An existing folder is tightened too: the file holds the user's directories and hosts.
  std::string folder = folderOf(path_);
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return systemError(errno);
  if (::chmod(folder.c_str(), 0700) != 0) return systemError(errno);

  std::string temporary = folder + "/.workspace-" + Uuid::random().text() + ".tmp";
  int fd = files_->open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return systemError(errno);

  std::optional<WorkspaceSaveError> failure;
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = files_->write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = systemError(n == 0 ? 0 : errno);
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (!failure && files_->fsync(fd) != 0) failure = systemError(errno);
  if (!failure && files_->rename(temporary, path_) != 0) failure = systemError(errno);
  ::close(fd);
  ::unlink(temporary.c_str());
  return failure;
}

}  // namespace kavro
