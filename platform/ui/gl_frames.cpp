#include "platform/ui/gl_frames.h"

#include "platform/gpu/drawing_path.h"
#include "platform/ui/window_visual.h"

#include <epoxy/gl.h>
#include <gsk/gl/gskglrenderer.h>

#include <atomic>
#include <string>

namespace platform::ui {

namespace {

// GDK keeps the current context per thread; making it current binds it for that thread only.
class GdkForeignGl : public gpu::ForeignGl {
 public:
  explicit GdkForeignGl(GdkGLContext* context) : context_(GDK_GL_CONTEXT(g_object_ref(context))) {}
  ~GdkForeignGl() override { g_object_unref(context_); }
  bool makeCurrent() override {
    gdk_gl_context_make_current(context_);
    return isCurrent();
  }
  bool isCurrent() const override { return gdk_gl_context_get_current() == context_; }
  void release() override { gdk_gl_context_clear_current(); }
  GdkGLContext* context() const { return context_; }

 private:
  GdkGLContext* context_;
};

// What a GdkTexture of a frame gives back when GDK releases it.
struct Lease {
  std::shared_ptr<GlFrames> frames;
  unsigned view;
  std::shared_ptr<std::atomic<uint32_t>> holds;
};

// Whatever GDK context was current on this thread when made is current again when it goes; with
// none before, none after.
class KeptCurrentContext {
 public:
  KeptCurrentContext() : previous_(gdk_gl_context_get_current()) {
    if (previous_) g_object_ref(previous_);
  }
  ~KeptCurrentContext() {
    if (previous_) {
      gdk_gl_context_make_current(previous_);
      g_object_unref(previous_);
    } else {
      gdk_gl_context_clear_current();
    }
  }
  KeptCurrentContext(const KeptCurrentContext&) = delete;
  KeptCurrentContext& operator=(const KeptCurrentContext&) = delete;

 private:
  GdkGLContext* previous_;
};

// Set once by prepareDrawing, before any surface asks for a context; read on the main thread.
std::atomic<bool> g_composes_in_memory{false};
// Set by prepareDrawing where the terminals draw in a context of their own; main thread.
bool g_own_context = false;

}  // namespace

std::unique_ptr<gpu::GlContext> makeGdkGlContext(GdkDisplay* display) {
  if (!display || g_composes_in_memory) return nullptr;
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (!context) {
    g_clear_error(&error);
    return nullptr;
  }
  gdk_gl_context_set_required_version(context, 4, 5);
  gdk_gl_context_set_allowed_apis(context, GDK_GL_API_GL);
  if (!gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    g_object_unref(context);
    return nullptr;
  }
  // Adopting makes it current here; whatever GTK had current on this thread comes back after.
  GdkGLContext* previous = gdk_gl_context_get_current();
  if (previous) g_object_ref(previous);
  std::string why;
  std::unique_ptr<gpu::GlContext> gl = gpu::GlContext::adopt(std::make_unique<GdkForeignGl>(context), &why);
  if (previous) {
    gdk_gl_context_make_current(previous);
    g_object_unref(previous);
  }
  g_object_unref(context);
  return gl;
}

namespace {

// Whether prepareGdkStart set GDK_DEBUG, for gdkStarted to take it away again.
bool g_set_gdk_debug = false;

}  // namespace

void prepareGdkStart(const std::string& devices) {
  // The terminals' drawing path looks at the devices once: here, before the main loop runs.
  (void)gpu::drawingPath(false);
  prepareWindowVisual();
  for (const char* users : {"GDK_DEBUG", "GSK_RENDERER"}) {
    const char* value = g_getenv(users);
    if (value && *value) return;
  }
  if (!gpu::glIsSoftwareOnly(devices)) return;
  g_setenv("GDK_DEBUG", "gl-disable", TRUE);
  g_set_gdk_debug = true;
}

void gdkStarted() {
  windowVisualChosen();
  if (!g_set_gdk_debug) return;
  g_unsetenv("GDK_DEBUG");
  g_set_gdk_debug = false;
}

namespace {

bool namesGlRenderer(const char* name) {
  return g_strcmp0(name, "gl") == 0 || g_strcmp0(name, "ngl") == 0 || g_strcmp0(name, "opengl") == 0;
}

// The GL_RENDERER of a context of the display's GDK GL; empty when none can be made.
std::string gdkRendererName(GdkDisplay* display) {
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (!context) {
    g_clear_error(&error);
    return {};
  }
  std::string name;
  if (gdk_gl_context_realize(context, &error)) {
    KeptCurrentContext kept;
    gdk_gl_context_make_current(context);
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (text) name = text;
  } else {
    g_clear_error(&error);
  }
  g_object_unref(context);
  return name;
}

// GTK reads GSK_RENDERER once, the first time it makes a renderer for a window, and keeps the
// answer for every later one. Making one for a window that is never shown settles it, and the
// variable leaves the environment again, so that the helper and the programs in the panes never
// inherit it. False when GTK had settled on another renderer already (a window shown before).
bool composeWindowsWithCairo(GdkDisplay* display) {
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  GdkSurface* probe = gdk_surface_new_toplevel(display);
  bool cairo = false;
  if (GskRenderer* renderer = gsk_renderer_new_for_surface(probe)) {
    cairo = GSK_IS_CAIRO_RENDERER(renderer);
    gsk_renderer_unrealize(renderer);
    g_object_unref(renderer);
  }
  gdk_surface_destroy(probe);
  g_object_unref(probe);
  g_unsetenv("GSK_RENDERER");
  return cairo;
}

}  // namespace

namespace {

// The frame GTK's theme draws around a window of its own decorations where nothing composites
// ("solid-csd": a line, a lighter band, a line, and a highlight on top) is made of inset box
// shadows as large as the window. GTK's GL renderer draws each of them as a pass of its shadow
// program over every pixel of the window, and where the processor draws GL it repaints the whole
// window for every frame: the two shadows cost more than the rest of the window together. The
// outer line is the window's border already; the inner one is drawn as the window's outline, just
// inside its padding, the highlight stays a one-pixel shadow (a rectangle of colour), and the band
// shows the window's background instead of the theme's band colour. Colours are the theme's named ones, so a dark theme keeps its own;
// a maximized or full-screen window has no such frame.
constexpr char kFlatFrameCss[] =
    "window.solid-csd { box-shadow: inset 0 1px @wm_borders_edge;"
    " outline: 1px solid @borders; outline-offset: -5px; }"
    "window.solid-csd.maximized, window.solid-csd.fullscreen { box-shadow: none; outline: none; }"
    // A window whose content paints every pixel of its own box needs its background only around
    // it: in the frame's band and under the menu bar. Painted as the window's background, it is
    // one more layer of llvmpipe's over every pixel of the window. Strips of the same colour along
    // the edges (one-sided shadows, which GTK draws as rectangles of colour, the last on top) fill
    // a band of up to 8 pixels.
    "window.solid-csd.kavro-covered { background: none; box-shadow: inset 0 8px @theme_bg_color,"
    " inset 0 -8px @theme_bg_color, inset 8px 0 @theme_bg_color, inset -8px 0 @theme_bg_color,"
    " inset 0 1px @wm_borders_edge; }"
    "window.solid-csd.kavro-covered.maximized, window.solid-csd.kavro-covered.fullscreen {"
    " box-shadow: inset 0 8px @theme_bg_color, inset 0 -8px @theme_bg_color, inset 8px 0 @theme_bg_color,"
    " inset -8px 0 @theme_bg_color; }"
    "window.solid-csd.kavro-covered > menubar { background-color: @theme_bg_color; }";

std::atomic<bool> g_flat_frames{false};

void drawWindowFramesFlat(GdkDisplay* display) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kFlatFrameCss, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_flat_frames = true;
}

}  // namespace

void prepareDrawing(GdkDisplay* display) {
  if (!display) return;
  GError* error = nullptr;
  if (!gdk_display_prepare_gl(display, &error)) {
    g_clear_error(&error);
    g_own_context = true;
    return;
  }
  const char* chosen = g_getenv("GSK_RENDERER");
  const bool userChose = chosen && *chosen;
  // The user's choice; a renderer other than GL would copy every frame of GDK's back to memory.
  if (!userChose || namesGlRenderer(chosen)) {
    if (!gpu::isSoftwareRasterizer(gdkRendererName(display).c_str())) return;
    if (userChose || !composeWindowsWithCairo(display)) {
      drawWindowFramesFlat(display);
      return;
    }
  }
  g_composes_in_memory = true;
  g_own_context = true;
}

bool windowFramesDrawnFlat() { return g_flat_frames; }

void setWindowCoveredByContent(GtkWindow* window) { gtk_widget_add_css_class(GTK_WIDGET(window), "kavro-covered"); }

void prepareTerminalDrawing() {
  if (!g_own_context || gpu::drawingPath(gpu::customShadersWanted()).path != gpu::DrawingPath::gl) return;
  gpu::GlContext::prepareInBackground();
}

bool terminalDrawingLoads() { return g_own_context && gpu::GlContext::isPreparing(); }

bool windowsComposeInMemory() { return g_composes_in_memory; }

void prepareWindowRenderer(GdkDisplay* display) {
  if (!display || g_composes_in_memory) return;
  const char* chosen = g_getenv("GSK_RENDERER");
  if (chosen && *chosen && !namesGlRenderer(chosen)) return;
  GError* error = nullptr;
  if (!gdk_display_prepare_gl(display, &error)) {
    g_clear_error(&error);
    return;
  }
  KeptCurrentContext kept;
  GskRenderer* renderer = gsk_gl_renderer_new();
  if (gsk_renderer_realize(renderer, nullptr, &error))
    gsk_renderer_unrealize(renderer);
  else
    g_clear_error(&error);
  g_object_unref(renderer);
}

GdkGLContext* gdkContextOf(const gpu::GlContext& context) {
  const auto* gdk = dynamic_cast<const GdkForeignGl*>(context.foreign());
  return gdk ? gdk->context() : nullptr;
}

GlFrames::GlFrames(GdkGLContext* context) : context_(GDK_GL_CONTEXT(g_object_ref(context))) {}

GlFrames::~GlFrames() {
  if (!given_back_.empty()) {
    // Any context of the display shares the namespace: the one current here if it does, else a
    // fresh one, since the frames' own may be current on a drawing thread.
    GdkGLContext* previous = gdk_gl_context_get_current();
    bool usable = previous && gdk_gl_context_is_shared(previous, context_);
    GdkGLContext* scratch = nullptr;
    if (!usable) {
      scratch = gdk_display_create_gl_context(gdk_gl_context_get_display(context_), nullptr);
      if (scratch && gdk_gl_context_realize(scratch, nullptr)) {
        if (previous) g_object_ref(previous);
        gdk_gl_context_make_current(scratch);
        usable = true;
      } else {
        g_clear_object(&scratch);
      }
    }
    if (usable) glDeleteTextures(static_cast<GLsizei>(given_back_.size()), given_back_.data());
    if (scratch) {
      if (previous) {
        gdk_gl_context_make_current(previous);
        g_object_unref(previous);
      } else {
        gdk_gl_context_clear_current();
      }
      g_object_unref(scratch);
    }
  }
  g_object_unref(context_);
}

size_t GlFrames::viewCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return views_;
}

void GlFrames::giveBack(unsigned view) {
  std::lock_guard<std::mutex> g(mu_);
  given_back_.push_back(view);
}

GdkTexture* GlFrames::wrap(gpu::PresentedSurface& surface) {
  std::vector<unsigned> gone;
  {
    std::lock_guard<std::mutex> g(mu_);
    gone.swap(given_back_);
    views_ -= gone.size();
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  // GDK may let a frame go on a thread without a context: its view is deleted here, where one is current.
  if (!gone.empty()) glDeleteTextures(static_cast<GLsizei>(gone.size()), gone.data());
  const unsigned texture = surface.texture.load();
  if (texture == 0) return nullptr;
  GLuint view = 0;
  glGenTextures(1, &view);
  glTextureView(view, GL_TEXTURE_2D, texture, GL_RGBA8, 0, 1, 0, 1);
  glTextureParameteri(view, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(view, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &view);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    ++views_;
  }
  // The frame is finished, or flushed to a rasteriser that finishes it before GTK's draws that
  // follow: GTK's contexts see the finished pixels once they bind the view.
  surface.hold();
  auto* lease = new Lease{shared_from_this(), view, surface.holds};
  return gdk_gl_texture_new(
      context_, view, static_cast<int>(surface.width), static_cast<int>(surface.height),
      [](gpointer data) {
        auto* l = static_cast<Lease*>(data);
        l->holds->fetch_sub(1);
        l->frames->giveBack(l->view);
        delete l;
      },
      lease);
}

}  // namespace platform::ui
