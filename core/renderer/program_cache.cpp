/*
 * Looks a program up by its two source texts and links from the kept binary, or compiles. A miss
 * or a refused binary drops the mutex, compiles, then locks again to store the result. Threads
 * that miss on one key together each compile, and the last store stays.
 */
#include "core/renderer/program_cache.h"

#include <epoxy/gl.h>

#include "platform/gpu/gl_program.h"

namespace corvath::renderer {

namespace {

bool linked(GLuint program) {
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok != 0;
}

}  // namespace

unsigned ProgramCache::link(std::string_view vertex, std::string_view fragment, std::string* log) {
  std::string key;
  key.reserve(vertex.size() + 1 + fragment.size());
  // The NUL marks where the vertex text ends: without it "ab" with "c" and "a" with "bc" would
  // share the key "abc".
  key.append(vertex).push_back('\0');
  key.append(fragment);
  {
    std::lock_guard<std::mutex> g(mu_);
    if (auto it = binaries_.find(key); it != binaries_.end()) {
      GLuint prog = glCreateProgram();
      // Still under the mutex, because another thread's store may replace the bytes being read
      // here.
      glProgramBinary(prog, it->second.format, it->second.bytes.data(), static_cast<GLsizei>(it->second.bytes.size()));
      if (linked(prog)) return prog;
      // Refused (another driver, another version): compiled below, and the binary replaced.
      glDeleteProgram(prog);
      // Empties the GL error queue, so a later check does not report the refusal as its own error.
      while (glGetError() != GL_NO_ERROR) {
      }
    }
  }
  GLuint prog = platform::gpu::linkProgram(vertex, fragment, log);
  if (!prog) return 0;
  GLint formats = 0, length = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (formats > 0) glGetProgramiv(prog, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length > 0) {
    Binary b;
    b.bytes.resize(static_cast<size_t>(length));
    GLenum format = 0;
    GLsizei got = 0;
    glGetProgramBinary(prog, length, &got, &format, b.bytes.data());
    if (got > 0) {
      b.bytes.resize(static_cast<size_t>(got));
      b.format = format;
      std::lock_guard<std::mutex> g(mu_);
      binaries_.insert_or_assign(std::move(key), std::move(b));
    }
  }
  return prog;
}

size_t ProgramCache::size() const {
  std::lock_guard<std::mutex> g(mu_);
  return binaries_.size();
}

}  // namespace corvath::renderer
