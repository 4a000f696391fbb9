#pragma once
// SavedDirectories: the user's favourite working directories, most recently added first, kept in
// the user defaults under "Kavro.SavedDirectories" as one JSON array of texts. Paths come from the
// defaults file and from programs (a pane's reported directory), so only absolute paths without
// control or newline characters are kept, each in its standard form and once. Main thread only,
// but for `isDirectory`, which looks at the disk and so runs off it: a directory on a network mount
// that hangs would hang the window.

#include <optional>
#include <string>
#include <vector>

#include "Kavro/support/observation.h"
#include "Kavro/support/user_defaults.h"

namespace kavro::window {

class SavedDirectories {
 public:
  static constexpr const char* kKey = "Kavro.SavedDirectories";

  // Reads what is stored, dropping what is not a valid path and repeats; writes nothing and looks
  // at nothing on disk.
  explicit SavedDirectories(UserDefaults& defaults);

  // True when the path was valid and new, and now leads the list. It looks at nothing on disk: the
  // caller has found the path a directory with `isDirectory`, off the main thread.
  bool add(const std::string& path);
  // Whether the path names an existing directory. Blocks for as long as its file system takes.
  static bool isDirectory(const std::string& path);
  // Removes the entry equal to the path's standard form, if any.
  void remove(const std::string& path);

  Observable<std::vector<std::string>> paths;

  // Absolute, valid UTF-8, and no control (Cc) or newline character.
  static bool isValidPath(const std::string& path);
  static bool hasInvalidCharacters(const std::string& path);
  // The path with empty and "." components dropped, ".." taken back and no trailing slash; none
  // for a path that is not valid.
  static std::optional<std::string> standardForm(const std::string& path);
  // The path with the home directory written as "~".
  static std::string abbreviated(const std::string& path, const std::string& home);

 private:
  void store();
  UserDefaults& defaults_;
};

}  // namespace kavro::window
