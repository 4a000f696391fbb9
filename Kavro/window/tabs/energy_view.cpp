#include "Kavro/window/tabs/energy_view.h"

#include <epoxy/gl.h>

#include <map>
#include <random>

#include "Kavro/support/session_log.h"
#include "Kavro/window/pane_view.h"
#include "Kavro/window/tabs/energy_program.h"

namespace kavro::window {
namespace {

// At most 30 frames a second.
constexpr gint64 kFrameInterval = G_USEC_PER_SEC / 30;
// How much of the animation's light shows over the tab.
constexpr double kOpacity = 0.65;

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

}  // namespace

TerminalTabEnergyView::TerminalTabEnergyView()
    : canvas_(canvasNew("kavro-energy")), animation_(uniformRandom) {
  gtk_widget_set_can_target(canvas_, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(canvas_.get()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  connections_.hooks(canvas_).allocate = [this](int w, int h) {
    if (area_) allocateChild(area_, 0, 0, w, h);
  };
  watch_ = std::make_unique<SeenWatch>(canvas_, [this] { update(); });
}

TerminalTabEnergyView::~TerminalTabEnergyView() { watch_.reset(); }

void TerminalTabEnergyView::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  update();
}

void TerminalTabEnergyView::createFill() {
  area_ = gtk_gl_area_new();
  gtk_gl_area_set_has_depth_buffer(GTK_GL_AREA(area_), FALSE);
  gtk_gl_area_set_auto_render(GTK_GL_AREA(area_), FALSE);
  gtk_gl_area_set_required_version(GTK_GL_AREA(area_), 3, 3);
  gtk_widget_set_opacity(area_, 0);
  gtk_widget_set_can_target(area_, FALSE);
  connections_.connect(area_, "render",
                       [this](GtkGLArea* area, GdkGLContext* context) -> gboolean { return render(area, context); });
  connections_.connect(area_, "realize", [this](GtkWidget*) {
    // Without GL the view goes, leaving the tab as it was; GTK's own error text never shows.
    if (gtk_gl_area_get_error(GTK_GL_AREA(area_))) fail();
  });
  gtk_widget_set_parent(area_, canvas_);
}

void TerminalTabEnergyView::fail() {
  failed_ = true;
  gtk_widget_set_opacity(area_, 0);
  // The view is taken away outside GTK's own pass (realizing, drawing).
  if (!idle_)
    idle_ = connections_.idle([this] {
      idle_ = 0;
      connections_.cancelTick(tick_);
      tick_ = 0;
      if (area_) gtk_widget_unparent(area_);
      area_ = nullptr;
    });
}

void TerminalTabEnergyView::update() {
  bool shouldRun = running_ && !failed_ && animationCanBeSeen(canvas_) && gtk_widget_get_width(canvas_) > 0 &&
                   gtk_widget_get_height(canvas_) > 0;
  if (shouldRun && !attempted_) {
    attempted_ = true;
    createFill();
  }
  if (!area_) return;
  // A resting view is not drawn; it stays in place, since a GL area taken out of the widget tree
  // and put back renders nothing when asked again.
  gtk_widget_set_opacity(area_, shouldRun ? kOpacity : 0);
  if (!shouldRun) {
    connections_.cancelTick(tick_);
    tick_ = 0;
    return;
  }
  if (tick_) return;
  // Every start is a fresh run with a new seed and its own fade-in.
  animation_.start();
  lastQueued_ = 0;
  tick_ = connections_.tick(canvas_, [this](GdkFrameClock* clock) {
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (area_ && now - lastQueued_ >= kFrameInterval - 2000) {
      lastQueued_ = now;
      gtk_gl_area_queue_render(GTK_GL_AREA(area_));
    }
    return true;
  });
  gtk_gl_area_queue_render(GTK_GL_AREA(area_));
}

gboolean TerminalTabEnergyView::render(GtkGLArea* area, GdkGLContext* context) {
  if (!tick_) return TRUE;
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
  return TRUE;
}

}  // namespace kavro::window
