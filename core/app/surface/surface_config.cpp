// A live surface moved to a new configuration: its own derived copy at once, the renderer's and
// the io thread's through their mailboxes, then the font size and the title.

#include <algorithm>
#include <cmath>

#include "core/app/surface/surface.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {
// The font sizes a configuration may ask for, in points.
constexpr float kMinFontSize = 1.0f, kMaxFontSize = 255.0f;
}  // namespace

float clampFontSize(float points, float configured) {
  if (std::isnan(points)) points = configured;
  if (std::isnan(points) || points <= kMinFontSize) return kMinFontSize;
  return std::min(points, kMaxFontSize);
}

std::optional<std::string_view> Surface::updateConfig(const config::Config& given) {
  std::optional<config::Config> rebuilt;
  if (const config::Error e = given.changeConditionalState(conditional_state, rebuilt); e != config::Error::None) {
    log::warn("surface", "failed to apply conditional state to config err=", log::Err{config::errorName(e)});
    rebuilt.reset();
  }
  const config::Config& cfg = rebuilt ? *rebuilt : given;

  config::SurfaceDerivedConfig next;
  if (const config::Error e = config::SurfaceDerivedConfig::init(cfg, next); e != config::Error::None) {
    log::err("surface", "error updating configuration err=", log::Err{config::errorName(e)});
    return std::nullopt;
  }
  // A pointer hidden by typing would stay hidden until it moves once hiding is off.
  if (!next.mouse_hide_while_typing) showPointer();
  // Key tables and a pending sequence point into the configuration being replaced.
  resetKeyboardState();
  config = std::move(next);

  float points = font_size.points;
  if (font_size_adjusted)
    log::info("surface", "font size manually adjusted, preserving previous size on config reload");
  else
    points = clampFontSize(cfg.font_size, font_size.points);
  if (const font::Error e = setFontSize({points, font_size.xdpi, font_size.ydpi}); e != font::Error::None)
    return font::errorName(e);

  auto change = std::make_unique<renderer::ConfigChange>();
  config::RendererDerivedConfig rconfig;
  if (config::RendererDerivedConfig::init(cfg, rconfig) != config::Error::None) return "OutOfMemory";
  renderer_start.custom_shaders = rconfig.custom_shaders;
  change->renderer = renderer::RendererConfig::take(std::move(rconfig));
  change->scrollback_compression = cfg.scrollback_compression;
  renderer_start.config = change->renderer;
  renderer_start.scrollback_compression = cfg.scrollback_compression;
  auto tconfig = std::make_unique<config::TermioDerivedConfig>();
  if (config::TermioDerivedConfig::init(cfg, *tconfig) != config::Error::None) return "OutOfMemory";

  termio::RendererMessage rm;
  rm.kind = termio::RendererMessage::Kind::change_config;
  rm.config = change.get();
  if (renderer_thread) {
    if (renderer_mailbox.push(rm, termio::Timeout::forever()) != 0) (void)change.release();
  } else {
    // A surface not yet shown: its renderer takes the last configuration when it starts, and
    // nothing older needs to wait in a mailbox nobody empties yet.
    dropRendererMessages();
    if (renderer_mailbox.push(rm, termio::Timeout::instant()) != 0) (void)change.release();
  }
  queueIo(termio::TermioMessage::changeConfig(tconfig.release()), false);
  if (renderer_thread) {
    if (const platform::evloop::Errno e = renderer_thread->wakeup().notify(); e != 0)
      log::warn("surface", "failed to notify renderer of config change err=", log::Err{strerrorname_np(e)});
  }

  if (cfg.title) {
    embedded->title = *cfg.title;
    embedded->send({CORVATH_ACTION_SET_TITLE, action_payload::Text{*embedded->title}});
  }
  app->updateConfig(embedded, cfg);
  return std::nullopt;
}

}  // namespace corvath::app
