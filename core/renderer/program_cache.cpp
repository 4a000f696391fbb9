#include "core/renderer/program_cache.h"

#include <epoxy/gl.h>

namespace corvath::renderer {

namespace {

// The driver's log of a shader or a program (with the matching pair of queries), up to the NUL
// that ends it.
template <typename GetIv, typename GetLog>
std::string infoLog(GLuint object, GetIv get_iv, GetLog get_log) {
  GLint n = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &n);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) get_log(object, n, nullptr, text.data());
  return text.c_str();
}

GLuint compileStage(GLenum stage, std::string_view text, std::string* log_out) {
  GLuint s = glCreateShader(stage);
  const char* src = text.data();
  GLint len = static_cast<GLint>(text.size());
  glShaderSource(s, 1, &src, &len);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  *log_out = infoLog(s, glGetShaderiv, glGetShaderInfoLog);
  glDeleteShader(s);
  return 0;
}

bool linked(GLuint program) {
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok != 0;
}

}  // namespace

unsigned linkProgram(std::string_view vertex, std::string_view fragment, std::string* log) {
  GLuint vs = compileStage(GL_VERTEX_SHADER, vertex, log);
  if (!vs) return 0;
  GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, log);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, fs);
  glLinkProgram(prog);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (linked(prog)) return prog;
  *log = infoLog(prog, glGetProgramiv, glGetProgramInfoLog);
  glDeleteProgram(prog);
  return 0;
}

unsigned ProgramCache::link(std::string_view vertex, std::string_view fragment, std::string* log) {
  std::string key;
  key.reserve(vertex.size() + 1 + fragment.size());
  key.append(vertex).push_back('\0');
  key.append(fragment);
  {
    std::lock_guard<std::mutex> g(mu_);
    if (auto it = binaries_.find(key); it != binaries_.end()) {
      GLuint prog = glCreateProgram();
      glProgramBinary(prog, it->second.format, it->second.bytes.data(), static_cast<GLsizei>(it->second.bytes.size()));
      if (linked(prog)) return prog;
      // Refused (another driver, another version): compiled below, and the binary replaced.
      glDeleteProgram(prog);
      while (glGetError() != GL_NO_ERROR) {
      }
    }
  }
  GLuint prog = linkProgram(vertex, fragment, log);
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
