// A surface's size in pixels, its padding and its font size, and its ways to the io and
// renderer threads.

#include <algorithm>
#include <cmath>

#include "core/app/surface/surface.h"
#include "core/support/log.h"
#include "platform/evloop/loop.h"

namespace corvath::app {

namespace {

// points × (72 × factor) / 72 in single precision, truncated: the pixel count of a padding.
uint32_t paddingPixels(uint32_t points, float factor) {
  // 3 points at a factor of 1.5 give 3 × 108 / 72 = 4.5, so 4 pixels.
  const float px = static_cast<float>(points) * (72.0f * factor) / 72.0f;
  // Converting a negative float to an unsigned integer is undefined, so anything not above zero
  // ends here as 0.
  return px <= 0 ? 0 : static_cast<uint32_t>(px);
}

}  // namespace

// Shares the pixels left over by whole cells between opposite sides. The explicit padding is put
// back first, so the grid is counted from the configured values and repeated calls do not build on
// an earlier balanced result.
void balancePadding(Size& size, const Size& explicit_padding, config::WindowPaddingBalance balance) {
  size.padding_top = explicit_padding.padding_top;
  size.padding_bottom = explicit_padding.padding_bottom;
  size.padding_left = explicit_padding.padding_left;
  size.padding_right = explicit_padding.padding_right;
  const uint32_t cols = size.columns(), rows = size.rows();
  const uint64_t used_w = uint64_t{size.cell_width} * cols, used_h = uint64_t{size.cell_height} * rows;
  // With a width of 809, cells of 10 and 80 columns, 9 pixels are left and each side gets 4; the
  // odd pixel belongs to neither. The comparison keeps the unsigned subtraction from wrapping when
  // the cells need more than the screen has.
  const uint32_t pad_w = size.screen_width > used_w ? static_cast<uint32_t>((size.screen_width - used_w) / 2) : 0;
  const uint32_t pad_h = size.screen_height > used_h ? static_cast<uint32_t>((size.screen_height - used_h) / 2) : 0;
  size.padding_left = size.padding_right = pad_w;
  size.padding_top = size.padding_bottom = pad_h;
  // This mode caps the top padding and moves the rest to the bottom, keeping their sum. With pad_h
  // 12, explicit side paddings of 2 and 2 and a cell width of 10, the cap is 7: the top gets 7 and
  // the bottom 17.
  if (balance == config::WindowPaddingBalance::true_) {
    const uint32_t t =
        (explicit_padding.padding_right + explicit_padding.padding_left + size.cell_width) / 2;
    size.padding_top = std::min(pad_h, t);
    size.padding_bottom = 2 * pad_h - size.padding_top;
  }
}

// Goes through surface pixels: the source is first brought to sx, sy, then turned into the target
// space. Only a grid result is clamped; surface and terminal results may be negative or lie beyond
// the screen. A conversion to the same space returns the value untouched.
Coordinate Coordinate::convert(Space to, const Size& size) const {
  if (to == space) return *this;
  double sx = x, sy = y;
  if (space == Space::grid) {
    // A cell stands for its top left corner: column 3 with a cell width of 10 and a left padding
    // of 4 gives 34.
    sx = static_cast<double>(column) * size.cell_width + size.padding_left;
    sy = static_cast<double>(row) * size.cell_height + size.padding_top;
  } else if (space == Space::terminal) {
    sx = x + size.padding_left;
    sy = y + size.padding_top;
  }
  Coordinate out;
  out.space = to;
  const double tx = sx - size.padding_left, ty = sy - size.padding_top;
  if (to == Space::surface) {
    out.x = sx;
    out.y = sy;
  } else if (to == Space::terminal) {
    out.x = tx;
    out.y = ty;
  } else {
    // The last cell as `Size.grid` counts them, without its lower bound of one.
    auto last = [](uint32_t screen, uint32_t a, uint32_t b, uint32_t cell) -> uint32_t {
      // Guards both the division by zero and the unsigned subtraction below. A screen of 809 with
      // paddings of 2 and 2 and cells of 10 holds 80 cells, so the last index is 79.
      if (cell == 0 || screen <= a + b) return 0;
      const uint32_t n = (screen - a - b) / cell;
      return n == 0 ? 0 : std::min<uint32_t>(n - 1, 65535);
    };
    const uint32_t max_col = last(size.screen_width, size.padding_left, size.padding_right, size.cell_width);
    const uint32_t max_row = last(size.screen_height, size.padding_top, size.padding_bottom, size.cell_height);
    // A point in the left or top padding counts as the first cell, and one past the grid as the
    // last. Clamping comes before the casts because a double outside the range of uint16_t has no
    // defined conversion.
    const double cx = std::max(0.0, tx), cy = std::max(0.0, ty);
    const double col = size.cell_width ? std::floor(cx / size.cell_width) : 0;
    const double row = size.cell_height ? std::floor(cy / size.cell_height) : 0;
    out.column = static_cast<uint16_t>(std::min<double>(col, max_col));
    out.row = static_cast<uint16_t>(std::min<double>(row, max_row));
  }
  return out;
}

// Fills only the four paddings of the returned Size, the sides by the horizontal scale and top and
// bottom by the vertical one.
Size explicitPadding(const config::SurfaceDerivedConfig& config, float scale_x, float scale_y) {
  Size p;
  p.padding_left = paddingPixels(config.window_padding_x.start, scale_x);
  p.padding_right = paddingPixels(config.window_padding_x.end, scale_x);
  p.padding_top = paddingPixels(config.window_padding_y.start, scale_y);
  p.padding_bottom = paddingPixels(config.window_padding_y.end, scale_y);
  return p;
}

// The app:: qualifier is needed: inside the class the plain name finds this member, not the free
// function.
Size Surface::explicitPadding() const { return app::explicitPadding(config, embedded->scale_x, embedded->scale_y); }

// Takes over the message: it is dropped, written straight to the pty or put in the io mailbox. A
// read-only surface drops the three write kinds, while others such as resize still pass. The
// locked flag must say whether the caller holds renderer_state.mutex, since it decides if the
// mailbox is given that mutex.
void Surface::queueIo(termio::TermioMessage message, bool locked) {
  using K = termio::TermioMessage::Kind;
  const bool drop = readonly && (message.kind() == K::write_small || message.kind() == K::write_stable ||
                                  message.kind() == K::write_alloc);
  // The observer runs before the message is deinitialised, so it can still read the bytes of a
  // dropped write.
  if (app->app.io_observer) app->app.io_observer(*embedded, message, drop);
  if (drop) {
    message.deinit();
    return;
  }
  if (message.kind() == K::write_small || message.kind() == K::write_stable || message.kind() == K::write_alloc) {
    renderer_state.input_ns.store(platform::evloop::nowNs(), std::memory_order_relaxed);
    // Written at once when nothing waits ahead of it: the io thread's wake-up is a good part of a
    // typed key's way to the program, and much more of it on a busy machine.
    if (termio->pty_gate.write(message.writeBytes())) {
      message.deinit();
      return;
    }
  }
  termio->mailbox.push(message, locked ? &renderer_state.mutex : nullptr);
  termio->mailbox.notify();
}

void Surface::wakeRenderer() {
  if (renderer_thread) (void)renderer_thread->wakeup().notify();
}

// The push waits without limit for room, so it is tried only when a renderer thread exists to
// drain the mailbox.
void Surface::queueRender(termio::RendererMessage message) {
  if (!renderer_thread) return;
  if (renderer_mailbox.push(message, termio::Timeout::forever()) == 0) return;
  wakeRenderer();
}

// The screen size is set first, then the padding that depends on it, and only then is the size
// sent to both threads.
void Surface::resize(uint32_t width, uint32_t height) {
  size.screen_width = width;
  size.screen_height = height;
  if (config.window_padding_balance != config::WindowPaddingBalance::false_)
    balancePadding(size, explicitPadding(), config.window_padding_balance);
  const uint32_t avail_w = width > size.padding_left + size.padding_right ? width - size.padding_left - size.padding_right : 0;
  const uint32_t avail_h = height > size.padding_top + size.padding_bottom ? height - size.padding_top - size.padding_bottom : 0;
  // A width of 60 with paddings of 10 and 10 and cells of 10 leaves 4 columns, below the limit of
  // 5, so it warns. Without side padding a narrow grid is not reported.
  if (size.cell_width > 0 && avail_w / size.cell_width < 5 && (size.padding_left != 0 || size.padding_right != 0))
    log::warn("surface", "WARNING: very small terminal grid detected with padding set. Is your padding reasonable?");
  if (size.cell_height > 0 && avail_h / size.cell_height < 2 && (size.padding_top != 0 || size.padding_bottom != 0))
    log::warn("surface", "WARNING: very small terminal grid detected with padding set. Is your padding reasonable?");
  queueIo(termio::TermioMessage::resize(size), false);
  termio::RendererMessage m;
  m.kind = termio::RendererMessage::Kind::resize;
  m.size = size;
  // Without a renderer thread (a surface not yet shown) nobody would make room in the mailbox:
  // the renderer starts at the size then current.
  if (renderer_thread && renderer_mailbox.push(m, termio::Timeout::forever()) != 0) {
    if (const platform::evloop::Errno e = renderer_thread->wakeup().notify(); e != 0)
      log::warn("surface", "failed to notify renderer of resize err=", log::Err{strerrorname_np(e)});
  }
}

// Asks for a window that fits the configured columns and rows, with at least 10 by 4. Zero in
// either setting sends no request.
void Surface::sendInitialSize() {
  if (config.window_width == 0 || config.window_height == 0) return;
  const uint32_t cols = std::max<uint32_t>(config.window_width, 10);
  const uint32_t rows = std::max<uint32_t>(config.window_height, 4);
  // Rounded up so that the last column is not cut: 81 columns of 17 pixels at a scale of 2 are
  // 688.5, taken as 689.
  const uint32_t w = size.padding_left + size.padding_right +
                     static_cast<uint32_t>(std::ceil(static_cast<float>(size.cell_width * cols) / embedded->scale_x));
  const uint32_t h = size.padding_top + size.padding_bottom +
                     static_cast<uint32_t>(std::ceil(static_cast<float>(size.cell_height * rows) / embedded->scale_y));
  embedded->send({CORVATH_ACTION_INITIAL_SIZE, action_payload::Size{w, h}});
}

font::Error Surface::setFontSize(font::DesiredSize desired) {
  // Every caller's size ends here: none makes a grid of no size or of thousands of points.
  desired.points = clampFontSize(desired.points, clampFontSize(font_size.points, kDefaultFontSize));
  font_size = desired;
  const font::SharedGridSet::Key* key = nullptr;
  font::SharedGrid* g = nullptr;
  if (const font::Error e = app->app.grids.ref(config.font, desired, key, g); e != font::Error::None) return e;
  const font::Metrics m = g->metrics();
  // The new cell size must be in place before the padding is balanced and the resize is sent, as
  // both are based on it.
  size.cell_width = m.cell_width;
  size.cell_height = m.cell_height;
  if (config.window_padding_balance != config::WindowPaddingBalance::false_)
    balancePadding(size, explicitPadding(), config.window_padding_balance);
  queueIo(termio::TermioMessage::resize(size), false);
  sendInitialSize();
  embedded->send({CORVATH_ACTION_CELL_SIZE, action_payload::Size{size.cell_width, size.cell_height}});
  // The old grid keeps its reference until the new one is installed, because the renderer may
  // still be drawing with it.
  const font::SharedGridSet::Key* old = grid_key;
  grid_key = key;
  grid = g;
  if (atlases) {
    // The draw reads the atlases under the draw mutex.
    std::lock_guard<std::mutex> g2(draw->draw_mutex);
    atlases->setGrid(*g);
  }
  if (renderer_thread) {
    termio::RendererMessage rm;
    rm.kind = termio::RendererMessage::Kind::font_grid;
    rm.grid = g;
    rm.grid_set = &app->app.grids;
    rm.grid_key = key;
    rm.old_grid_key = old;
    // The old key travels with the message; when the push fails, nobody else will release that
    // reference, so it is dropped here.
    if (renderer_mailbox.push(rm, termio::Timeout::forever()) == 0 && old) app->app.grids.deref(*old);
    wakeRenderer();
  } else if (old) {
    app->app.grids.deref(*old);
  }
  return font::Error::None;
}

}  // namespace corvath::app
