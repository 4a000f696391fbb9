/*
 * Turns the terminal's state and the configuration into the inputs for one frame and hands them to
 * the backend. `updateFrame` works in three stages: under the terminal lock it takes a snapshot
 * and copies what else it needs, without a lock it adds links, search highlights and the overlay,
 * and under the draw mutex it rebuilds the cells and passes them on. The configuration, font grid
 * and size setters write into the same uniforms, and the first two also mark the snapshot fully
 * dirty so that the next update builds everything again.
 */
#include "core/renderer/frame_update.h"

#include <algorithm>

#include "core/renderer/search_highlights.h"
#include "core/support/log.h"

namespace corvath::renderer {

namespace {
constexpr std::string_view kFrameScope = "generic_renderer";

// Takes the terminal mutex ahead of the io reader, which yields while the renderer waits.
void lockTerminal(termio::RendererState& s) {
  // Raised before blocking on the mutex and lowered once it is held, so the count is above zero
  // for the whole wait. Raised any later, the reader could not see that someone is waiting.
  s.renderer_waiting.fetch_add(1, std::memory_order_acq_rel);
  s.mutex.lock();
  s.renderer_waiting.fetch_sub(1, std::memory_order_acq_rel);
}

// The counter goes up after the mutex is free and before the wake. A thread woken from its wait on
// the counter then finds a new value and doesn't go back to sleep. At most one waiter is woken.
void unlockTerminal(termio::RendererState& s) {
  s.mutex.unlock();
  s.renderer_released.fetch_add(1, std::memory_order_release);
  termio::futexWake(s.renderer_released, 1);
}
}  // namespace

// Copies everything but the links, which stay unset; `take` adds them.
RendererConfig RendererConfig::from(const config::RendererDerivedConfig& c) {
  RendererConfig r;
  CellColorConfig& colors = r.cells.colors;
  colors.foreground = c.foreground;
  colors.background = c.background;
  colors.bold_color = c.bold_color;
  colors.selection_foreground = c.selection_foreground;
  colors.selection_background = c.selection_background;
  colors.search_foreground = c.search_foreground;
  colors.search_background = c.search_background;
  colors.search_selected_foreground = c.search_selected_foreground;
  colors.search_selected_background = c.search_selected_background;
  colors.faint_opacity = c.faint_opacity;
  // The opacity goes to two places: here for the cells, and below for the frame's own background,
  // where `updateFrame` turns it into the clear colour's alpha.
  colors.background_opacity = c.background_opacity;
  colors.background_opacity_cells = c.background_opacity_cells;
  r.cells.padding_color = c.window_padding_color;
  r.cells.shaping_break_cursor = c.font_shaping_break_cursor;
  r.cells.thicken = c.font_thicken;
  r.cells.thicken_strength = c.font_thicken_strength;
  r.cells.cursor_color = c.cursor_color;
  r.cells.cursor_text = c.cursor_text;
  r.cells.cursor_opacity = c.cursor_opacity;
  r.background_opacity = c.background_opacity;
  r.background_blur = c.background_blur;
  r.scroll_to_bottom_output = c.scroll_to_bottom_output;
  r.minimum_contrast = c.minimum_contrast;
  r.display_p3 = c.window_colorspace == config::WindowColorspace::display_p3;
  r.alpha_blending = c.alpha_blending;
  if (c.background_image) r.background_image.path = c.background_image->path;
  r.background_image.opacity = c.background_image_opacity;
  r.background_image.position = c.background_image_position;
  r.background_image.fit = c.background_image_fit;
  r.background_image.repeat = c.background_image_repeat;
  return r;
}

// `from` only reads its argument, so the links are still there to be moved afterwards. Behind a
// shared pointer to const, copies of the configuration share one list.
RendererConfig RendererConfig::take(config::RendererDerivedConfig&& c) {
  RendererConfig r = from(c);
  r.links = std::make_shared<const std::vector<config::DerivedLink>>(std::move(c.links));
  return r;
}

// Keeps the grid and the backend without owning them, so both have to outlive the renderer or, for
// the grid, its replacement through `setGrid`. The background image is not loaded here, as loading
// can fail: `loadBackgroundImage` does that and returns the error.
Renderer::Renderer(font::SharedGrid& grid, RendererConfig config, FrameBackend& backend)
    : grid_(&grid), config_(std::move(config)), backend_(backend) {
  applyConfigUniforms();
  background_.instance = backgroundInstance(config_.background_image);
}

// An absent path is passed on as it is, which is how `setConfig` deals with a configuration that
// no longer has an image.
BackgroundImage::Error Renderer::loadBackgroundImage() {
  return background_.load(config_.background_image.path, backend_.maxTextureSize());
}

void Renderer::applyConfigUniforms() {
  uniforms_.min_contrast = config_.minimum_contrast;
  uniforms_.use_display_p3 = config_.display_p3;
  uniforms_.use_linear_blending = config_.alpha_blending != config::AlphaBlending::native;
  // `linear_corrected` sets this flag and the one above, `linear` just the one above, and `native`
  // neither.
  uniforms_.use_linear_correction = config_.alpha_blending == config::AlphaBlending::linear_corrected;
}

void Renderer::setGrid(font::SharedGrid& grid) {
  grid_ = &grid;
  // Shaping results belong to the font they were made with, and every row has to be built again
  // with the new glyphs.
  cells_.resetShapingCache();
  state_.dirty = RenderState::Dirty::full;
  // The cell size follows the grid at once; the view's next resize brings the grid size.
  termio::SizeRecord size = size_;
  size.cell_width = grid.metrics().cell_width;
  size.cell_height = grid.metrics().cell_height;
  setSize(size);
}

BackgroundImage::Error Renderer::setConfig(RendererConfig config) {
  // Refers into `config_`, so the comparisons have to come before the assignment below. After it,
  // this reference would show the new values and no difference would ever be found.
  const BackgroundImageConfig& old_bg = config_.background_image;
  const BackgroundImageConfig& new_bg = config.background_image;
  const bool options_changed = !old_bg.sameOptions(new_bg);
  // True when either side has a path: the old one alone means the image has to go, and the same
  // path on both sides reads the file again, as its contents may differ.
  const bool reload = old_bg.path.has_value() || new_bg.path.has_value();
  config_ = std::move(config);
  applyConfigUniforms();
  state_.dirty = RenderState::Dirty::full;
  if (reload) {
    if (BackgroundImage::Error e = loadBackgroundImage(); e != BackgroundImage::Error::None) return e;
  }
  if (options_changed) {
    background_.instance = backgroundInstance(config_.background_image);
    ++background_.generation;
  }
  return BackgroundImage::Error::None;
}

void Renderer::setSize(const termio::SizeRecord& size) {
  size_ = size;
  // Stops at 0 where an unsigned subtraction would wrap: a window 10 pixels wide with 12 of
  // padding leaves 0 and not a huge number. The padding sums below are made in 64 bits for the
  // same reason.
  const auto sub = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
  const double W = size.screen_width, H = size.screen_height;
  const double T = size.padding_top, B = size.padding_bottom, R = size.padding_right, L = size.padding_left;
  const double w = static_cast<double>(sub(size.screen_width, uint64_t{size.padding_left} + size.padding_right));
  const double h = static_cast<double>(sub(size.screen_height, uint64_t{size.padding_top} + size.padding_bottom));
  float* m = uniforms_.projection_matrix;
  std::fill(m, m + 16, 0.0f);
  const double width = L + w + R, height = T + h + B;
  if (width > 0 && height > 0) {
    // Puts the origin at the grid's top left corner, inside the padding, with y growing downwards.
    // For a screen 10 wide with 1 pixel of padding on each side, the scale is 0.2 and the offset
    // -(9 - 1) / 10 = -0.8, so x = -1 lands on -1 and x = 9 on 1. A size of zero skips this and
    // leaves the matrix all zero, avoiding a division by zero.
    m[0] = static_cast<float>(2 / width);
    m[5] = static_cast<float>(-2 / height);
    m[10] = -1;
    m[12] = static_cast<float>(-((w + R) - L) / width);
    m[13] = static_cast<float>(((h + B) - T) / height);
    m[15] = 1;
  }
  uniforms_.screen_size[0] = static_cast<float>(W), uniforms_.screen_size[1] = static_cast<float>(H);
  uniforms_.cell_size[0] = static_cast<float>(size.cell_width);
  uniforms_.cell_size[1] = static_cast<float>(size.cell_height);
  applyGridPadding();
}

// Needs the grid size, which it takes from the cells as last rebuilt and not from the size record.
// It therefore runs after a resize and again after each rebuild. A grid larger than the screen
// leaves nothing over, and the configured padding stands alone.
void Renderer::applyGridPadding() {
  const auto sub = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
  const termio::SizeRecord& size = size_;
  const double T = size.padding_top, B = size.padding_bottom, R = size.padding_right, L = size.padding_left;
  const uint64_t cols = cells_.contents().columns, rows = cells_.contents().rows;
  uniforms_.grid_padding[0] = static_cast<float>(T);
  uniforms_.grid_padding[1] = static_cast<float>(
      R + static_cast<double>(sub(size.screen_width, cols * size.cell_width + size.padding_left + size.padding_right)));
  uniforms_.grid_padding[2] = static_cast<float>(
      B + static_cast<double>(sub(size.screen_height, rows * size.cell_height + size.padding_top + size.padding_bottom)));
  uniforms_.grid_padding[3] = static_cast<float>(L);
}

// Finds the hyperlink under the pointer and adds every cell in view that carries an equal one. It
// reads the terminal's pages and not just the snapshot, so it has to run while the terminal lock
// is held.
void Renderer::addHoveredHyperlink(const PointerState& pointer, LinkCellSet& out) {
  constexpr uint16_t kSuper = 0x8, kBindingMods = 0x0f;
  // Super has to be the only one held of the four modifiers in the mask, and higher bits are
  // ignored: 0x18 passes, 0x9 does not.
  if (!pointer.cell || (pointer.mods & kBindingMods) != kSuper) return;
  const auto [mx, my] = *pointer.cell;
  if (my >= state_.row_list.size()) return;
  const RenderState::Row& mrow = state_.row_list[my];
  if (mx >= mrow.cells.size() || !mrow.cells[mx].raw.hyperlink() || !mrow.pin.node) return;
  const Page& mpage = mrow.pin.node->restorePage();
  const std::optional<uint16_t> mid = mpage.lookupHyperlink(mpage.cell(mx, mrow.pin.y));
  if (!mid) return;
  const HyperlinkEntry& target = mpage.hyperlink_set.get(mpage.memory, *mid);
  for (size_t y = 0; y < state_.row_list.size(); ++y) {
    const RenderState::Row& row = state_.row_list[y];
    if (!row.pin.node) continue;
    const Page* page = nullptr;
    for (size_t x = 0; x < row.cells.size(); ++x) {
      if (!row.cells[x].raw.hyperlink()) continue;
      // The page is fetched at a row's first hyperlink cell, so rows without hyperlinks never
      // touch theirs.
      if (!page) page = &row.pin.node->restorePage();
      const std::optional<uint16_t> id = page->lookupHyperlink(page->cell(x, row.pin.y));
      // The ids are looked up in each row's own page, so they can't be compared across pages. The
      // entries themselves are compared, each read with the page it belongs to.
      if (id && HyperlinkEntry::eql(page->hyperlink_set.get(page->memory, *id), *page, target, mpage))
        out.insert(static_cast<uint16_t>(x), static_cast<uint32_t>(y));
    }
  }
}

std::array<uint64_t, 3> Renderer::scrollbarOf(Terminal& terminal) {
  PageList& pages = terminal.screen().pages;
  const uint64_t rows = pages.rows(), total = pages.totalRows();
  // Without scrollback the bar reports just the visible rows, at offset 0, whatever the total
  // says.
  if (pages.maxSize() == 0) return {rows, 0, rows};
  uint64_t offset = 0;
  switch (pages.viewport()) {
    // With 100 rows in total and 24 in view the offset is 76, the first row of the active area.
    case PageList::Viewport::active: offset = total > rows ? total - rows : 0; break;
    case PageList::Viewport::top: offset = 0; break;
    case PageList::Viewport::pin:
      if (const auto cached = pages.viewportPinRowOffset()) {
        offset = *cached;
      } else if (const auto p = pages.pointFromPin(Point::screen, pages.viewportPin())) {
        offset = p->y;
      }
      break;
  }
  return {total, offset, rows};
}

// The order of the tests is the precedence. Text being composed gets a block even if the program
// hid the cursor, and password input shows the lock in the same case. The focus test comes before
// blinking, so an unfocused cursor stays hollow and does not blink.
FrameCursor Renderer::chooseCursor(bool preedit, bool blink_on) const {
  FrameCursor c;
  c.focused = focused_;
  const RenderState::Cursor& k = state_.cursor;
  if (!k.viewport) {
    c.draw = false;
  } else if (preedit) {
    c.style = CursorStyle::block;
  } else if (k.password_input) {
    c.style = CursorStyle::lock;
  } else if (!k.visible) {
    c.draw = false;
  } else if (!focused_) {
    c.style = CursorStyle::block_hollow;
  } else if (k.blinking && !blink_on) {
    c.draw = false;
  } else {
    switch (static_cast<CursorShape>(k.visual_style)) {
      case CursorShape::bar: c.style = CursorStyle::bar; break;
      case CursorShape::underline: c.style = CursorStyle::underline; break;
      case CursorShape::block_hollow: c.style = CursorStyle::block_hollow; break;
      default: c.style = CursorStyle::block; break;
    }
  }
  return c;
}

Renderer::Error Renderer::updateFrame(SharedRenderState& shared, bool blink_on) {
  // After a fixed number of frames the snapshot is thrown away and the update below fills a new,
  // empty one.
  if (frames_since_reset_ >= kFramesPerReset) {
    state_.deinit();
    state_ = RenderState{};
    frames_since_reset_ = 0;
  }
  ++frames_since_reset_;

  termio::RendererState& lock = *shared.lock;
  Terminal& terminal = *shared.terminal;
  lockTerminal(lock);
  // Nothing is built while the program holds its output back.
  if (terminal.modes.get(Mode::synchronized_output)) {
    unlockTerminal(lock);
    return Error::None;
  }
  if (config_.scroll_to_bottom_output) {
    PageList& pages = terminal.screen().pages;
    if (const auto* last = pages.last()) {
      // The last page together with the index of its last row marks the end of the output.
      // Scrolling happens only when this mark moves, so a user who has scrolled up stays there
      // while no rows are added. A page with no rows gives 0 rather than wrapping.
      const std::pair<const void*, uint16_t> mark{last, static_cast<uint16_t>(last->data.rows ? last->data.rows - 1 : 0)};
      if (scroll_mark_ != mark) {
        scroll_mark_ = mark;
        pages.scroll({});
      }
    }
  }
  {
    const auto now = std::chrono::steady_clock::now();
    const std::optional<uint64_t> due = kitty_.animate(terminal.screen().images, now);
    animation_deadline_.reset();
    // `due` counts milliseconds from the animation's epoch, so it is turned into a point in time
    // here. The reset above makes sure that no old deadline survives when nothing is due.
    if (due && kitty_.animationEpoch()) animation_deadline_ = *kitty_.animationEpoch() + std::chrono::milliseconds(*due);
  }
  if (state_.update(terminal) != RenderState::Error::none) {
    unlockTerminal(lock);
    return Error::OutOfMemory;
  }
  const std::array<uint64_t, 3> scrollbar = scrollbarOf(terminal);
  kitty_.prepare(terminal, state_, backend_.maxTextureSize());
  // Copied while the lock is held, since the shared state may change as soon as it is released.
  std::vector<PreeditEntry> preedit;
  const bool preedit_set = shared.preedit_set;
  if (preedit_set) preedit = shared.preedit;
  const std::vector<OverlayFeature> overlay_features = shared.overlay_features;
  const PointerState pointer = shared.pointer;
  LinkCellSet links;
  addHoveredHyperlink(pointer, links);
  unlockTerminal(lock);

  state_.applyPendingRanges();
  {
    // The regex search runs on the snapshot without the terminal lock, so the io reader isn't held
    // up by it. If it fails, the set is emptied altogether, including the hovered hyperlink found
    // earlier.
    if (config_.links && !addRegexLinks(*config_.links, state_, pointer, links)) {
      links.clear();
      log::warn(kFrameScope, "error searching for regex links err=", log::Err{"RegexSearchFailed"});
    }
    // Underlines come from the row rebuild: rows must be built again when the links move.
    if (!(links == links_))
      for (RenderState::Row& row : state_.row_list) row.dirty = true;
    links_ = std::move(links);
  }
  if (search_changed_ || state_.dirty != RenderState::Dirty::none) {
    search_changed_ = false;
    // Highlights raise the level from none to partial. A level that is already full is left as it
    // is, as lowering it would lose rows that need a rebuild.
    if (applySearchHighlights(state_, search_matches_, search_selected_) && state_.dirty == RenderState::Dirty::none)
      state_.dirty = RenderState::Dirty::partial;
  }

  {
    const auto sub = [](uint32_t a, uint64_t b) { return a > b ? static_cast<uint32_t>(a - b) : 0u; };
    const font::Metrics& m = grid_->metrics();
    overlay_.rebuild(overlay_features, state_, m.cell_width, m.cell_height,
                     sub(size_.screen_width, uint64_t{size_.padding_left} + size_.padding_right),
                     sub(size_.screen_height, uint64_t{size_.padding_top} + size_.padding_bottom));
  }

  // Taken after the terminal lock has been released, so this function never holds both at once.
  std::lock_guard<std::mutex> draw(draw_mutex_);
  // The rebuild consumes the snapshot's change level.
  const bool snapshot_changed = state_.dirty != RenderState::Dirty::none;
  const FrameCursor cursor = chooseCursor(preedit_set, blink_on);
  RendererConfig& cfg = config_;
  // The rebuild reads the palette through this pointer into the snapshot. The terminal's current
  // foreground and background replace the configured ones in `config_` itself.
  cfg.cells.colors.palette = &state_.palette;
  cfg.cells.colors.foreground = state_.foreground;
  cfg.cells.colors.background = state_.background;
  // A failed rebuild is logged and the frame still goes out with whatever cells there are.
  if (CellBuilder::Error e =
          cells_.rebuildCells(state_, *grid_, cfg.cells, preedit, preedit_set, cursor, &links_, uniforms_);
      e != CellBuilder::Error::None)
    log::warn(kFrameScope, "error rebuilding GPU cells err=", log::Err{"OutOfMemory"});
  // What whole cells leave over goes to the right and bottom padding: it depends on the grid
  // the rebuild just sized.
  applyGridPadding();

  // The fraction is cut off: an opacity of 0.5 gives 127. The value has to lie between 0 and 1 to
  // fit the byte.
  uint8_t alpha = static_cast<uint8_t>(config_.background_opacity * 255);
  // The two glass styles need a fully clear background. The reverse video test comes later and so
  // wins over them.
  const auto blur = config_.background_blur.kind;
  if (blur == config::BackgroundBlur::Kind::macos_glass_regular || blur == config::BackgroundBlur::Kind::macos_glass_clear)
    alpha = 0;
  // In reverse video the screen's background is the text's colour: left translucent, it would
  // show what lies under the terminal (often the normal background) behind text now drawn in
  // that same colour. It is drawn opaque, as an inverse cell's is.
  if (state_.reverse_video) alpha = 255;
  uniforms_.bg_color[0] = state_.background.r;
  uniforms_.bg_color[1] = state_.background.g;
  uniforms_.bg_color[2] = state_.background.b;
  uniforms_.bg_color[3] = alpha;

  std::optional<ShaderColors> shader_colors;
  if (snapshot_changed) {
    ShaderColors& c = shader_colors.emplace();
    std::copy(state_.palette.begin(), state_.palette.end(), c.palette);
    c.background = state_.background;
    c.foreground = state_.foreground;
    c.cursor = state_.cursor_color;
    const CellConfig& cc = config_.cells;
    if (cc.cursor_text) c.cursor_text = cc.cursor_text->rgb;
    if (cc.colors.selection_foreground) c.selection_foreground = cc.colors.selection_foreground->rgb;
    if (cc.colors.selection_background) c.selection_background = cc.colors.selection_background->rgb;
    c.cursor_visible = state_.cursor.visible;
    // The shape the terminal asks for, not the one `chooseCursor` picked, so focus and blinking
    // have no influence on it.
    switch (static_cast<CursorShape>(state_.cursor.visual_style)) {
      case CursorShape::bar: c.cursor_style = 2; break;
      case CursorShape::underline: c.cursor_style = 3; break;
      case CursorShape::block_hollow: c.cursor_style = 1; break;
      default: c.cursor_style = 0; break;
    }
  }

  const bool scrollbar_moved = scrollbar_ != scrollbar;
  scrollbar_ = scrollbar;

  // A different generation means that the rebuild touched the cells, and the backend is told so
  // through `changed`.
  const bool changed = cells_.generation() != cells_generation_;
  cells_generation_ = cells_.generation();
  // The shader colours and the scrollbar are passed as pointers to locals, valid only until this
  // call returns. Either one is null when it has not changed.
  backend_.frameInputs(
      {uniforms_, cells_.contents(), changed, overlay_.present() ? &overlay_ : nullptr, &kitty_, &background_,
       shader_colors ? &*shader_colors : nullptr, scrollbar_moved ? &scrollbar : nullptr, backdrop_});
  // These were one-time requests. They are cleared after the hand-over so that the next frame
  // doesn't repeat them; cleared earlier, the backend would never see them.
  kitty_.uploads.clear();
  kitty_.unloads.clear();
  background_.pending.reset();
  background_.unload = false;
  return Error::None;
}

}  // namespace corvath::renderer
