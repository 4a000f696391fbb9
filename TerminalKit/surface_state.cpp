#include "TerminalKit/surface_state.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/include/corvath.h"
#include "TerminalKit/clicked_link.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/terminal_log.h"
#include "TerminalKit/working_directory.h"
#include "platform/ui/gl_frames.h"
#include "platform/ui/main_queue.h"

namespace terminalkit {

namespace {

char* copyString(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

corvath_backdrop_s coreBackdrop(const std::optional<TerminalColor>& c) {
  corvath_backdrop_s b{};
  if (!c) return b;
  auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
  b.set = true;
  b.r = byte(c->red);
  b.g = byte(c->green);
  b.b = byte(c->blue);
  return b;
}

}  // namespace

SurfaceState::SurfaceState(CorvathTerminal& terminal, TerminalConfiguration configuration,
                           platform::ui::SurfaceWidget& widget)
    : terminal_(terminal), configuration_(std::move(configuration)), widget_(widget) {
  configuration_.fontSize = boundedFontSize(configuration_.fontSize);
  if (configuration_.initialFontSize) configuration_.initialFontSize = boundedFontSize(*configuration_.initialFontSize);
  fontSize_ = configuration_.initialFontSize.value_or(configuration_.fontSize);
  isDark_ = widget_.isDark();
  applyBackground();
  // The first surface's fonts load on a thread of the core's while its window is built, at the
  // scale and dots per inch of the display it will show on, so that its first layout, which the
  // window's first frame waits for, finds them loaded. Later surfaces find their grid kept.
  corvath_surface_config_s config = corvath_surface_config_new();
  config.scale_factor = widget_.scaleFactor() > 0 ? widget_.scaleFactor() : 2.0;
  config.font_size = static_cast<float>(fontSize_);
  config.dpi = widget_.textDpi();
  (void)corvath_app_prepare_grid(terminal_.app(), &config);
}

bool (*SurfaceState::drawingContextLoads)() = platform::ui::terminalDrawingLoads;

SurfaceState::~SurfaceState() {
  stop();
  connections_.clear();
  terminal_.forgetView(*this);
}

CorvathSettings SurfaceState::settingsSnapshot() const {
  CorvathSettings s;
  s.fontSize = configuration_.fontSize;
  s.scrollbackLines = configuration_.scrollbackLines;
  s.optionAsMeta = configuration_.optionAsMeta;
  s.allowsClipboardWrites = allowsClipboardWrites_;
  s.isDark = isDark_;
  s.isLifted = isLifted_;
  s.hostedSelection = selectionHandler_.has_value();
  return s;
}

bool SurfaceState::start(const std::vector<std::string>& arguments, const Environment& environment,
                               const std::optional<std::string>& workingDirectory) {
  stop();
  if (arguments.empty()) return false;
  terminal_.registerView(*this, settingsSnapshot());

  const bool valid_directory = workingDirectory && validWorkingDirectory(*workingDirectory);
  lastWorkingDirectory_ = valid_directory ? *workingDirectory : homeDirectory();

  corvath_surface_config_s config = measuredConfig();
  config.platform_tag = CORVATH_PLATFORM_MACOS;
  config.platform = static_cast<platform::gpu::Presenter*>(&widget_);
  config.userdata = static_cast<SurfaceClient*>(this);
  char* directory = valid_directory ? copyString(*workingDirectory) : nullptr;
  config.working_directory = directory;
  config.command = nullptr;
  std::vector<corvath_env_var_s> env;
  env.reserve(environment.size());
  for (const auto& [key, value] : environment) env.push_back({copyString(key), copyString(value)});
  config.env_vars = env.data();
  config.env_var_count = env.size();
  config.initial_input = nullptr;
  config.wait_after_command = false;
  config.context = CORVATH_SURFACE_CONTEXT_WINDOW;
  config.backdrop = coreBackdrop(backdrop_);
  // A view out of sight (a tab not selected) gets its GL context, glyph atlas and renderer thread
  // when it is first shown; its terminal runs meanwhile. A window of many tabs then holds only
  // what the tabs it shows draw with.
  config.hidden = !widget_.isVisible();
  // A view in sight while the terminals' GL context still loads starts the same way, and gets its
  // renderer once the context is there: its command runs and its terminal reads the command's
  // first output meanwhile, instead of both waiting for the driver, and the first frame drawn
  // already shows that output.
  const bool contextLoads = !config.hidden && drawingContextLoads();
  if (contextLoads) config.hidden = true;
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& a : arguments) argv.push_back(copyString(a));
  config.command_argv = argv.data();
  config.command_argc = argv.size();

  // The core makes its own GL context current on this thread while it sets the surface up: GDK's
  // context lets go first, and GDK makes it current again when it next draws.
  gdk_gl_context_clear_current();
  corvath_surface_t surface = corvath_surface_new(terminal_.app(), &config);
  std::free(directory);
  for (const char* a : argv) std::free(const_cast<char*>(a));
  for (corvath_env_var_s& v : env) {
    std::free(const_cast<char*>(v.key));
    std::free(const_cast<char*>(v.value));
  }
  if (surface == nullptr) {
    logError("Corvath didn't make a surface for " + arguments[0]);
    return false;
  }

  surface_ = surface;
  rendererDeferred_ = config.hidden;
  isRunning_ = true;
  isReadOnly_ = false;
  ++generation_;
  if (fontSize_ != configuration_.fontSize) performBindingAction("set_font_size:" + decimalWithFraction(fontSize_));
  corvath_surface_set_color_scheme(surface_, isDark_ ? CORVATH_COLOR_SCHEME_DARK : CORVATH_COLOR_SCHEME_LIGHT);
  if (isReadOnly_ == isInputEnabled_) {
    performBindingAction("toggle_readonly");
    isReadOnly_ = !isInputEnabled_;
  }
  updateBacking();
  updateSize({static_cast<double>(widget_.width()), static_cast<double>(widget_.height())});
  updateDisplay();
  if (contextLoads)
    awaitDrawingContext();
  else
    applyOcclusion();
  corvath_surface_set_focus(surface_, focused_);
  return true;
}

void SurfaceState::awaitDrawingContext() {
  // The context's loading thread cannot wake this loop, so the loop looks every few milliseconds,
  // only for as long as the load lasts at start-up (about a tenth of a second).
  constexpr guint kLookMs = 4;
  drawingContextSource_ = connections_.timeout(kLookMs, [this] {
    if (drawingContextLoads()) return true;
    drawingContextSource_ = 0;
    applyOcclusion();
    return false;
  });
}

corvath_surface_config_s SurfaceState::measuredConfig() {
  corvath_surface_config_s config = corvath_surface_config_new();
  config.scale_factor = widget_.scaleFactor() > 0 ? widget_.scaleFactor() : 2.0;
  config.font_size = static_cast<float>(fontSize_);
  config.dpi = widget_.textDpi();
  // The size the renderer draws at must be known before the first frame, and the command starts
  // with the grid of the size the view already has.
  widget_.notifyGeometry();
  const platform::gpu::PixelSize size = widget_.size();
  config.width = size.width;
  config.height = size.height;
  return config;
}

std::optional<TerminalGrid> SurfaceState::startingGrid() {
  // The grid depends on the settings the surface would be made with.
  terminal_.registerView(*this, settingsSnapshot());
  corvath_surface_config_s config = measuredConfig();
  uint16_t columns = 0, rows = 0;
  if (!corvath_app_surface_grid(terminal_.app(), &config, &columns, &rows)) return std::nullopt;
  return TerminalGrid{columns, rows};
}

void SurfaceState::beginStop() {
  if (surface_ == nullptr) return;
  // Asked while the command still runs: it is hung up next.
  refreshWorkingDirectory();
  // Nothing reaches a closing surface: with its threads stopping, input sent to it would wait
  // for room in a mailbox that nobody empties any more.
  closingSurface_ = std::exchange(surface_, nullptr);
  isRunning_ = false;
  rendererDeferred_ = false;
  connections_.cancel(std::exchange(drawingContextSource_, 0));
  corvath_surface_begin_free(closingSurface_);
}

void SurfaceState::stop() {
  beginStop();
  if (closingSurface_ == nullptr) return;
  gdk_gl_context_clear_current();
  corvath_surface_free(std::exchange(closingSurface_, nullptr));
}

bool SurfaceState::performBindingAction(const std::string& action) {
  if (surface_ == nullptr) return false;
  const size_t len = std::strlen(action.c_str());
  return corvath_surface_binding_action(surface_, action.c_str(), len);
}

void SurfaceState::changeFontSize(TerminalFontSize change) {
  if (surface_ == nullptr) {
    switch (change) {
      case TerminalFontSize::bigger: fontSize_ = std::min(fontSize_ + 1, 255.0); break;
      case TerminalFontSize::smaller: fontSize_ = std::max(fontSize_ - 1, 1.0); break;
      case TerminalFontSize::actual: fontSize_ = configuration_.fontSize; break;
    }
    return;
  }
  switch (change) {
    case TerminalFontSize::bigger: performBindingAction("increase_font_size:1"); break;
    case TerminalFontSize::smaller: performBindingAction("decrease_font_size:1"); break;
    case TerminalFontSize::actual: performBindingAction("reset_font_size"); break;
  }
  corvath_surface_config_s inherited = corvath_surface_inherited_config(surface_, CORVATH_SURFACE_CONTEXT_WINDOW);
  std::free(const_cast<char*>(inherited.working_directory));
  if (inherited.font_size > 0) fontSize_ = inherited.font_size;
}

std::optional<std::string> SurfaceState::selectedText() {
  if (selectionHandler_) return selectionHandler_->selectedText ? selectionHandler_->selectedText() : std::nullopt;
  if (surface_ == nullptr) return std::nullopt;
  corvath_text_s text{};
  if (!corvath_surface_read_selection(surface_, &text)) return std::nullopt;
  std::optional<std::string> result;
  if (text.text && text.text_len > 0) result = std::string(text.text, text.text_len);
  corvath_surface_free_text(surface_, &text);
  return result;
}

void SurfaceState::refreshWorkingDirectory(bool tell) {
  if (!isRunning_ || surface_ == nullptr) return;
  const int64_t generation = generation_;
  readWorkingDirectoryLater(corvath_surface_foreground_pid(surface_),
                            [weak = self_.ref(), generation, tell](std::optional<std::string> d) {
                              SurfaceState* view = weak.get();
                              if (!view || !d || view->generation_ != generation) return;
                              view->lastWorkingDirectory_ = d;
                              if (tell && view->onWorkingDirectory) view->onWorkingDirectory(*d);
                            });
}

void SurfaceState::applySurfaceConfig() {
  if (surface_ == nullptr) return;
  corvath_config_t config = settingsSnapshot().makeConfig();
  if (config == nullptr) return;
  corvath_surface_update_config(surface_, config);
  reportingSuspended_ = false;
  corvath_config_free(config);
}

void SurfaceState::setSelectionHandler(std::optional<TerminalSelectionHandler> handler) {
  selectionHandler_ = std::move(handler);
  // The shift-capture line depends on it: rebuilt on every write.
  applySurfaceConfig();
}

void SurfaceState::setInputEnabled(bool enabled) {
  isInputEnabled_ = enabled;
  if (surface_ != nullptr && isReadOnly_ == isInputEnabled_) {
    performBindingAction("toggle_readonly");
    isReadOnly_ = !isInputEnabled_;
  }
}

void SurfaceState::setAllowsClipboardWrites(bool allowed) {
  if (allowed == allowsClipboardWrites_) return;
  allowsClipboardWrites_ = allowed;
  applySurfaceConfig();
}

void SurfaceState::setLifted(bool lifted) {
  if (lifted == isLifted_) return;
  isLifted_ = lifted;
  applyBackground();
  applySurfaceConfig();
}

void SurfaceState::setBackdrop(std::optional<TerminalColor> colour) {
  if (colour) colour->alpha = 1;
  if (colour == backdrop_) return;
  backdrop_ = colour;
  if (backdrop_) widget_.setBackdrop(GdkRGBA{backdrop_->red, backdrop_->green, backdrop_->blue, 1});
  else widget_.setBackdrop(std::nullopt);
  if (surface_ != nullptr) corvath_surface_set_backdrop(surface_, coreBackdrop(backdrop_));
}

void SurfaceState::applyBackground() {
  const TerminalColor c = TerminalBackground::color(isLifted_, isDark_);
  widget_.setBackground(c.red, c.green, c.blue, c.alpha);
}

void SurfaceState::updateBacking() {
  if (surface_ == nullptr || contentSize_.width <= 0 || contentSize_.height <= 0) return;
  const double scale = widget_.scaleFactor();
  corvath_surface_set_content_scale(surface_, scale, scale);
  updateSize(contentSize_);
}

void SurfaceState::updateSize(PointSize size) {
  contentSize_ = size;
  if (surface_ == nullptr || size.width <= 0 || size.height <= 0) return;
  const double scale = widget_.scaleFactor();
  corvath_surface_set_size(surface_, static_cast<uint32_t>(size.width * scale),
                           static_cast<uint32_t>(size.height * scale));
}

void SurfaceState::updateDisplay() {
  if (surface_ == nullptr || !widget_.hasWindow()) return;
  if (uint32_t id = widget_.displayId()) corvath_surface_set_display_id(surface_, id);
}

void SurfaceState::applyOcclusion() {
  const bool visible = widget_.isVisible();
  if (surface_ == nullptr) return;
  if (visible && rendererDeferred_) {
    // Shown for the first time, the core makes the renderer and its GL context current on this
    // thread: GDK's context lets go first, and GDK makes it current again when it next draws.
    rendererDeferred_ = false;
    gdk_gl_context_clear_current();
  }
  corvath_surface_set_occlusion(surface_, visible);
}

void SurfaceState::tellFocus() {
  if (surface_ != nullptr) corvath_surface_set_focus(surface_, focused_);
}

void SurfaceState::updateAppearance(bool dark) {
  if (dark == isDark_) return;
  isDark_ = dark;
  applyBackground();
  if (surface_ == nullptr) return;
  corvath_surface_set_color_scheme(surface_, isDark_ ? CORVATH_COLOR_SCHEME_DARK : CORVATH_COLOR_SCHEME_LIGHT);
  applySurfaceConfig();
}

void SurfaceState::geometryChanged() {
  const PointSize size{static_cast<double>(widget_.width()), static_cast<double>(widget_.height())};
  const int scale = widget_.scaleFactor();
  if (scale != lastScale_) {
    lastScale_ = scale;
    contentSize_ = size;
    updateBacking();
    return;
  }
  if (size != contentSize_) updateSize(size);
}

void SurfaceState::pointerMoved() {
  if (!pointerHidden_) return;
  pointerHidden_ = false;
  gtk_widget_set_cursor_from_name(widget_.widget(), cursorName_.c_str());
}

void SurfaceState::setCursorShape(uint32_t shape) {
  const char* name = nullptr;
  switch (shape) {
    case 0: name = "default"; break;
    case 1: name = "context-menu"; break;
    case 3: name = "pointer"; break;
    case 7: name = "crosshair"; break;
    case 8: name = "text"; break;
    case 9: name = "vertical-text"; break;
    case 13:
    case 14: name = "not-allowed"; break;
    case 15: name = "grab"; break;
    case 16: name = "grabbing"; break;
    case 18:
    case 28: name = "ew-resize"; break;
    case 19:
    case 29: name = "ns-resize"; break;
    case 20: name = "n-resize"; break;
    case 21: name = "e-resize"; break;
    case 22: name = "s-resize"; break;
    case 23: name = "w-resize"; break;
    default: return;
  }
  cursorName_ = name;
  if (!pointerHidden_) gtk_widget_set_cursor_from_name(widget_.widget(), name);
}

namespace {

// Text from a program: a NUL-terminated string, made valid UTF-8.
std::string programText(const char* p) {
  if (p == nullptr) return {};
  char* valid = g_utf8_make_valid(p, -1);
  std::string s(valid);
  g_free(valid);
  return s;
}

}  // namespace

void SurfaceState::postOutsideCore(std::function<void(SurfaceState&)> work) {
  const int64_t generation = generation_;
  platform::ui::postToMainQueue([weak = self_.ref(), generation, work = std::move(work)] {
    SurfaceState* view = weak.get();
    if (!view || view->generation_ != generation || view->surface_ == nullptr) return;
    work(*view);
  });
}

bool SurfaceState::handleAction(const corvath_action_s& action) {
  const corvath_action_u& a = action.action;
  switch (action.tag) {
    case CORVATH_ACTION_CELL_SIZE: {
      const double scale = widget_.scaleFactor() > 0 ? widget_.scaleFactor() : 1;
      cellSize_ = {a.size.width / scale, a.size.height / scale};
      return true;
    }
    case CORVATH_ACTION_SET_TITLE:
      if (a.set_title.title && onTitle) onTitle(programText(a.set_title.title));
      return true;
    case CORVATH_ACTION_PWD:
      // The reported path is the program's claim; the directory the process is in is the fact.
      refreshWorkingDirectory(true);
      return true;
    case CORVATH_ACTION_MOUSE_SHAPE: setCursorShape(a.u32); return true;
    case CORVATH_ACTION_MOUSE_VISIBILITY:
      pointerHidden_ = a.u32 == 1;
      gtk_widget_set_cursor_from_name(widget_.widget(), pointerHidden_ ? "none" : cursorName_.c_str());
      return true;
    case CORVATH_ACTION_RENDERER_HEALTH:
      if (a.u32 == 1) logError("Corvath's renderer is unhealthy");
      return true;
    case CORVATH_ACTION_RING_BELL:
      postOutsideCore([](SurfaceState& view) { gdk_display_beep(gtk_widget_get_display(view.widget())); });
      return true;
    case CORVATH_ACTION_SELECTION_CHANGED: selectedTextChanged(); return true;
    case CORVATH_ACTION_OPEN_URL:
      // Whether the click held Ctrl is known only now; the opening (a launch, or the alert that
      // says why not) comes once the core is out of the click.
      if (isCommandClicking_ && a.open_url.url != nullptr) {
        const uint32_t kind = a.open_url.kind;
        std::string url(a.open_url.url, a.open_url.len);
        postOutsideCore([kind, url = std::move(url)](SurfaceState& view) {
          openClickedLink(view.widget(), kind, url.data(), url.size());
        });
      }
      return true;
    case CORVATH_ACTION_SHOW_CHILD_EXITED: {
      isRunning_ = false;
      const uint32_t code = a.child_exited.exit_code;
      const int64_t generation = generation_;
      platform::ui::postToMainQueue([weak = self_.ref(), generation, code] {
        SurfaceState* view = weak.get();
        if (!view || view->generation_ != generation || view->surface_ == nullptr) return;
        if (view->onExit) view->onExit(code);
      });
      return true;
    }
    case CORVATH_ACTION_READONLY: isReadOnly_ = a.u32 == 1; return true;
    case CORVATH_ACTION_SIZE_LIMIT:
    case CORVATH_ACTION_INITIAL_SIZE:
    case CORVATH_ACTION_SCROLLBAR:
    case CORVATH_ACTION_DESKTOP_NOTIFICATION:
    case CORVATH_ACTION_MOUSE_OVER_LINK:
    case CORVATH_ACTION_SECURE_INPUT:
    case CORVATH_ACTION_KEY_SEQUENCE:
    case CORVATH_ACTION_KEY_TABLE:
    case CORVATH_ACTION_COLOR_CHANGE:
    case CORVATH_ACTION_RELOAD_CONFIG:
    case CORVATH_ACTION_CONFIG_CHANGE:
    case CORVATH_ACTION_PROGRESS_REPORT:
    case CORVATH_ACTION_COMMAND_FINISHED:
    case CORVATH_ACTION_START_SEARCH:
    case CORVATH_ACTION_END_SEARCH:
    case CORVATH_ACTION_SEARCH_TOTAL:
    case CORVATH_ACTION_SEARCH_SELECTED:
    case CORVATH_ACTION_RESIZE_WINDOW: return true;
    default: return false;
  }
}

}  // namespace terminalkit
