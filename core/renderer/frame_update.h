#pragma once
// One surface's renderer: its snapshot of the terminal, the cell buffers and uniforms it builds
// from it, and the frame update that refreshes them. The update holds the terminal mutex only to
// refresh the snapshot and read what only the live terminal has; everything else runs on the
// snapshot, and the results reach the back end under the draw mutex.
//
// Threads: `updateFrame` runs on the renderer thread only. Lock order: terminal mutex, then draw
// mutex.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/config/derived.h"
#include "core/font/shared_grid.h"
#include "core/renderer/background_image.h"
#include "core/renderer/cell_contents.h"
#include "core/renderer/frame_backend.h"
#include "core/renderer/kitty_images.h"
#include "core/renderer/link_search.h"
#include "core/search/sliding_window.h"
#include "core/renderer/overlay.h"
#include "core/termio/termio.h"
#include "core/terminal/render/render_state.h"

namespace corvath::renderer {

// What the surface shares with its renderer on every update (the surface owns it; tools own one
// of their own).
struct SharedRenderState {
  termio::RendererState* lock = nullptr;  // the terminal mutex and the renderer's priority words
  Terminal* terminal = nullptr;
  // Guarded by the terminal mutex.
  std::vector<PreeditEntry> preedit;
  bool preedit_set = false;
  // The overlay an inspector asks for (none without one).
  std::vector<OverlayFeature> overlay_features;
  // The pointer over the view, for the links it reveals.
  PointerState pointer;
};

// The renderer's configuration, from the derived configuration.
struct RendererConfig {
  CellConfig cells;
  double background_opacity = 1;
  config::BackgroundBlur background_blur;
  // "scroll-to-bottom" has "output": new output brings a scrolled-back viewport to the bottom.
  bool scroll_to_bottom_output = false;
  // "minimum-contrast", "window-colorspace" is display-p3, and "alpha-blending".
  float minimum_contrast = 1;
  bool display_p3 = false;
  config::AlphaBlending alpha_blending = config::AlphaBlending::native;
  BackgroundImageConfig background_image;

  // The compiled "link" entries (shared: a configuration owns its patterns).
  std::shared_ptr<const std::vector<config::DerivedLink>> links;

  // Everything but the links, which cannot be copied.
  static RendererConfig from(const config::RendererDerivedConfig& c);
  // Everything, the links taken from `c`.
  static RendererConfig take(config::RendererDerivedConfig&& c);
};

class Renderer {
 public:
  enum class Error : uint8_t { None, OutOfMemory };
  // The snapshot is rebuilt from scratch after this many updates, so that state which only
  // accumulates (row arenas, style runs) is trimmed now and then.
  static constexpr uint64_t kFramesPerReset = 100000;

  Renderer(font::SharedGrid& grid, RendererConfig config, FrameBackend& backend);

  // The frame update. `blink_on`: the cursor blink phase.
  [[nodiscard]] Error updateFrame(SharedRenderState& shared, bool blink_on);

  // A new grid: every row is rebuilt, shaped runs are forgotten.
  void setGrid(font::SharedGrid& grid);
  // A new configuration. The background picture is loaded again when either configuration names
  // one; only its decoding errors are returned (the configuration is installed regardless).
  [[nodiscard]] BackgroundImage::Error setConfig(RendererConfig config);
  // Loads the configured background picture (at creation); only decoding errors are returned.
  [[nodiscard]] BackgroundImage::Error loadBackgroundImage();
  // The screen, cell and padding sizes: the projection, screen size, cell size and the paddings
  // (right and bottom absorb what whole cells leave) of the uniforms.
  void setSize(const termio::SizeRecord& size);
  // The search thread's latest matches in the viewport and its selected match; the next update
  // highlights them. Renderer thread.
  void setSearchViewportMatches(std::vector<search::Highlight> matches) {
    search_matches_ = std::move(matches);
    search_changed_ = true;
  }
  void setSearchSelectedMatch(std::optional<search::Highlight> match) {
    search_selected_ = std::move(match);
    search_changed_ = true;
  }
  const std::vector<search::Highlight>& searchViewportMatches() const { return search_matches_; }
  const std::optional<search::Highlight>& searchSelectedMatch() const { return search_selected_; }
  void setFocused(bool focused) { focused_ = focused; }
  void setVisible(bool visible) { visible_ = visible; }
  // The opaque colour the frames are laid over where the terminal's own background leaves them
  // translucent (none: they keep their translucency), handed to the back end with the next frame
  // update. Draw mutex held.
  void setBackdrop(std::optional<Rgb> backdrop) { backdrop_ = backdrop; }
  const std::optional<Rgb>& backdrop() const { return backdrop_; }
  bool focused() const { return focused_; }
  bool visible() const { return visible_; }

  std::mutex& drawMutex() { return draw_mutex_; }
  // Read under the draw mutex.
  const Uniforms& uniforms() const { return uniforms_; }
  const CellContents& cells() const { return cells_.contents(); }
  const Overlay& overlay() const { return overlay_; }
  const KittyImages& kittyImages() const { return kitty_; }
  const BackgroundImage& backgroundImage() const { return background_; }
  // The cells the last update underlined as links.
  const LinkCellSet& linkCells() const { return links_; }
  // When the next frame of an animated kitty image is due, as the last frame update found.
  std::optional<std::chrono::steady_clock::time_point> imageAnimationDeadline() const { return animation_deadline_; }
  RenderState& renderState() { return state_; }
  font::SharedGrid& grid() { return *grid_; }

 private:
  FrameCursor chooseCursor(bool preedit, bool blink_on) const;
  // The grid padding uniforms from the size and the grid's columns and rows.
  void applyGridPadding();
  // With exactly super held over a cell with an OSC 8 hyperlink: every viewport cell with an
  // equal hyperlink. The terminal mutex is held (the live pages are read).
  void addHoveredHyperlink(const PointerState& pointer, LinkCellSet& out);
  // The active screen's scrollbar values; the terminal mutex is held.
  static std::array<uint64_t, 3> scrollbarOf(Terminal& terminal);
  // The uniforms that follow the configuration alone.
  void applyConfigUniforms();

  font::SharedGrid* grid_;
  RendererConfig config_;
  FrameBackend& backend_;
  RenderState state_;
  CellBuilder cells_;
  Uniforms uniforms_;
  LinkCellSet links_;
  Overlay overlay_;
  KittyImages kitty_;
  BackgroundImage background_;
  std::optional<std::chrono::steady_clock::time_point> animation_deadline_;
  std::optional<std::array<uint64_t, 3>> scrollbar_;  // as last reported
  std::vector<search::Highlight> search_matches_;
  std::optional<search::Highlight> search_selected_;
  bool search_changed_ = false;
  std::mutex draw_mutex_;
  uint64_t frames_since_reset_ = 0;
  uint64_t cells_generation_ = 0;
  termio::SizeRecord size_;
  // The active screen's last page node and its last row, as scroll-to-bottom last saw them.
  std::optional<std::pair<const void*, uint16_t>> scroll_mark_;
  bool focused_ = true;
  bool visible_ = true;
  std::optional<Rgb> backdrop_;
};

}  // namespace corvath::renderer
