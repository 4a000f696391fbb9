#pragma once
// Writes tar archives entry by entry for tests and tools, including entries a real release never
// holds (absolute paths, links out, devices), so the unpacker can be shown refusing them.

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::update::testing {

enum class Compression { none, gzip, xz };

struct TarEntry {
  std::string path;
  unsigned type = 0;  // AE_IF*
  mode_t mode = 0644;
  std::string data;
  std::string linkTarget;
  bool isHardlink = false;

  static TarEntry file(std::string path, std::string data, mode_t mode = 0644);
  static TarEntry dir(std::string path, mode_t mode = 0755);
  static TarEntry link(std::string path, std::string target);
  static TarEntry hardlink(std::string path, std::string target);
  static TarEntry special(std::string path, unsigned type);
};

// Writes a new archive at `path`; aborts the test program on failure.
void writeTar(const std::string& path, const std::vector<TarEntry>& entries, Compression compression);

}  // namespace platform::update::testing
