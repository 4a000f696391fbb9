// What the view tells its surface besides keys and the mouse: the input method's preedit, focus,
// visibility, content scale and the colour scheme. Main thread; the terminal mutex is taken only
// for the terminal's flags and the preedit.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/app/surface/surface.h"
#include "core/app/input/preedit.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {

namespace m = config::mods;
namespace p = action_payload;

}  // namespace

// NaN is caught before the limits because it compares false with everything and would come through
// std::min unchanged. Anything not finite or below 1 becomes 1, and larger values are capped, so
// 0.5 gives 1 and 1.5 stays 1.5.
float contentScaleFactor(double v) {
  if (!std::isfinite(v) || v < 1) return 1;
  return static_cast<float>(std::min(v, kMaxContentScale));
}

// Zero, negative and non-finite readings fall back to the default resolution. The cap is applied
// while the value is still a double, since 1e300 would not fit the float it is converted to.
float displayDpi(double v) {
  if (!std::isfinite(v) || v <= 0) return kDefaultDpi;
  return static_cast<float>(std::min(v, 65535.0));
}

// Expects inputs already cleaned by contentScaleFactor and displayDpi, since std::clamp would let
// a NaN through to the integer conversion. Scale 1.5 at 144 gives 216; scale 910 at 96 gives
// 87360, held to 65535.
uint16_t fontDpi(float factor, float display_dpi) {
  // Rounded half away from zero; a font measured at 0 dots per inch would have no size at all.
  const double dpi = std::round(static_cast<double>(factor) * static_cast<double>(display_dpi));
  return static_cast<uint16_t>(std::clamp(dpi, 1.0, 65535.0));
}

// Replaces the preedit with `text`, or removes it when there is none. Returns nothing on success
// and an error name for text that is not UTF-8. The terminal mutex is held throughout, so the
// preedit and its dirty flag change together.
std::optional<std::string_view> Surface::preeditCallback(std::optional<std::string_view> text) {
  termio::FutexLock lock(renderer_state.mutex);
  Terminal& t = termio->terminal;
  // Nothing was shown and nothing is to be shown: the renderer is still woken, but the selection
  // is left alone.
  if (!shared.preedit_set && !text) {
    t.flags |= Terminal::dirty_preedit;
    wakeRenderer();
    return std::nullopt;
  }
  if (config.selection_clear_on_typing) (void)setSelection(std::nullopt);
  // The old preedit goes before the new text is decoded, so after an InvalidUtf8 return no preedit
  // is set.
  if (shared.preedit_set) {
    shared.preedit = {};
    shared.preedit_set = false;
  }
  t.flags |= Terminal::dirty_preedit;
  if (!text) {
    wakeRenderer();
    return std::nullopt;
  }
  const std::optional<std::vector<PreeditCell>> cells = preeditCells(*text);
  if (!cells) return "InvalidUtf8";
  // Text that yields no cells, such as an empty string, leaves the preedit unset instead of set to
  // an empty list.
  if (!cells->empty()) {
    std::vector<renderer::PreeditEntry> entries;
    entries.reserve(cells->size());
    for (const PreeditCell& c : *cells) entries.push_back({c.codepoint, c.wide});
    shared.preedit = std::move(entries);
    shared.preedit_set = true;
  }
  wakeRenderer();
  return std::nullopt;
}

void Surface::setFocus(bool focus) {
  // Done before the check for a change, so a surface that already counts as focused can still
  // become the app's focused one. The lookup keeps a surface the app does not list from being
  // recorded.
  if (focus && app->app.find(embedded, id)) app->app.focused_surface = embedded;
  if (focused == focus) return;
  focused = focus;
  termio::RendererMessage rm;
  rm.kind = termio::RendererMessage::Kind::focus;
  rm.flag = focus;
  // Waits as long as the mailbox is full, so it is done before the terminal mutex is taken further
  // down.
  if (renderer_thread) (void)renderer_mailbox.push(rm, termio::Timeout::forever());

  if (!focus && pressed_key) releaseHeldKeys();

  if (renderer_thread) {
    if (const platform::evloop::Errno e = renderer_thread->wakeup().notify(); e != 0) {
      log::err("embedded_window", "error in focus callback err=", log::Err{strerrorname_np(e)});
      return;
    }
  }
  showPointer();
  {
    termio::FutexLock lock(renderer_state.mutex);
    Terminal& t = termio->terminal;
    t.flags = focus ? t.flags | Terminal::flag_focused : t.flags & ~Terminal::flag_focused;
  }
  queueIo(termio::TermioMessage::flag(termio::TermioMessage::Kind::focused, focus), false);
}

// The last pressed key and then each held modifier, right-hand key first, each release carrying
// the modifiers not yet released: the program never sees a key stuck down after focus moves away.
void Surface::releaseHeldKeys() {
  // Copied first, because the reset destroys the event that every release below is built from. The
  // caller has checked that a key is held.
  const KeyEvent held = *pressed_key;
  pressed_key.reset();
  auto release = [this](KeyEvent e) {
    e.action = KeyAction::release;
    e.text = {};
    // A failed release is logged and the rest still go out, so one error does not leave the other
    // keys down.
    const KeyOutcome r = keyCallback(e);
    if (r.error) log::warn("surface", "error releasing key on focus loss err=", log::Err{*r.error});
  };
  if (held.key != keys::unidentified) release(held);
  uint16_t mods = held.mods;
  struct Pair {
    uint16_t bit;
    Key right, left;
  };
  // One bit stands for both sides of a modifier, so both keys are released. With ctrl+shift+C
  // held, C goes first with both modifiers, then the shift keys with ctrl alone, then the control
  // keys with none.
  static constexpr Pair pairs[] = {{m::shift, keys::shift_right, keys::shift_left},
                                   {m::ctrl, keys::control_right, keys::control_left},
                                   {m::alt, keys::alt_right, keys::alt_left},
                                   {m::super_, keys::meta_right, keys::meta_left}};
  for (const Pair& pr : pairs) {
    if ((held.mods & pr.bit) == 0) continue;
    mods &= static_cast<uint16_t>(~pr.bit);
    for (Key k : {pr.right, pr.left}) {
      // A held key that is itself a modifier was already released above.
      if (k == held.key) continue;
      KeyEvent e = held;
      e.key = k;
      e.mods = mods;
      release(e);
    }
  }
}

void Surface::setOcclusion(bool visible_now) {
  // Comes before the check for a change, so a deferred renderer is started even when the surface
  // already counts as visible.
  if (visible_now && renderer_deferred) (void)startDeferredRenderer();
  if (visible == visible_now) return;
  visible = visible_now;
  bool report = false;
  {
    termio::FutexLock lock(renderer_state.mutex);
    Terminal& t = termio->terminal;
    t.flags = visible_now ? t.flags | Terminal::flag_visible : t.flags & ~Terminal::flag_visible;
    // Read under the same lock as the flag change; the report itself is queued once the lock is
    // gone.
    report = t.modes.get(Mode::visibility_reports);
  }
  if (report) queueIo(termio::TermioMessage::visibilityReport(visible_now, false), false);
  if (!renderer_thread) return;
  termio::RendererMessage rm;
  rm.kind = termio::RendererMessage::Kind::visible;
  rm.flag = visible_now;
  (void)renderer_mailbox.push(rm, termio::Timeout::forever());
  if (const platform::evloop::Errno e = renderer_thread->wakeup().notify(); e != 0)
    log::err("embedded_window", "error in occlusion callback err=", log::Err{strerrorname_np(e)});
  // The renderer lets its frames go as it takes the message; what they held is given back after.
  if (!visible_now) {
    app->app.memory_return.trimAfter(std::chrono::seconds(1));
    // Still out of sight a while later, it lets its renderer go.
    App& a = app->app;
    // The pointer and the id are captured instead of `this`, since the surface may be freed before
    // the task runs. The lookup by both must succeed before the surface is touched, and one shown
    // again by then keeps its renderer.
    EmbeddedSurface* es = embedded;
    const uint64_t surface_id = id;
    a.memory_return.postAfter(
        [&a, es, surface_id] {
          if (EmbeddedSurface* s = a.find(es, surface_id); s && !s->surface.visible) s->surface.retireRenderer();
        },
        kRendererLinger);
  }
}

void Surface::setContentScale(double x, double y) {
  const float fx = contentScaleFactor(x), fy = contentScaleFactor(y);
  // The scale is stored even when the resolution below turns out unchanged or the font cannot be
  // set.
  embedded->scale_x = fx;
  embedded->scale_y = fy;
  const uint16_t xdpi = fontDpi(fx, embedded->dpi), ydpi = fontDpi(fy, embedded->dpi);
  if (xdpi == font_size.xdpi && ydpi == font_size.ydpi) return;
  // Starts from the current size so that only the resolution changes.
  font::DesiredSize desired = font_size;
  desired.xdpi = xdpi;
  desired.ydpi = ydpi;
  if (const font::Error e = setFontSize(desired); e != font::Error::None) {
    log::err("embedded_window", "error in content scale callback err=", log::Err{font::errorName(e)});
    return;
  }
  // Done before the resize, so that it works with the new padding. The screen keeps its pixel
  // dimensions; what changed is the font inside it.
  if (config.window_padding_balance == config::WindowPaddingBalance::false_) {
    const Size padding = explicitPadding();
    size.padding_left = padding.padding_left;
    size.padding_right = padding.padding_right;
    size.padding_top = padding.padding_top;
    size.padding_bottom = padding.padding_bottom;
  }
  resize(size.screen_width, size.screen_height);
}

void Surface::setColorScheme(int32_t scheme) {
  using Theme = config::ConditionalState::Theme;
  if (scheme != CORVATH_COLOR_SCHEME_LIGHT && scheme != CORVATH_COLOR_SCHEME_DARK) return;
  const Theme theme = scheme == CORVATH_COLOR_SCHEME_DARK ? Theme::dark : Theme::light;
  if (conditional_state.theme == theme) return;
  // Stored before the reload is requested, so a reload made while the action is handled already
  // sees the new theme. A repeated scheme returned above and causes no reload.
  conditional_state.theme = theme;
  embedded->send({CORVATH_ACTION_RELOAD_CONFIG, p::Boolean{true}});
  queueIo(termio::TermioMessage::flag(termio::TermioMessage::Kind::color_scheme_report, false), false);
}

// The foreground process group of the terminal, whose number is its leader's process id. 0 stands
// for no descriptor or a failed query.
uint64_t Surface::foregroundPid() const {
  const int master = termio->exec.master_for_queries.load(std::memory_order_acquire);
  if (master < 0) return 0;
  const pid_t pgrp = tcgetpgrp(master);
  return pgrp < 0 ? 0 : static_cast<uint64_t>(pgrp);
}

bool Surface::mouseCaptured() {
  termio::FutexLock lock(renderer_state.mutex);
  return termio->terminal.mouseEvent() != Terminal::MouseEvent::none;
}

}  // namespace corvath::app
