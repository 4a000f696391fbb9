#include "platform/ui/surface_widget.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/oslog/key_trace.h"
#include "platform/ui/frame_bands.h"
#include "platform/ui/frame_uploads.h"

namespace {

// The thread that made the first widget; GTK's main thread.
std::thread::id g_main_thread;

// A frame copied to memory carries its pixels cut into bands (a BandedFrame, held by a
// heap-allocated shared pointer) for GTK's cairo renderer.
constexpr char kFrameBandsKey[] = "kavro-frame-bands";
// Set on a frame whose every pixel is opaque.
constexpr char kOpaqueFrameKey[] = "kavro-opaque-frame";

using BandedFramePtr = std::shared_ptr<const platform::ui::BandedFrame>;

}  // namespace

// The GtkWidget. Its own state (the frame shown, the background) lives here, so that it can be
// drawn after its owner is gone.
struct KavroSurfaceWidget {
  GtkWidget parent_instance;
  platform::ui::SurfaceWidget* owner;
  GdkTexture* texture;
  GdkRGBA background;
  bool has_backdrop;
  GdkRGBA backdrop;
  GtkWidget* window;  // the root whose activity is watched
  gulong window_active_handler;
  GdkSurface* surface;  // the native surface whose state and monitor are watched
  gulong surface_handlers[2];
  GdkFrameClock* clock;  // the surface's, watched for the key trace's rendered and painted frames
  gulong render_handler;
  gulong paint_handler;
  // The frame's bands as GTK's cairo renderer draws them; empty with any other renderer.
  platform::ui::FrameBands* bands;
};

struct KavroSurfaceWidgetClass {
  GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(KavroSurfaceWidget, kavro_surface_widget, GTK_TYPE_WIDGET)

namespace {

KavroSurfaceWidget* self(gpointer p) { return reinterpret_cast<KavroSurfaceWidget*>(p); }

void onWindowActive(GObject*, GParamSpec*, gpointer data) {
  if (auto* owner = self(data)->owner) owner->notifyFocus();
}

void onSurfaceState(GObject*, GParamSpec*, gpointer data) {
  if (auto* owner = self(data)->owner) owner->notifyVisibility();
}

void onSurfaceMonitor(GdkSurface*, GdkMonitor*, gpointer data) {
  if (auto* owner = self(data)->owner) owner->notifyDisplay();
}

void onScaleFactor(GObject*, GParamSpec*, gpointer data) {
  if (auto* owner = self(data)->owner) owner->notifyGeometry();
}

void onMotion(GtkEventControllerMotion*, double, double, gpointer data) {
  if (auto* owner = self(data)->owner) owner->notifyPointerMoved();
}

void onFocusChange(GObject*, GParamSpec*, gpointer data) {
  if (auto* owner = self(data)->owner) owner->notifyFocus();
}

// Connected after the surface's own paint handler, which has GTK draw the window and hand the
// frame to the display (a GL swap): the frame has left the process. What follows until the pixels
// show is the display server's (its copy, and composing a translucent window onto the screen).
void onPaint(GdkFrameClock*, gpointer) { platform::oslog::traceKey("view-frame-rendered"); }
void onAfterPaint(GdkFrameClock*, gpointer) { platform::oslog::traceKey("view-frame-painted"); }

// A key press as GDK hands it to GTK, before any of GTK's handlers: what came before is the display
// server's and GDK's reading of it.
gboolean onSurfaceEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count >= 2) {
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (event && gdk_event_get_event_type(event) == GDK_KEY_PRESS) platform::oslog::traceKey("view-key-event");
  }
  return TRUE;
}

void watchKeyEvents() {
  static const bool watched = [] {
    g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, onSurfaceEvent, nullptr, nullptr);
    return true;
  }();
  (void)watched;
}

void unwatchSurface(KavroSurfaceWidget* w) {
  if (w->clock) {
    g_signal_handler_disconnect(w->clock, w->render_handler);
    g_signal_handler_disconnect(w->clock, w->paint_handler);
    g_object_remove_weak_pointer(G_OBJECT(w->clock), reinterpret_cast<gpointer*>(&w->clock));
    w->clock = nullptr;
    w->render_handler = 0;
    w->paint_handler = 0;
  }
  if (!w->surface) return;
  for (gulong& h : w->surface_handlers) {
    if (h) g_signal_handler_disconnect(w->surface, h);
    h = 0;
  }
  g_object_remove_weak_pointer(G_OBJECT(w->surface), reinterpret_cast<gpointer*>(&w->surface));
  w->surface = nullptr;
}

void unwatchWindow(KavroSurfaceWidget* w) {
  if (!w->window) return;
  if (w->window_active_handler) g_signal_handler_disconnect(w->window, w->window_active_handler);
  w->window_active_handler = 0;
  g_object_remove_weak_pointer(G_OBJECT(w->window), reinterpret_cast<gpointer*>(&w->window));
  w->window = nullptr;
}

void widgetRoot(GtkWidget* widget) {
  GTK_WIDGET_CLASS(kavro_surface_widget_parent_class)->root(widget);
  KavroSurfaceWidget* w = self(widget);
  unwatchWindow(w);
  GtkRoot* root = gtk_widget_get_root(widget);
  if (root && GTK_IS_WINDOW(root)) {
    w->window = GTK_WIDGET(root);
    g_object_add_weak_pointer(G_OBJECT(w->window), reinterpret_cast<gpointer*>(&w->window));
    w->window_active_handler = g_signal_connect(w->window, "notify::is-active", G_CALLBACK(onWindowActive), w);
  }
  if (w->owner) {
    w->owner->notifyFocus();
    w->owner->notifyDisplay();
  }
}

void widgetUnroot(GtkWidget* widget) {
  KavroSurfaceWidget* w = self(widget);
  unwatchWindow(w);
  GTK_WIDGET_CLASS(kavro_surface_widget_parent_class)->unroot(widget);
  if (w->owner) w->owner->notifyFocus();
}

void widgetRealize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(kavro_surface_widget_parent_class)->realize(widget);
  KavroSurfaceWidget* w = self(widget);
  unwatchSurface(w);
  if (GtkNative* native = gtk_widget_get_native(widget)) {
    if (GdkSurface* surface = gtk_native_get_surface(native)) {
      w->surface = surface;
      g_object_add_weak_pointer(G_OBJECT(surface), reinterpret_cast<gpointer*>(&w->surface));
      if (GDK_IS_TOPLEVEL(surface))
        w->surface_handlers[0] = g_signal_connect(surface, "notify::state", G_CALLBACK(onSurfaceState), w);
      w->surface_handlers[1] = g_signal_connect(surface, "enter-monitor", G_CALLBACK(onSurfaceMonitor), w);
      if (platform::oslog::keyTraceEnabled()) {
        watchKeyEvents();
        if ((w->clock = gdk_surface_get_frame_clock(surface))) {
          g_object_add_weak_pointer(G_OBJECT(w->clock), reinterpret_cast<gpointer*>(&w->clock));
          w->render_handler = g_signal_connect(w->clock, "paint", G_CALLBACK(onPaint), nullptr);
          w->paint_handler = g_signal_connect(w->clock, "after-paint", G_CALLBACK(onAfterPaint), nullptr);
        }
      }
    }
  }
  if (w->owner) w->owner->notifyDisplay();
}

void widgetUnrealize(GtkWidget* widget) {
  unwatchSurface(self(widget));
  GTK_WIDGET_CLASS(kavro_surface_widget_parent_class)->unrealize(widget);
}

void widgetMap(GtkWidget* widget) {
  GTK_WIDGET_CLASS(kavro_surface_widget_parent_class)->map(widget);
  if (auto* owner = self(widget)->owner) owner->notifyVisibility();
}

void widgetUnmap(GtkWidget* widget) {
  GTK_WIDGET_CLASS(kavro_surface_widget_parent_class)->unmap(widget);
  if (auto* owner = self(widget)->owner) owner->notifyVisibility();
}

void widgetSizeAllocate(GtkWidget* widget, int, int, int) {
  // A popover on the widget (its context menu) is placed by its parent.
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_POPOVER(child)) gtk_popover_present(GTK_POPOVER(child));
  if (auto* owner = self(widget)->owner) owner->notifyGeometry();
}

// A new view is 800 by 600 points until its container gives it other room.
void widgetMeasure(GtkWidget*, GtkOrientation orientation, int, int* minimum, int* natural, int* minimum_baseline,
                   int* natural_baseline) {
  *minimum = 1;
  *natural = orientation == GTK_ORIENTATION_HORIZONTAL ? 800 : 600;
  *minimum_baseline = -1;
  *natural_baseline = -1;
}

void widgetSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  platform::oslog::traceKey("view-snapshot");
  KavroSurfaceWidget* w = self(widget);
  if (w->owner) w->owner->notifySnapshot();
  const float width = static_cast<float>(gtk_widget_get_width(widget));
  const float height = static_cast<float>(gtk_widget_get_height(widget));
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
  if (w->background.alpha > 0) gtk_snapshot_append_color(snapshot, &w->background, &bounds);
  // The frame keeps its own size (its pixels over the scale factor): while a resize is under
  // way the last frame is shown unstretched until one of the new size arrives.
  const float scale = static_cast<float>(gtk_widget_get_scale_factor(widget));
  graphene_rect_t frame = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  if (w->texture)
    frame.size = {gdk_texture_get_width(w->texture) / scale, gdk_texture_get_height(w->texture) / scale};
  if (w->has_backdrop) {
    // Under an opaque frame the backdrop only fills what the frame leaves bare: the right and the
    // bottom of a frame smaller than the widget.
    if (!w->texture || !g_object_get_data(G_OBJECT(w->texture), kOpaqueFrameKey)) {
      gtk_snapshot_append_color(snapshot, &w->backdrop, &bounds);
    } else {
      const float fw = std::min(frame.size.width, width), fh = std::min(frame.size.height, height);
      const graphene_rect_t bare[] = {GRAPHENE_RECT_INIT(fw, 0, width - fw, height),
                                      GRAPHENE_RECT_INIT(0, fh, fw, height - fh)};
      for (const graphene_rect_t& part : bare)
        if (part.size.width > 0 && part.size.height > 0) gtk_snapshot_append_color(snapshot, &w->backdrop, &part);
    }
  }
  if (w->texture) {
    auto* banded = static_cast<BandedFramePtr*>(g_object_get_data(G_OBJECT(w->texture), kFrameBandsKey));
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (banded && renderer) {
      // GTK 4.8's cairo renderer converts a texture's every pixel each time it draws it, even
      // for a window repaint that leaves the terminal alone (a tab's animation), and a node made
      // anew for each frame repaints the whole terminal for a typed key. The bands that did not
      // change are the nodes GTK drew before, which it leaves alone. GTK's GL renderer uploads a
      // texture in memory whole the first time it draws it: a band that did not change is the
      // texture it uploaded before.
      const bool cairo = GSK_IS_CAIRO_RENDERER(renderer);
      w->bands->show(*banded, gtk_widget_get_scale_factor(widget),
                     cairo ? platform::ui::BandNode::cairo : platform::ui::BandNode::texture);
      // GTK's GL renderer draws a GL texture of our own upload cheaper still: the frames that
      // follow come as such.
      if (!cairo && w->owner) w->owner->uploadFrames();
      for (GskRenderNode* node : w->bands->nodes())
        if (node) gtk_snapshot_append_node(snapshot, node);
    } else {
      w->bands->clear();
      gtk_snapshot_append_texture(snapshot, w->texture, &frame);
    }
  }
}

void widgetDispose(GObject* object) {
  KavroSurfaceWidget* w = self(object);
  unwatchWindow(w);
  unwatchSurface(w);
  g_clear_object(&w->texture);
  w->bands->clear();
  G_OBJECT_CLASS(kavro_surface_widget_parent_class)->dispose(object);
}

void widgetFinalize(GObject* object) {
  delete self(object)->bands;
  G_OBJECT_CLASS(kavro_surface_widget_parent_class)->finalize(object);
}

}  // namespace

static void kavro_surface_widget_class_init(KavroSurfaceWidgetClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = widgetDispose;
  object_class->finalize = widgetFinalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->root = widgetRoot;
  widget_class->unroot = widgetUnroot;
  widget_class->realize = widgetRealize;
  widget_class->unrealize = widgetUnrealize;
  widget_class->map = widgetMap;
  widget_class->unmap = widgetUnmap;
  widget_class->size_allocate = widgetSizeAllocate;
  widget_class->measure = widgetMeasure;
  widget_class->snapshot = widgetSnapshot;
  gtk_widget_class_set_css_name(widget_class, "terminal");
  gtk_widget_class_set_accessible_role(widget_class, GTK_ACCESSIBLE_ROLE_TEXT_BOX);
}

static void kavro_surface_widget_init(KavroSurfaceWidget* w) {
  w->owner = nullptr;
  w->texture = nullptr;
  w->background = GdkRGBA{1, 1, 1, 1};
  w->window = nullptr;
  w->window_active_handler = 0;
  w->surface = nullptr;
  w->surface_handlers[0] = w->surface_handlers[1] = 0;
  w->clock = nullptr;
  w->render_handler = 0;
  w->paint_handler = 0;
  w->bands = new platform::ui::FrameBands();
  GtkWidget* widget = GTK_WIDGET(w);
  gtk_widget_set_focusable(widget, TRUE);
  gtk_widget_set_focus_on_click(widget, TRUE);
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_widget_set_vexpand(widget, TRUE);
  gtk_widget_set_cursor_from_name(widget, "text");
  // GTK marks the widget focused only after it told the focus controllers that the focus entered,
  // so an "enter" would find gtk_widget_has_focus still false; the property's own change comes
  // once the answer is right.
  g_signal_connect(widget, "notify::has-focus", G_CALLBACK(onFocusChange), w);
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(onMotion), w);
  gtk_widget_add_controller(widget, motion);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(onScaleFactor), w);
}

namespace platform::ui {

namespace {

KavroSurfaceWidget* instance(GtkWidget* w) { return reinterpret_cast<KavroSurfaceWidget*>(w); }

bool onMainThread() { return std::this_thread::get_id() == g_main_thread; }

// Hands a frame made off the main thread to the widget on it; the widget may be gone by then.
struct PendingFrame {
  GWeakRef widget;
  GdkTexture* texture;
};

void showFrame(GtkWidget* widget, GdkTexture* texture) {
  KavroSurfaceWidget* w = instance(widget);
  if (w->texture == texture) return;
  platform::oslog::traceKey("view-frame-shown");
  g_set_object(&w->texture, texture);
  gtk_widget_queue_draw(widget);
}

gboolean showPendingFrame(gpointer data) {
  auto* p = static_cast<PendingFrame*>(data);
  if (GObject* widget = static_cast<GObject*>(g_weak_ref_get(&p->widget))) {
    showFrame(GTK_WIDGET(widget), p->texture);
    g_object_unref(widget);
  }
  return G_SOURCE_REMOVE;
}

void freePendingFrame(gpointer data) {
  auto* p = static_cast<PendingFrame*>(data);
  g_weak_ref_clear(&p->widget);
  g_object_unref(p->texture);
  delete p;
}

}  // namespace

SurfaceWidget::SurfaceWidget() {
  if (g_main_thread == std::thread::id()) g_main_thread = std::this_thread::get_id();
  widget_ = GTK_WIDGET(g_object_ref_sink(g_object_new(kavro_surface_widget_get_type(), nullptr)));
  instance(widget_)->owner = this;
  settings_ = gtk_widget_get_settings(widget_);
  if (settings_) {
    g_object_ref(settings_);
    for (const char* property : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
      connections_.connect(settings_, property, [this](GtkSettings*, GParamSpec*) { notifyAppearance(); });
    connections_.atEnd(settings_, &settings_, [](GObject* settings) { g_object_unref(settings); });
  }
}

SurfaceWidget::~SurfaceWidget() {
  connections_.clear();
  instance(widget_)->owner = nullptr;
  {
    std::lock_guard<std::mutex> g(mu_);
    g_clear_object(&pending_);
    pending_surface_ = nullptr;
  }
  g_object_unref(widget_);
}

void SurfaceWidget::setBackground(float red, float green, float blue, float alpha) {
  GdkRGBA c{red, green, blue, alpha};
  KavroSurfaceWidget* w = instance(widget_);
  if (gdk_rgba_equal(&c, &w->background)) return;
  w->background = c;
  gtk_widget_queue_draw(widget_);
}

GdkRGBA SurfaceWidget::background() const { return instance(widget_)->background; }

void SurfaceWidget::setBackdrop(std::optional<GdkRGBA> colour) {
  KavroSurfaceWidget* w = instance(widget_);
  if (colour) colour->alpha = 1;
  if (w->has_backdrop == colour.has_value() && (!colour || gdk_rgba_equal(&*colour, &w->backdrop))) return;
  w->has_backdrop = colour.has_value();
  if (colour) w->backdrop = *colour;
  gtk_widget_queue_draw(widget_);
}

int SurfaceWidget::width() const { return gtk_widget_get_width(widget_); }
int SurfaceWidget::height() const { return gtk_widget_get_height(widget_); }
int SurfaceWidget::scaleFactor() const { return gtk_widget_get_scale_factor(widget_); }

double SurfaceWidget::textDpi() const {
  // GTK keeps it in 1024ths of a dot per inch; -1 (or any value below 1) means "not set".
  int xft_dpi = -1;
  g_object_get(gtk_widget_get_settings(widget_), "gtk-xft-dpi", &xft_dpi, nullptr);
  return xft_dpi >= 1024 ? xft_dpi / 1024.0 : 96.0;
}

bool SurfaceWidget::hasWindow() const { return instance(widget_)->window != nullptr; }

bool SurfaceWidget::isVisible() const {
  if (!gtk_widget_get_mapped(widget_) || !hasWindow()) return false;
  GdkSurface* surface = instance(widget_)->surface;
  if (surface && GDK_IS_TOPLEVEL(surface) &&
      (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
    return false;
  return true;
}

bool SurfaceWidget::hasFocus() const { return gtk_widget_has_focus(widget_); }

bool SurfaceWidget::windowIsActive() const {
  GtkWidget* window = instance(widget_)->window;
  return window && gtk_window_is_active(GTK_WINDOW(window));
}

uint32_t SurfaceWidget::displayId() const {
  GdkSurface* surface = instance(widget_)->surface;
  if (!surface) return 0;
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) return 0;
  GListModel* monitors = gdk_display_get_monitors(display);
  const guint n = g_list_model_get_n_items(monitors);
  for (guint i = 0; i < n; ++i) {
    GObject* item = static_cast<GObject*>(g_list_model_get_item(monitors, i));
    const bool same = item == G_OBJECT(monitor);
    g_object_unref(item);
    if (same) return i + 1;
  }
  return 0;
}

bool SurfaceWidget::isDark() const { return settingsPreferDark(settings_); }

namespace {

bool endsDark(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 5 && std::strcmp(name + n - 5, "-dark") == 0;
}

}  // namespace

bool settingsPreferDark(GtkSettings* settings) {
  // GTK_THEME overrides GTK's settings, its variant and prefer-dark alike: whatever it names is
  // what GTK draws its own widgets with.
  if (const char* forced = g_getenv("GTK_THEME"); forced && *forced) {
    const char* colon = std::strchr(forced, ':');
    if (colon) return std::strcmp(colon + 1, "dark") == 0;
    return endsDark(forced);
  }
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  const bool dark = prefer_dark || (theme && endsDark(theme));
  g_free(theme);
  return dark;
}

gpu::PixelSize SurfaceWidget::size() const {
  std::lock_guard<std::mutex> g(mu_);
  return pixel_size_;
}

namespace {

// The longest a finished frame waits for the main thread to take the one before it.
constexpr int kTakeWaitMs = 100;

uint64_t nowNanos() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::unique_ptr<gpu::GlContext> SurfaceWidget::makeContext() {
  return makeGdkGlContext(gtk_widget_get_display(widget_));
}

void SurfaceWidget::drawsWith(gpu::GlContext& context) {
  GdkGLContext* gdk = gdkContextOf(context);
  std::lock_guard<std::mutex> g(mu_);
  if (!gdk) {
    frames_.reset();
  } else if (!frames_ || frames_->context() != gdk) {
    frames_ = std::make_shared<GlFrames>(gdk);
  }
}

namespace {

// A copy in memory, for a frame drawn in a context GDK cannot share: blue-first, since GTK 4.8's
// cairo renderer draws red-first memory textures as nothing at all, and blue-first is what both
// renderers take without a conversion. It carries its pixels in bands as well, those that did not
// change since `previous` shared with it (see widgetSnapshot); `banded` receives them.
// A frame drawn in memory (`pixels`) is copied as it is; else the texture is read back.
// With `record`, a frame in memory is not copied: the texture shows the record's pixels and holds
// the record until GTK lets the texture go.
GdkTexture* memoryCopy(unsigned texture, const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                       const platform::ui::BandedFrame* previous,
                       const std::vector<std::pair<uint32_t, uint32_t>>* changed, BandedFramePtr* banded,
                       const std::shared_ptr<gpu::PresentedSurface>* record = nullptr) {
  const size_t size = size_t{width} * height * 4;
  if (size == 0 ||
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width)) != static_cast<int>(width * 4))
    return nullptr;
  if (texture == 0 && record && *record && pixels.size() == size) {
    *banded = BandedFrame::split(pixels.data(), width, height, previous, changed);
    auto* kept = new std::shared_ptr<gpu::PresentedSurface>(*record);
    (*kept)->hold();
    GBytes* bytes = g_bytes_new_with_free_func(pixels.data(), size, [](gpointer p) {
      auto* r = static_cast<std::shared_ptr<gpu::PresentedSurface>*>(p);
      (*r)->letGo();
      delete r;
    }, kept);
    GdkTexture* shown = gdk_memory_texture_new(static_cast<int>(width), static_cast<int>(height),
                                               GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, width * 4);
    g_bytes_unref(bytes);
    g_object_set_data_full(G_OBJECT(shown), kFrameBandsKey, new BandedFramePtr(*banded),
                           [](gpointer p) { delete static_cast<BandedFramePtr*>(p); });
    return shown;
  }
  // Not cleared: a read that succeeds writes every byte.
  auto* held = new uint8_t[size];
  if (texture == 0) {
    if (pixels.size() != size) {
      delete[] held;
      return nullptr;
    }
    std::memcpy(held, pixels.data(), size);
  } else if (!gpu::readTextureBgra(texture, width, height, held)) {
    delete[] held;
    return nullptr;
  }
  *banded = BandedFrame::split(held, width, height, previous, changed);
  GBytes* bytes = g_bytes_new_with_free_func(held, size, [](gpointer p) { delete[] static_cast<uint8_t*>(p); }, held);
  GdkTexture* copy = gdk_memory_texture_new(static_cast<int>(width), static_cast<int>(height),
                                            GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, width * 4);
  g_bytes_unref(bytes);
  g_object_set_data_full(G_OBJECT(copy), kFrameBandsKey, new BandedFramePtr(*banded),
                         [](gpointer p) { delete static_cast<BandedFramePtr*>(p); });
  return copy;
}

}  // namespace

void SurfaceWidget::finishFrame(gpu::PresentedSurface& surface, const std::shared_ptr<gpu::PresentedSurface>* record) {
  const unsigned texture = surface.texture.load();
  if ((texture == 0 && surface.bgra.empty()) || surface.width == 0 || surface.height == 0) return;
  std::shared_ptr<GlFrames> frames;
  std::shared_ptr<FrameUploads> uploads;
  uint64_t start = nowNanos();
  {
    std::unique_lock<std::mutex> g(mu_);
    // The wait is bounded: a main thread that stopped taking frames holds nothing up. A waiting
    // frame of another size than the widget's will not be shown: it holds nothing up either.
    taken_cv_.wait_for(g, std::chrono::milliseconds(kTakeWaitMs), [&] {
      return !pending_ || uint32_t(gdk_texture_get_width(pending_)) != pixel_size_.width ||
             uint32_t(gdk_texture_get_height(pending_)) != pixel_size_.height;
    });
    frames = frames_;
    uploads = uploads_;
    const uint64_t now = nowNanos();
    stats_.take_wait_ns += now - start;
    start = now;
  }
  platform::oslog::traceKey("view-frame-taken");
  // Drawn in the widget's own GDK context: GTK can show the target itself.
  GdkTexture* frame = nullptr;
  if (texture != 0 && frames && gdk_gl_context_get_current() == frames->context()) {
    frame = frames->wrap(surface);
  } else {
    BandedFramePtr previous, banded;
    uint64_t previous_number;
    {
      std::lock_guard<std::mutex> g(mu_);
      previous = last_banded_;
      previous_number = last_frame_number_;
    }
    // The drawer says where a frame differs from the one before: when that is the frame the bands
    // were cut from last, the others need no comparing.
    const bool known = texture == 0 && surface.damage_since != 0 && surface.damage_since == previous_number;
    const std::vector<std::pair<uint32_t, uint32_t>>* changed = known ? &surface.damage : nullptr;
    if (uploads && texture == 0 && surface.bgra.size() == size_t{surface.width} * surface.height * 4) {
      banded = BandedFrame::split(surface.bgra.data(), surface.width, surface.height, previous.get(), changed);
      frame = uploads->upload(banded);
    }
    // Every texture of the uploads lent out, or none: the frame goes in memory.
    if (!frame)
      frame = memoryCopy(texture, surface.bgra, surface.width, surface.height, previous.get(), changed, &banded, record);
    if (frame) {
      std::lock_guard<std::mutex> g(mu_);
      last_banded_ = std::move(banded);
      last_frame_number_ = texture == 0 ? surface.frame_number : 0;
    }
  }
  if (!frame) return;
  g_object_set_data(G_OBJECT(frame), kOpaqueFrameKey, GINT_TO_POINTER(surface.opaque ? 1 : 0));
  platform::oslog::traceKey("view-frame-copied");
  GdkTexture* superseded;
  {
    std::lock_guard<std::mutex> g(mu_);
    superseded = std::exchange(pending_, frame);
    pending_surface_ = &surface;
    unpresented_ = true;
    ++stats_.copies;
    stats_.copy_ns += nowNanos() - start;
  }
  // Frames finish in order: one not shown yet never will be, and its target is free again.
  if (superseded) g_object_unref(superseded);
}

void SurfaceWidget::setContents(std::shared_ptr<gpu::PresentedSurface> surface) {
  if (!surface) return;
  platform::oslog::traceKey("view-frame-handed");
  const uint64_t start = nowNanos();
  GdkTexture* frame = nullptr;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (pending_surface_ != surface.get() || !pending_) return;
    frame = std::exchange(pending_, nullptr);
    pending_surface_ = nullptr;
    ++shown_;
  }
  if (onMainThread()) {
    showFrame(widget_, frame);
    g_object_unref(frame);
    {
      std::lock_guard<std::mutex> g(mu_);
      stats_.handoff_ns += nowNanos() - start;
    }
    // Only now: the drawing thread it wakes would take the main thread's processor meanwhile.
    taken_cv_.notify_all();
    return;
  }
  taken_cv_.notify_all();
  auto* p = new PendingFrame{};
  g_weak_ref_init(&p->widget, widget_);
  p->texture = frame;
  g_idle_add_full(G_PRIORITY_DEFAULT, showPendingFrame, p, freePendingFrame);
}

bool SurfaceWidget::presentPending() const {
  std::lock_guard<std::mutex> g(mu_);
  // A waiting frame of another size than the widget's will not be shown: nothing is on its way.
  if (pending_ && (uint32_t(gdk_texture_get_width(pending_)) != pixel_size_.width ||
                   uint32_t(gdk_texture_get_height(pending_)) != pixel_size_.height))
    return false;
  return unpresented_;
}

void SurfaceWidget::notifySnapshot() {
  std::lock_guard<std::mutex> g(mu_);
  // A frame finished but not taken yet is drawn by a later snapshot.
  if (!pending_) unpresented_ = false;
}

SurfaceWidget::CopyStats SurfaceWidget::copyStats() const {
  std::lock_guard<std::mutex> g(mu_);
  return stats_;
}

uint64_t SurfaceWidget::shownCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return shown_;
}

GdkTexture* SurfaceWidget::shownFrame() const { return instance(widget_)->texture; }

void SurfaceWidget::uploadFrames() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (uploads_ || uploads_failed_) return;
  }
  std::shared_ptr<FrameUploads> made = FrameUploads::make(gtk_widget_get_display(widget_));
  std::lock_guard<std::mutex> g(mu_);
  uploads_failed_ = !made;
  uploads_ = std::move(made);
}

uint64_t SurfaceWidget::bandsUploaded() const {
  std::lock_guard<std::mutex> g(mu_);
  return uploads_ ? uploads_->bandsUploaded() : 0;
}

size_t SurfaceWidget::glTextureCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return frames_ ? frames_->viewCount() : 0;
}

void SurfaceWidget::notifyGeometry() {
  const int scale = scaleFactor();
  const int w = width(), h = height();
  {
    std::lock_guard<std::mutex> g(mu_);
    pixel_size_ = gpu::PixelSize{static_cast<uint32_t>(w > 0 ? w * scale : 0),
                                 static_cast<uint32_t>(h > 0 ? h * scale : 0)};
  }
  // A frame waiting on one of the old size need not.
  taken_cv_.notify_all();
  if (observer_) observer_->widgetGeometryChanged();
}

void SurfaceWidget::notifyVisibility() {
  if (!isVisible()) letFramesGo();
  if (observer_) observer_->widgetVisibilityChanged();
}

void SurfaceWidget::letFramesGo() {
  KavroSurfaceWidget* w = instance(widget_);
  g_clear_object(&w->texture);
  w->bands->clear();
  GdkTexture* pending;
  std::shared_ptr<FrameUploads> uploads;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Its textures go once GTK lets the last one go.
    uploads = std::move(uploads_);
    last_banded_.reset();
    last_frame_number_ = 0;
    pending = std::exchange(pending_, nullptr);
    pending_surface_ = nullptr;
    unpresented_ = false;
  }
  if (pending) g_object_unref(pending);
  taken_cv_.notify_all();
}
void SurfaceWidget::notifyFocus() {
  if (observer_) observer_->widgetFocusChanged();
}
void SurfaceWidget::notifyDisplay() {
  if (observer_) observer_->widgetDisplayChanged();
}
void SurfaceWidget::notifyAppearance() {
  if (observer_) observer_->widgetAppearanceChanged();
}
void SurfaceWidget::notifyPointerMoved() {
  if (observer_) observer_->widgetPointerMoved();
}

}  // namespace platform::ui
