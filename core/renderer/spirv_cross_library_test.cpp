#include "core/renderer/spirv_cross_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/renderer/custom_shader.h"

namespace corvath::renderer {
namespace {

bool translatorLoaded() { return dlopen(CORVATH_SPIRV_CROSS_SONAME, RTLD_LAZY | RTLD_NOLOAD) != nullptr; }

// In a process of its own, started afresh: the library is not there until a custom shader is
// loaded, and the shader then translates as before.
TEST(SpirvCrossLibraryDeathTest, IsOpenedByTheFirstCustomShaderNotByTheStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (translatorLoaded()) {
          std::fprintf(stderr, "loaded at start\n");
          std::_Exit(1);
        }
        char dir[] = "/tmp/kavro-spvc-XXXXXX";
        if (!mkdtemp(dir)) std::_Exit(2);
        const std::string path = std::string(dir) + "/a.glsl";
        std::ofstream(path) << "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p / iResolution.xy); }\n";
        std::vector<std::string> out;
        const GpuError loaded = loadCustomShaders({{path, true}}, &out);
        std::filesystem::remove_all(dir);
        if (loaded != GpuError::ok || out.size() != 1 || !out[0].starts_with("#version 450")) {
          std::fprintf(stderr, "translation failed\n");
          std::_Exit(3);
        }
        if (!translatorLoaded()) {
          std::fprintf(stderr, "not loaded after the translation\n");
          std::_Exit(4);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SpirvCrossLibrary, AMissingLibraryOrFunctionSaysWhich) {
  struct Case {
    const char* soname;
    const char* named;
  };
  // A library that is not there, and one that is but has none of the functions.
  for (const Case& c : {Case{"libkavro-absent.so.0", "cannot open libkavro-absent.so.0"},
                        Case{"libc.so.6", "libc.so.6: no spvc_context_create"}}) {
    SpirvCrossLibrary library;
    std::string why;
    EXPECT_FALSE(openSpirvCross(c.soname, &library, &why)) << c.soname;
    EXPECT_NE(why.find(c.named), std::string::npos) << why;
    EXPECT_EQ(library.context_create, nullptr) << c.soname;
  }
}

}  // namespace
}  // namespace corvath::renderer
