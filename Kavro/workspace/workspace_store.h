#pragma once
// TerminalWorkspaceStore: where "workspace.json" lives, its bounded read and its crash-safe write.
// A save writes a fresh, exclusively created temporary file beside the target, syncs it and renames
// it over the target, so the file always holds either the old or the new complete document. A file
// that exists but cannot be used is set aside under a "rejected" name before anything can replace
// it: it is the user's data, and a newer version of the program may still read it.
// Main thread only; the store keeps no state between calls besides its location.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "Kavro/workspace/terminal_workspace.h"

namespace kavro {

// The system calls a save makes, so tests can make each of them fail.
class WorkspaceFiles {
 public:
  virtual ~WorkspaceFiles() = default;
  virtual int open(const std::string& path, int flags, mode_t mode);
  virtual ssize_t write(int fd, const void* data, size_t size);
  virtual int fsync(int fd);
  virtual int rename(const std::string& from, const std::string& to);
};

struct WorkspaceSaveError {
  enum class Kind { invalidWorkspace, workspaceTooLarge, system };
  Kind kind = Kind::system;
  int code = 0;  // errno for system errors

  [[nodiscard]] std::string description() const;
};

// What a read of the file found: a workspace, or why there is none.
struct WorkspaceReading {
  // The longest reason told, in characters: room for every fixed text and the start of a value
  // the file gave; the rest of such a value (up to the file's whole size) is cut off.
  static constexpr size_t kMaxReasonCharacters = 300;

  std::optional<TerminalWorkspace> workspace;
  bool exists = false;   // a file is there (usable or not)
  std::string reason;    // when there is no workspace
  std::optional<std::string> keptName;  // the name a rejected file was set aside under
};

class TerminalWorkspaceStore {
 public:
  // The file is written and read whole; nothing larger is allocated or accepted.
  static constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;
  // Rejected files set aside, oldest removed first beyond this many.
  static constexpr size_t kMaxRejectedKept = 5;

  explicit TerminalWorkspaceStore(std::string path, WorkspaceFiles* files = nullptr);

  // $XDG_DATA_HOME/<bundle identifier>/workspace.json.
  static std::string defaultPath();

  const std::string& path() const { return path_; }

  // The decoded, valid workspace or none. A file that is there but cannot be used is set aside.
  std::optional<TerminalWorkspace> load();
  WorkspaceReading loadReporting();

  [[nodiscard]] std::optional<WorkspaceSaveError> save(const TerminalWorkspace& workspace);

  // Where set-aside notes go; the system log by default.
  std::function<void(const std::string&)> log;

 private:
  std::string path_;
  WorkspaceFiles* files_;
};

// Reads and decodes a workspace file without touching it.
WorkspaceReading readWorkspaceFile(const std::string& path);

inline constexpr const char* kInvalidWorkspaceText = "The terminal workspace contains invalid tab or session data.";
inline constexpr const char* kWorkspaceTooLargeText = "The terminal workspace is too large to save.";
inline constexpr const char* kFileTooLargeText = "file larger than 16 MiB";
inline constexpr const char* kNoFileText = "no file";

}  // namespace kavro
