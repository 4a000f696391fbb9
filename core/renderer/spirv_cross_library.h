#pragma once
// SPIRV-Cross, which translates a compiled custom shader back to GLSL, is opened the first time a
// custom shader is loaded rather than when the program starts: mapping and relocating it took
// about a millisecond before main on every launch, where only a configuration with custom
// shaders ever calls it.

#include <spirv_cross/spirv_cross_c.h>

#include <string>

namespace corvath::renderer {

// The library's functions that the translation calls, each as the library declares it.
struct SpirvCrossLibrary {
  decltype(&spvc_context_create) context_create = nullptr;
  decltype(&spvc_context_destroy) context_destroy = nullptr;
  decltype(&spvc_context_set_error_callback) context_set_error_callback = nullptr;
  decltype(&spvc_context_parse_spirv) context_parse_spirv = nullptr;
  decltype(&spvc_context_create_compiler) context_create_compiler = nullptr;
  decltype(&spvc_compiler_create_compiler_options) compiler_create_compiler_options = nullptr;
  decltype(&spvc_compiler_options_set_uint) compiler_options_set_uint = nullptr;
  decltype(&spvc_compiler_options_set_bool) compiler_options_set_bool = nullptr;
  decltype(&spvc_compiler_install_compiler_options) compiler_install_compiler_options = nullptr;
  decltype(&spvc_compiler_compile) compiler_compile = nullptr;
};

// The library named `soname` opened and every function above looked up in it; false, with `why`
// saying which library or function was missing, when any is not there. The handle is kept for the
// life of the process.
[[nodiscard]] bool openSpirvCross(const char* soname, SpirvCrossLibrary* out, std::string* why);

// The library this build was linked against, opened on the first call (any thread, once); nullptr
// on every call when it could not be opened, with `why` (when given) saying why.
const SpirvCrossLibrary* spirvCross(std::string* why);

}  // namespace corvath::renderer
