// view_frames: frames a TerminalKit view presents per second in a GTK window while every cell
// changes, and what a frame costs on the way: on the drawing thread (handing GTK the frame's own
// target, or the copy in memory without GL), the hand-off on the main thread, and GTK's own frame
// (the frame clock's paint cycle: the widgets' snapshot and GSK drawing it into the window).
//
//   view_frames [--seconds S] [--cols C] [--rows R]
//
// Without a display it starts Xvfb (1920x1080) itself. The window is sized for C x R cells
// (200 x 60) at the start font size; the program fills it with random base64 lines, so every
// cell changes between frames. Run it with and without GDK_DEBUG=gl-disable: the frames reach the
// window the same way, GTK draws them with GL or with cairo.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TerminalKit/corvath_terminal_surface.h"
#include "TerminalKit/terminal_engine.h"
#include "platform/ui/testing/xvfb.h"

namespace {

void spinFor(double seconds) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
}

template <typename F>
bool spinUntil(double seconds, F done) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
  return true;
}

// GTK's frames: each paint cycle of the window's frame clock, from "before-paint" to "after-paint".
struct PaintCycles {
  gint64 started = 0;
  uint64_t count = 0;
  gint64 total_us = 0;
  gint64 longest_us = 0;

  static void before(GdkFrameClock*, gpointer data) { static_cast<PaintCycles*>(data)->started = g_get_monotonic_time(); }
  static void after(GdkFrameClock*, gpointer data) {
    auto* p = static_cast<PaintCycles*>(data);
    if (p->started == 0) return;
    const gint64 took = g_get_monotonic_time() - p->started;
    p->started = 0;
    ++p->count;
    p->total_us += took;
    p->longest_us = std::max(p->longest_us, took);
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  int cols = 200, rows = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--cols")) cols = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rows")) rows = std::atoi(argv[i + 1]);
  }
  platform::ui::testing::XvfbDisplay xvfb;
  if (!std::getenv("DISPLAY") && !xvfb.start(1920, 1080)) {
    std::fprintf(stderr, "view_frames: no display and Xvfb did not start\n");
    return 1;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "view_frames: GTK could not open the display\n");
    return 1;
  }
  auto surface = terminalkit::TerminalEngine::makeSurface({});
  if (!surface) return 1;
  auto& view = static_cast<terminalkit::CorvathTerminalSurface&>(*surface).surfaceView();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window), surface->view());
  gtk_window_present(GTK_WINDOW(window));
  spinUntil(30, [&] { return gtk_widget_get_width(surface->view()) > 1; });

  // Learn the cell size from a first run, then size the window for the grid.
  surface->start({"/bin/sh", "-c", "exec sleep 60"}, {});
  if (!spinUntil(30, [&] { return view.state().cellSize().width > 0; })) {
    std::fprintf(stderr, "view_frames: the core reported no cell size\n");
    return 1;
  }
  const terminalkit::PointSize cell = view.state().cellSize();
  const int width = static_cast<int>(cell.width * cols) + 20, height = static_cast<int>(cell.height * rows) + 18;
  gtk_widget_set_size_request(surface->view(), width, height);
  spinUntil(30, [&] { return gtk_widget_get_width(surface->view()) == width; });

  const std::string fill = "exec base64 -w " + std::to_string(cols) + " /dev/urandom";
  surface->start({"/bin/sh", "-c", fill}, {});
  platform::ui::SurfaceWidget& w = view.platformView();
  spinFor(1);  // warm up: shaders, atlases
  PaintCycles paints;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  const gulong before = g_signal_connect_after(clock, "before-paint", G_CALLBACK(PaintCycles::before), &paints);
  const gulong after = g_signal_connect(clock, "after-paint", G_CALLBACK(PaintCycles::after), &paints);
  const uint64_t shown0 = w.shownCount();
  const platform::ui::SurfaceWidget::CopyStats copy0 = w.copyStats();
  const auto t0 = std::chrono::steady_clock::now();
  spinFor(seconds);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const uint64_t frames = w.shownCount() - shown0;
  g_signal_handler_disconnect(clock, before);
  g_signal_handler_disconnect(clock, after);
  const platform::ui::SurfaceWidget::CopyStats copy = w.copyStats();
  const uint64_t copies = copy.copies - copy0.copies;
  std::printf("renderer: %s\n", G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window))));
  std::printf("grid: %dx%d cells, %dx%d pixels\n", cols, rows, width, height);
  std::printf("frames presented: %.1f per second\n", frames / elapsed);
  std::printf("frames finished by the renderer: %.1f per second\n", copies / elapsed);
  if (copies)
    std::printf("frame made ready on the drawing thread: %.3f ms per frame\n",
                (copy.copy_ns - copy0.copy_ns) / 1e6 / copies);
  if (copies && copy.take_wait_ns)
    std::printf("waiting on the drawing thread for the main thread to take the frame before: %.3f ms per frame\n",
                (copy.take_wait_ns - copy0.take_wait_ns) / 1e6 / copies);
  if (frames)
    std::printf("hand-off on the main thread: %.3f ms per frame\n",
                (copy.handoff_ns - copy0.handoff_ns) / 1e6 / static_cast<double>(frames));
  if (paints.count)
    std::printf("GTK frames: %.1f per second, %.3f ms each (snapshot and GSK draw), longest %.3f ms\n",
                paints.count / elapsed, paints.total_us / 1e3 / static_cast<double>(paints.count),
                paints.longest_us / 1e3);
  if (double load[3]; getloadavg(load, 3) == 3) std::printf("load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  surface.reset();
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
