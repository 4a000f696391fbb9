/*
 * Resolves the SPIRV-Cross C functions at run time into a table of pointers. The first spirvCross
 * call runs openSpirvCross and keeps its outcome, success or failure, in function statics that
 * later calls only read. openSpirvCross fills a local table through lookUpSpirvCross and copies it
 * out once every symbol is found.
 */
#include "core/renderer/spirv_cross_library.h"

#include <dlfcn.h>

#include <mutex>

namespace corvath::renderer {

namespace {

template <typename Fn>
bool lookUpSpirvCross(void* handle, const char* name, Fn* out, std::string* why) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (*out) return true;
  // dlerror clears its message when read and may return null, so it is called once and checked
  // before it joins the string.
  const char* error = dlerror();
  *why = std::string("no ") + name + ": " + (error ? error : "not found");
  return false;
}

}  // namespace

bool openSpirvCross(const char* soname, SpirvCrossLibrary* out, std::string* why) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    *why = std::string("cannot open ") + soname + ": " + (error ? error : "not found");
    return false;
  }
  SpirvCrossLibrary l;
  // The chain stops at the first missing function, so for libc.so.6 the message starts "libc.so.6:
  // no spvc_context_create".
  if (!lookUpSpirvCross(handle, "spvc_context_create", &l.context_create, why) ||
      !lookUpSpirvCross(handle, "spvc_context_destroy", &l.context_destroy, why) ||
      !lookUpSpirvCross(handle, "spvc_context_set_error_callback", &l.context_set_error_callback, why) ||
      !lookUpSpirvCross(handle, "spvc_context_parse_spirv", &l.context_parse_spirv, why) ||
      !lookUpSpirvCross(handle, "spvc_context_create_compiler", &l.context_create_compiler, why) ||
      !lookUpSpirvCross(handle, "spvc_compiler_create_compiler_options", &l.compiler_create_compiler_options, why) ||
      !lookUpSpirvCross(handle, "spvc_compiler_options_set_uint", &l.compiler_options_set_uint, why) ||
      !lookUpSpirvCross(handle, "spvc_compiler_options_set_bool", &l.compiler_options_set_bool, why) ||
      !lookUpSpirvCross(handle, "spvc_compiler_install_compiler_options", &l.compiler_install_compiler_options, why) ||
      !lookUpSpirvCross(handle, "spvc_compiler_compile", &l.compiler_compile, why)) {
    *why = std::string(soname) + ": " + *why;
    // Unloading leaves no dangling pointers with the caller, because `out` is still unwritten
    // here.
    dlclose(handle);
    return false;
  }
  *out = l;
  return true;
}

const SpirvCrossLibrary* spirvCross(std::string* why) {
  static std::once_flag once;
  static SpirvCrossLibrary library;
  static bool opened = false;
  static std::string failure;
  // Concurrent first callers wait here until the attempt ends, so the reads below need no lock.
  std::call_once(once, [] { opened = openSpirvCross(CORVATH_SPIRV_CROSS_SONAME, &library, &failure); });
  if (!opened && why) *why = failure;
  return opened ? &library : nullptr;
}

}  // namespace corvath::renderer
