// Creation of a surface: `corvath_surface_new`'s checks and configuration, then `initSurface`,
// which builds the surface in a fixed order and starts the renderer thread, then the io thread.
// Every step that leaves something behind is recorded in `made`; a failure releases those in
// reverse order.

#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/app/process/checking_allocator.h"
#include "core/app/process/global_state.h"
#include "core/app/surface/surface.h"
#include "core/config/paths.h"
#include "core/config/values.h"
#include "core/support/log.h"
#include "platform/gpu/drawing_path.h"

namespace corvath::app {

namespace {

constexpr uint32_t kMinColumns = 10, kMinRows = 4;

uint64_t drawSurfaceId() {
  uint64_t id = 0;
  while (id == 0) {
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = 0;
  }
  return id;
}

bool stepFails(const EmbeddedApp& app, InitStep step, const std::optional<InitObserver>& observer) {
  (void)app;
  return observer && observer->fail && observer->fail(step);
}

// The surface configuration's working directory, checked as written (a "~/" path must exist as
// written to be taken), then expanded.
void applyRequestedDirectory(config::Config& cfg, const char* dir) {
  const std::string path(dir);
  DIR* d = opendir(path.c_str());
  if (d == nullptr) {
    log::warn("embedded_window", "error opening requested working directory dir=", log::Escaped{path}, " err=",
              log::Err{strerrorname_np(errno)});
    return;
  }
  struct stat st {};
  if (fstat(dirfd(d), &st) != 0) {
    log::warn("embedded_window", "failed to stat requested working directory dir=", log::Escaped{path}, " err=",
              log::Err{strerrorname_np(errno)});
  } else if (!S_ISDIR(st.st_mode)) {
    log::warn("embedded_window", "requested working directory is not a directory dir=", log::Escaped{path});
  } else {
    cfg.working_directory = config::WorkingDirectory{config::WorkingDirectory::Kind::path, config::expandHome(path)};
  }
  closedir(d);
}

}  // namespace

std::optional<InitObserver> g_init_observer;

std::string_view initStepName(InitStep s) {
  static constexpr std::string_view names[] = {
      "config_state", "derived_config",        "font_grid",       "gpu_device", "renderer_config",
      "gl_context",   "presenter",             "renderer",        "renderer_thread_state",
      "io_thread_state", "exec", "termio_config", "terminal", "renderer_thread", "io_thread",
  };
  return names[static_cast<size_t>(s)];
}

void RendererReports::pushRendererHealth(uint8_t health) {
  termio::SurfaceMessage m;
  m.payload = termio::SurfaceMessage::RendererHealth{health};
  (void)target_.push(std::move(m), nullptr);
}

bool RendererReports::pushNotification(const std::array<uint64_t, 3>& v) {
  termio::SurfaceMessage m;
  m.payload = termio::SurfaceMessage::Scrollbar{v[0], v[1], v[2]};
  return target_.pushInstant(std::move(m));
}

namespace {

bool noGl(const std::optional<InitObserver>& observer) { return observer && observer->no_gl; }

// Says once which way the terminals draw: with this GL context, or (none) by the processor, and
// why; again only when the way changes.
void logDrawingPath(const platform::gpu::GlContext* context, const std::string& why, bool custom_shaders) {
  static std::mutex mu;
  static int last = 0;  // 1 GL, 2 processor
  const int now = context ? 1 : 2;
  {
    std::lock_guard<std::mutex> g(mu);
    if (last == now) return;
    last = now;
  }
  if (context) log::info("surface", "drawing with OpenGL (", context->rendererName(), "): ", why);
  else if (custom_shaders) log::warn("surface", "drawing with the processor: ", why, "; custom shaders are not drawn");
  else log::info("surface", "drawing with the processor: ", why);
}

// The renderer's half of a surface: its GL context, presenter, atlases, renderer and renderer
// thread (made, not started). Each made step is recorded; on an error the caller releases them.
std::optional<std::string_view> makeRenderer(Surface& s, const Surface::RendererStart& start) {
  EmbeddedSurface& es = *s.embedded;
  EmbeddedApp& ea = *s.app;
  App& app = ea.app;
  const std::optional<InitObserver>& obs = g_init_observer;
  auto step = [&](InitStep st) -> bool {
    if (stepFails(ea, st, obs)) return false;
    s.made.push_back(st);
    return true;
  };

  // GPU: each surface draws with a GL context of its own.
  s.draw = std::make_unique<renderer::DrawState>();
  if (!step(InitStep::gpu_device)) return "NoMetalDevice";
  renderer::Device& device = s.draw->metal.device;
  platform::gpu::DrawingChoice choice = platform::gpu::drawingPath(!start.custom_shaders.empty());
  // A going surface's warm draw first; else a presenter that can show the frames' textures
  // themselves gives the context to draw them in; else a headless one. The presenter learns which.
  // The processor, asked for (KAVRO_GL=0) or chosen for a GL that the processor draws itself,
  // draws even where the window's GL could be drawn with: on such a GL a frame the processor drew
  // reaches GTK's GL renderer with only its changed rows uploaded, where GL would draw every pixel
  // of it again, on the same processor threads that then draw GTK's window.
  const bool processor_chosen = choice.path == platform::gpu::DrawingPath::processor;
  std::unique_ptr<renderer::WarmDraw> warm = processor_chosen ? nullptr : app.takeWarmDraw();
  if (warm) {
    renderer::adoptWarmDraw(*s.draw, std::move(*warm));
  } else if (auto own = es.presenter && !noGl(obs) && !processor_chosen ? es.presenter->makeContext() : nullptr) {
    device.context = std::move(own);
    device.max_texture_size = device.context->maxTextureSize();
  } else if (noGl(obs) || choice.path == platform::gpu::DrawingPath::processor ||
             renderer::chooseMetalDevice(&device, &choice.why) != renderer::GpuError::ok) {
    // A terminal that shows nothing is no terminal: without GL the processor draws. Where the
    // machine's GL is drawn by the processor anyway, so does the renderer's own back end, and the
    // GL driver is never loaded.
    if (noGl(obs)) choice.why = "no GL context can be made";
    else if (choice.path == platform::gpu::DrawingPath::gl) choice.why = "no GL context can be made: " + choice.why;
    logDrawingPath(nullptr, choice.why, !start.custom_shaders.empty());
    device.context.reset();
    device.max_texture_size = renderer::kCpuMaxFrameSide;
  }
  device.programs = &app.programs;
  if (!app.max_texture_size) app.max_texture_size = device.max_texture_size;
  if (device.context) logDrawingPath(device.context.get(), device.context->foreign() ? "the window's GL" : choice.why,
                                     !start.custom_shaders.empty());
  if (es.presenter && device.context) es.presenter->drawsWith(*device.context);

  if (!step(InitStep::renderer_config)) return "OutOfMemory";
  if (!step(InitStep::gl_context)) return "NoMetalDevice";

  if (!step(InitStep::presenter)) return "OutOfMemory";
  s.atlases = std::make_unique<renderer::GridAtlasSource>(*s.grid);
  s.reports = std::make_unique<RendererReports>(s.surfaceMailbox());
  renderer::Metal& metal = s.draw->metal;
  metal.layer = es.presenter;
  metal.handoff = &app.handoff;
  metal.mailbox = s.reports.get();
  metal.font_grid = s.atlases.get();
  switch (start.config.alpha_blending) {
    case config::AlphaBlending::native: metal.blending = renderer::AlphaBlending::native; break;
    case config::AlphaBlending::linear: metal.blending = renderer::AlphaBlending::linear; break;
    case config::AlphaBlending::linear_corrected: metal.blending = renderer::AlphaBlending::linear_corrected; break;
  }
  for (const config::ConfigPath& p : start.custom_shaders) s.draw->custom_shader_paths.push_back({p.path, p.required});
  // Warm pipelines are the built-in ones: custom shaders are loaded by the first draw.
  if (!s.draw->custom_shader_paths.empty()) s.draw->reload_custom_shaders = true;
  if (device.context) s.backend = std::make_unique<renderer::GlFrameBackend>(*s.draw);
  else s.backend = std::make_unique<renderer::CpuFrameBackend>(*s.draw);

  if (!step(InitStep::renderer)) return "OutOfMemory";
  s.renderer = std::make_unique<renderer::Renderer>(*s.grid, start.config, *s.backend);
  s.renderer->setSize(s.size);
  s.renderer->setBackdrop(s.backdrop);
  if (const auto e = s.renderer->loadBackgroundImage(); e != renderer::BackgroundImage::Error::None)
    return renderer::backgroundErrorName(e);

  s.renderer_thread = std::make_unique<renderer::RendererThread>(*s.renderer, s.shared, s.renderer_mailbox, *s.backend,
                                                                 start.scrollback_compression);
  if (!step(InitStep::renderer_thread_state) || s.renderer_thread->init() != 0) return "SystemResources";
  return std::nullopt;
}

// Hands the io thread the renderer's mailbox and wakeup, and starts the renderer thread.
std::optional<std::string_view> startRendererThread(Surface& s) {
  s.termio->renderer_mailbox.store(&s.renderer_mailbox, std::memory_order_release);
  s.termio->renderer_wakeup.store(const_cast<platform::evloop::Async*>(&s.renderer_thread->wakeup()),
                                  std::memory_order_release);
  if (stepFails(*s.app, InitStep::renderer_thread, g_init_observer)) return "SystemResources";
  s.made.push_back(InitStep::renderer_thread);
  if (const int e = s.renderer_thread->start(); e != 0) {
    s.made.pop_back();
    return e == EAGAIN ? "SystemResources" : "Unexpected";
  }
  return std::nullopt;
}

// Builds the surface; on failure every made step is released and the error returned.
std::optional<std::string_view> initSurface(EmbeddedSurface& es, EmbeddedApp& ea, const config::Config& given,
                                            bool hidden, float requested_points) {
  Surface& s = es.surface;
  App& app = ea.app;
  s.app = &ea;
  s.embedded = &es;
  s.id = drawSurfaceId();
  const std::optional<InitObserver>& obs = g_init_observer;
  auto fail = [&](std::string_view error) -> std::optional<std::string_view> {
    s.deinit();
    return error;
  };
  auto step = [&](InitStep st) -> bool {
    if (stepFails(ea, st, obs)) return false;
    s.made.push_back(st);
    return true;
  };

  // Configuration state: a rebuilt configuration keeps the working directory chosen above.
  std::optional<config::Config> rebuilt;
  if (const config::Error e = given.changeConditionalState(app.conditional_state, rebuilt); e != config::Error::None) {
    log::warn("surface", "failed to apply conditional state to config err=", log::Err{config::errorName(e)});
    rebuilt.reset();
  }
  if (rebuilt) rebuilt->working_directory = given.working_directory;
  const config::Config& cfg = rebuilt ? *rebuilt : given;
  if (!step(InitStep::config_state)) return fail("OutOfMemory");

  if (config::SurfaceDerivedConfig::init(cfg, s.config) != config::Error::None || !step(InitStep::derived_config))
    return fail("OutOfMemory");

  // Font grid at the view's dots per inch, and at the size the view asked for when it asked for
  // one: the command starts with the grid it is shown at, not with the configured size's grid it
  // is resized from at once. The derived configuration keeps the configured size to go back to.
  float points = clampFontSize(cfg.font_size, kDefaultFontSize);
  if (requested_points != 0 && !std::isnan(requested_points)) points = clampFontSize(requested_points, points);
  s.font_size = font::DesiredSize{points, fontDpi(es.scale_x, es.dpi), fontDpi(es.scale_y, es.dpi)};
  if (stepFails(ea, InitStep::font_grid, obs)) return fail("OutOfMemory");
  if (const font::Error e = app.grids.ref(s.config.font, s.font_size, s.grid_key, s.grid); e != font::Error::None)
    return fail(font::errorName(e));
  app.releasePreparedGrid();
  s.made.push_back(InitStep::font_grid);
  const font::Metrics metrics = s.grid->metrics();
  s.size.cell_width = metrics.cell_width;
  s.size.cell_height = metrics.cell_height;
  s.size.screen_width = es.width;
  s.size.screen_height = es.height;
  const Size pad = s.explicitPadding();
  s.size.padding_left = pad.padding_left, s.size.padding_right = pad.padding_right;
  s.size.padding_top = pad.padding_top, s.size.padding_bottom = pad.padding_bottom;
  if (s.config.window_padding_balance != config::WindowPaddingBalance::false_)
    balancePadding(s.size, pad, s.config.window_padding_balance);

  s.termio = std::make_unique<termio::Termio>(s.renderer_state, s.surfaceMailbox());
  s.shared.lock = &s.renderer_state;
  s.shared.terminal = &s.termio->terminal;
  {
    config::RendererDerivedConfig rconfig;
    if (config::RendererDerivedConfig::init(cfg, rconfig) != config::Error::None) return fail("OutOfMemory");
    s.renderer_start.custom_shaders = rconfig.custom_shaders;
    s.renderer_start.config = renderer::RendererConfig::take(std::move(rconfig));
    s.renderer_start.scrollback_compression = cfg.scrollback_compression;
    if (hidden) {
      s.renderer_deferred = true;
    } else if (const std::optional<std::string_view> e = makeRenderer(s, s.renderer_start)) {
      return fail(*e);
    }
  }

  s.io_thread = std::make_unique<termio::IoThread>(*s.termio);
  if (!step(InitStep::io_thread_state) || s.io_thread->init() != 0) return fail("SystemResources");
  s.conditional_state = app.conditional_state;

  // The command: the first surface runs initial-command when there is one.
  termio::ExecOptions eo;
  eo.command = app.first_surface_pending && cfg.initial_command ? cfg.initial_command : cfg.command;
  const char* launch = std::getenv("CORVATH_MAC_LAUNCH_SOURCE");
  eo.env = termio::startingEnvironment(s.id, launch != nullptr && std::strcmp(launch, "app") == 0);
  eo.extra_env = cfg.env;
  if (cfg.working_directory && cfg.working_directory->kind == config::WorkingDirectory::Kind::path)
    eo.working_directory = cfg.working_directory->path;
  if (globalState().resources_dir) eo.resources_dir = globalState().resources_dir;
  eo.term = cfg.term;
  eo.shell_integration = cfg.shell_integration;
  eo.features = cfg.shell_integration_features;
  eo.cursor_blink = cfg.cursor_style_blink;
  const std::optional<config::Command> chosen = eo.command;
  if (stepFails(ea, InitStep::exec, obs) || termio::Exec::init(std::move(eo), s.termio->exec) != termio::Exec::InitError::none)
    return fail("OutOfMemory");
  s.made.push_back(InitStep::exec);

  config::TermioDerivedConfig tconfig;
  if (config::TermioDerivedConfig::init(cfg, tconfig) != config::Error::None || !step(InitStep::termio_config))
    return fail("OutOfMemory");

  Terminal::Options topt;
  // The modes a reset returns to: grapheme clustering when the configuration measures graphemes
  // as Unicode does (so an emoji with its modifier or joiners takes the two columns every program
  // and the session helper count for it), and a blinking cursor unless blinking is turned off.
  topt.default_modes = builtin_default_modes;
  if (cfg.grapheme_width_method == config::GraphemeWidthMethod::unicode)
    topt.default_modes |= ModeState::bit(Mode::grapheme_clustering);
  if (!(cfg.cursor_style_blink.has_value() && !*cfg.cursor_style_blink))
    topt.default_modes |= ModeState::bit(Mode::cursor_blinking);
  topt.cols = s.size.columns();
  topt.rows = s.size.rows();
  if (cfg.scrollback_limit_bytes.value != config::CountLimit::kUnlimited)
    topt.max_scrollback_bytes = cfg.scrollback_limit_bytes.value;
  if (cfg.scrollback_limit_lines.value != config::CountLimit::kUnlimited)
    topt.max_scrollback_lines = cfg.scrollback_limit_lines.value;
  if (stepFails(ea, InitStep::terminal, obs) ||
      s.termio->init(topt, std::move(tconfig), s.size) != Terminal::InitError::none)
    return fail("OutOfMemory");
  s.made.push_back(InitStep::terminal);
  {
    termio::FutexLock lock(s.renderer_state.mutex);
    s.termio->terminal.flags |= Terminal::flag_focused;
    if (!hidden) s.termio->terminal.flags |= Terminal::flag_visible;
    if (s.termio->exec.working_directory) {
      if (s.termio->terminal.setPwd(*s.termio->exec.working_directory) != PageError::none)
        log::warn("io_exec", "error setting initial pwd err=", log::Err{"OutOfMemory"});
    }
  }
  s.termio->exec.grid_columns = s.size.columns();
  s.termio->exec.grid_rows = s.size.rows();
  s.termio->exec.screen_width = s.size.screen_width;
  s.termio->exec.screen_height = s.size.screen_height;
  for (const auto& item : cfg.input.list) {
    termio::PendingInput in;
    in.kind = item.kind == config::RepeatableInput::Item::Kind::path ? termio::PendingInput::Kind::path
                                                                      : termio::PendingInput::Kind::raw;
    if (config::parseEscapedString(item.data, in.data) != config::Error::None) continue;
    s.termio->pending_input.push_back(std::move(in));
  }
  es.send({CORVATH_ACTION_CELL_SIZE, action_payload::Size{s.size.cell_width, s.size.cell_height}});
  es.send({CORVATH_ACTION_SIZE_LIMIT,
           action_payload::SizeLimit{s.size.cell_width * kMinColumns, s.size.cell_height * kMinRows, 0, 0}});
  s.resize(s.size.screen_width, s.size.screen_height);

  if (!hidden) {
    if (const std::optional<std::string_view> e = startRendererThread(s)) return fail(*e);
  }
  if (!step(InitStep::io_thread)) return fail("SystemResources");
  if (const termio::IoError e = s.io_thread->spawn(); e != termio::IoError::none) {
    s.made.pop_back();
    return fail(termio::errorName(e));
  }

  s.sendInitialSize();
  std::optional<std::string> title = cfg.title;
  if (!title && chosen && chosen->kind == config::Command::Kind::direct && !chosen->argv.empty())
    title = chosen->argv.front();
  if (title) {
    es.title = *title;
    es.send({CORVATH_ACTION_SET_TITLE, action_payload::Text{*es.title}});
  }
  app.first_surface_pending = false;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> Surface::startDeferredRenderer() {
  if (!renderer_deferred || closing.load(std::memory_order_acquire)) return std::nullopt;
  renderer_deferred = false;
  const size_t before = made.size();
  std::optional<std::string_view> error = makeRenderer(*this, renderer_start);
  if (!error) error = startRendererThread(*this);
  if (error) {
    // The surface lives on without a renderer: its terminal and child are unharmed.
    termio->renderer_mailbox.store(nullptr, std::memory_order_release);
    termio->renderer_wakeup.store(nullptr, std::memory_order_release);
    while (made.size() > before) {
      const InitStep last = made.back();
      made.pop_back();
      release(last);
    }
    draw.reset();
    log::err("surface", "error starting renderer err=", log::Err{*error});
    return error;
  }
  // As a surface made in sight does, the thread first hears the size (the renderer was made at
  // it); it starts focused and visible, which the surface may be neither.
  termio::RendererMessage sized;
  sized.kind = termio::RendererMessage::Kind::resize;
  sized.size = size;
  (void)renderer_mailbox.push(sized, termio::Timeout::forever());
  termio::RendererMessage focus;
  focus.kind = termio::RendererMessage::Kind::focus;
  focus.flag = focused;
  (void)renderer_mailbox.push(focus, termio::Timeout::forever());
  termio::RendererMessage shown;
  shown.kind = termio::RendererMessage::Kind::visible;
  shown.flag = visible;
  (void)renderer_mailbox.push(shown, termio::Timeout::forever());
  wakeRenderer();
  return std::nullopt;
}

EmbeddedSurface* newSurface(EmbeddedApp& ea, const corvath_surface_config_s& sc) {
  App& app = ea.app;
  std::optional<std::string_view> error;
  if (sc.platform_tag == CORVATH_PLATFORM_MACOS) {
    if (sc.platform == nullptr) error = "NSViewMustBeSet";
  } else if (sc.platform_tag == CORVATH_PLATFORM_IOS) {
    error = sc.platform == nullptr ? "UIViewMustBeSet" : "InvalidEnumTag";
  } else {
    error = "InvalidEnumTag";
  }
  if (error) {
    log::err("embedded_window", "error initializing surface err=", log::Err{*error});
    return nullptr;
  }
  EmbeddedSurface* es = processNew<EmbeddedSurface>();
  if (es == nullptr) {
    log::err("embedded_window", "error initializing surface err=", log::Err{"OutOfMemory"});
    return nullptr;
  }
  es->app = &ea;
  es->platform_tag = sc.platform_tag;
  es->presenter = static_cast<platform::gpu::Presenter*>(sc.platform);
  es->userdata = sc.userdata;
  es->scale_x = es->scale_y = contentScaleFactor(sc.scale_factor);
  es->dpi = displayDpi(sc.dpi);
  // A view that already has its size starts the command with the grid it shows, rather than with
  // one it is resized from at once.
  if (sc.width != 0 && sc.height != 0) {
    es->width = sc.width;
    es->height = sc.height;
  }
  EmbeddedSurface* raw = es;
  app.addSurface(raw);
  ea.runtime.send(nullptr, {CORVATH_ACTION_QUIT_TIMER, action_payload::Unsigned{1}});

  config::Config cfg = ea.config.clone();
  // The focused surface's directory, when this context inherits it.
  if (app.focused_surface != nullptr && app.focused_surface != raw) {
    bool inherit = false;
    switch (sc.context) {
      case CORVATH_SURFACE_CONTEXT_WINDOW: inherit = cfg.window_inherit_working_directory; break;
      case CORVATH_SURFACE_CONTEXT_TAB: inherit = cfg.tab_inherit_working_directory; break;
      case CORVATH_SURFACE_CONTEXT_SPLIT: inherit = cfg.split_inherit_working_directory; break;
      default: break;
    }
    Surface& f = app.focused_surface->surface;
    if (inherit && f.termio) {
      termio::FutexLock lock(f.renderer_state.mutex);
      if (!f.termio->terminal.pwd.empty())
        cfg.working_directory = config::WorkingDirectory{config::WorkingDirectory::Kind::path, f.termio->terminal.pwd};
    }
  }
  if (sc.working_directory != nullptr && *sc.working_directory != '\0') applyRequestedDirectory(cfg, sc.working_directory);
  if (sc.command != nullptr && *sc.command != '\0') {
    config::Command c;
    c.kind = config::Command::Kind::shell;
    c.shell = sc.command;
    cfg.command = c;
    cfg.wait_after_command = true;
  }
  if (sc.command_argc != 0 && sc.command_argv != nullptr) {
    config::Command c;
    c.kind = config::Command::Kind::direct;
    for (size_t i = 0; i < sc.command_argc; ++i) c.argv.emplace_back(sc.command_argv[i] ? sc.command_argv[i] : "");
    cfg.command = c;
  }
  for (size_t i = 0; i < sc.env_var_count && sc.env_vars != nullptr; ++i) {
    if (sc.env_vars[i].key == nullptr) continue;
    cfg.env.put(sc.env_vars[i].key, sc.env_vars[i].value ? sc.env_vars[i].value : "");
  }
  if (sc.initial_input != nullptr) {
    config::RepeatableInput::Item item;
    config::writeEscapedString(sc.initial_input, item.data);
    cfg.input.list.push_back(std::move(item));
  }
  if (sc.wait_after_command) cfg.wait_after_command = true;

  raw->surface.visible = !sc.hidden;
  if (sc.backdrop.set) raw->surface.backdrop = Rgb{sc.backdrop.r, sc.backdrop.g, sc.backdrop.b};
  error = initSurface(*raw, ea, cfg, sc.hidden, sc.font_size);
  if (error) {
    if (app.removeSurface(raw)) ea.runtime.send(nullptr, {CORVATH_ACTION_QUIT_TIMER, action_payload::Unsigned{0}});
    processDelete(raw);
    log::err("embedded_window", "error initializing surface err=", log::Err{*error});
    return nullptr;
  }
  return raw;
}

namespace {

// What a surface made now with `sc` loads its grid for: the same configuration, font size and
// dots per inch as `initSurface` and the font size step of `newSurface` arrive at.
struct GridRequest {
  config::SurfaceDerivedConfig derived;  // its font and window padding only
  font::DesiredSize size;
  float scale = 1;
};

std::optional<GridRequest> gridRequest(EmbeddedApp& ea, const corvath_surface_config_s& sc) {
  std::optional<config::Config> rebuilt;
  if (ea.config.changeConditionalState(ea.app.conditional_state, rebuilt) != config::Error::None) rebuilt.reset();
  const config::Config& cfg = rebuilt ? *rebuilt : ea.config;
  GridRequest request;
  // Only what the grid and its padding come from: the rest of the surface's copy, above all its
  // links' compiled patterns, is made with the surface itself.
  request.derived.font = config::fontDerived(cfg);
  request.derived.window_padding_x = cfg.window_padding_x;
  request.derived.window_padding_y = cfg.window_padding_y;
  request.derived.window_padding_balance = cfg.window_padding_balance;
  request.scale = contentScaleFactor(sc.scale_factor);
  const uint16_t dpi = fontDpi(request.scale, displayDpi(sc.dpi));
  float points = clampFontSize(cfg.font_size, kDefaultFontSize);
  if (sc.font_size != 0 && !std::isnan(sc.font_size)) points = clampFontSize(sc.font_size, points);
  request.size = font::DesiredSize{points, dpi, dpi};
  return request;
}

}  // namespace

std::optional<std::pair<uint16_t, uint16_t>> startingGrid(EmbeddedApp& ea, const corvath_surface_config_s& sc) {
  if (sc.width == 0 || sc.height == 0) return std::nullopt;
  App& app = ea.app;
  std::optional<GridRequest> request = gridRequest(ea, sc);
  if (!request) return std::nullopt;
  const config::SurfaceDerivedConfig& derived = request->derived;
  const float scale = request->scale;
  const font::SharedGridSet::Key* key = nullptr;
  font::SharedGrid* grid = nullptr;
  if (app.grids.ref(derived.font, request->size, key, grid) != font::Error::None) return std::nullopt;
  app.releasePreparedGrid();
  const font::Metrics metrics = grid->metrics();
  // The surface asked about is usually made next: it finds the grid loaded.
  app.keepGrid(*key);
  Size size;
  size.cell_width = metrics.cell_width;
  size.cell_height = metrics.cell_height;
  size.screen_width = sc.width;
  size.screen_height = sc.height;
  const Size pad = explicitPadding(derived, scale, scale);
  size.padding_left = pad.padding_left, size.padding_right = pad.padding_right;
  size.padding_top = pad.padding_top, size.padding_bottom = pad.padding_bottom;
  if (derived.window_padding_balance != config::WindowPaddingBalance::false_)
    balancePadding(size, pad, derived.window_padding_balance);
  return std::make_pair(size.columns(), size.rows());
}

bool prepareGrid(EmbeddedApp& ea, const corvath_surface_config_s& sc) {
  App& app = ea.app;
  // Once per application: a later surface finds its grid loaded or kept already.
  if (app.grid_preparation.joinable() || app.prepared_grid_released.load()) return false;
  std::optional<GridRequest> request = gridRequest(ea, sc);
  if (!request) return false;
  app.grid_preparation = std::jthread([&app, font = request->derived.font, size = request->size] {
    const font::SharedGridSet::Key* key = nullptr;
    font::SharedGrid* grid = nullptr;
    if (app.grids.ref(font, size, key, grid) != font::Error::None) return;
    app.prepared_grid.store(key);
    // The main thread took its own reference meanwhile and found none to give back.
    if (app.prepared_grid_released.load())
      if (const font::SharedGridSet::Key* mine = app.prepared_grid.exchange(nullptr)) app.grids.deref(*mine);
  });
  return true;
}

}  // namespace corvath::app
