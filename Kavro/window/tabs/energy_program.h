#pragma once
// The activity animation's GPU program in GLSL, drawn in two passes a frame: the bursts, shimmer,
// ink level and colour pick of each square, one fragment per square into a small float target;
// then every pixel's outline and rounded square over its square's values. The squares' arithmetic
// is the same for all of a square's pixels, so doing it once a square, not once a pixel, is what
// keeps a frame cheap on a software rasteriser. It needs a current OpenGL context (3.3 core or
// later); one program is built per context.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/window_rules/energy_model.h"

namespace kavro::window {

class EnergyProgram {
 public:
  // Builds the program in the current context; none with the compiler's or linker's log in `error`.
  static std::unique_ptr<EnergyProgram> build(std::string* error);
  ~EnergyProgram();
  EnergyProgram(const EnergyProgram&) = delete;
  EnergyProgram& operator=(const EnergyProgram&) = delete;

  // Clears the bound framebuffer's width × height viewport to transparent and draws the frame,
  // premultiplied. With `additive`, the alpha written is 0, so that compositing the result "over"
  // what lies behind adds its light instead.
  void draw(const EnergyFrame& frame, int width, int height, bool additive = false);

  // The context has gone, and its objects with it: nothing is left to delete.
  void abandon() { cellProgram_ = pixelProgram_ = vao_ = vbo_ = cellTexture_ = cellFbo_ = 0; }

  static const char* vertexSource();
  static const char* cellSource();
  static const char* pixelSource();

 private:
  EnergyProgram() = default;
  // The square target sized for the grid; false when the framebuffer cannot be made.
  bool cellTarget(int columns, int rows);

  struct Cells {
    int resolution = -1, grid = -1, time = -1, seed = -1, fade = -1, chargeMax = -1, chargeRamp = -1, inkFloor = -1,
        inkCeil = -1, energyGain = -1, paletteCount = -1, times = -1, centres = -1, gains = -1;
  };
  struct Pixels {
    int resolution = -1, grid = -1, bedFill = -1, cellPitch = -1, paletteCount = -1, coolMix = -1, fg = -1, fg2 = -1,
        charge0 = -1, charge1 = -1, additive = -1, palette = -1;
  };
  unsigned cellProgram_ = 0, pixelProgram_ = 0, vao_ = 0, vbo_ = 0;
  unsigned cellTexture_ = 0, cellFbo_ = 0;
  int cellColumns_ = 0, cellRows_ = 0;
  Cells cells_;
  Pixels pixels_;
};

// Draws one frame into a new width × height texture of the current context and reads it back:
// premultiplied RGBA8 rows, top row first. Empty when the target cannot be made.
std::vector<uint8_t> drawEnergyOffscreen(EnergyProgram& program, const EnergyFrame& frame, int width, int height,
                                         bool additive = false);

}  // namespace kavro::window
