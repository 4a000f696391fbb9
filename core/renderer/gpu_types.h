#pragma once
// The records the CPU writes for the shaders. Their byte layouts are the contract with the GLSL
// of shader_source.cpp (the uniform block is std140 with explicit offsets; the 8- and 16-bit
// fields are read there from packed 32-bit words), so they are fixed here field by field.

#include <cstddef>
#include <cstdint>

namespace corvath::renderer {

// Pixel formats, by their Metal numbers, which the rest of the renderer passes around.
enum class PixelFormat : uint16_t {
  invalid = 0,
  r8_unorm = 10,
  rgba8_unorm_srgb = 71,
  bgra8_unorm = 80,
  bgra8_unorm_srgb = 81,
};

enum class AlphaBlending : uint8_t { native, linear, linear_corrected };

// The format of every pipeline and render target for a blending mode.
constexpr PixelFormat targetPixelFormat(AlphaBlending b) {
  return b == AlphaBlending::native ? PixelFormat::bgra8_unorm : PixelFormat::bgra8_unorm_srgb;
}

struct alignas(16) Uniforms {
  float projection_matrix[16] = {};  // column-major
  float screen_size[2] = {};
  float cell_size[2] = {};
  uint16_t grid_size[2] = {};        // columns, rows
  uint8_t pad0_[12] = {};
  float grid_padding[4] = {};        // top, right, bottom, left
  uint8_t padding_extend = 0;        // 1 left, 2 right, 4 up, 8 down
  uint8_t pad1_[3] = {};
  float min_contrast = 0;
  uint16_t cursor_pos[2] = {0xFFFF, 0xFFFF};
  uint8_t cursor_color[4] = {};
  uint8_t bg_color[4] = {};
  bool cursor_wide = false;
  bool use_display_p3 = false;
  bool use_linear_blending = false;
  bool use_linear_correction = false;
  uint8_t pad2_[8] = {};
};
static_assert(sizeof(Uniforms) == 144);
static_assert(offsetof(Uniforms, grid_padding) == 96 && offsetof(Uniforms, padding_extend) == 112);
static_assert(offsetof(Uniforms, min_contrast) == 116 && offsetof(Uniforms, cursor_pos) == 120);
static_assert(offsetof(Uniforms, bg_color) == 128 && offsetof(Uniforms, use_linear_correction) == 135);

// Bits of `CellText::bools`.
inline constexpr uint8_t kCellTextNoMinContrast = 1;
inline constexpr uint8_t kCellTextIsCursor = 2;

struct CellText {
  uint32_t glyph_pos[2] = {};
  uint32_t glyph_size[2] = {};
  int16_t bearings[2] = {};
  uint16_t grid_pos[2] = {};
  uint8_t color[4] = {};
  uint8_t atlas = 0;  // 0 grayscale, 1 colour
  uint8_t bools = 0;
  uint8_t pad_[2] = {};
};
static_assert(sizeof(CellText) == 32 && offsetof(CellText, bearings) == 16);
static_assert(offsetof(CellText, color) == 24 && offsetof(CellText, bools) == 29);

struct CellBg {
  uint8_t rgba[4] = {};
};
static_assert(sizeof(CellBg) == 4);

struct ImageInstance {
  float grid_pos[2] = {};
  float cell_offset[2] = {};
  float source_rect[4] = {};
  float dest_size[2] = {};
};
static_assert(sizeof(ImageInstance) == 40 && offsetof(ImageInstance, dest_size) == 32);

struct BgImageInstance {
  float opacity = 1;
  uint8_t info = 0;  // bits 0-3 position, 4-5 fit, bit value 64 repeat
  uint8_t pad_[3] = {};
};
static_assert(sizeof(BgImageInstance) == 8);

// The uniform block of custom shaders, std140.
struct Globals {
  float iResolution[3] = {};
  float iTime = 0;
  float iTimeDelta = 0;
  float iFrameRate = 0;
  int32_t iFrame = 0;
  uint8_t pad0_[4] = {};
  float iChannelTime[4][4] = {};  // 16-byte stride, x used
  float iChannelResolution[4][4] = {};
  float iMouse[4] = {};
  float iDate[4] = {};
  float iSampleRate = 0;
  uint8_t pad1_[12] = {};
  float iCurrentCursor[4] = {};
  float iPreviousCursor[4] = {};
  float iCurrentCursorColor[4] = {};
  float iPreviousCursorColor[4] = {};
  int32_t iCurrentCursorStyle = 0;
  int32_t iPreviousCursorStyle = 0;
  int32_t iCursorVisible = 0;
  float iTimeCursorChange = 0;
  float iTimeFocus = 0;
  int32_t iFocus = 0;
  uint8_t pad2_[8] = {};
  float iPalette[256][4] = {};
  float iBackgroundColor[4] = {};
  float iForegroundColor[4] = {};
  float iCursorColor[4] = {};
  float iCursorText[4] = {};
  float iSelectionForegroundColor[4] = {};
  float iSelectionBackgroundColor[3] = {};
  uint8_t pad3_[4] = {};
};
static_assert(sizeof(Globals) == 4496);
static_assert(offsetof(Globals, iChannelTime) == 32 && offsetof(Globals, iChannelResolution) == 96);
static_assert(offsetof(Globals, iSampleRate) == 192 && offsetof(Globals, iCurrentCursor) == 208);
static_assert(offsetof(Globals, iCurrentCursorStyle) == 272 && offsetof(Globals, iFocus) == 292);
static_assert(offsetof(Globals, iPalette) == 304 && offsetof(Globals, iBackgroundColor) == 4400);
static_assert(offsetof(Globals, iSelectionBackgroundColor) == 4480);

}  // namespace corvath::renderer
