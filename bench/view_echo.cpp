// view_echo: how long a typed character takes to come back on screen through a TerminalKit view.
//
//   view_echo [--trials N]
//
// Without a display it starts Xvfb (1920x1080) itself. An 800x600 view runs `cat` on a raw tty
// with the cursor hidden, so the echoed character is the only thing that changes in a frame. Each
// trial types one character and times two moments from the input:
//   shown    the main thread hands GTK a frame whose pixels hold the character;
//   painted  GTK's frame clock has painted the window after that.
// Two inputs are timed: `send(text:)` on the surface, and a key press made in the X server (XTest),
// which also goes through the X connection and the view's key handling. Run it with and without
// GDK_DEBUG=gl-disable.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TerminalKit/corvath_terminal_surface.h"
#include "TerminalKit/terminal_engine.h"
#include "platform/ui/testing/xvfb.h"

namespace {

gint64 g_last_paint = 0;

void onAfterPaint(GdkFrameClock*, gpointer) { g_last_paint = g_get_monotonic_time(); }

gboolean wakeUp(gpointer) { return G_SOURCE_CONTINUE; }

// Runs the main loop, sleeping in it between events, until `done` holds or `seconds` pass.
template <typename F>
bool spinUntil(double seconds, F done) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

std::vector<uint8_t> pixelsOf(GdkTexture* texture) {
  if (!texture) return {};
  const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  gdk_texture_download(texture, out.data(), size_t(w) * 4);
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void printLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

using FakeKeyEvent = int (*)(Display*, unsigned, int, unsigned long);

}  // namespace

int main(int argc, char** argv) {
  int trials = 100;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--trials")) trials = std::max(1, std::atoi(argv[i + 1]));
  platform::ui::testing::XvfbDisplay xvfb;
  if (!std::getenv("DISPLAY") && !xvfb.start(1920, 1080)) {
    std::fprintf(stderr, "view_echo: no display and Xvfb did not start\n");
    return 1;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "view_echo: GTK could not open the display\n");
    return 1;
  }
  printLoad("at start");
  auto surface = terminalkit::TerminalEngine::makeSurface({});
  if (!surface) return 1;
  auto& view = static_cast<terminalkit::CorvathTerminalSurface&>(*surface).surfaceView();
  platform::ui::SurfaceWidget& widget = view.platformView();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window), surface->view());
  gtk_window_present(GTK_WINDOW(window));
  g_timeout_add(5, wakeUp, nullptr);  // bounds every blocking turn of the loop
  spinUntil(30, [&] { return gtk_widget_get_width(surface->view()) > 1; });
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(onAfterPaint), nullptr);
  gtk_widget_grab_focus(surface->view());

  surface->start({"/bin/sh", "-c", "stty raw -echo; printf '\\033[?25l'; exec cat"}, {});

  // Waits until no new frame has been shown for 150 ms.
  auto settle = [&] {
    GdkTexture* last = widget.shownFrame();
    gint64 since = g_get_monotonic_time();
    spinUntil(30, [&] {
      if (widget.shownFrame() != last) {
        last = widget.shownFrame();
        since = g_get_monotonic_time();
      }
      return last && g_get_monotonic_time() - since > 150000;
    });
  };

  // One trial: `type` sends the character; the times are in milliseconds from just before it.
  auto trial = [&](auto type, double* shown_ms, double* painted_ms) {
    settle();
    const std::vector<uint8_t> before = pixelsOf(widget.shownFrame());
    GdkTexture* checked = widget.shownFrame();
    const gint64 t0 = g_get_monotonic_time();
    type();
    gint64 shown = 0;
    const bool seen = spinUntil(10, [&] {
      if (widget.shownFrame() == checked) return false;
      checked = widget.shownFrame();
      shown = g_get_monotonic_time();
      return pixelsOf(checked) != before;
    });
    if (!seen) return false;
    if (!spinUntil(10, [&] { return g_last_paint >= shown; })) return false;
    *shown_ms = (shown - t0) / 1000.0;
    *painted_ms = (g_last_paint - t0) / 1000.0;
    return true;
  };

  struct Series {
    std::string name;
    std::vector<double> shown, painted;
  };
  int column = 0;
  auto next = [&] {
    if (++column < 60) return;
    surface->send("\r\n");
    column = 0;
  };

  Series by_send{"send(text:)", {}, {}};
  for (int i = 0; i < trials; ++i) {
    double s = 0, p = 0;
    if (!trial([&] { surface->send("x"); }, &s, &p)) {
      std::fprintf(stderr, "view_echo: no echo of send(text:) within 10 s\n");
      return 1;
    }
    by_send.shown.push_back(s);
    by_send.painted.push_back(p);
    next();
  }

  // Key presses through the X server reach the focused window: give it the X input focus.
  Series by_key{"an X key press", {}, {}};
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto fake_key = xtst ? reinterpret_cast<FakeKeyEvent>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (fake_key && GDK_IS_X11_DISPLAY(gdk_display)) {
    Display* x = gdk_x11_display_get_xdisplay(gdk_display);
    const Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    XSetInputFocus(x, xid, RevertToParent, CurrentTime);
    XFlush(x);
    if (!spinUntil(10, [&] { return gtk_window_is_active(GTK_WINDOW(window)) && gtk_widget_has_focus(surface->view()); })) {
      std::fprintf(stderr, "view_echo: the window did not get the keyboard focus\n");
    } else {
      const unsigned code = XKeysymToKeycode(x, XK_x);
      for (int i = 0; i < trials; ++i) {
        double s = 0, p = 0;
        auto press = [&] {
          fake_key(x, code, True, 0);
          fake_key(x, code, False, 0);
          XFlush(x);
        };
        if (!trial(press, &s, &p)) {
          std::fprintf(stderr, "view_echo: no echo of a key press within 10 s\n");
          return 1;
        }
        by_key.shown.push_back(s);
        by_key.painted.push_back(p);
        next();
      }
    }
  } else {
    std::fprintf(stderr, "view_echo: no XTest or no X11 display: key presses not timed\n");
  }

  std::printf("renderer: %s\n", G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window))));
  for (const Series* s : {&by_send, &by_key}) {
    if (s->shown.empty()) continue;
    std::printf("echo after %s, %zu trials: shown median %.2f ms, p90 %.2f ms; painted median %.2f ms, p90 %.2f ms\n",
                s->name.c_str(), s->shown.size(), percentile(s->shown, 0.5), percentile(s->shown, 0.9),
                percentile(s->painted, 0.5), percentile(s->painted, 0.9));
  }
  printLoad("at end");
  surface.reset();
  gtk_window_destroy(GTK_WINDOW(window));
  if (xtst) dlclose(xtst);
  return 0;
}
