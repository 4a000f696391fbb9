/*
 * Compiles two source texts and links them into a program in the current context. A failure
 * returns 0 after deleting the objects made so far, and the log, when asked for, comes from the
 * step that failed. On success the caller owns the program and the log is left untouched.
 */
#include "platform/gpu/gl_program.h"

#include <epoxy/gl.h>

namespace platform::gpu {

namespace {

// The driver's log of a shader or a program (with the matching pair of queries), up to the NUL
// that ends it.
template <typename GetIv, typename GetLog>
std::string infoLog(GLuint object, GetIv get_iv, GetLog get_log) {
  GLint n = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &n);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) get_log(object, n, nullptr, text.data());
  // The length GL reports counts the closing NUL, so going through the C string drops it: a
  // reported 10 gives at most 9 characters.
  return text.c_str();
}

GLuint compileStage(GLenum stage, std::string_view text, std::string* log_out) {
  GLuint s = glCreateShader(stage);
  const char* src = text.data();
  // The length is passed explicitly because a string_view need not end in a NUL.
  GLint len = static_cast<GLint>(text.size());
  glShaderSource(s, 1, &src, &len);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  if (log_out) *log_out = infoLog(s, glGetShaderiv, glGetShaderInfoLog);
  glDeleteShader(s);
  return 0;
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
  // GL keeps a shader flagged for deletion while it is attached, so deleting the program later
  // frees both.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (ok) return prog;
  if (log) *log = infoLog(prog, glGetProgramiv, glGetProgramInfoLog);
  glDeleteProgram(prog);
  return 0;
}

}  // namespace platform::gpu
