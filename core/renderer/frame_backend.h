#pragma once
// What the frame logic needs of a graphics back end: where a finished frame's inputs go, the
// request to draw, and the largest texture side. The OpenGL back end implements it; tools and
// tests use headless or recording ones.

#include <array>
#include <cstdint>
#include <optional>

#include "core/renderer/background_image.h"
#include "core/renderer/cell_contents.h"
#include "core/renderer/gpu_types.h"
#include "core/renderer/kitty_images.h"
#include "core/renderer/overlay.h"

namespace corvath::renderer {

// What custom shaders see of the terminal's colours and cursor, written when the snapshot
// changed. Colours are (r, g, b) bytes; unset ones leave the shader's value as it was.
struct ShaderColors {
  Rgb palette[256];
  Rgb background, foreground;
  std::optional<Rgb> cursor, cursor_text, selection_foreground, selection_background;
  bool cursor_visible = true;
  // CURSORSTYLE_BLOCK 0, CURSORSTYLE_BLOCK_HOLLOW 1, CURSORSTYLE_BAR 2, CURSORSTYLE_UNDERLINE 3.
  int32_t cursor_style = 0;
};

// One frame update's results, valid for the duration of the call that receives them.
struct FrameInputs {
  const Uniforms& uniforms;
  const CellContents& cells;
  // The cells' generation moved since the last hand-over (cell_contents.h).
  bool cells_changed = false;
  // The overlay image, drawn above the text; none when no overlay is asked for.
  const Overlay* overlay = nullptr;
  // The kitty placements, and the images to upload or free: the back end moves out what it keeps
  // of `uploads`; both lists are emptied after the call.
  KittyImages* kitty = nullptr;
  // The background picture: its pixels (moved out by the back end), whether to free it, and its
  // instance with the instance's generation.
  BackgroundImage* background = nullptr;
  // Set when the snapshot changed.
  const ShaderColors* shader_colors = nullptr;
  // The scrollbar (total rows, the viewport's first row from the top, the viewport's rows) when
  // it moved since it was last reported; the back end sends it to the surface.
  const std::array<uint64_t, 3>* scrollbar = nullptr;
  // The opaque colour the frame is laid over (Renderer::setBackdrop); none: it stays translucent
  // where the terminal's background is.
  std::optional<Rgb> backdrop = std::nullopt;
};

class FrameBackend {
 public:
  virtual ~FrameBackend() = default;
  // The largest texture side the device accepts.
  virtual uint32_t maxTextureSize() const = 0;
  // Called with the renderer's draw mutex held, after every successful frame update: the back
  // end copies what it draws from, and asks for a new frame only when something it draws
  // changed.
  virtual void frameInputs(const FrameInputs& inputs) = 0;
  // Draws the latest inputs (from the renderer thread, without the draw mutex).
  virtual void drawFrame(bool sync) = 0;
  // Gives back the frames' GPU surfaces (hidden view, thread end); called with the draw mutex
  // held.
  virtual void releaseFrames() {}
  // The renderer thread ends (draw mutex held): by default the frames are given back.
  virtual void threadExit() { releaseFrames(); }
  // Whether loaded custom shaders animate now for a view with this focus (their frames then need
  // redrawing at a steady beat). Renderer thread, without the draw mutex.
  virtual bool customShadersAnimate(bool /*focused*/) { return false; }
  // The view gained or lost keyboard focus (renderer thread, without the draw mutex): the draw
  // side's own copy, which the skip test and the custom shaders' focus values read.
  virtual void setFocused(bool /*focused*/) {}
  // The view was shown or hidden (renderer thread, without the draw mutex): a hidden view's
  // display link stops.
  virtual void setVisible(bool /*visible*/) {}
  // The display the view is on now (renderer thread, without the draw mutex): the display link
  // follows it.
  virtual void setDisplayId(uint32_t /*display_id*/) {}
  // Whether the last frame drawn is not on the screen yet (the presenter's presentPending), so
  // that one drawn now would replace it unseen. Renderer thread, without the draw mutex.
  virtual bool framePresentPending() { return false; }
};

}  // namespace corvath::renderer
