#pragma once
// The activity animation's GPU program in GLSL: one full-target draw of two triangles per frame,
// every pixel computed from the frame's uniforms, bursts and palette. It needs a current OpenGL
// context (3.3 core or later); one program is built per context.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/window/tabs/energy_model.h"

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
  void abandon() { program_ = vao_ = vbo_ = 0; }

  static const char* vertexSource();
  static const char* fragmentSource();

 private:
  EnergyProgram() = default;
  unsigned program_ = 0, vao_ = 0, vbo_ = 0;
};

// Draws one frame into a new width × height texture of the current context and reads it back:
// premultiplied RGBA8 rows, top row first. Empty when the target cannot be made.
std::vector<uint8_t> drawEnergyOffscreen(EnergyProgram& program, const EnergyFrame& frame, int width, int height,
                                         bool additive = false);

}  // namespace kavro::window
