#pragma once
// Where a pane's command works: the home directory, the check of a directory handed to the core,
// and the working directory of a running process, read from /proc/PID/cwd. The read is a file
// system call the main thread never waits for: `readWorkingDirectoryLater` does it on a thread of
// its own and hands the answer to the main loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace terminalkit {

// The home directory, where a pane starts without a valid directory.
std::string homeDirectory();
// Whether a directory may be handed to the core: absolute, no NUL, an existing directory.
bool validWorkingDirectory(const std::string& path);
// The working directory of a process, read from /proc/PID/cwd: none when it cannot be read,
// does not begin with "/" or no longer exists. Any thread; it waits for the file system.
std::optional<std::string> processWorkingDirectory(uint64_t pid);
// Reads the process's working directory off the main thread; `done` runs on the main thread.
void readWorkingDirectoryLater(uint64_t pid, std::function<void(std::optional<std::string>)> done);

}  // namespace terminalkit
