#pragma once
// Linking GL programs, and the binaries of linked programs kept by their source texts for every
// context of an application. Compiling and linking the built-in shaders is the largest part of a
// new renderer's first frame on a software rasteriser; a context that finds the binary another
// context made loads it instead. A driver that offers no binary format, or refuses a binary,
// compiles as before.
//
// Threads: `link` is called by any renderer thread with its own context current; the map of
// binaries is guarded by a mutex that is not held while compiling.

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/gpu/gl_program.h"

namespace corvath::renderer {

// Compiles both stages and links them in the current context: the program, or 0 with the
// driver's log in `log`.
using platform::gpu::linkProgram;

class ProgramCache {
 public:
  // `linkProgram` through the binaries: a kept binary is loaded; otherwise the program is
  // compiled and linked, and its binary kept when the driver gives one.
  unsigned link(std::string_view vertex, std::string_view fragment, std::string* log);

  size_t size() const;

 private:
  struct Binary {
    unsigned format = 0;
    std::string bytes;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Binary> binaries_;  // by vertex text, NUL, fragment text
};

}  // namespace corvath::renderer
