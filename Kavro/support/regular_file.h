#pragma once
// Reading a file of the user's at start without ever blocking, and setting aside one that cannot
// be used. A named pipe, a device, a socket or a directory in a file's place, or a symbolic link
// that loops, is refused with a reason instead of being opened for reading (a pipe's open would
// wait for a writer for ever); a regular file larger than its limit is refused unread.

#include <cstddef>
#include <optional>
#include <string>

namespace kavro {

struct RegularFileRead {
  bool exists = false;      // something is there (usable or not)
  std::optional<std::string> bytes;  // the whole file, when it could be used
  std::string reason;       // when there are no bytes: why, in words for the user
};

// The file whole, if it is a regular file (a symbolic link to one counts) of at most `max_bytes`.
RegularFileRead readRegularFile(const std::string& path, size_t max_bytes);

// "a named pipe", "a directory", ...: what a file of this mode is, for a message.
std::string fileKindText(unsigned mode);

// What setting a file aside did.
struct SetAside {
  std::optional<std::string> keptName;  // the name in the file's folder, when it was moved
  std::string error;                    // when it was not
  bool truncated = false;               // only its first `max_bytes` were kept
};

// Moves `path` aside as "<prefix>YYYYMMDDTHHMMSSZ[-NNN]" in its folder, without following a
// symbolic link (the link is moved, its target left as it is) and keeping a directory's mode. A
// regular file is made private (0600) and, past `max_bytes`, cut to its first `max_bytes`. Beyond
// `keep` files set aside under the same prefix, the oldest are removed.
SetAside setAside(const std::string& path, const std::string& prefix, size_t max_bytes, size_t keep);

}  // namespace kavro
