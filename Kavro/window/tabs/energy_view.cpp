#include "Kavro/window/tabs/energy_view.h"

#include <epoxy/gl.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Kavro/support/session_log.h"
#include "Kavro/window/pane_view.h"
#include "Kavro/window/tabs/energy_program.h"
#include "platform/ui/gl_frames.h"

namespace kavro::window {
namespace {

// At most 30 frames a second.
constexpr gint64 kFrameInterval = G_USEC_PER_SEC / 30;
// How much of the animation's light shows over the tab.
constexpr double kOpacity = 0.65;
// How long a run draws each picture afresh before the view keeps what its pictures share: a tab
// busy only a moment (a short command, a restored shell as it starts) never holds it, nor leaves
// the memory it took spread over the heap.
constexpr float kKeepShapeAfter = 2.0f;

float uniformRandom() {
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine);
}

// One program per GL context, built on first use; a failed build is remembered and logged once.
struct ContextPrograms {
  std::map<GdkGLContext*, std::unique_ptr<EnergyProgram>> built;
  std::map<GdkGLContext*, bool> failed;
  bool logged = false;
};
ContextPrograms& programs() {
  static ContextPrograms p;
  return p;
}

EnergyProgram* programFor(GdkGLContext* context) {
  ContextPrograms& p = programs();
  if (auto it = p.built.find(context); it != p.built.end()) return it->second.get();
  if (p.failed.count(context)) return nullptr;
  std::string error;
  std::unique_ptr<EnergyProgram> program = EnergyProgram::build(&error);
  if (!program) {
    p.failed[context] = true;
    if (!p.logged) sessionLog("EnergySquaresView: " + error);
    p.logged = true;
    return nullptr;
  }
  // Forgotten with its context.
  g_object_weak_ref(
      G_OBJECT(context),
      [](gpointer, GObject* gone) {
        auto& built = programs().built;
        if (auto it = built.find(reinterpret_cast<GdkGLContext*>(gone)); it != built.end()) it->second->abandon();
        built.erase(reinterpret_cast<GdkGLContext*>(gone));
        programs().failed.erase(reinterpret_cast<GdkGLContext*>(gone));
      },
      nullptr);
  return (p.built[context] = std::move(program)).get();
}

// Where the window does not compose with GL, or GDK has none, the processor draws the frames; so
// it does where GDK's GL is the processor's: there every frame of a GL view switched contexts and
// waited for the rasteriser, and so did GTK's frame of the window that showed it.
bool processorDrawsTheFrames(GtkWidget* widget) {
  if (platform::ui::windowsComposeInMemory() || platform::ui::windowFramesDrawnFlat()) return true;
  GError* error = nullptr;
  if (gdk_display_prepare_gl(gtk_widget_get_display(widget), &error)) return false;
  g_clear_error(&error);
  return true;
}

// Whether the window's renderer repaints only what changed (GTK's cairo renderer), rather than the
// whole window for every frame (GTK's GL renderer, where the driver does not say what the last
// frame left in the buffer). There a frame of the animation's own costs little, but the
// animation's picture in a key's echo frame has the renderer draw the tabs under it as well: the
// tab's background, its border and its title, which took the echo's frame twice as long.
bool repaintsOnlyChanges(GtkWidget* widget) {
  GtkNative* native = gtk_widget_get_native(widget);
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  return renderer && GSK_IS_CAIRO_RENDERER(renderer);
}

// The time of the window's last key, kept with the window.
constexpr const char* kLastKey = "kavro-last-key";
// How long after a key the user counts as typing.
constexpr gint64 kTypingPause = G_USEC_PER_SEC * 3 / 10;

}  // namespace

void noteKeyTyped(GtkWidget* widget) {
  GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
  if (!root) return;
  auto* last = static_cast<gint64*>(g_object_get_data(G_OBJECT(root), kLastKey));
  if (!last) {
    last = g_new0(gint64, 1);
    g_object_set_data_full(G_OBJECT(root), kLastKey, last, g_free);
  }
  *last = g_get_monotonic_time();
}

gint64 lastKeyTyped(GtkWidget* widget) {
  GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
  const auto* last = root ? static_cast<const gint64*>(g_object_get_data(G_OBJECT(root), kLastKey)) : nullptr;
  return last ? *last : 0;
}

TerminalTabEnergyView::TerminalTabEnergyView()
    : canvas_(canvasNew("kavro-energy")), animation_(uniformRandom) {
  gtk_widget_set_can_target(canvas_, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(canvas_.get()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  CanvasHooks& hooks = canvasHooks(connections_, canvas_);
  hooks.allocate = [this](int w, int h) {
    if (area_) allocateChild(area_, 0, 0, w, h);
  };
  hooks.drawBelow = [this](GtkSnapshot* snapshot, int w, int h) {
    if (fill_ == Fill::memory) drawInMemory(snapshot, w, h);
  };
  watch_ = std::make_unique<SeenWatch>(canvas_, [this] { update(); });
}

TerminalTabEnergyView::~TerminalTabEnergyView() {
  watch_.reset();
  forgetPicture();
}

void TerminalTabEnergyView::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  update();
}

void TerminalTabEnergyView::createFill() {
  if (processorDrawsTheFrames(canvas_)) {
    fill_ = Fill::memory;
    return;
  }
  fill_ = Fill::gl;
  area_ = gtk_gl_area_new();
  gtk_gl_area_set_has_depth_buffer(GTK_GL_AREA(area_), FALSE);
  gtk_gl_area_set_auto_render(GTK_GL_AREA(area_), FALSE);
  gtk_gl_area_set_required_version(GTK_GL_AREA(area_), 3, 3);
  gtk_widget_set_opacity(area_, 0);
  gtk_widget_set_can_target(area_, FALSE);
  connections_.connect(area_, "render",
                       [this](GtkGLArea* area, GdkGLContext* context) -> gboolean { return render(area, context); });
  connections_.connect(area_, "realize", [this](GtkWidget*) {
    // GTK's own error text never shows: the processor draws instead.
    if (gtk_gl_area_get_error(GTK_GL_AREA(area_))) fail();
  });
  gtk_widget_set_parent(area_, canvas_);
}

void TerminalTabEnergyView::fail() {
  if (failed_) return;
  failed_ = true;
  fill_ = Fill::memory;
  gtk_widget_set_opacity(area_, 0);
  // The view is taken away outside GTK's own pass (realizing, drawing); the processor's frames
  // follow on the same beat.
  idle_ = connections_.idle([this] {
    idle_ = 0;
    if (area_) gtk_widget_unparent(area_);
    area_ = nullptr;
    gtk_widget_queue_draw(canvas_);
  });
}

void TerminalTabEnergyView::update() {
  bool shouldRun = running_ && animationCanBeSeen(canvas_) && gtk_widget_get_width(canvas_) > 0 &&
                   gtk_widget_get_height(canvas_) > 0;
  if (shouldRun && !attempted_) {
    attempted_ = true;
    createFill();
  }
  if (fill_ == Fill::none) return;
  // A resting GL view is not drawn; it stays in place, since a GL area taken out of the widget
  // tree and put back renders nothing when asked again.
  if (area_ && !failed_) gtk_widget_set_opacity(area_, shouldRun ? kOpacity : 0);
  if (!shouldRun) {
    rest();
    return;
  }
  if (timer_) return;
  // Every start is a fresh run with a new seed and its own fade-in.
  animation_.start();
  timer_ = connections_.timeout(unsigned(kFrameInterval / 1000), [this] {
    frameDue();
    return true;
  });
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(canvas_)) {
    if (repaintsOnlyChanges(canvas_)) {
      drawnInFrame_ = false;
      beforePaint_ = connections_.connect(clock, "after-paint", [this](GdkFrameClock*) {
        // After a frame of its own the animation waits for the window's next (an echo's), or for
        // the typing's pause.
        const bool drawn = std::exchange(drawnInFrame_, false);
        if (!pending_ || drawn) return;
        pending_ = false;
        paintFrame();
      });
    } else {
      beforePaint_ = connections_.connect(clock, "before-paint", [this](GdkFrameClock*) {
        if (!pending_) return;
        pending_ = false;
        paintFrame();
      });
    }
  }
  paintFrame();
}

void TerminalTabEnergyView::rest() {
  if (!timer_) return;
  connections_.cancel(timer_);
  connections_.cancel(typingEnds_);
  connections_.disconnect(beforePaint_);
  timer_ = typingEnds_ = 0;
  beforePaint_ = 0;
  pending_ = false;
  forgetPicture();
  shape_.clear();
  // The last frame drawn in memory goes.
  if (fill_ == Fill::memory) gtk_widget_queue_draw(canvas_);
}

void TerminalTabEnergyView::frameDue() {
  const gint64 last = lastKeyTyped(canvas_);
  const gint64 remaining = last ? last + kTypingPause - g_get_monotonic_time() : 0;
  // The processor's picture is made now rather than in the frame that shows it, which while the
  // user types is a key's echo. One not painted yet is kept: where the window paints no frame
  // meanwhile (its clock held), no picture is made for nothing.
  if (fill_ == Fill::memory && !(picture_.made && !picture_.painted)) makePicture();
  if (remaining <= 0) {
    pending_ = false;
    paintFrame();
    return;
  }
  // Painted with (or right after) the window's next frame, or when the typing pauses, whichever
  // comes first.
  pending_ = true;
  if (typingEnds_) return;
  typingEnds_ = connections_.timeout(unsigned((remaining + 999) / 1000), [this] {
    typingEnds_ = 0;
    // Still typing (a later key): it waits again.
    if (pending_) frameDue();
    return false;
  });
}

void TerminalTabEnergyView::paintFrame() {
  if (area_ && !failed_)
    gtk_gl_area_queue_render(GTK_GL_AREA(area_));
  else if (fill_ == Fill::memory)
    gtk_widget_queue_draw(canvas_);
}

void TerminalTabEnergyView::makePicture() {
  forgetPicture();
  const int width = gtk_widget_get_width(canvas_), height = gtk_widget_get_height(canvas_);
  const int scale = gtk_widget_get_scale_factor(canvas_);
  if (width <= 0 || height <= 0) return;
  const int w = width * scale, h = height * scale;
  const bool dark = prefersDark();
  const double now = g_get_monotonic_time() / double(G_USEC_PER_SEC);
  EnergyFrame frame = animation_.step(now, w, h, scale, dark, false);
  picture_ = Picture{true, false, nullptr, width, height, scale};
  ++pictures_;
  // The opacity goes into the pixels: one picture fewer for GTK to compose a frame.
  auto pixels = std::make_unique<std::vector<uint8_t>>();
  const bool lit = animation_.time() >= kKeepShapeAfter
                       ? shape_.image8(frame, w, h, true, dark, float(kOpacity), *pixels)
                       : energyImage8(frame, w, h, true, dark, float(kOpacity), *pixels);
  if (!lit) return;
  // The picture's bytes live as long as GTK keeps the picture.
  std::vector<uint8_t>* held = pixels.release();
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, held);
  picture_.texture = gdk_memory_texture_new(w, h, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, size_t(w) * 4);
  g_bytes_unref(bytes);
}

void TerminalTabEnergyView::forgetPicture() {
  g_clear_object(&picture_.texture);
  picture_ = Picture{};
}

void TerminalTabEnergyView::drawInMemory(GtkSnapshot* snapshot, int width, int height) {
  if (!timer_ || width <= 0 || height <= 0) return;
  // The first frame of a run, or one of a new size, is made now.
  if (!picture_.made || picture_.width != width || picture_.height != height ||
      picture_.scale != gtk_widget_get_scale_factor(canvas_))
    makePicture();
  if (!picture_.painted) ++frames_;
  picture_.painted = true;
  drawnInFrame_ = true;
  if (!picture_.texture) return;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
  gtk_snapshot_append_texture(snapshot, picture_.texture, &bounds);
}

gboolean TerminalTabEnergyView::render(GtkGLArea* area, GdkGLContext* context) {
  if (!timer_ || failed_) return TRUE;
  EnergyProgram* program = programFor(context);
  if (!program) {
    fail();
    return TRUE;
  }
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
  int w = gtk_widget_get_width(GTK_WIDGET(area)) * scale, h = gtk_widget_get_height(GTK_WIDGET(area)) * scale;
  bool dark = prefersDark();
  double now = g_get_monotonic_time() / double(G_USEC_PER_SEC);
  EnergyFrame frame = animation_.step(now, w, h, scale, dark, false);
  program->draw(frame, w, h, dark);
  ++frames_;
  drawnInFrame_ = true;
  return TRUE;
}

}  // namespace kavro::window
