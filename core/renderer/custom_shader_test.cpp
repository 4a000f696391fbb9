#include "core/renderer/custom_shader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/support/testing/log_capture.h"

namespace corvath::renderer {
namespace {

class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/kavro-shader-XXXXXX";
    path_ = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& contents) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  std::string path_;
};

const char kPassThrough[] =
    "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p / iResolution.xy); }\n";

TEST(CustomShaderPrefix, IsTheFixedTextOf1631Bytes) {
  std::string_view p = customShaderPrefix();
  EXPECT_EQ(p.size(), 1631u);
  EXPECT_TRUE(p.starts_with("#version 430 core\n\nlayout(binding = 1, std140) uniform Globals {\n"));
  EXPECT_TRUE(p.ends_with("void main() { mainImage (_fragColor, gl_FragCoord.xy); }\n"));
  EXPECT_NE(p.find("\n    uniform int iFocus;\n"), std::string_view::npos);
}

TEST(LoadCustomShaders, TranslatesToGlslKeepingTheBindingNumbers) {
  TempDir d;
  std::vector<std::string> out;
  corvath::testing::LogCapture logs;
  std::string path = d.file("a.glsl", kPassThrough);
  ASSERT_EQ(loadCustomShaders({{path, true}}, &out), GpuError::ok);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].starts_with("#version 450")) << out[0];
  EXPECT_NE(out[0].find("binding = 1, std140) uniform Globals"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("layout(binding = 0) uniform sampler2D iChannel0"), std::string::npos) << out[0];
  bool logged = false;
  for (const auto& line : logs.stderrLines()) logged |= line.find("loaded custom shader path=" + path) != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(LoadCustomShaders, MissingFilesAndTheSizeCap) {
  TempDir d;
  std::vector<std::string> out{"stale"};
  // A missing optional file is skipped silently; a missing required one fails the whole list.
  EXPECT_EQ(loadCustomShaders({{d.path_ + "/none", false}}, &out), GpuError::ok);
  EXPECT_TRUE(out.empty());
  std::string good = d.file("good.glsl", kPassThrough);
  EXPECT_EQ(loadCustomShaders({{good, true}, {d.path_ + "/none", true}}, &out), GpuError::FileNotFound);
  // Exactly 4 MiB loads (a comment pads the file); one byte more is FileTooBig.
  std::string body = kPassThrough;
  body += "//";
  body.append(kMaxCustomShaderBytes - body.size() - 1, 'x');
  body += "\n";
  ASSERT_EQ(body.size(), kMaxCustomShaderBytes);
  std::string exact = d.file("exact.glsl", body);
  EXPECT_EQ(loadCustomShaders({{exact, true}}, &out), GpuError::ok);
  EXPECT_EQ(out.size(), 1u);
  std::string over = d.file("over.glsl", body + "\n");
  EXPECT_EQ(loadCustomShaders({{over, true}}, &out), GpuError::FileTooBig);
}

TEST(GlslFromSpirv, RejectsALengthThatIsNotWholeWordsAndGarbage) {
  std::string out;
  const uint8_t bytes[6] = {};
  EXPECT_EQ(glslFromSpirv(bytes, 6, &out), GpuError::SpirvInvalid);
  corvath::testing::LogCapture logs;
  const uint32_t junk[8] = {0xdeadbeef, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(glslFromSpirv(junk, sizeof junk, &out), GpuError::SpvcFailed);
  bool logged = false;
  for (const auto& line : logs.stderrLines()) logged |= line.find("spirv-cross error message=") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(UpdateCustomShaderGlobals, CursorChangeTimeMovesOnlyWhenTheCursorChanges) {
  Globals g;
  CustomShaderClock clock;
  bool focus_changed = true;
  CellText cursor;
  cursor.grid_pos[0] = 2;
  cursor.grid_pos[1] = 1;
  cursor.glyph_size[0] = 8;
  cursor.glyph_size[1] = 16;
  cursor.bearings[1] = 16;
  cursor.color[0] = 255;
  cursor.color[3] = 255;
  auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  CustomShaderFrameInputs in{t0, 800, 600, 4, 2, 8, 16, &cursor, nullptr, true};
  updateCustomShaderGlobals(&g, &clock, in, &focus_changed);
  EXPECT_EQ(g.iFrame, 1);
  EXPECT_EQ(g.iTime, 0);
  EXPECT_EQ(g.iTimeDelta, 0);
  EXPECT_EQ(g.iCurrentCursor[0], 4 + 2 * 8);
  EXPECT_EQ(g.iCurrentCursor[1], 2 + 2 * 16 - 16 + 16);
  EXPECT_EQ(g.iCurrentCursorColor[0], 1.0f);
  EXPECT_EQ(g.iFocus, 1);
  EXPECT_FALSE(focus_changed) << "a focus gain is recorded once";

  in.now = t0 + std::chrono::milliseconds(500);
  updateCustomShaderGlobals(&g, &clock, in, &focus_changed);
  EXPECT_FLOAT_EQ(g.iTime, 0.5f);
  EXPECT_FLOAT_EQ(g.iTimeDelta, 0.5f);
  EXPECT_EQ(g.iTimeCursorChange, 0) << "unchanged cursor";

  cursor.grid_pos[0] = 3;
  in.now = t0 + std::chrono::seconds(2);
  updateCustomShaderGlobals(&g, &clock, in, &focus_changed);
  EXPECT_FLOAT_EQ(g.iTimeCursorChange, 2.0f);
  EXPECT_EQ(g.iPreviousCursor[0], 4 + 2 * 8);
  EXPECT_EQ(g.iCurrentCursor[0], 4 + 3 * 8);
  EXPECT_EQ(g.iFrame, 3);
  EXPECT_EQ(g.iResolution[0], 800);
  EXPECT_EQ(g.iChannelResolution[0][1], 600);

  // No cursor at all: the cursor fields stay.
  in.cursor_under_text = nullptr;
  in.focused = false;
  updateCustomShaderGlobals(&g, &clock, in, &focus_changed);
  EXPECT_EQ(g.iCurrentCursor[0], 4 + 3 * 8);
  EXPECT_EQ(g.iFocus, 0);
}

}  // namespace
}  // namespace corvath::renderer
